#pragma once

#include <QString>

// The groups of the module tree, in the order of its top-level items.
enum ModuleGroup {
    Bin = 0,     // under the Qt library folder named in the bin field
    Plugins = 1, // under the Qt plugins folder
    System = 2,  // under the system root
    Other = 3    // anywhere else
};

// True when path lies under directory: both brought to native separators,
// the directory given a trailing separator, then a case-sensitive prefix
// test. An empty directory contains nothing.
bool isInDirectory(const QString &directory, const QString &path);

// True when the file name of path is a compiler runtime library name
// (MSVCR100.dll, MSVCP140.dll, ...).
bool isCompilerRuntime(const QString &path);

// True when the file name of path is a MySQL client library name
// (libmysql.dll, qsqlmysql.dll; on Linux also libmysqlclient.so.N and
// libmariadb.so.N, with any further version numbers).
bool isMysqlLibrary(const QString &path);
