#pragma once

#include <QString>

struct QtFolders;

// The groups of the module tree, in the order of its top-level items.
enum ModuleGroup {
    Bin = 0,     // under the Qt library folder named in the bin field
    Plugins = 1, // under the Qt plugins folder
    System = 2,  // under the system root
    Other = 3,   // anywhere else
    Qml = 4      // under the QML import folder (beside the plugins folder);
                 // shown after Plugins
};

// True when path lies under directory: both brought to native separators and
// to the form the system compares paths in (comparablePath: on Windows letter
// case ignored), the directory given a trailing separator, then a prefix
// test. An empty directory contains nothing.
bool isInDirectory(const QString &directory, const QString &path);

// The QML import folder of the Qt installation whose plugins folder is
// given: the "qml" folder beside it (<qt>/qml beside <qt>/plugins; .../qt5/qml
// beside .../qt5/plugins), cleaned, in Qt's form. Empty for an empty field.
QString qmlFolderFor(const QString &pluginsFolder);

// True when the file name of path is a compiler runtime library name
// (MSVCR100.dll, MSVCP140.dll, ...).
bool isCompilerRuntime(const QString &path);

// True when the file name of path is a MySQL client library name
// (libmysql.dll, qsqlmysql.dll; on Linux also libmysqlclient.so.N and
// libmariadb.so.N, with any further version numbers).
bool isMysqlLibrary(const QString &path);

// The group of one module by the platform's rules. folders are the Qt
// installation's (from the bin and plugins fields), systemRoot the folder of
// the system's own modules (the window's systemRoot).
ModuleGroup classifyModule(const QString &path, const QtFolders &folders,
                           const QString &systemRoot);

// The order of the groups in the module tree and in module lists.
inline constexpr ModuleGroup groupOrder[] = {Bin, Plugins, Qml, System, Other};

// The name of a group as the module tree and module lists show it.
QString groupName(ModuleGroup group);
// The group of a name as a command line or a module list gives it: Bin,
// Plugins, QML, System or Other, in any letter case. False for another name.
bool groupFromName(const QString &name, ModuleGroup &group);

// True when a module outside Bin, Plugins and QML is still checked by default:
// the compiler runtime and the MySQL client, by the platform's rules.
bool isCheckedByDefault(const QString &path);
