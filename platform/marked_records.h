// The search over the cores for the records of a file whose first character
// other than blanks and tabs is a mark (keyword lines among data rows), on
// which takeMarkedRecords (platform/units.h) stands.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

#include "platform/fixed_text.h"

namespace kestravo {

// How takeMarkedRecords shares out its search. The default is the run's;
// tests and fuzz targets search small files in small parts with others.
struct MarkedScan {
    // Bytes from the unit's position to the end, at least: twice where the
    // search over the cores starts to gain (bench/parallel_grain_bench.cpp).
    std::size_t threshold = std::size_t{8} << 20;
    std::size_t slice = std::size_t{128} << 10;    // bytes one part searches
    std::size_t kept = std::size_t{16} << 10;      // bytes of marked records one part keeps for handing on
    bool oneThread = false;                        // searched in parts on a single thread as well
};

// Searches the records of the file `fd` that begin at offset `from` or
// after it, `from` being the start of a record, as `settings` shares the
// search out, and hands on those it finds as takeMarkedRecords says: each
// put into `text`, then `take` called, on the calling thread. The file is
// searched only when it is a regular file with at least `settings.threshold`
// bytes from `from` on and more than one record there, and when the pool
// has more than one thread or `settings.oneThread` is set. Returns 0 with
// `resumeAt` the start of the first record left to the caller's record
// reads (the file's last record, or the first of a part that held more than
// it keeps), or with `resumeAt` -1 when the search left the file alone;
// or the error of a read that failed, `resumeAt` then -1. An exception
// thrown by `take` leaves the call at once, and no record after the one
// being handed is handed.
int searchMarkedRecords(int fd, off_t from, char mark, TextSpan text, const std::function<void()>& take,
                        const MarkedScan& settings, off_t& resumeAt);

}  // namespace kestravo
