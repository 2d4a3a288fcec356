#pragma once

// The temporary files a deployment stages beside their targets, and what is
// done so that none outlives the run that made it: a SIGINT, SIGTERM or
// SIGHUP removes those of this process before it ends as the signal says,
// and a deployment removes, from the folders it writes, those whose process
// is gone (killed with SIGKILL, or the machine stopped).
//
// A temporary's name holds its process: ".vantrell-<pid>-<start>-<random>.tmp",
// start being the process's start time (in clock ticks after boot, as
// /proc/<pid>/stat gives it), so that a process id used again by another
// process does not keep a stale file alive.

#include <QByteArray>
#include <QString>

namespace temporaries {

// A new name for a temporary file of this process.
QByteArray newName();

// Remembers (and forgets) a temporary file of this process by its path;
// the first one installs the handlers of SIGINT, SIGTERM and SIGHUP (where
// they have their default action), which remove the files remembered, then
// end the process as the signal would have.
void remember(const QByteArray &path);
void forget(const QByteArray &path);

// The same for a folder of this process's own, removed whole.
void rememberFolder(const QByteArray &path);

// Removes the folder at path and everything in it, without following links;
// folders without write or search permission for the owner (a program's
// read-only cache) are made writable first. Safe in a signal handler.
// True when it is gone.
bool removeTree(const char *path);

// Removes the temporary files of Vantrell's naming in folder whose process
// no longer runs.
void removeStale(const QString &folder);

} // namespace temporaries
