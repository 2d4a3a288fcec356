#pragma once

// The programs of a watched run that are not deployed as executables: tools
// a start script runs (mkdir), programs a Qt program starts (ls). Their
// executables are never deployed as modules either.

#include "executables.h"
#include "watch.h"

#include <QStringList>

// Every executable the run's processes ran, once each, in the order run.
QStringList runProgramFiles(const std::vector<WatchedRun::Image> &images);

// The programs of the run that are deployed neither as the application nor
// as one of its helpers, nor are the interpreter of a started script, once
// each. skipped names executables placed by another rule (kept out too).
QStringList programsNotDeployed(const std::vector<WatchedRun::Image> &images,
                                const RunExecutables &executables, bool script,
                                const QStringList &placedElsewhere = QStringList());

// The modules less the executables of the run.
QStringList withoutPrograms(const QStringList &modules, const QStringList &programs);
