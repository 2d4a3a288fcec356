// A small Qt program as users deploy them: a window, and an image-format
// plugin that Qt loads only when the program reads its first GIF, after
// start-up, which no static dependency scan would see. It says "loaded" (or
// "no gif") then.
//   --late  reads the GIF only well after start-up (when the program has long
//           looked started), as a build script's smoke test may
//   --quit  ends by itself right after reading it

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool late = app.arguments().contains(QStringLiteral("--late"));
    const bool quit = app.arguments().contains(QStringLiteral("--quit"));
    QLabel label(QStringLiteral("deployed"));
    label.show();
    QTimer::singleShot(late ? 2500 : 100, [quit] {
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
