#pragma once

// The Linux fix-ups of a deployed folder, shared by the copy of single files
// and the finishing of a deployment batch.

#include <QString>
#include <QVector>

struct ElfDynamic;

// One file to fix up: edit is the file changed, target where it ends up
// (its place below the root decides its search path).
struct FixUpItem
{
    QString edit;
    QString target;
    bool failed = false;
    // Another executable of the program (a helper it starts): it searches
    // the root as the executable does, from wherever it lies below it.
    bool executable = false;
    // The file's dynamic section when already read (null: no dynamic
    // object); else it is read from edit.
    const ElfDynamic *dynamic = nullptr;
    bool dynamicKnown = false;
};

// Sets the run-paths of the items for a folder at root; the item at
// executable (or none, -1) is the executable, which gets a DT_RPATH that
// starts with $ORIGIN, followed by its own other entries when keepEntries.
// Failed items are marked; returns their lines. The search paths lead to
// libBelow, the folder below the root that holds the libraries (empty: the
// root itself).
QStringList fixUpItems(const QString &root, QVector<FixUpItem> &items, int executable,
                       bool keepEntries, const QString &libBelow = QString());

// Writes qt.conf into folder (reached from root without following a link
// below it), complete before it has its name, when nothing is there under
// that name; written tells whether it was. False only when it was to be
// written and could not be. levels is how deep folder lies below the
// deployed root, which qt.conf names as Qt's prefix and, unless plugins
// names a folder below it, its plugins folder; with libBelow (the prefix
// layout) it names Qt's other folders below the root too.
bool writeQtConf(const QString &root, const QString &folder, bool &written, int levels = 0,
                 const QString &plugins = QString(), const QString &libBelow = QString());

// How many folders below root the file lies: 0 in the root itself, -1 when
// it lies outside the root.
int levelsBelow(const QString &root, const QString &file);

// The first entry of a search path is the executable's own folder.
bool startsWithOrigin(const QString &searchPath);

// The copied executable's search path ($ORIGIN as a DT_RPATH), started as
// soon as its copy is staged: where patchelf is needed, it runs while the
// other files are copied. fixUpItems waits for it.
void startExecutableFixUp(const QString &file);

// Ends a fix-up started early on file that is no longer wanted.
void cancelExecutableFixUp(const QString &file);
