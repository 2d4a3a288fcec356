#pragma once

// The system's dynamic loader (ld-linux-x86-64.so.2) can be run as a
// program: ldd runs it to list what a library needs, and it then maps that
// library's needs, Qt's among them, without running any of it. Such a run
// is no Qt program.

#include <QString>

// Whether the file name of path is a name the dynamic loader goes by:
// ld-linux*.so.N, ld-musl-*.so.N, ld-N.NN.so, ld.so.N and ld.so.
bool isDynamicLoader(const QString &path);
