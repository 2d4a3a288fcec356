#pragma once

// The temporary files a deployment stages beside their targets on Windows,
// and how a deployment tells, in a folder it writes, those that no
// deployment will ever place (of one killed, or of a machine stopped).
//
// A temporary's name holds its process:
// ".vantrell-<pid>-<start>-<random>-h.tmp", start being the process's
// creation time. That tells a person whose file it is, never whether its
// process still runs: a deployment in a process-isolated container writing
// into the same folder has ids of its own, and ids are reused. What tells it
// is a handle: the writer creates the file and keeps it open, without
// delete or write sharing, until it is renamed into place through that very
// handle or removed through it; Windows closes the handle when the process
// ends, however it ends. A deployment cleaning the folder opens such a file
// for deletion, sharing nothing: a sharing violation is a live writer, and
// the file stays. A file without the mark "-h" (of an older deployment,
// which held nothing, or of a Linux one writing into the same folder) is
// taken for a leftover only once untouched for a day.

#include <QString>

#include <windows.h>

namespace temporaries {

// Creates a new temporary file in folder, exclusively, and holds it open
// until release(); returns the handle to write it through (not the caller's
// to close), INVALID_HANDLE_VALUE with the last error set when it can not;
// path receives its path.
HANDLE create(const QString &folder, QString &path);

// The handle of the temporary made as path while it is held (renamed or
// not), INVALID_HANDLE_VALUE when there is none.
HANDLE held(const QString &path);

// Gives the held temporary at path the name target, through its handle,
// never over a file that is there (in any letter case) unless replace is
// set; it stays held.
bool rename(const QString &path, const QString &target, bool replace = false);

// Lets the temporary made as path go: removed through its handle first when
// remove is set (or it was not renamed and is to be dropped).
void release(const QString &path, bool remove);

// Removes the regular files of Vantrell's temporary naming in folder that
// no deployment will place: those marked as held whose handle nobody
// holds, and those without the mark untouched for a day.
void removeStale(const QString &folder);

} // namespace temporaries
