// A small Qt Quick program as users deploy them: an ApplicationWindow of Qt
// Quick Controls 2 with a button. It says "loaded" once its window has shown
// its first frame (or "no window" and ends when the QML does not load).
//   own     also uses two QML modules of its own: VantrellE2E.Shapes (with a
//           plugin) and VantrellE2E.Theme (QML only, which Shapes depends
//           on); then it first says "theme <where Theme's QML came from>"
//   trace-imports  before "loaded", says "qmldir read: <path>" for every
//           qmldir file the engine read (from its trace of imports)
//   --quit  ends by itself well after its first frame (when it has long
//           looked started), as a build script's smoke test may

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

namespace {

const char *const plainQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
ApplicationWindow {
    visible: true
    width: 240; height: 120
    title: "qml-e2e"
    Button { text: "deployed"; anchors.centerIn: parent }
}
)";

const char *const ownQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import VantrellE2E.Shapes 1.0
import VantrellE2E.Theme 1.0
ApplicationWindow {
    visible: true
    width: 240; height: 120
    title: "qml-e2e"
    property string themeSource: Palette.source
    Marker { id: marker; label: "deployed" }
    Button { text: marker.label; palette.button: Palette.accent; anchors.centerIn: parent }
}
)";

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

// The qmldir files the engine's import trace names, in the order read.
QStringList qmldirsRead;
QtMessageHandler defaultHandler = nullptr;

void traceHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression read(QStringLiteral("::importExtension: loaded \"([^\"]*)\""));
    const QRegularExpressionMatch match = read.match(message);
    if (match.hasMatch())
        qmldirsRead << match.captured(1);
    else
        defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // No OpenGL on the test's X server, nor under Wine.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Tests start it many times under names of their own: no compiled QML
    // kept in the user's cache folder for each of them.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "trace-imports") == 0) {
            qputenv("QML_IMPORT_TRACE", "1"); // read when the engine is made
            defaultHandler = qInstallMessageHandler(traceHandler);
        }
    QGuiApplication app(argc, argv);
    const bool own = app.arguments().contains(QStringLiteral("own"))
                     || qEnvironmentVariableIsSet("VANTRELL_E2E_QML_OWN");
    const bool quit = app.arguments().contains(QStringLiteral("--quit"));

    QQmlApplicationEngine engine;
    engine.loadData(own ? ownQml : plainQml, QUrl(QStringLiteral("file:///qml-e2e/main.qml")));
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        say("no window");
        return 1;
    }
    if (own)
        std::printf("theme %s\n", qPrintable(window->property("themeSource").toString()));
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [quit] {
        static bool said = false;
        if (said)
            return;
        said = true;
        for (const QString &qmldir : qmldirsRead)
            std::printf("qmldir read: %s\n", qPrintable(qmldir));
        say("loaded");
        if (quit)
            QTimer::singleShot(2500, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    return app.exec();
}
