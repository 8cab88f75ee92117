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

// The parts to share `work` out in (bytes, values or records: what the time
// of a part grows with) so that each has at least `leastPerPart` of it, at
// most `perThread` for each of parallelThreads(). 1 on a single thread or
// when the work is too small to gain from a second core: runInParallel then
// runs it on the calling thread and neither starts nor wakes the pool.
std::size_t partsFor(std::size_t work, std::size_t leastPerPart, std::size_t perThread = 1);

// The least work of a part, for each kind of call shared out, with which a
// call gains from the cores: about twice the work per part at which a call
// on all cores, its workers asleep, takes no longer than on one core and at
// most 1.5 times its CPU time (bench/parallel_grain_bench.cpp). Reads keep
// slices of 1 MiB: a whole run reads faster in them than the benchmark's
// reads of a file in the cache show.
inline constexpr std::size_t kLeastReadBytes = std::size_t{1} << 20;        // read from the page cache
inline constexpr std::size_t kLeastParsedBytes = std::size_t{256} << 10;    // records converted
inline constexpr std::size_t kLeastCountedBytes = std::size_t{1} << 20;     // line feeds counted
inline constexpr std::size_t kLeastStoredValues = std::size_t{64} << 10;    // values copied or compared
inline constexpr std::size_t kLeastFormattedRecords = std::size_t{2} << 10;  // records formatted

}  // namespace kestravo
