#pragma once

// The two ways copyFile builds a file on Linux, reachable one by one so that
// both can be exercised on any file system.

#include <QString>

namespace filecopy {

// Writes into an unnamed temporary file (O_TMPFILE) in the target folder and
// links it under the target name. Falls back to the named way where the file
// system has no unnamed temporary files. This is copyFile on Linux.
bool copyUnnamed(const QString &source, const QString &target);

// Writes into a named temporary file in the target folder and gives it the
// target name without replacing anything; the temporary name is removed on
// every path. Where the file system can give a name neither by a no-replace
// rename nor by a link, writes the target, created exclusively, in place.
bool copyNamed(const QString &source, const QString &target);

} // namespace filecopy

struct StagedFile;

namespace staging {

// Copies source to target the way a deployment does, in two steps (staged
// beside it, then placed without replacing anything). True when copied.
bool copyStaged(const QString &source, const QString &target);

// Gives a staged file its permission bits and its name: without replace,
// never over a file that is there (a no-replace rename, else a hard link,
// else, on file systems with neither, the name taken exclusively first and
// the complete file renamed onto it); with replace, a plain rename. The
// temporary name is gone afterwards either way.
bool place(StagedFile &file, bool replace);

// Copies file into a temporary file beside it, to replace it once changed.
bool copyBeside(const QString &file, StagedFile &out);

// Makes a new file under name in folder holding data, complete before it
// has its name; never replaces anything.
bool writeNew(const QString &folder, const QByteArray &name, const QByteArray &data);

} // namespace staging
