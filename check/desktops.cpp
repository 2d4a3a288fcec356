/*
 * Turns the text of --desktops into a sorted list and, together with what a folder holds and how
 * its Wayland run went, into a plan: the starts to make, and lines for desktops left out. The
 * table kDesktops ties each desktop to its option and its shown name, and its row order is the
 * order of the starts. Whether a plugin is there is judged from the relative paths in the file
 * list alone, so nothing here touches the disk.
 */
#include "desktops.h"

#include <algorithm>
#include <iterator>

namespace {

struct Known
{
    Desktop desktop;
    const char *option;
    const char *name;
};

// In the order the starts go (a system's first desktop, X11 or Windows,
// is the only one of its own there).
const Known kDesktops[] = {
    {Desktop::X11, "x11", "X11"},
    {Desktop::Wayland, "wayland", "Wayland"},
    {Desktop::IBus, "ibus", "IBus"},
    {Desktop::GtkTheme, "gtk3", "GTK theme"},
    {Desktop::Windows, "windows", "Windows"},
};

// The row number serves both as the rank for sorting and as an index into the table.
// desktopOptionName and desktopName use it unchecked, so a new Desktop value needs a row in
// kDesktops too.
int orderOf(Desktop desktop)
{
    for (int i = 0; i < int(std::size(kDesktops)); ++i)
        if (kDesktops[i].desktop == desktop)
            return i;
    return -1;
}

// The file of the folder below a plugins folder at plugin ("platforms/..."
// directly in the folder, or below a folder of its own, as "plugins/...").
QString heldPlugin(const QStringList &files, const QString &plugin)
{
    // The slash put before plugin makes the match begin at a folder name: plugins/platforms/x.so
    // matches platforms/x.so, myplatforms/x.so does not. The first match wins.
    for (const QString &file : files)
        if (file == plugin || file.endsWith(QLatin1Char('/') + plugin))
            return file;
    return {};
}

// Where the folder holds plugin, or else would hold it: beside the
// folder's platform plugins.
QString placeOfPlugin(const QStringList &files, const QString &plugin)
{
    const QString held = heldPlugin(files, plugin);
    if (!held.isEmpty())
        return held;
    // With plugins/platforms/libqxcb.so in the list, at is 8 and the character before it is a
    // slash, so left(8) gives "plugins/" and plugin is put behind that. When at is 0 the prefix is
    // empty.
    for (const QString &file : files) {
        const int at = int(file.indexOf(QLatin1String("platforms/")));
        if (at == 0 || (at > 0 && file.at(at - 1) == QLatin1Char('/')))
            return file.left(at) + plugin;
    }
    return plugin;
}

// A program with a Qt GUI: the folder holds a platform plugin.
bool holdsPlatformPlugin(const QStringList &files)
{
    for (const QString &file : files)
        if (file.startsWith(QLatin1String("platforms/")) || file.contains(QLatin1String("/platforms/")))
            return true;
    return false;
}

// The folder holds one of Qt's Wayland platforms.
bool holdsWaylandPlatform(const QStringList &files)
{
    for (const QString &file : files) {
        const int slash = int(file.lastIndexOf(QLatin1Char('/')));
        if (file.mid(slash + 1).startsWith(QLatin1String("libqwayland-"))
            && (file.startsWith(QLatin1String("platforms/")) || file.contains(QLatin1String("/platforms/"))))
            return true;
    }
    return false;
}

} // namespace

QString desktopOptionName(Desktop desktop)
{
    return QString::fromLatin1(kDesktops[orderOf(desktop)].option);
}

QString desktopName(Desktop desktop)
{
    return QString::fromLatin1(kDesktops[orderOf(desktop)].name);
}

// desktops is written only on success and reason only on failure, so the caller's list stays as it
// was when the text is refused.
bool parseDesktops(const QString &text, QList<Desktop> &desktops, QString &reason)
{
    QStringList known;
    for (const Known &k : kDesktops)
        known << QString::fromLatin1(k.option);
    const QString which = QStringLiteral(" (") + known.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (text.trimmed().isEmpty()) {
        reason = QStringLiteral("--desktops needs one or more of") + which;
        return false;
    }
    QList<Desktop> read;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed().toLower();
        // known was filled in table order, so a position in it is also the row in kDesktops. An
        // empty part, as in "x11,,ibus", is not found and is refused as an unknown name.
        const int at = int(known.indexOf(name));
        if (at < 0) {
            reason = QStringLiteral("--desktops: unknown desktop \"%1\"").arg(part.trimmed()) + which;
            return false;
        }
        if (read.contains(kDesktops[at].desktop)) {
            reason = QStringLiteral("--desktops: %1 given twice").arg(name);
            return false;
        }
        read << kDesktops[at].desktop;
    }
    // planDesktops keeps the order of a choice, so "ibus,x11" has to leave here as X11, IBus.
    std::sort(read.begin(), read.end(), [](Desktop a, Desktop b) { return orderOf(a) < orderOf(b); });
    desktops = read;
    return true;
}

