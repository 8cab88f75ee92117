// Preloaded (LD_PRELOAD) by bench/memory_limit.sh into the converter: its
// affinity mask reads as CPUs 0 to BENCH_CPUS - 1, so that a run starts the
// threads a machine with that many cores would give it, whatever this
// machine has. Without BENCH_CPUS the real mask is read.
#include <dlfcn.h>
#include <sched.h>

#include <cstdlib>

extern "C" int sched_getaffinity(pid_t pid, std::size_t bytes, cpu_set_t* mask) {
    const char* cpus = std::getenv("BENCH_CPUS");
    const long n = cpus != nullptr ? std::strtol(cpus, nullptr, 10) : 0;
    if (n < 1 || static_cast<std::size_t>(n) > 8 * bytes) {
        using Real = int (*)(pid_t, std::size_t, cpu_set_t*);
        static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sched_getaffinity"));
        return real(pid, bytes, mask);
    }
    CPU_ZERO_S(bytes, mask);
    for (long k = 0; k < n; ++k) CPU_SET_S(static_cast<std::size_t>(k), bytes, mask);
    return 0;
}
