#include "Utilities/pelorvantis/node_file.h"

#include <cstdint>
#include <string_view>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/free_input.h"
#include "platform/units.h"

namespace kestravo {

namespace {

const FixedText<256>& nodeFileName() { return area().FLN(kNodeFileSlot); }

constexpr std::string_view kStars = "********************************";

}  // namespace

void settleNodes() {
    // Tested before "nodes.xyz" exists, so a node file of that name is written on the first run.
    const bool found = fileExists(nodeFileName().view());
    openUnit(kNodeMatchupUnit, "nodes.xyz", OpenStatus::Unknown);
    computeNodeGrid();
    if (found)
        readNodeFile();
    else
        writeNodeFile();
}

void computeNodeGrid() {
    PelorvantisState& s = pelorvantisState();
    const bool global = s.defaultGlobalGrid;
    const float xorigin = global ? -180.0f : s.XORIGINR;
    const float yorigin = global ? 90.0f : s.YORIGINR;
    const float xdelta = global ? 0.15f : s.XDELTAR;
    const float ydelta = global ? 0.15f : s.YDELTAR;
    // Single precision in the order of the brackets, the index converted first
    // (a sum is the same in either order, so one form serves both grids).
    std::int64_t counter = 0;
    for (std::int64_t i = 1; i <= s.YCOUNTR; ++i) {
        const float lat = (yorigin - static_cast<float>(i) * ydelta) + ydelta;
        for (std::int64_t j = 1; j <= s.XCOUNTR; ++j) {
            ++counter;
            s.NODE(i, j) = static_cast<std::int32_t>(counter);
            s.LATI(i, j) = lat;
            s.LONG(i, j) = (xorigin + static_cast<float>(j) * xdelta) - xdelta;
        }
    }
}

void readNodeFile() {
    PelorvantisState& s = pelorvantisState();
    say(FreeRecord().text("Found  ").text(nodeFileName().sub(1, 60)));
    openUnit(kNodeFileUnit, nodeFileName().view(), OpenStatus::Unknown);
    for (std::int64_t i = 1; i <= s.YCOUNTR; ++i)
        for (std::int64_t j = 1; j <= s.XCOUNTR; ++j)
            readFreeUnit(kNodeFileUnit, {s.LONG(i, j), s.LATI(i, j), s.NODE(i, j)});
    closeUnit(kNodeFileUnit);
    sayText(kStars);
    say(FreeRecord().text("Read & using").text(nodeFileName().sub(1, 40)));
    sayText(kStars);
}

void writeNodeFile() {
    PelorvantisState& s = pelorvantisState();
    openUnit(kNodeFileUnit, nodeFileName().view(), OpenStatus::Unknown);
    say(FreeRecord().text("Opened ").text(nodeFileName().sub(1, 50)));
    for (std::int64_t i = 1; i <= s.YCOUNTR; ++i)
        for (std::int64_t j = 1; j <= s.XCOUNTR; ++j)
            writeRecord(kNodeFileUnit, FreeRecord().real(s.LONG(i, j)).real(s.LATI(i, j)).integer(s.NODE(i, j)).str());
    closeUnit(kNodeFileUnit);
    say(FreeRecord().text("Closed  ").text(nodeFileName().sub(1, 50)));
}

}  // namespace kestravo
