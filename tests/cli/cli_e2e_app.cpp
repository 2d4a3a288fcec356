// A Qt program with a smoke-test mode, as build scripts run them: a window,
// and well after start-up (when it has long looked started) it reads a GIF,
// so Qt loads the image-format plugin only then. With "--quit" it ends by
// itself right after that.

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quit = app.arguments().contains(QStringLiteral("--quit"));
    QLabel label(QStringLiteral("watched"));
    label.show();
    QTimer::singleShot(2500, [quit] {
        static const unsigned char gif[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
            0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        QByteArray bytes(reinterpret_cast<const char *>(gif), int(sizeof gif));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "gif");
        std::puts(reader.read().isNull() ? "no gif" : "loaded");
        std::fflush(stdout);
        if (quit)
            QCoreApplication::quit();
    });
    return app.exec();
}
