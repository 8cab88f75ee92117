// Which cell each empty watershed cell takes its value from when gap filling
// runs. Gap filling gives a cell without nodes the averaged value of the
// nearest cell with nodes (distance: the larger of the row and column
// differences), at most `NGAP` cells away; of several at that distance, the
// one of lowest row, then lowest column. The choice depends only on where
// the nodes fell, so it is made once per run and applied to every frame.
#pragma once

#include <cstdint>
#include <vector>

namespace kestravo {

struct GapFill {
    std::int32_t row;        // the cell filled
    std::int32_t col;
    std::int32_t sourceRow;  // the cell with nodes whose value it takes
    std::int32_t sourceCol;
};

// `hasNodes` holds ycount x xcount flags, row-major from row 1, column 1.
// The result lists every cell that some pass reaches, in row-major order.
std::vector<GapFill> buildGapFillMap(std::int32_t ycount, std::int32_t xcount, std::int32_t NGAP,
                                     const std::vector<std::uint8_t>& hasNodes);

// The run's map, from NODEFLG and NGAP, into the run state.
void settleGapFills();

// Every cell the map reaches takes its source's value in VAL; its FILLFLG
// turns false. Cells beyond NGAP keep 0.0 and their FILLFLG.
void fillGaps();

}  // namespace kestravo
