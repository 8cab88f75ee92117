// Settings of the search for marked records for the tests that compare it
// with record reads: parts small enough that every edge falls in one, on a
// single thread, on files of any size.
#pragma once

#include <cstddef>

#include "platform/units.h"

namespace kestravo::test {

// A named setting, a case of a value-parameterised test.
struct ScanParts {
    const char* name;
    MarkedScan scan;
};

constexpr MarkedScan inParts(std::size_t slice, std::size_t kept = MarkedScan{}.kept) {
    return {.threshold = 0, .slice = slice, .kept = kept, .oneThread = true};
}

}  // namespace kestravo::test
