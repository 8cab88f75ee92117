// The read_shed_ef target's input, read as the fuzz target reads it; the test
// of the reproducers under tests/fixtures/fuzz/read_shed_ef reads them the same way.
//
// An input that begins with a control character other than a tab, line feed
// or carriage return takes the switches of the modelling system from it, and
// the file follows: 0x01 debug level 2, 0x02 class maps, 0x04 run mode 1,
// 0x08 the snow caller, 0x10 a first call for a small watershed of other counts.
#pragma once

#include <algorithm>
#include <string_view>

#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "fuzz/fuzz_support.h"

namespace kestravo::fuzz {

inline constexpr std::string_view kFirstWatershed =
    ":TotalNumOfGrids 4\n:NumGridsInBasin 3\n:DebugGridNo 1\n:ClassCount 1\n"
    ":AttributeName 1 Rank\n:AttributeName 2 ChnlSlope\n:AttributeName 3 Class1\n"
    ":xCount 2\n:yCount 2\n:endHeader\n1 2\n3 4\n0.1 0.2\n0.3 0.4\n1 1\n1 1\n";

inline void readWatershed(const char* name, std::string_view text) {
    writeInput(name, text);
    area().FLN(100) = name;
    endsAsExpected([] { READ_SHED_EF(100, 100); });
}

// Reads the input in the working folder, from a fresh state of the reader
// and the shared data; what they hold afterwards stays for the caller to see.
inline void readWatershedInput(std::string_view text) {
    resetArea();
    resetShedReader();
    const int switches = std::max(takeSwitches(text), 0);
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(1000);
    openUnit(51, "debug.txt", OpenStatus::Replace);
    if (switches & 0x01) a.debugLevel = 2;
    if (switches & 0x02) a.classMapDump = true;
    if (switches & 0x04) a.runMode = 1;
    if (switches & 0x08) a.callerMode = "snw";
    if (switches & 0x10) readWatershed("first.r2c", kFirstWatershed);
    readWatershed("shd.r2c", text);
}

}  // namespace kestravo::fuzz
