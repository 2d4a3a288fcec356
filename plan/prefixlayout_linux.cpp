/*
 * Lets chooseLayout pick the prefix layout by itself on Linux.
 */
#include "prefixlayout.h"

bool prefixLayoutSupported()
{
    return true;
}
