// A small Qt program as users deploy them: a window, and an image-format
// plugin that Qt loads only when the program reads its first GIF, after
// start-up, which no static dependency scan would see.

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("deployed"));
    label.show();
    QTimer::singleShot(100, [] {
        static const unsigned char gif[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
            0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        QByteArray bytes(reinterpret_cast<const char *>(gif), int(sizeof gif));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "gif");
        std::puts(reader.read().isNull() ? "no gif" : "loaded");
        std::fflush(stdout);
    });
    return app.exec();
}
