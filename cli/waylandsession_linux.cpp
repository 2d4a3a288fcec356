/*
 * Gets a Wayland compositor for a run and builds the environment that leads a program to it. open
 * takes the socket the environment names if it exists, and otherwise starts a headless weston in a
 * temporary runtime folder and waits for its socket. The outcome is kept in m_compositor, which
 * description and onWayland read, so they are meaningful only after open returned true. The
 * destructor ends a weston started here.
 */
#include "waylandsession.h"

#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// How long a headless compositor may take to make its socket.
constexpr int socketWaitMs = 5000;

// The socket a WAYLAND_DISPLAY value names: a path, or a name below
// XDG_RUNTIME_DIR.
QString socketOf(const QProcessEnvironment &environment)
{
    // With XDG_RUNTIME_DIR=/run/user/1000, wayland-0 gives /run/user/1000/wayland-0, while an
    // absolute path is kept as it is. A name without a runtime folder gives an empty string, which
    // open takes as no compositor.
    const QString display = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (display.isEmpty())
        return {};
    if (QDir::isAbsolutePath(display))
        return display;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(display);
}

} // namespace

struct WaylandSession::Compositor
{
    QString runtimeDir;
    QString display;
    bool own = false;
    // Members are destroyed in reverse order, so the process object goes before the folder that
    // holds its socket; keep weston below ownRuntime.
    std::unique_ptr<QTemporaryDir> ownRuntime;
    std::unique_ptr<QProcess> weston;
};

WaylandSession::WaylandSession() = default;

WaylandSession::~WaylandSession()
{
    // A compositor of our own ends with the session, by its own process.
    if (m_compositor && m_compositor->weston
        && m_compositor->weston->state() != QProcess::NotRunning) {
        // weston is asked to end first and killed only after five seconds, so the destructor can
        // block for up to about ten.
        m_compositor->weston->terminate();
        if (!m_compositor->weston->waitForFinished(5000)) {
            m_compositor->weston->kill();
            m_compositor->weston->waitForFinished(5000);
        }
    }
}

bool WaylandSession::open(const QProcessEnvironment &environment, QString &why)
{
    const QString socket = socketOf(environment);
    if (!socket.isEmpty() && QFileInfo(socket).exists()) {
        m_compositor = std::make_unique<Compositor>();
        // The two values are kept as given, not as the joined path, so that onWayland hands the
        // program the same pair.
        m_compositor->display = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        m_compositor->runtimeDir = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        return true;
    }
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty()) {
        why = QStringLiteral("no Wayland compositor: WAYLAND_DISPLAY names none and weston is "
                             "not installed");
        return false;
    }
    auto compositor = std::make_unique<Compositor>();
    compositor->own = true;
    compositor->ownRuntime = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("vantrell-wayland-XXXXXX")));
    if (!compositor->ownRuntime->isValid()) {
        why = QStringLiteral("no Wayland compositor: no folder for weston's socket");
        return false;
    }
    // QTemporaryDir makes its folder for its owner alone, as Wayland asks.
    compositor->runtimeDir = compositor->ownRuntime->path();
    // A plain name, not a path: weston makes its socket of that name below XDG_RUNTIME_DIR.
    // Process 4711 gives vantrell-4711.
    compositor->display = QStringLiteral("vantrell-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment westonEnvironment = environment;
    westonEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositor->runtimeDir);
    // weston's environment names no other display, neither Wayland nor X, so the headless
    // compositor does not depend on the session's.
    westonEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    westonEnvironment.remove(QStringLiteral("DISPLAY"));
    compositor->weston = std::make_unique<QProcess>();
    compositor->weston->setProcessEnvironment(westonEnvironment);
    compositor->weston->setStandardOutputFile(QProcess::nullDevice());
    compositor->weston->setStandardErrorFile(QProcess::nullDevice());
    // An idle time of 0 turns off weston's idle timeout.
    compositor->weston->start(weston, {QStringLiteral("--backend=headless-backend.so"),
                                       QStringLiteral("--socket=") + compositor->display,
                                       QStringLiteral("--idle-time=0")});
    // The path is built before the move below, which leaves compositor null.
    const QString ownSocket = QDir(compositor->runtimeDir).filePath(compositor->display);
    // Handed to the session before the waits, so that the destructor also ends a weston whose
    // start or socket failed.
    m_compositor = std::move(compositor);
    if (!m_compositor->weston->waitForStarted(socketWaitMs)) {
        why = QStringLiteral("no Wayland compositor: weston did not start");
        return false;
    }
    // waited adds up the sleeps alone, so the wait ends after 500 turns of 10 ms; a socket already
    // there skips the loop.
    for (int waited = 0; !QFileInfo::exists(ownSocket); waited += 10) {
        if (waited >= socketWaitMs || m_compositor->weston->state() != QProcess::Running) {
            why = QStringLiteral("no Wayland compositor: weston's headless back-end made no socket");
            return false;
        }
        sleepMilliseconds(10);
    }
    return true;
}

QString WaylandSession::description() const
{
    return m_compositor && m_compositor->own ? QStringLiteral("a headless weston of its own")
                                             : QStringLiteral("the session's compositor");
}

QProcessEnvironment WaylandSession::onWayland(QProcessEnvironment environment) const
{
    environment.remove(QStringLiteral("DISPLAY"));
    if (m_compositor) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->display);
        // runtimeDir is empty when WAYLAND_DISPLAY was an absolute path and no runtime folder was
        // set; the variable is then left as it is.
        if (!m_compositor->runtimeDir.isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_compositor->runtimeDir);
    }
    // Replaces a platform set before, such as xcb, which Qt would otherwise follow.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}
