// Reads that fail on purpose: a child process whose reads of files at
// chosen offsets fail with EIO, as a failing disk makes them fail.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>

namespace kestravo::test {

// Makes this process's reads of a file at an offset from `failFrom` up to
// but not including `failTo` fail with EIO (pread64, the call every file
// read makes; offsets below 4 GB), for good and for every program it runs.
// False when such reads cannot be arranged here.
inline bool failReadsFrom(std::uint32_t failFrom, std::uint32_t failTo) {
    if constexpr (std::endian::native != std::endian::little) return false;
#if defined(__linux__) && defined(__NR_pread64)
    // The low half of pread64's offset argument, compared with the bounds.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, failFrom, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, failTo, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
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
    if constexpr (std::endian::native != std::endian::little) return -1;
#if defined(__linux__) && defined(__NR_pread64)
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
