#include "platform/parallel.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestravo {

namespace {

constexpr std::size_t kMaxThreads = 16;

// A worker's stack: parts scan, convert and copy text and need little of
// it, and the default of several megabytes a thread would make the address
// space a run needs grow with its threads.
constexpr std::size_t kWorkerStack = std::size_t{256} << 10;

// How long a caller waiting for the parts taken spins before it sleeps:
// each is at most one part, and a sleeping caller wakes late.
constexpr std::chrono::microseconds kCallerSpin{250};
// How long a worker that finds no part spins for the next call before it
// sleeps: long enough for the next call of the same bulk read, which follows
// at once, and a fraction of the least call worth sharing out (two parts of
// kLeastParsedBytes, about 400 us each), so that waiting never costs more
// CPU time than the call saves.
constexpr std::chrono::microseconds kWorkerSpin{20};

thread_local bool insidePart = false;
// Set in a child process: the workers stayed in the parent.
std::atomic<bool> forkedChild{false};

// The CPUs of the affinity mask, read into a mask as large as the kernel
// needs (it refuses one smaller than its own); 0 when it cannot be read.
std::size_t cpusInAffinityMask() {
    for (std::size_t sets = 1; sets <= 4096; sets *= 2) {
        std::vector<cpu_set_t> mask(sets);
        const std::size_t bytes = sets * sizeof(cpu_set_t);
        if (::sched_getaffinity(0, bytes, mask.data()) == 0)
            return static_cast<std::size_t>(CPU_COUNT_S(bytes, mask.data()));
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// One malloc arena for every thread. Each further arena reserves 64 MB of
// address space or more, and a worker that allocates would get one of its
// own; the parts allocate seldom (a write buffer, a band's list, an
// exception) and large blocks are mapped apart from any arena, so sharing
// one costs nothing measurable.
void shareOneArena() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

// Workers started at the first call and kept for the run. A call hands out
// its parts through one counter that also holds the call's number, so that
// a worker that comes late to a call can take no part of it once all are
// taken, nor one of the next call; the caller waits only for the parts
// taken, never for a worker the system has not run yet.
class Pool {
public:
    Pool() {
        const std::size_t wanted = threadsForCpuSet();
        if (wanted < 2) return;
        shareOneArena();
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return;
        ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attributes, kWorkerStack);
        // Workers take no signals, as they start with every signal blocked:
        // an interrupt goes to the thread that runs the program, which holds
        // it back while a step that must not be cut in two is under way.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &before);
        // Fewer threads than wanted still do the work.
        for (pthread_t thread; workers_ + 1 < wanted && ::pthread_create(&thread, &attributes, startWorker, this) == 0;)
            ++workers_;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::pthread_attr_destroy(&attributes);
    }

    std::size_t threads() const { return workers_ + 1; }

    void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        if (parts == 0) return;
        // A call from within a part runs its parts on that part's thread, and
        // so does a call in a child process, which has no workers.
        if (parts == 1 || parts > kPartMask || workers_ == 0 || insidePart || forkedChild) return runHere(parts, part);
        // So does a call while another thread's call has the workers.
        std::unique_lock<std::mutex> calling(calling_, std::try_to_lock);
        if (!calling.owns_lock()) return runHere(parts, part);
        // Every part of the last call has ended: its job can be replaced.
        const std::uint64_t call = ((ticket_.load(std::memory_order_relaxed) >> 32) + 1) & kPartMask;
        job_.store(&part, std::memory_order_relaxed);
        limit_.store(call << 32 | parts, std::memory_order_relaxed);
        unfinished_.store(parts, std::memory_order_relaxed);
        ticket_.store(call << 32, std::memory_order_release);
        calls_.store(static_cast<std::uint32_t>(call), std::memory_order_release);
        // Sleeping workers are woken only for the parts the caller leaves:
        // a worker that finds no part has spun for nothing.
        for (std::size_t k = 1; k < parts && k <= workers_; ++k) calls_.notify_one();
        takeParts(call, part, parts);
        for (std::size_t left; (left = unfinished_.load(std::memory_order_acquire)) != 0;) {
            if (!spinWhile(kCallerSpin, [&] { return unfinished_.load(std::memory_order_acquire) == left; }))
                unfinished_.wait(left);
        }
        if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
    }

private:
    static constexpr std::uint64_t kPartMask = 0xFFFFFFFFu;

    static void* startWorker(void* pool) {
        static_cast<Pool*>(pool)->work();
        return nullptr;
    }

    // Every part runs, as on several threads, before the first failure is thrown again.
    static void runHere(std::size_t parts, const std::function<void(std::size_t)>& part) {
        std::exception_ptr failure;
        for (std::size_t k = 0; k < parts; ++k) {
            try {
                part(k);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    // The parts of call `call` not yet taken, one after another. A part is
    // taken only while the counter still holds that call's number: `part`
    // and `parts` were published before it, and the next call's only once
    // every part of this one has ended.
    void takeParts(std::uint64_t call, const std::function<void(std::size_t)>& part, std::uint64_t parts) {
        for (;;) {
            std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
            do {
                if ((ticket >> 32) != call || (ticket & kPartMask) >= parts) return;
            } while (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel));
            insidePart = true;
            try {
                part(static_cast<std::size_t>(ticket & kPartMask));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            insidePart = false;
            if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished_.notify_one();
        }
    }

    // A worker that has done its parts spins a little for the next call
    // before it sleeps: the bulk reads make several calls for each block,
    // one straight after the other.
    void work() {
        std::uint32_t seen = 0;
        for (;;) {
            while (calls_.load(std::memory_order_acquire) == seen) {
                if (!spinWhile(kWorkerSpin, [&] { return calls_.load(std::memory_order_acquire) == seen; }))
                    calls_.wait(seen, std::memory_order_acquire);
            }
            seen = calls_.load(std::memory_order_acquire);
            const std::uint64_t call = ticket_.load(std::memory_order_acquire) >> 32;
            const std::function<void(std::size_t)>* job = job_.load(std::memory_order_acquire);
            // The number of parts goes with its call's number: one read
            // after the next call has begun is not taken for this one's.
            const std::uint64_t limit = limit_.load(std::memory_order_acquire);
            if ((limit >> 32) == call) takeParts(call, *job, limit & kPartMask);
        }
    }

    // Spins while `same` holds, at most about `most`: true when it stopped holding.
    template <class Same>
    static bool spinWhile(std::chrono::microseconds most, Same same) {
        const auto until = std::chrono::steady_clock::now() + most;
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (!same()) return true;
                relax();
            }
            if (std::chrono::steady_clock::now() >= until) return !same();
        }
    }

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::size_t workers_ = 0;
    std::mutex calling_;  // held by the call that has the workers
    // The call's number in the upper half, the next part to take in the lower.
    std::atomic<std::uint64_t> ticket_{0};
    // The call's number, for the workers to wait on.
    std::atomic<std::uint32_t> calls_{0};
    std::atomic<const std::function<void(std::size_t)>*> job_{nullptr};
    // The call's number in the upper half, its number of parts in the lower.
    std::atomic<std::uint64_t> limit_{0};
    std::atomic<std::size_t> unfinished_{0};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

std::atomic<const Pool*> started{nullptr};

// Never destroyed: its workers wait until the process ends, so that nothing
// at exit waits for them.
Pool& pool() {
    static Pool* const p = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true); });
        Pool* made = new Pool;
        started.store(made);
        return made;
    }();
    return *p;
}

}  // namespace

std::size_t threadsForCpuSet() {
    std::size_t cpus = cpusInAffinityMask();
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cpus, 1, kMaxThreads);
}

std::size_t parallelThreads() {
    if (forkedChild) return 1;
    if (const Pool* p = started.load()) return p->threads();
    static const std::size_t planned = threadsForCpuSet();
    return planned;
}

std::size_t partsFor(std::size_t work, std::size_t leastPerPart, std::size_t perThread) {
    const std::size_t threads = parallelThreads();
    const std::size_t parts = work / std::max<std::size_t>(leastPerPart, 1);
    if (threads < 2 || parts < 2) return 1;
    return std::min(parts, std::max<std::size_t>(perThread, 1) * threads);
}

void runInParallel(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts <= 1) {
        if (parts == 1) part(0);
        return;
    }
    pool().run(parts, part);
}

}  // namespace kestravo
