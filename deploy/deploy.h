#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The folder of the executable, absolute, in Qt's form ("/" separators).
// An executable path without a folder gives the current directory.
QString executableFolder(const QString &executablePath);

// The destination root from the destination text: the executable folder when
// the text is empty; otherwise the text with every "<ExeDir>" replaced by the
// executable folder, then every "<BaseName>" by the executable's base name
// (its file name cut before the first dot). Nothing else is changed.
QString resolveDestination(const QString &destination, const QString &executablePath);

// The folder of a plugin module relative to the plugins folder, as
// QDir::relativeFilePath gives it ("platforms", "imageformats", ...).
QString pluginSubPath(const QString &modulePath, const QString &pluginsFolder);

// True when a plugin sub-path names a folder strictly below the destination
// root: not empty, not ".", not absolute, and no ".." step. A plugin module
// whose sub-path fails this test is copied flat into the root instead.
bool isPluginSubPathInside(const QString &subPath);

// Copies source to target, never replacing an existing target and never
// leaving a partial file behind; the source is only read, its permission
// bits are kept. True only when the file was copied.
bool copyFile(const QString &source, const QString &target);

// The file name a module is deployed under: on Linux the name programs ask
// the loader for (the library's soname) when it has one that is a plain
// file name; otherwise, and on other systems, its own file name.
QString deployedFileName(const QString &modulePath);

// The same as the bytes of the name the file gets: on Linux the soname
// exactly as the loader compares it, whatever its encoding; elsewhere the
// name in UTF-8. Empty when the module has no name fit for a file.
QByteArray deployedFileNameBytes(const QString &modulePath);

// The folder a module is deployed into: the root, or its plugin sub-folder
// under the root when pluginsFolder holds it, made first when make is set.
// Empty when that folder could not be made.
QString moduleTargetFolder(const QString &modulePath, const QString &destinationRoot,
                           const QString &pluginsFolder, bool make);

// Copies one module into the destination root, under deployedFileName: flat, or, when pluginsFolder
// is not empty and the module lies below it, into the module's sub-folder
// under the root, made on demand. Never writes outside the root and never
// overwrites. True only when the file was copied; then writtenFile, when
// given, receives the path of the file written.
bool copyModule(const QString &modulePath, const QString &destinationRoot,
                const QString &pluginsFolder, QString *writtenFile = nullptr);

// After a copy, what the platform needs so that the folder runs by itself
// wherever it is moved. writtenFiles are the files this copy wrote (never
// files that were there before); copiedExecutable is the executable's copy in
// the root (or below it: a helper program in libexec/, whose qt.conf then
// names the root as the prefix), empty when this copy did not write it. Returns one line per
// failure, none when all went well.
QStringList fixUpDeployment(const QString &destinationRoot, const QStringList &writtenFiles,
                            const QString &copiedExecutable);
