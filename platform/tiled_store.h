// Values read in record order stored into a grid whose first index runs
// fastest, over the cores: the bulk reads' rows and node records are read
// row by row and stored column by column.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/parallel.h"

namespace kestravo {

// One array of a tiled store: the values from `from` on, stored into `to`
// with the steps of a row and of a column.
template <class T>
struct TiledCopy {
    const T* from;
    T* to;
    std::size_t rowStep;
    std::size_t colStep;
};

// Values first to first + count - 1 of a grid of `cols` columns counted row
// by row (value k in row k / cols, column k % cols): for each copy, value k
// is taken from from[k - first] and stored at to[(k / cols) * rowStep +
// (k % cols) * colStep]. Nothing else of `to` is written. The copies' values
// of one place are stored together. A band of columns is stored on each core,
// a tile of 16 rows at a time, so that the tile's values read for one column
// are at hand for the next; the store is shared out only when it is large
// enough to gain from the cores. The arrays must not overlap.
template <class... T>
void storeTiled(std::size_t first, std::size_t count, std::size_t cols, const TiledCopy<T>&... copies) {
    if (count == 0 || cols == 0) return;
    constexpr std::size_t kRowTile = 16;
    const std::size_t end = first + count;
    const std::size_t rowFirst = first / cols;
    const std::size_t rowLast = (end - 1) / cols;
    const std::size_t bands = std::min(cols, partsFor(sizeof...(T) * count, kLeastStoredValues, 2));
    runInParallel(bands, [&](std::size_t b) {
        for (std::size_t r0 = rowFirst; r0 <= rowLast; r0 += kRowTile) {
            const std::size_t r1 = std::min(rowLast, r0 + kRowTile - 1);
            for (std::size_t c = cols * b / bands; c < cols * (b + 1) / bands; ++c) {
                // Only the first row can start after column c, and only the last end before it.
                const std::size_t rFrom = r0 * cols + c < first ? r0 + 1 : r0;
                const std::size_t rTo = r1 * cols + c >= end ? r1 : r1 + 1;
                for (std::size_t r = rFrom; r < rTo; ++r) {
                    const std::size_t t = r * cols + c - first;
                    ((copies.to[r * copies.rowStep + c * copies.colStep] = copies.from[t]), ...);
                }
            }
        }
    });
}

}  // namespace kestravo
