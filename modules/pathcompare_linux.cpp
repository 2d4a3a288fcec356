// Paths on Linux: compared byte for byte; "Qt" and "qt" are two folders.

#include "pathcompare.h"

QString comparablePath(const QString &path)
{
    return path;
}
