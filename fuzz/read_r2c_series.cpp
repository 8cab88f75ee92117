// fuzz-seeds: examples/*_input.r2c fuzz/seeds/read_r2c_series/*
// fuzz-options: -max_len=16384
//
// A whole r2c time series through READ_R2C: the header call, then data calls
// for the first 64 hours. An input that begins with a control character
// other than a tab, line feed or carriage return takes switches from it, and
// the file follows: 0x01 debug level 1, 0x02 INARRAY allocated beforehand as
// the converter allocates it, 0x04 frames read in the shape of the file's
// header rather than a fixed 3 rows by 4 columns, 0x08 a second header call
// for the same file after the data calls, 0x10 run mode 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/area_kestravo.h"
#include "common/read_r2c.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/read_r2c_input.h"
#include "platform/console.h"

namespace kestravo {
namespace {

constexpr int kUnit = fuzz::kSeriesUnit;
constexpr int kSlot = fuzz::kSeriesSlot;
constexpr int kHours = 64;
constexpr std::int32_t kLargestShape = 64;  // frames larger than this are not asked for

void dataCalls(bool headerShape) {
    AreaKestravo& a = area();
    const std::int32_t rows = headerShape ? std::clamp(a.ycount_temp, 0, kLargestShape) : 3;
    const std::int32_t cols = headerShape ? std::clamp(a.xcount_temp, 0, kLargestShape) : 4;
    for (int hour = 1; hour <= kHours; ++hour) {
        bool delivered = false;
        a.xcount_temp = cols;
        a.ycount_temp = rows;
        READ_R2C(kUnit, kSlot, "0", hour, delivered);
    }
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kestravo::fuzz::standardInputAtItsEnd(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    const fuzz::SeriesInput input(data, size);
    const int switches = input.switches();
    fuzz::prepareSeriesRun(switches);
    fuzz::endsAsExpected([&] {
        bool flag = false;
        READ_R2C(kUnit, kSlot, "1", 0, flag);
        dataCalls((switches & 0x04) != 0);
        if (switches & 0x08) {
            READ_R2C(kUnit, kSlot, "1", 0, flag);
            dataCalls((switches & 0x04) != 0);
        }
    });
    return 0;
}
