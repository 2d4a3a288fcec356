#pragma once

// A Wayland compositor for a short run of the program on Wayland: the
// session's own (WAYLAND_DISPLAY reachable) or, where weston is installed, a
// headless one of this program's own, ended (by its process id) when the
// session object goes. On Windows there is none.

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

class WaylandSession
{
public:
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    // Finds the session's compositor in environment, or starts one. False
    // when none can be had; why then says so for a line (empty where the
    // system has no Wayland at all).
    bool open(const QProcessEnvironment &environment, QString &why);
    // Where the program ran: "the session's compositor" or "a headless
    // weston of its own".
    QString description() const;
    // environment for a start on it: no X display, the compositor's socket,
    // Qt's Wayland platform.
    QProcessEnvironment onWayland(QProcessEnvironment environment) const;

    struct Compositor;

private:
    std::unique_ptr<Compositor> m_compositor;
};

// For the check's start on Wayland (VerifyRequest::openWayland): the
// compositor of session, opened then, and the environment for a start on it.
inline std::function<bool(QProcessEnvironment &, QString &)> waylandOpener(WaylandSession &session)
{
    return [&session](QProcessEnvironment &environment, QString &why) {
        if (!session.open(environment, why))
            return false;
        environment = session.onWayland(environment);
        return true;
    };
}
