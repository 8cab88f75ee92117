/*
 * Gathers one input frame into the watershed cells. OUTARRAY, VAL and BINCOUNT are cleared over
 * the watershed extent, and each matched node adds its INARRAY value to its cell's VAL and count.
 * Cells with several nodes are then divided down to a mean. It relies on matchedNodes and INARRAY
 * being ready, and it traces the sample nodes as it goes.
 */
#include "Utilities/pelorvantis/frame_binning.h"

#include <cstdint>
#include <string>

#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/fixed_format.h"
#include "platform/units.h"

namespace kestravo {

namespace {

void clearCells() {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) {
        a.OUTARRAY(r, c) = 0.0f;
        s.VAL(r, c) = 0.0f;
        s.BINCOUNT(r, c) = 0;
    });
}

// The record's columns are the input i and j, NODE at that position, the node's value, the target
// row and column, the cell's VAL as summed so far (not yet averaged) and sumpcp.
void writeSampleRow(std::string& record, const MatchedNode& m, float value) {
    const PelorvantisState& s = pelorvantisState();
    record.clear();
    appendInteger(record, m.i, 10);
    appendInteger(record, m.j, 10);
    appendInteger(record, s.NODE(m.i, m.j), 10);
    appendFixed(record, value, 10, 3);
    appendInteger(record, m.row, 5);
    appendInteger(record, m.col, 5);
    appendFixed(record, s.VAL(m.row, m.col), 10, 3);
    appendFixed(record, s.sumpcp, 10, 3);
    writeRecord(kNodeSampleUnit, record);
}

}  // namespace

// The matched nodes in matching order give the same single-precision sums,
// in the same order, as a scan of the whole input grid.
void binFrame() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    clearCells();
    const Allocatable<float>& in = a.INARRAY;
    std::string record;
    for (const MatchedNode& m : s.matchedNodes) {
        const float v = in(m.i, m.j);
        s.VAL(m.row, m.col) += v;
        s.BINCOUNT(m.row, m.col) += 1;
        if (m.sample) {
            // binFrame never resets sumpcp, so it keeps summing across frames.
            s.sumpcp += v;
            writeSampleRow(record, m, v);
        }
    }
    // A cell with one node already holds that node's value, and empty cells stay 0.0; nodes of 1,
    // 2 and 6 in one cell give 9 / 3 = 3.
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) {
        if (const std::int32_t n = s.BINCOUNT(r, c); n > 1) s.VAL(r, c) /= static_cast<float>(n);
    });
}

}  // namespace kestravo
