#pragma once

#include <QString>

// The executable a bare program name (no folder) stands for, by the system's
// rules: on Linux the first on PATH; on Windows the current folder first,
// then PATH, each with the name as given or with one of the extensions of
// PATHEXT added. Absolute, in Qt's form; empty when there is none.
QString findProgram(const QString &name);
