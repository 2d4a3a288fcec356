#include "scratchlock.h"

// On Windows the scratch folder of a run is removed when the run ends; a
// check ended by force leaves it in the user's temporary folder, which the
// system cleans.

bool lockScratch(const QString &)
{
    return true;
}

void unlockScratch(const QString &)
{
}

void removeLeftScratch(const QString &)
{
}
