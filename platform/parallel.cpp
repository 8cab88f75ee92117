#include "platform/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestravo {

namespace {

constexpr std::size_t kMaxThreads = 16;

thread_local bool insidePart = false;
// Set in a child process: the workers stayed in the parent.
std::atomic<bool> forkedChild{false};

// Workers started at the first call and kept for the run; each call hands
// them its parts through a shared counter.
class Pool {
public:
    Pool() {
        try {
            for (std::size_t k = 1; k < parallelThreads(); ++k) workers_.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads than cores still do the work.
        }
    }

    void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        if (parts == 0) return;
        // A call from within a part runs its parts on that part's thread, and
        // so does a call in a child process, which has no workers.
        if (parts == 1 || workers_.empty() || insidePart || forkedChild) {
            // Every part runs, as on several threads, before the first failure is thrown again.
            std::exception_ptr failure;
            for (std::size_t k = 0; k < parts; ++k) {
                try {
                    part(k);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
            if (failure) std::rethrow_exception(failure);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &part;
        parts_ = parts;
        next_.store(0);
        busy_ = workers_.size();
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        takeParts(part, parts);
        lock.lock();
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
    }

private:
    void takeParts(const std::function<void(std::size_t)>& part, std::size_t parts) {
        for (std::size_t k = next_.fetch_add(1); k < parts; k = next_.fetch_add(1)) {
            insidePart = true;
            try {
                part(k);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            insidePart = false;
        }
    }

    void work() {
        std::size_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            const std::function<void(std::size_t)>* job = job_;
            const std::size_t parts = parts_;
            lock.unlock();
            takeParts(*job, parts);
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t parts_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::size_t generation_ = 0;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

// Never destroyed: its workers wait until the process ends, so that nothing
// at exit waits for them.
Pool& pool() {
    static Pool* const p = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true); });
        return new Pool;
    }();
    return *p;
}

}  // namespace

std::size_t parallelThreads() {
    static const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
    return threads;
}

// The workers start with the first call that has more than one part.
void runInParallel(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts <= 1) {
        if (parts == 1) part(0);
        return;
    }
    pool().run(parts, part);
}

}  // namespace kestravo
