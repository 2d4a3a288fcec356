#pragma once

// A run whose Qt came in through an interpreter's extension modules (python3
// with PyQt5 or PySide2) is a script, not a compiled Qt program: its modules,
// deployed flat beside the interpreter, are where it can not import them.

#include "deploysteps.h"
#include "watch.h"

#include <QString>

// The executable of the run that loaded Qt's core library without needing it,
// through a module loaded at run time that needs it (an extension module),
// and runs a script (runsScript), whatever the other executables of the run
// are (a Qt program the script starts is its helper); empty otherwise. A
// compiled program that loads Qt through a plugin of its own (a media
// player's interface) is none. The same rule on Linux and Windows.
QString interpreterLoadingQt(const WatchedRun &watched);

// Whether an executable runs a script: it is named as an interpreter is
// (python3, perl, ruby, node, lua, tclsh, php, ...), or the first of its
// arguments that is no option is a file starting with "#!" or named as a
// script (.py, .pl, .rb, .js, .lua, .tcl, .php).
bool runsScript(const QString &executable, const QStringList &arguments);

// The step after the watch: one failure line and exit status 2 (nothing
// written) for such a run.
StepResult refuseInterpreter(DeployState &state);
