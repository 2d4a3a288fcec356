#pragma once

// The desktops the check starts a folder on: the X server of the check's
// own session, a Wayland session without X, an input method and the GNOME
// platform theme (Linux), or Windows. Plain rules over plain values: which
// names --desktops takes, and which starts a folder gets.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

enum class Desktop { X11, Wayland, IBus, GtkTheme, Windows };

// The name --desktops takes: "x11", "wayland", "ibus", "gtk3", "windows".
QString desktopOptionName(Desktop desktop);
// The name lines give it: "X11", "Wayland", "IBus", "GTK theme", "Windows".
QString desktopName(Desktop desktop);

// Reads the value of --desktops: names joined by commas, in any order, each
// once at most. False, with the reason for a line, for an empty value, an
// empty or unknown name, or a name given twice. The desktops come out in
// the order the starts go.
bool parseDesktops(const QString &text, QList<Desktop> &desktops, QString &reason);

// The plugin a desktop's start must load from the folder, below a plugins
// folder: Qt's platform "wayland", IBus's input context, the GTK 3 theme;
// empty for the others.
QString desktopPlugin(Desktop desktop);

// The variables a desktop's start sets besides the session's ("NAME=value"):
// QT_IM_MODULE=ibus, QT_QPA_PLATFORMTHEME=gtk3; none for the others.
QStringList desktopVariables(Desktop desktop);

// What the deployment's run on Wayland came to, as its list records it: it
// got ready (or ended well), it was still not ready at its time limit, or
// it ended before it got ready.
enum class WaylandRun { NotKnown, Ready, NotReady, Failed };

// What a run on Wayland came to: whether it got ready (or ended well), and
// whether it ended by itself.
WaylandRun waylandRunOf(bool ready, bool ended);

struct DesktopChoice
{
    QList<Desktop> chosen;   // as --desktops names them; empty: not given
    QList<Desktop> system;   // the desktops of this system, in order
    QStringList folderFiles; // the folder's files, relative to it, with '/'
    WaylandRun waylandRun = WaylandRun::NotKnown;
};

struct DesktopStart
{
    Desktop desktop;
    QString plugin; // the folder's file the start must load, relative; empty for none
};

struct DesktopPlan
{
    QVector<DesktopStart> starts; // in order
    // One line each ("Wayland not checked: ..."), for a desktop chosen, or
    // one that applies, that gets no start.
    QStringList notChecked;
};

// The starts a folder gets. Without a choice, every desktop of the system
// that applies: the first (X11, Windows) always; the others for a program
// with a Qt GUI (the folder holds a platform plugin): Wayland where the
// folder holds a Wayland platform or the deployment's run got ready there,
// unless that run ended before it got ready; IBus and the GTK theme where
// the folder holds their plugins. A system of one desktop gets its start
// whatever is chosen. With a choice, those chosen where they
// apply; a chosen one that does not, and Wayland where the deployment's
// run could not use it, is named in a line. Whether a compositor can be
// had is known only at the start, where the check says so.
DesktopPlan planDesktops(const DesktopChoice &choice);

// The pass line's list of desktops: "X11, Wayland, IBus, GTK theme".
QString desktopList(const QList<Desktop> &desktops);
