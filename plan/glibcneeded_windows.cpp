#include "glibcneeded.h"

// Windows programs need no C library of a version.
QString newestGlibcNeeded(const QStringList &)
{
    return QString();
}
