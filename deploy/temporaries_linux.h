#pragma once

// The temporary files a deployment stages beside their targets, and what is
// done so that none outlives the run that made it: a SIGINT, SIGTERM or
// SIGHUP removes those of this process before it ends as the signal says,
// and a deployment removes, from the folders it writes, those that no
// deployment will ever place (of one killed with SIGKILL, or of a machine
// stopped).
//
// A temporary's name holds its process: ".vantrell-<pid>-<start>-<random>.tmp",
// start being the process's start time (in clock ticks after boot, as
// /proc/<pid>/stat gives it). That tells a person whose file it is, never
// whether its process still runs: a deployment in another PID namespace (a
// container writing into the same folder) has ids and a /proc of its own.
// What tells it is a lock: the writer holds an open file description lock
// (F_OFD_SETLK) on the file from its creation until it is placed or
// removed, and such files end in "-l.tmp". That lock belongs to the open
// file, not to a process: it holds across PID namespaces, through the
// rename and the fix-ups (a classic POSIX lock would go at the first close
// of the file by this process, and the fix-ups open and close it). A file without the lock's mark (of a deployment from before the
// locks, or one made where no lock could be held) is taken for a leftover
// only once untouched for a day.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace temporaries {

// Creates a new temporary file in the folder open as folderFd (whose path is
// folder) with mode, exclusively, under its lock, and remembers it; returns
// a descriptor open for writing (the caller's to close: the lock stays held
// without it), -1 with errno set when it can not; path receives its path.
int create(int folderFd, const QByteArray &folder, mode_t mode, QByteArray &path);

// Remembers (and forgets) a temporary file of this process by its path;
// the first one installs the handlers of SIGINT, SIGTERM and SIGHUP (where
// they have their default action), which remove the files remembered, then
// end the process as the signal would have. Forgetting a file made by
// create() lets its lock go: call it once the file is placed or removed.
void remember(const QByteArray &path);
void forget(const QByteArray &path);

// The same for a folder of this process's own, removed whole.
void rememberFolder(const QByteArray &path);

// Removes the folder at path and everything in it, without following links;
// folders without write or search permission for the owner (a program's
// read-only cache) are made writable first. Safe in a signal handler.
// True when it is gone.
bool removeTree(const char *path);

// Removes the regular files of Vantrell's temporary naming in folder that
// no deployment will place: those whose lock is free, and those without
// the lock's mark untouched for a day (or marked where the lock can not be
// tested, as a file this user may not read). folderFd is the folder, open
// (as O_PATH will do); it stays open.
void removeStale(int folderFd);

} // namespace temporaries
