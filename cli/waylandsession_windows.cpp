#include "waylandsession.h"

// Windows has no Wayland: its one platform is the program's own run.
struct WaylandSession::Compositor
{
};

WaylandSession::WaylandSession() = default;
WaylandSession::~WaylandSession() = default;

bool WaylandSession::open(const QProcessEnvironment &, QString &why)
{
    why.clear();
    return false;
}

QString WaylandSession::description() const
{
    return {};
}

QProcessEnvironment WaylandSession::onWayland(QProcessEnvironment environment) const
{
    return environment;
}
