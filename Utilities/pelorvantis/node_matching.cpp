#include "Utilities/pelorvantis/node_matching.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/fixed_format.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/parallel.h"
#include "platform/units.h"

namespace kestravo {

namespace {

constexpr std::size_t kFlagsPerLine = 935;

void clearTables() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) {
            s.BINCOUNT(row, col) = 0;
            s.NODEFLG(row, col) = false;
            s.FILLFLG(row, col) = false;
        }
    for (std::int64_t j = 1; j <= s.XCOUNTR; ++j)
        for (std::int64_t i = 1; i <= s.YCOUNTR; ++i) s.NODEFLGR(i, j) = false;
    s.matchedNodes.clear();
}

// The listings are written whole, so two runs in one folder each leave
// their own; a run that stops leaves what it wrote before the stop.
void openListing(int unit, std::string_view name) {
    sayWhenFifo("Listing ", name);
    openUnitWhole(unit, name, WholeAtStop::PutInPlace);
}

void openListings() {
    openListing(kNodeSampleUnit, kNodeSampleName);
    writeRecord(kNodeSampleUnit,
                FreeRecord().text("        i         j      node   inarray").text("  row  col     value    sumpcp").str());
    openListing(kNodeMatchupUnit, kNodeMatchupName);
    writeRecord(kNodeMatchupUnit, FreeRecord()
                                      .text("          ")
                                      .text("long            lat    nod#   rnx_i   rnx_j  ks_row  ks_col")
                                      .str());
}

// The cell of a coordinate inside the watershed grid, 1 to count. A value
// within one single-precision step of the far edge can give a quotient of
// count exactly; it lies in the last cell.
std::int32_t cellOf(float v, float origin, float delta, std::int32_t count) {
    const auto cell = static_cast<std::int32_t>((v - origin) / delta) + 1;
    return std::min(cell, count);
}

void writeMatchupRow(std::string& record, std::int64_t i, std::int64_t j) {
    const PelorvantisState& s = pelorvantisState();
    record.clear();
    appendFixed(record, s.LONG(i, j), 15, 3);
    appendFixed(record, s.LATI(i, j), 15, 3);
    appendInteger(record, s.NODE(i, j), 8);
    appendInteger(record, i, 8);
    appendInteger(record, j, 8);
    appendInteger(record, s.II(i, j), 8);
    appendInteger(record, s.JJ(i, j), 8);
    writeRecord(kNodeMatchupUnit, record);
}

// The nodes whose values the run traces into "node_sample.txt".
bool isSampleNode(std::int32_t node) { return node == 9579 || node == 14297; }

// The nodes that lie strictly inside the watershed grid, in node order
// (rows north to south, west to east within a row). The grids are searched
// in the order they are stored, a band of columns on each core.
std::vector<std::pair<std::int64_t, std::int64_t>> nodesInside() {
    const PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    const std::int64_t cols = std::max<std::int64_t>(s.XCOUNTR, 0);
    const std::size_t grid = static_cast<std::size_t>(cols) * static_cast<std::size_t>(std::max<std::int64_t>(s.YCOUNTR, 0));
    // Two values a node.
    const std::size_t bands = std::min(static_cast<std::size_t>(cols), partsFor(2 * grid, kLeastStoredValues, 2));
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> found(bands);
    runInParallel(bands, [&](std::size_t b) {
        for (std::int64_t j = cols * static_cast<std::int64_t>(b) / static_cast<std::int64_t>(bands) + 1;
             j <= cols * static_cast<std::int64_t>(b + 1) / static_cast<std::int64_t>(bands); ++j)
            for (std::int64_t i = 1; i <= s.YCOUNTR; ++i) {
                const float lon = s.LONG(i, j);
                const float lat = s.LATI(i, j);
                // Strict on every edge; a value that is not a number fails.
                if (lon > a.xorigin && lon < s.xlimit && lat > a.yorigin && lat < s.ylimit) found[b].emplace_back(i, j);
            }
    });
    std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
    for (const auto& band : found) nodes.insert(nodes.end(), band.begin(), band.end());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

void matchEveryNode() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    // A grid without cells matches nothing, whatever the signs of its counts and spacings.
    if (a.xcount < 1 || a.ycount < 1) return;
    std::string record;
    for (const auto& [i, j] : nodesInside()) {
        const float lon = s.LONG(i, j);
        const float lat = s.LATI(i, j);
        const std::int32_t row = cellOf(lat, a.yorigin, a.ydelta, a.ycount);
        const std::int32_t col = cellOf(lon, a.xorigin, a.xdelta, a.xcount);
        s.II(i, j) = row;
        s.JJ(i, j) = col;
        s.NODEFLGR(i, j) = true;
        s.NODEFLG(row, col) = true;
        s.FILLFLG(row, col) = false;
        s.BINCOUNT(row, col) += 1;
        s.matchedNodes.push_back({i, j, row, col, isSampleNode(s.NODE(i, j))});
        writeMatchupRow(record, i, j);
    }
}

}  // namespace

void matchNodes() {
    clearTables();
    openListings();
    matchEveryNode();
    writeFlags();
}

void refuseGridMissingWatershed() {
    const PelorvantisState& s = pelorvantisState();
    if (s.NFILES < 1 || !s.matchedNodes.empty()) return;
    const std::string_view nodeFile = area().FLN(kNodeFileSlot).trimmed();
    // The nodes of a grid that misses are no use to the run that fixes the grid block.
    if (s.nodeFileWritten) {
        std::error_code ec;
        std::filesystem::remove(hostPath(nodeFile), ec);
    }
    sayText("No node of the input grid falls inside the watershed grid");
    sayText("The grid block's x and y origin are the longitude of the western column "
            "and the latitude of the northern row of input nodes");
    if (s.nodeFileRead)
        say(FreeRecord()
                .text("The nodes were read from ")
                .text(nodeFile)
                .text(": its coordinates replace the grid block's, so a node file written for another grid "
                      "must be removed"));
    stopRun("Program aborted in pelorvantis: input grid misses the watershed");
}

void writeFlags() {
    const PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    openListing(kFlagsUnit, kFlagsName);
    std::string record;
    for (std::int64_t row = a.ycount; row >= 1; --row) {
        record.clear();
        // A row of more than one line's flags goes on over further lines.
        for (std::int64_t col = 1; col <= a.xcount; ++col) {
            record.push_back(s.NODEFLG(row, col) ? 'T' : 'F');
            if (record.size() == kFlagsPerLine && col < a.xcount) {
                writeRecord(kFlagsUnit, record);
                record.clear();
            }
        }
        writeRecord(kFlagsUnit, record);
    }
    closeUnit(kFlagsUnit);
}

}  // namespace kestravo
