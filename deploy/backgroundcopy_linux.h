#pragma once

// The bytes of staged copies written on a few threads of their own while a
// deployment goes on staging the next files (Linux). Only the data moves
// there: every name is made, checked and given on the caller's thread, in
// its order, so the messages and results do not depend on which copy ends
// first.

#include <functional>
#include <memory>

// One copy handed to the threads.
struct PendingCopy;

namespace backgroundcopy {

// Whether copies may go to the threads: not under a limit of open files too
// low to spare their descriptors (then every copy is made at once).
bool available();

// Runs work (which copies and closes what it was given, true when all went
// well) on one of the threads. Waits first while many copies are pending,
// so that the descriptors they hold stay few.
std::shared_ptr<PendingCopy> start(std::function<bool()> work);

// Waits for the end of the copy: what its work returned. Again after the
// end, the same answer at once.
bool wait(PendingCopy &copy);

} // namespace backgroundcopy
