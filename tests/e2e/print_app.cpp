// A Qt Widgets program that links Qt Print Support, as an editor does: it
// shows a window and says "loaded"; with "printers" it first asks for the
// printers, which loads the print support plugin (CUPS on Linux) then.
//   --quit  ends by itself well after (when it has long looked started)
#include <QApplication>
#include <QLabel>
#include <QPrinterInfo>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quit = app.arguments().contains(QStringLiteral("--quit"));
    const bool printers = app.arguments().contains(QStringLiteral("printers"));
    QLabel label(QStringLiteral("printing"));
    label.show();
    QTimer::singleShot(100, [quit, printers] {
        if (printers)
            std::printf("printers: %d\n", int(QPrinterInfo::availablePrinterNames().size()));
        std::puts("loaded");
        std::fflush(stdout);
        if (quit)
            QTimer::singleShot(2500, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    return app.exec();
}
