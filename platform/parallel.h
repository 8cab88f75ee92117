// Work shared out over the cores the process may run on, for the bulk reads
// and writes of long grids: the same results whatever the number of cores.
#pragma once

#include <cstddef>
#include <functional>

namespace kestravo {

// Threads that work on one call of runInParallel, the calling one among
// them. The pool starts with the first call that has more than one part;
// from then on these are the threads it did start, fewer than
// threadsForCpuSet() when the system refused some; before, the threads it
// will try to start. 1 in a child process forked after the pool started.
std::size_t parallelThreads();

// The threads a pool started now would have: one for each CPU in the
// process's affinity mask (its CPU set, which taskset and schedulers
// narrow), at least 1 and at most 16.
std::size_t threadsForCpuSet();

// part(k) for k = 0 to parts - 1, spread over parallelThreads() threads;
// returns when every part has ended. An exception that leaves a part is
// thrown again here once every part has ended (the first, when several
// throw). A call made within a part runs its own parts on that part's
// thread, and so does a call made while another thread's call holds the
// pool: a second caller never waits for the first.
void runInParallel(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace kestravo
