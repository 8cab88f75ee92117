// Zeroed memory for arrays and buffers that are written through.
#pragma once

#include <cstddef>

namespace kestravo {

// A block of `bytes` zero bytes that the caller means to fill; nullptr when
// the system refuses it. A block from 256 KB to 64 MB is taken in the
// system's large pages where it has them, which makes the first touch of the
// memory many times cheaper; it costs whole large pages even where it is not
// written. Other blocks are zeroed pages as calloc gives them.
void* obtainFilledBlock(std::size_t bytes);
void releaseFilledBlock(void* block, std::size_t bytes);

}  // namespace kestravo
