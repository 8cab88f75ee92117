// System calls that fail on purpose, as a failing disk or a process limit
// makes them fail: a seccomp filter for tests, installed in a child process.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestravo::test {

// The processor whose system-call numbering the filter refuses calls in;
// 0 where the tests know none, and no filter is installed.
#if defined(__x86_64__)
inline constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kFilteredArch = 0;
#endif

// The calls refused: those whose argument `index` (its low 32 bits) lies
// from `from` up to but not including `to`.
struct ArgumentBound {
    unsigned index;
    std::uint32_t from;
    std::uint32_t to;
};

// From now on the system call numbered `call` fails with `error` in this
// process and every program it runs, for good; with `bound`, only the calls
// whose argument lies within it. Calls of another processor's numbering
// (a 32-bit program) run as before. False, and nothing changed, when such
// a filter cannot be installed here.
inline bool refuseSystemCall(long call, int error, std::optional<ArgumentBound> bound = std::nullopt) {
    if (kFilteredArch == 0 || call < 0) return false;
    constexpr std::uint32_t kLowHalf = std::endian::native == std::endian::little ? 0 : 4;
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilteredArch, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 0),
    };
    if (bound) {
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * bound->index + kLowHalf)));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, bound->from, 0, 0));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, bound->to, 0, 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    // Every test that fails goes to the last instruction, which allows the
    // call; the upper bound's test goes there when it holds.
    const std::size_t allow = code.size() - 1;
    for (std::size_t k = 0; k < allow; ++k) {
        if (BPF_CLASS(code[k].code) != BPF_JMP) continue;
        const auto toAllow = static_cast<std::uint8_t>(allow - k - 1);
        const bool upperBound = bound && k == allow - 2;
        if (upperBound)
            code[k].jt = toAllow;
        else
            code[k].jf = toAllow;
    }
    sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace kestravo::test
