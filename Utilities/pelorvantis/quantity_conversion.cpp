#include "Utilities/pelorvantis/quantity_conversion.h"

#include <algorithm>
#include <cstdint>

#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"

namespace kestravo {

namespace {

constexpr float kKelvinThreshold = 150.0f;
constexpr float kKelvinOffset = 273.16f;

// The growth of the accumulation since the last frame that did not fall.
void deaccumulate() {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) {
        const float d = s.VAL(r, c) - s.VALLAST(r, c);
        if (d < 0.0f) {
            a.OUTARRAY(r, c) = 0.0f;
        } else {
            s.VALLAST(r, c) = s.VAL(r, c);
            a.OUTARRAY(r, c) = d;
        }
    });
}

void copyValues() {
    const PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) { a.OUTARRAY(r, c) = s.VAL(r, c); });
}

// A frame is taken to hold kelvin when its middle cell is above 150. A grid
// of one row or column tests its first row or column.
void kelvinToCelsius() {
    const PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    const std::int64_t testRow = std::max(1, a.ycount / 2);
    const std::int64_t testCol = std::max(1, a.xcount / 2);
    if (!(s.VAL(testRow, testCol) > kKelvinThreshold)) return;
    forEachShedCell(a.ycount, a.xcount,
                    [&](std::int64_t r, std::int64_t c) { a.OUTARRAY(r, c) = s.VAL(r, c) - kKelvinOffset; });
}

}  // namespace

void convertFrame() {
    const PelorvantisState& s = pelorvantisState();
    if (s.apcpFlag)
        deaccumulate();
    else
        copyValues();
    if (s.tmpFlag) kelvinToCelsius();
}

}  // namespace kestravo
