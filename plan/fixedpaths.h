#pragma once

// Programs that load their plugins from a folder whose absolute path is
// built into them (/usr/lib/<program>/, /usr/lib/x86_64-linux-gnu/<lib>/...):
// no folder can serve them, as they never look into it. The folder's copies
// are deployed all the same, and one line says that they are not used.

#include <QString>
#include <QStringList>
#include <QVector>

struct FixedPathUse
{
    QString holder; // the file that holds the folder's path
    QString folder; // the folder it loads its plugins from
};

// For the modules the run loaded itself (nothing needs them) and the files
// that may name their folders (the executables, the libraries of the
// program's own), each folder named by its absolute path (followed by "/" or
// the end of a text) in a file that does not lie in it and whose run-path
// does not name it (a run-path is rewritten for the folder), with the first
// such file. Once per folder, in the order of the modules. A folder the loader
// searches by itself (loaderFolders: /usr/lib, whose path begins a thousand
// others in any program) is none: a library there is found by its name.
QVector<FixedPathUse> pluginsByFixedPath(const QStringList &loadedItself,
                                         const QStringList &holders,
                                         const QStringList &loaderFolders);

// "HOLDER loads its plugins from FOLDER by a fixed path: the folder's copies
// are not used".
QString fixedPathLine(const FixedPathUse &use);

struct FixedHelperStart
{
    QString holder; // the file that holds the helper's path
    QString helper; // the helper it starts
};

// For each helper of the run (its path as the run started it), the first of
// the files that may name it (the executables, the libraries of the
// program's own) that names its absolute path whole (followed by a NUL),
// unless that file lies in the helper's folder (a program finds a helper
// beside it where it lies). Once per helper, in their order.
QVector<FixedHelperStart> helpersByFixedPath(const QStringList &helpers, const QStringList &holders);

// "HOLDER starts HELPER by a fixed path: the folder's copy is not used".
QString fixedHelperLine(const FixedHelperStart &start);
