#pragma once

// The executables of a watched run that make up the application.

#include "extrafile.h"
#include "qtfolders.h"
#include "watch.h"

#include <QStringList>

#include <functional>
#include <optional>

struct RunExecutables
{
    QString application;  // deployed as the executable, into the root
    // For a script: the arguments its program (the application) ran with
    // in the run, those the script gave it; no value when not known, and
    // for a program started directly (it ran with those it was given).
    std::optional<QStringList> applicationArguments;
    QVector<ExtraFile> helpers; // the other executables, each to its place
};

// True when the file starts a script ("#!"): the process that runs it runs
// its interpreter, not the file.
bool isScript(const QString &path);

// The executables of the run's images that loaded a QtCore which takes
// (by its path), in the order they started: the programs of the run that
// run on Qt, a launcher's application among them. Never the dynamic loader
// run by ldd, which maps the libraries it lists and runs none.
QStringList qtPrograms(const std::vector<WatchedRun::Image> &images,
                       const std::function<bool(const QString &qtCore)> &takes);

// From the run's images: started is the program started (or the given
// process's executable), script whether it is a script. Every executable
// that loaded the QtCore of the bin folder is deployed (never the dynamic
// loader, which maps the libraries it lists); for a script the
// application is the first of them (else the first program the script's
// interpreter ran, else the script itself), never the interpreter. A helper
// lying in the Qt installation (below the bin folder or the folder holding
// the plugins folder) goes to "libexec/", where Qt looks for its helpers
// under the deployed prefix; the program's own helpers beside it.
RunExecutables runExecutables(const std::vector<WatchedRun::Image> &images, const QString &started,
                              bool script, const QtFolders &folders, const QString &systemRoot);
