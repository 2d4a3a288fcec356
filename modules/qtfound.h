#pragma once

// The Qt a deployment takes when its bin or plugins folder is not named:
// the one whose QtCore the program loaded, else the one of the qmake on
// PATH.

#include <QByteArray>
#include <QHash>
#include <QString>

// A Qt installation's bin folder (on Linux the folder of its libraries, the
// one QtCore lies in) and plugins folder, and what told them ("the
// program's QtCore", or a qmake's path). Empty when nothing told.
struct QtInstallFolders
{
    QString bin;
    QString plugins;
    QString from;

    bool isKnown() const { return !bin.isEmpty() && !plugins.isEmpty(); }
};

// The Qt of a QtCore file: bin is the folder it lies in, plugins its
// configured plugins folder (what it holds, else what the qmake beside it
// reports). Unknown when neither tells.
QtInstallFolders qtOfQtCore(const QString &qtCore);

// The values of "KEY:value" lines, as qmake -query prints them, each value
// clean and with "/" separators; a line without a colon or a key is left
// out.
QHash<QString, QString> qmakeQueryValues(const QByteArray &output);

// The Qt a qmake reports (qmake -query): its libraries' folder on Linux,
// its binaries' on Windows (qtpaths_os::qmakeBinKey), and its plugins.
// Unknown when it does not run or names neither.
QtInstallFolders qtOfQmake(const QString &tool);

// The first of qtpaths_os::qmakeOnPathNames() found on PATH; empty when
// none is.
QString qmakeOnPath();

// The folders a deployment takes: each given one as it is, each other one
// from the program's QtCore, else from the qmake. found is false when one
// is still missing; line then names what is, else what was taken:
// "Qt taken from the program's QtCore: bin B, plugins P" (only the folders
// that were taken). No line when both were given.
struct QtChoice
{
    QString bin;
    QString plugins;
    bool found = false;
    QString line;
};
QtChoice chooseQtFolders(const QString &givenBin, const QString &givenPlugins,
                         const QtInstallFolders &fromQtCore, const QtInstallFolders &fromQmake);
