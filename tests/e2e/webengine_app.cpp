// A Qt WebEngine Widgets program for the deployment tests: shows a local
// page whose script sets the window's title.
//   webengine_app PAGE [--stay]
// prints "title: TITLE" and "loaded" once the page's script set the title
// (anything but the page's first title), then quits, or with --stay waits to
// be ended; "no page" when the page did not load.

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    // Chromium refuses to run its sandbox as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("webengine_app: no page\n", stderr);
        return 2;
    }
    const bool stay = arguments.contains(QStringLiteral("--stay"));
    QWebEngineView view;
    bool done = false;
    QObject::connect(&view, &QWebEngineView::titleChanged, [&](const QString &title) {
        if (done || !title.startsWith(QLatin1String("set by script")))
            return;
        done = true;
        view.setWindowTitle(title);
        std::printf("title: %s\nloaded\n", title.toUtf8().constData());
        std::fflush(stdout);
        if (!stay)
            QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        if (ok)
            return;
        std::puts("no page");
        std::fflush(stdout);
        if (!stay)
            app.exit(1);
    });
    view.resize(400, 300);
    view.show();
    view.load(QUrl::fromLocalFile(arguments.first()));
    return app.exec();
}
