/*
 * Reads at an offset with pread, retrying when a signal interrupts. readAt splits a large read of
 * a regular file into slices of at least kLeastReadBytes, which runInParallel reads at the same
 * time. It then adds up the slice counts in order, and reads any bytes past the file's size on the
 * calling thread.
 */
#include "platform/file_reads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/parallel.h"

namespace kestravo {

ssize_t readFully(int fd, char* to, std::size_t n, off_t from) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, from + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return got > 0 ? static_cast<ssize_t>(got) : -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

ssize_t readAt(int fd, char* to, std::size_t n, off_t from) {
    std::size_t held = n;
    if (n >= 2 * kLeastReadBytes) {
        // Only picks the slices: a look that fails reads on the calling thread, as a pipe is read.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            held = st.st_size > from ? std::min(n, static_cast<std::size_t>(st.st_size - from)) : 0;
    }
    const std::size_t slices = partsFor(held, kLeastReadBytes);
    if (slices < 2) return readFully(fd, to, n, from);
    std::vector<ssize_t> got(slices);
    runInParallel(slices, [&](std::size_t k) {
        // With held 10 and 3 slices the bounds are [0,3), [3,6) and [6,10), so together the slices
        // cover held without a gap.
        const std::size_t lo = held * k / slices;
        const std::size_t hi = held * (k + 1) / slices;
        got[k] = readFully(fd, to + lo, hi - lo, from + static_cast<off_t>(lo));
    });
    std::size_t total = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        if (got[k] < 0) return total > 0 ? static_cast<ssize_t>(total) : -1;
        total += static_cast<std::size_t>(got[k]);
        // A short slice means the file ended inside it, so bytes of later slices are not counted.
        if (static_cast<std::size_t>(got[k]) < held * (k + 1) / slices - held * k / slices) return static_cast<ssize_t>(total);
    }
    if (held == n) return static_cast<ssize_t>(total);
    const ssize_t rest = readFully(fd, to + held, n - held, from + static_cast<off_t>(held));
    return rest < 0 ? static_cast<ssize_t>(total) : static_cast<ssize_t>(total) + rest;
}

}  // namespace kestravo
