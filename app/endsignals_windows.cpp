// Windows sends a window program no request to end other than through its
// window, which closes it already.

#include "endsignals.h"

void closeOnEndRequests(QWidget *)
{
}
