// Work shared out over the machine's cores, for the bulk reads and writes
// of long grids: the same results whatever the number of cores.
#pragma once

#include <cstddef>
#include <functional>

namespace kestravo {

// Threads that work on one call of runInParallel, the calling one among them.
std::size_t parallelThreads();

// part(k) for k = 0 to parts - 1, spread over parallelThreads() threads;
// returns when every part has ended. An exception that leaves a part is
// thrown again here once every part has ended (the first, when several
// throw). A call made within a part runs its own parts on that part's thread.
void runInParallel(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace kestravo
