// Shows a dialog's Cancel button in the user's language, with Qt's own
// translations as the deployed Qt finds them, and prints its text.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTranslator qt;
    if (qt.load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box.show();
#ifdef BUILD_MARK
    std::printf("build: %s\n", BUILD_MARK);
#endif
    std::printf("cancel: %s\nloaded\n",
                qPrintable(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'))));
    std::fflush(stdout);
    if (app.arguments().contains(QStringLiteral("--quit")))
        QTimer::singleShot(300, &app, &QApplication::quit);
    return app.exec();
}
