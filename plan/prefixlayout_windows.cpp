/*
 * Keeps chooseLayout from picking the prefix layout on Windows.
 */
#include "prefixlayout.h"

bool prefixLayoutSupported()
{
    return false;
}
