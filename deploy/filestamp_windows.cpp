#include "filestamp.h"

// QFileInfo is the one reader here (placedfile.cpp asks it when this says no).
bool readFileStamp(const QString &, FileStamp &)
{
    return false;
}
