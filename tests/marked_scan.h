// Settings of the search for marked records for the tests that compare it
// with record reads: parts small enough that every edge falls in one, on a
// single thread, on files of any size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/marked_records.h"

namespace kestravo::test {

// A named setting, a case of a value-parameterised test.
struct ScanParts {
    std::string name;
    MarkedScan scan;
};

constexpr MarkedScan inParts(std::size_t slice, std::size_t kept = MarkedScan{}.kept) {
    return {.threshold = 0, .slice = slice, .kept = kept, .oneThread = true};
}

// Parts of a few bytes, parts about the width of the text a marked record
// is put into (where a record's mark can lie just past a part's end or past
// the text's cut), one part of the usual size, and parts that keep little.
inline std::vector<ScanParts> scanPartsAround(std::size_t width) {
    std::vector<std::size_t> sizes = {1, 2, 3, 4, 5, 7, 13, 64, 100, width, width + 1, 2 * width + 1};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<ScanParts> settings;
    for (std::size_t n : sizes)
        settings.push_back({"parts_of_" + std::to_string(n) + (n == 1 ? "_byte" : "_bytes"), inParts(n)});
    settings.push_back({"one_part_of_the_usual_size", inParts(MarkedScan{}.slice)});
    struct Keeping {
        std::size_t slice;
        std::size_t kept;
    };
    for (const Keeping k : {Keeping{5, 0}, Keeping{4, 0}, Keeping{4, 30}, Keeping{64, 40}, Keeping{64, 100}, Keeping{3, 200}})
        settings.push_back({"parts_of_" + std::to_string(k.slice) + "_bytes_that_keep_" + std::to_string(k.kept),
                            inParts(k.slice, k.kept)});
    return settings;
}

}  // namespace kestravo::test
