// The run in which the read_r2c targets read their input: the state the
// converter has before its first header call, on a watershed of 3 by 2
// cells. The input's switches (see fuzz/read_r2c_series.cpp): 0x01 debug
// level 1, 0x02 INARRAY allocated beforehand as the converter allocates it,
// 0x10 run mode 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/area_kestravo.h"
#include "common/read_r2c.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/units.h"

namespace kestravo::fuzz {

inline constexpr int kSeriesUnit = 100;
inline constexpr int kSeriesSlot = 101;

// Every unit closed, the reader fresh, and the input "in.r2c" named in its slot.
inline void prepareSeriesRun(int switches) {
    units().reset();
    resetArea();
    resetReadR2c();
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(kSeriesSlot);  // only the slot read: every slot is a 256-character text to fill
    a.FLN(kSeriesSlot) = "in.r2c";
    a.xcount = 3;
    a.ycount = 2;
    a.xdelta = 1.0f;
    a.ydelta = 1.0f;
    openUnit(51, "debug.txt", OpenStatus::Replace);
    if (switches & 0x01) a.debugLevel = 1;
    if (switches & 0x02) a.INARRAY.allocateOrFail(6, 8);
    if (switches & 0x10) a.runMode = 1;
}

// The order warning's pause reads standard input: at its end the run goes
// on. For LLVMFuzzerInitialize: 0, or 1 when it cannot be arranged.
inline int standardInputAtItsEnd() { return std::freopen("/dev/null", "r", stdin) == nullptr ? 1 : 0; }

// One input of a read_r2c target, from a fresh run with the waits captured: its
// switches taken and the rest written as "in.r2c"; the reader and the shared
// data are reset when it ends.
class SeriesInput {
public:
    SeriesInput(const std::uint8_t* data, std::size_t size) {
        std::string_view text = asText(data, size);
        switches_ = std::max(takeSwitches(text), 0);
        writeInput("in.r2c", text);
    }
    ~SeriesInput() {
        resetArea();
        resetReadR2c();
    }
    SeriesInput(const SeriesInput&) = delete;
    SeriesInput& operator=(const SeriesInput&) = delete;
    int switches() const { return switches_; }

private:
    FreshRun run_;
    WaitCapture noWaits_;
    int switches_ = 0;
};

}  // namespace kestravo::fuzz
