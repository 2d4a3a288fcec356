#pragma once

// The check's scratch folders (TMPDIR/vantrell-verify-XXXXXX) carry their
// owner's lock, as a deployment's temporaries do: the check holds an open
// file description lock (F_OFD_SETLK) on the file "owner-l.tmp" in its
// folder for as long as it runs. A check killed with SIGKILL leaves its
// folder behind with the lock gone; a later check removes every such
// folder whose lock is free (and one without the lock file once untouched
// for a day). Linux: scratchlock_linux.cpp; Windows: scratchlock_windows.cpp,
// where the folder goes with its run.

#include <QString>

// Takes the lock of the scratch folder just made; false when it could not
// be taken (the folder is then only removed when its run ends).
bool lockScratch(const QString &scratch);

// Lets the lock of the scratch folder go (once it is removed).
void unlockScratch(const QString &scratch);

// Removes the scratch folders in folder whose owner is gone.
void removeLeftScratch(const QString &folder);
