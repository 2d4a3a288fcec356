// A picture viewer as small as one gets: it opens the picture named by its
// argument, and only then does Qt load the image-format plugin of the
// picture's format. It shows the picture and says "opened" (or "not a
// picture"); it runs until it is asked to end.
#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList pictures = app.arguments().mid(1);
    QLabel label(QStringLiteral("no picture"));
    label.show();
    if (!pictures.isEmpty()) {
        QTimer::singleShot(100, [&] {
            QImageReader reader(pictures.first());
            const QImage image = reader.read();
            std::puts(image.isNull() ? "not a picture" : "opened");
            std::fflush(stdout);
            label.setPixmap(QPixmap::fromImage(image));
        });
    }
    return app.exec();
}
