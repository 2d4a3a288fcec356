#pragma once

#include <QString>

// The form in which this system compares two paths: on Windows with either
// separator taken as "\" and letter case folded (its file systems ignore
// case, and users and the loader spell the same folder differently); on
// Linux the path unchanged, letter case and all. Two paths name the same
// place by these rules when their forms are equal.
QString comparablePath(const QString &path);