QString desktopPlugin(Desktop desktop)
{
    switch (desktop) {
    case Desktop::Wayland:
        return QStringLiteral("platforms/libqwayland-generic.so");
    case Desktop::IBus:
        return QStringLiteral("platforminputcontexts/libibusplatforminputcontextplugin.so");
    case Desktop::GtkTheme:
        return QStringLiteral("platformthemes/libqgtk3.so");
    default:
        return {};
    }
}

QStringList desktopVariables(Desktop desktop)
{
    switch (desktop) {
    case Desktop::IBus:
        return {QStringLiteral("QT_IM_MODULE=ibus")};
    case Desktop::GtkTheme:
        return {QStringLiteral("QT_QPA_PLATFORMTHEME=gtk3")};
    default:
        return {};
    }
}

DesktopPlan planDesktops(const DesktopChoice &choice)
{
    DesktopPlan plan;
    const bool given = !choice.chosen.isEmpty();
    const bool gui = holdsPlatformPlugin(choice.folderFiles);
    QList<Desktop> wanted = given ? choice.chosen : choice.system;
    // A system of one desktop (Windows) is checked on it, whatever else is named.
    if (choice.system.size() == 1 && !wanted.contains(choice.system.first()))
        wanted.prepend(choice.system.first());
    for (const Desktop desktop : wanted) {
        const QString name = desktopName(desktop);
        if (!choice.system.contains(desktop)) {
            plan.notChecked << name + QStringLiteral(" not checked: no desktop of this system");
            continue;
        }
        // The test above has shown that the system's list is not empty, so first() is valid. This
        // start comes before the test for a GUI and names no plugin, so a folder without platform
        // plugins still gets it.
        if (desktop == choice.system.first()) {
            plan.starts.push_back({desktop, {}});
            continue;
        }
        if (!gui) {
            if (given)
                plan.notChecked << name + QStringLiteral(" not checked: the folder holds no Qt platform "
                                                         "plugin (no program with a Qt GUI)");
            continue;
        }
        // Failed is tested first, so it outweighs a Wayland platform in the folder. Ready is
        // enough without one: placeOfPlugin then names the path where the plugin would lie.
        // NotKnown and NotReady leave the decision to the folder's files. Unlike for IBus and the
        // GTK theme, a missing platform is reported even without a choice.
        if (desktop == Desktop::Wayland) {
            if (choice.waylandRun == WaylandRun::Failed)
                plan.notChecked << name + QStringLiteral(" not checked: the deployment's run on Wayland, "
                                                         "from the program's source, ended before it got "
                                                         "ready");
            else if (choice.waylandRun == WaylandRun::Ready || holdsWaylandPlatform(choice.folderFiles))
                plan.starts.push_back({desktop, placeOfPlugin(choice.folderFiles, desktopPlugin(desktop))});
            else
                plan.notChecked << name + QStringLiteral(" not checked: the folder holds no Wayland "
                                                         "platform (platforms/libqwayland-*.so)");
            continue;
        }
        const QString plugin = heldPlugin(choice.folderFiles, desktopPlugin(desktop));
        if (!plugin.isEmpty())
            plan.starts.push_back({desktop, plugin});
        else if (given)
            plan.notChecked << name + QStringLiteral(" not checked: the folder holds no ")
                    + desktopPlugin(desktop);
    }
    return plan;
}

// ready outweighs ended, so a run that got ready and then ended counts as Ready. NotKnown is never
// returned here; it is the default of DesktopChoice.
WaylandRun waylandRunOf(bool ready, bool ended)
{
    return ready ? WaylandRun::Ready : ended ? WaylandRun::Failed : WaylandRun::NotReady;
}

QString desktopList(const QList<Desktop> &desktops)
{
    QStringList names;
    for (const Desktop desktop : desktops)
        names << desktopName(desktop);
    return names.join(QStringLiteral(", "));
}
