#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "seccomp_filter.h"
#include "test_support.h"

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

// Calls of different sizes one straight after another, as the bulk reads
// make them: a worker still finishing one call, or coming late to it, must
// take no part of the next, and no call may end before its own parts have.
TEST(Parallel, CallsInQuickSuccessionEachRunTheirOwnPartsOnce) {
    std::vector<int> runs(64);
    for (int call = 0; call < 20000; ++call) {
        const std::size_t parts = 2 + static_cast<std::size_t>(call * 7) % 41;
        runInParallel(parts, [&](std::size_t k) { runs[k] += call % 3 == 0 ? 1 : 2; });
        for (std::size_t k = 0; k < parts; ++k) {
            const int expected = call % 3 == 0 ? 1 : 2;
            ASSERT_EQ(runs[k], expected) << "call " << call << ", part " << k << " of " << parts;
            runs[k] = 0;
        }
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
    SKIP_WITHOUT_CHILD_PROCESS();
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

// Waits until `done` holds or 30 seconds have passed; whether it holds.
bool awaitFlag(const std::atomic<bool>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done.load();
}

TEST(Parallel, PartsRunBesideEachOtherWhenThereAreCores) {
    runInParallel(2, [](std::size_t) {});  // the pool starts
    if (parallelThreads() < 2) GTEST_SKIP() << "no worker thread started";
    // Two parts that each wait for the other to start meet only if they run at once.
    std::atomic<int> started{0};
    std::atomic<bool> bothStarted{false};
    std::atomic<int> met{0};
    runInParallel(2, [&](std::size_t) {
        if (started.fetch_add(1) == 1) bothStarted.store(true);
        if (awaitFlag(bothStarted)) met.fetch_add(1);
    });
    EXPECT_EQ(met.load(), 2);
}

TEST(Parallel, ASecondCallerRunsItsPartsItselfWhileTheFirstHasTheWorkers) {
    SKIP_WITHOUT_THREAD();
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> secondDone{false};
    std::atomic<int> firstRuns{0};
    std::atomic<int> firstWaitedForSecond{0};
    std::thread first([&] {
        runInParallel(4, [&](std::size_t) {
            firstStarted.store(true);
            if (awaitFlag(secondDone)) firstWaitedForSecond.fetch_add(1);
            firstRuns.fetch_add(1);
        });
    });
    EXPECT_TRUE(awaitFlag(firstStarted));  // and the first call is still on: its parts wait for this one
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(64);
    std::atomic<int> elsewhere{0};
    runInParallel(runs.size(), [&](std::size_t k) {
        runs[k].fetch_add(1);
        if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
    });
    secondDone.store(true);
    first.join();
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << "part " << k;
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(firstRuns.load(), 4);
    EXPECT_EQ(firstWaitedForSecond.load(), 4);
    // The workers serve the next call as before.
    std::atomic<int> after{0};
    runInParallel(16, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 16);
}

// The CPUs of this process's affinity mask, in order.
std::vector<int> allowedCpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask)) cpus.push_back(c);
    return cpus;
}

class ThreadsForCpuSet : public ::testing::TestWithParam<int> {};

TEST_P(ThreadsForCpuSet, OneThreadForEachCpuOfTheMask) {
    SKIP_WITHOUT_CHILD_PROCESS();
    const int cpus = GetParam();
    const std::vector<int> allowed = allowedCpus();
    if (static_cast<int>(allowed.size()) < cpus) GTEST_SKIP() << "fewer than " << cpus << " cores";
    EXPECT_EQ(threadsForCpuSet(), std::min<std::size_t>(allowed.size(), 16));
    // A child narrowed to the first `cpus` of them, as taskset narrows a run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int k = 0; k < cpus; ++k) CPU_SET(allowed[static_cast<std::size_t>(k)], &mask);
        if (::sched_setaffinity(0, sizeof mask, &mask) != 0) ::_exit(100);
        ::_exit(static_cast<int>(threadsForCpuSet()));
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), cpus);
}

INSTANTIATE_TEST_SUITE_P(Parallel, ThreadsForCpuSet, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + (info.param == 1 ? "Core" : "Cores");
                         });

// From now on no thread can be started in this process and those it
// executes: clone and clone3 fail as when the user's processes are at their
// limit (ulimit -u).
bool refuseThreads() {
#ifdef __NR_clone3
    if (!test::refuseSystemCall(__NR_clone3, EAGAIN)) return false;
#endif
    return test::refuseSystemCall(__NR_clone, EAGAIN);
}

// What a run of this test binary on the test `name` alone, in a process of
// its own (no pool started yet), printed and how it ended. `prepare` runs in
// the child before the exec: false ends it with status 77.
struct AloneRun {
    std::string said;
    int status = -1;
};

