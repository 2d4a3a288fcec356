#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct ElfDynamic;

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

// Copies source to target through the copy pipeline (staged, then placed),
// without fix-ups: never replacing an existing target and never leaving a
// partial file behind; the source is only read, its permission bits are
// kept. True only when the file was copied.
bool copyFile(const QString &source, const QString &target);

// The line of a file not copied into root because link, below root, lies on
// the way to its folder: no file is ever written through one.
QString linkBelowLine(const QString &source, const QString &root, const QString &link);

// Whether two files hold the same bytes (false when either can not be read).
bool sameFileContent(const QString &first, const QString &second);

// The file name a module is deployed under: on Linux the name programs ask
// the loader for (the library's soname) when it has one that is a plain
// file name; otherwise, and on other systems, its own file name.
QString deployedFileName(const QString &modulePath);

// The same as the bytes of the name the file gets: on Linux the soname
// exactly as the loader compares it, whatever its encoding; elsewhere the
// name in UTF-8. Empty when the module has no name fit for a file.
QByteArray deployedFileNameBytes(const QString &modulePath);

// The name a module is deployed under (deployedFileNameBytes) and, on
// Linux, its dynamic section as read to find it, for the fix-ups of its copy.
struct DeployedName
{
    QByteArray bytes;
    std::shared_ptr<const ElfDynamic> dynamic; // null: no dynamic object
    bool dynamicKnown = false;
};
DeployedName deployedName(const QString &modulePath);

// The folder a module is deployed into: the root, or its plugin sub-folder
// under the root when pluginsFolder holds it, made first when make is set.
// Empty when that folder could not be made.
QString moduleTargetFolder(const QString &modulePath, const QString &destinationRoot,
                           const QString &pluginsFolder, bool make);
