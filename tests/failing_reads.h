// Reads that fail on purpose: a child process whose reads of files at
// chosen offsets fail with EIO, as a failing disk makes them fail.
#pragma once

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "seccomp_filter.h"

namespace kestravo::test {

// Makes this process's reads of a file at an offset from `failFrom` up to
// but not including `failTo` fail with EIO (pread64, the call every file
// read makes; offsets below 4 GB), for good and for every program it runs.
// False when such reads cannot be arranged here.
inline bool failReadsFrom(std::uint32_t failFrom, std::uint32_t failTo) {
#ifdef __NR_pread64
    return refuseSystemCall(__NR_pread64, EIO, ArgumentBound{3, failFrom, failTo});
#else
    (void)failFrom;
    (void)failTo;
    return false;
#endif
}

// Runs `body` in a child process whose reads of a file at an offset from
// `failFrom` up to but not including `failTo` fail with EIO (pread64, the
// call every file read makes; offsets below 4 GB). Returns the child's exit
// status, the value `body` returns, or -1 when such reads cannot be
// arranged here.
inline int withReadsFailing(std::uint32_t failFrom, std::uint32_t failTo, const std::function<int()>& body) {
#ifdef __NR_pread64
    constexpr int kCannot = 77;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!failReadsFrom(failFrom, failTo)) ::_exit(kCannot);
        ::_exit(body());
    }
    int wstatus = 0;
    if (::waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == kCannot) return -1;
    return WEXITSTATUS(wstatus);
#else
    (void)body;
    return -1;
#endif
}

}  // namespace kestravo::test
