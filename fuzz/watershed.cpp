// fuzz-seeds: tests/fixtures/shed/*.r2c ../shared/external/*.r2c fuzz/seeds/watershed/*
// fuzz-options: -max_len=16384
//
// A whole watershed file through READ_SHED_EF. An input that begins with a
// control character other than a tab, line feed or carriage return takes
// the switches of the modelling system from it, and the file follows:
// 0x01 debug level 2, 0x02 class maps, 0x04 run mode 1, 0x08 the snow
// caller, 0x10 a first call for a small watershed of other counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "fuzz/fuzz_support.h"

namespace kestravo {
namespace {

constexpr std::string_view kFirstWatershed =
    ":TotalNumOfGrids 4\n:NumGridsInBasin 3\n:DebugGridNo 1\n:ClassCount 1\n"
    ":AttributeName 1 Rank\n:AttributeName 2 ChnlSlope\n:AttributeName 3 Class1\n"
    ":xCount 2\n:yCount 2\n:endHeader\n1 2\n3 4\n0.1 0.2\n0.3 0.4\n1 1\n1 1\n";

void readWatershed(const char* name, std::string_view text) {
    fuzz::writeInput(name, text);
    area().FLN(100) = name;
    fuzz::endsAsExpected([] { READ_SHED_EF(100, 100); });
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    resetArea();
    resetShedReader();
    std::string_view text = fuzz::asText(data, size);
    const int switches = std::max(fuzz::takeSwitches(text), 0);
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(1000);
    openUnit(51, "debug.txt", OpenStatus::Replace);
    if (switches & 0x01) a.debugLevel = 2;
    if (switches & 0x02) a.classMapDump = true;
    if (switches & 0x04) a.runMode = 1;
    if (switches & 0x08) a.callerMode = "snw";
    if (switches & 0x10) readWatershed("first.r2c", kFirstWatershed);
    readWatershed("shd.r2c", text);
    resetArea();
    resetShedReader();
    return 0;
}