AloneRun runAlone(const char* name, bool (*prepare)()) {
    AloneRun run;
    int output[2];
    if (::pipe(output) != 0) return run;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        ::close(output[0]);
        if (::dup2(output[1], STDOUT_FILENO) < 0) ::_exit(100);
        for (const char* variable : {"GTEST_OUTPUT", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_FILTER"})
            ::unsetenv(variable);
        if (!prepare()) ::_exit(77);
        ::alarm(60);  // kept across the exec: a hang ends with the alarm
        const std::string filter = std::string("--gtest_filter=") + name;
        ::execl("/proc/self/exe", "kestravo_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(101);
    }
    ::close(output[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) run.said.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    if (::waitpid(child, &run.status, 0) != child) run.status = -1;
    return run;
}

TEST(Parallel, ThePoolTestEndsWhenNoWorkerCanStart) {
    SKIP_WITHOUT_CHILD_PROCESS();
    if (test::kFilteredArch == 0) GTEST_SKIP() << "no thread filter for this processor";
    const AloneRun run = runAlone("Parallel.PartsRunBesideEachOtherWhenThereAreCores", refuseThreads);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 77) GTEST_SKIP() << "threads cannot be refused here";
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << ":\n" << run.said;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.said;
    EXPECT_NE(run.said.find("no worker thread started"), std::string::npos) << run.said;
}

struct PartsCase {
    const char* name;
    std::size_t work;
    std::size_t leastPerPart;
    std::size_t perThread;
    std::size_t (*expected)(std::size_t threads);
};

const PartsCase kPartsCases[] = {
    {"NoWork", 0, 100, 1, [](std::size_t) -> std::size_t { return 1; }},
    {"LessThanTwoLeastParts", 199, 100, 2, [](std::size_t) -> std::size_t { return 1; }},
    {"TwoLeastParts", 200, 100, 1, [](std::size_t t) -> std::size_t { return t < 2 ? 1 : 2; }},
    {"AsManyAsTheWorkFills", 530, 100, 2, [](std::size_t t) -> std::size_t { return t < 2 ? 1 : std::min<std::size_t>(5, 2 * t); }},
    {"OneForEachThread", 100000, 100, 1, [](std::size_t t) -> std::size_t { return t; }},
    {"TwoForEachThread", 100000, 100, 2, [](std::size_t t) -> std::size_t { return t < 2 ? 1 : 2 * t; }},
    {"NoLeastTakenAsOne", 3, 0, 1, [](std::size_t t) -> std::size_t { return t < 2 ? 1 : std::min<std::size_t>(3, t); }},
};

class PartsFor : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PartsFor, EachPartHasAtLeastTheLeastWorkAndEachThreadItsShare) {
    const PartsCase& c = GetParam();
    EXPECT_EQ(partsFor(c.work, c.leastPerPart, c.perThread), c.expected(parallelThreads())) << parallelThreads() << " threads";
}

INSTANTIATE_TEST_SUITE_P(Parallel, PartsFor, ::testing::ValuesIn(kPartsCases),
                         [](const ::testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

// The threads of this process.
std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

// Set in the process of its own that the test below runs this test in.
constexpr const char* kAloneVariable = "KESTRAVO_PARALLEL_TEST_ALONE";

// In a process of its own, so that no test before it has started the pool:
// calls whose work fills less than two of the least parts run on the calling
// thread and start no thread, however many calls; a call with enough work
// starts the pool and its parts run on several threads.
TEST(Parallel, ACallTooSmallToShareOutStartsNoThreadAndALargeOneSpreads) {
    if (std::getenv(kAloneVariable) == nullptr) {
        SKIP_WITHOUT_CHILD_PROCESS();
        const AloneRun run = runAlone("Parallel.ACallTooSmallToShareOutStartsNoThreadAndALargeOneSpreads",
                                      [] { return ::setenv(kAloneVariable, "1", 1) == 0; });
        ASSERT_TRUE(WIFEXITED(run.status)) << run.said;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.said;
        EXPECT_NE(run.said.find("[  PASSED  ] 1 test"), std::string::npos) << run.said;
        return;
    }
    ASSERT_EQ(threadsOfThisProcess(), 1u);
    const std::thread::id self = std::this_thread::get_id();
    constexpr std::size_t kLeast = 1000;
    for (int call = 0; call < 1000; ++call) {
        const std::size_t parts = partsFor(2 * kLeast - 1, kLeast, 2);
        ASSERT_EQ(parts, 1u);
        std::atomic<int> elsewhere{0};
        runInParallel(parts, [&](std::size_t) { elsewhere += std::this_thread::get_id() != self; });
        ASSERT_EQ(elsewhere.load(), 0);
    }
    EXPECT_EQ(threadsOfThisProcess(), 1u);
    if (threadsForCpuSet() < 2) GTEST_SKIP() << "one core: no call is shared out";
    const std::size_t parts = partsFor(100 * kLeast, kLeast);
    ASSERT_GE(parts, 2u);
    // Each part waits until a part has run on another thread than the caller's.
    std::atomic<bool> spread{false};
    std::atomic<int> runs{0};
    runInParallel(parts, [&](std::size_t) {
        if (std::this_thread::get_id() != self) spread = true;
        awaitFlag(spread);
        runs.fetch_add(1);
    });
    EXPECT_TRUE(spread.load());
    EXPECT_EQ(runs.load(), static_cast<int>(parts));
    EXPECT_GT(threadsOfThisProcess(), 1u);
}

}  // namespace
}  // namespace kestravo
