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
