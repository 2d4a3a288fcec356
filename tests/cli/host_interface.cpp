// The Qt interface of host_app (on Windows host.exe), a plugin that links Qt
// Widgets: shows a label, says "shown", and with --quit ends a moment later.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

#ifdef _WIN32
#define INTERFACE_EXPORT __declspec(dllexport)
#else
#define INTERFACE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" INTERFACE_EXPORT int runInterface(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("host"));
    label.show();
    QTimer::singleShot(0, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    if (app.arguments().contains(QStringLiteral("--quit")))
        QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    return app.exec();
}
