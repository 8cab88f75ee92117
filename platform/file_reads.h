// Reads of a file at an offset, which leave the file's own position alone:
// the units' read-ahead and the search for marked records read so.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kestravo {

// Up to `n` bytes of the file `fd` from offset `from` into `to`: the bytes
// read, fewer than `n` only where the file ends or a read fails after some
// were read; -1 when the first read fails. An interrupted read is retried.
ssize_t readFully(int fd, char* to, std::size_t n, off_t from);

// The same, a large read shared out over the cores in slices: the bytes up
// to the first slice the file does not fill. The slices share the bytes the
// file holds, a read past its end the rest, so a read near the end, as a
// read-ahead's often is, stays on the calling thread.
ssize_t readAt(int fd, char* to, std::size_t n, off_t from);

}  // namespace kestravo
