// Windows: Python's extension modules (.pyd) import Qt's DLLs as any DLL
// does; not told apart from a program's plugins here yet.

#include "interpretercheck.h"

QString interpreterLoadingQt(const WatchedRun &)
{
    return {};
}
