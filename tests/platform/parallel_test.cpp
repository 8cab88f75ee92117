#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestravo {
namespace {

TEST(Parallel, EveryPartRunsOnceWhateverTheirNumber) {
    EXPECT_GE(parallelThreads(), 1u);
    for (const std::size_t parts : {0u, 1u, 2u, 7u, 64u, 1000u}) {
        std::vector<std::atomic<int>> runs(parts);
        runInParallel(parts, [&](std::size_t k) { runs[k].fetch_add(1); });
        for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << parts << " parts, part " << k;
    }
}

TEST(Parallel, APartThatThrowsIsThrownAgainOnceEveryPartHasEnded) {
    for (const std::size_t parts : {1u, 40u}) {
        std::atomic<int> ended{0};
        EXPECT_THROW(runInParallel(parts,
                                   [&](std::size_t k) {
                                       if (k == parts / 2) throw std::runtime_error("part failed");
                                       ended.fetch_add(1);
                                   }),
                     std::runtime_error);
        EXPECT_EQ(ended.load(), static_cast<int>(parts) - 1);
    }
    // The workers serve the next call as before.
    std::atomic<int> after{0};
    runInParallel(16, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 16);
}

TEST(Parallel, ACallWithinAPartRunsItsPartsToo) {
    std::atomic<int> inner{0};
    runInParallel(8, [&](std::size_t) { runInParallel(4, [&](std::size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 32);
}

TEST(Parallel, AChildProcessRunsEveryPartItself) {
    runInParallel(16, [](std::size_t) {});  // the workers exist
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> runs{0};
        runInParallel(16, [&](std::size_t) { runs.fetch_add(1); });
        ::_exit(runs.load() == 16 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Parallel, PartsRunBesideEachOtherWhenThereAreCores) {
    if (parallelThreads() < 2) GTEST_SKIP() << "one core";
    // Two parts that each wait for the other to start end only if they run at once.
    std::atomic<int> started{0};
    runInParallel(2, [&](std::size_t) {
        started.fetch_add(1);
        while (started.load() < 2) std::this_thread::yield();
    });
    EXPECT_EQ(started.load(), 2);
}

}  // namespace
}  // namespace kestravo
