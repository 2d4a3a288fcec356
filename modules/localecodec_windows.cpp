#include "localecodec.h"

void useLosslessLocaleCodec()
{
    // File names, the command line and the arguments of started programs
    // are UTF-16 here: the locale's codec converts text for display only.
}
