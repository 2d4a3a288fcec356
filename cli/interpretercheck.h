#pragma once

// A run whose Qt came in through an interpreter's extension modules (python3
// with PyQt5 or PySide2) is a script, not a compiled Qt program: its modules,
// deployed flat beside the interpreter, are where it can not import them.

#include "deploysteps.h"
#include "watch.h"

#include <QString>

// The executable of the run that loaded Qt's core library without needing it,
// through a module loaded at run time that needs it (an extension module),
// when no executable of the run needs it; empty otherwise.
QString interpreterLoadingQt(const WatchedRun &watched);

// The step after the watch: one failure line and exit status 2 (nothing
// written) for such a run.
StepResult refuseInterpreter(DeployState &state);
