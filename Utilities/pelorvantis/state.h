// The converter's own values for one run: the configuration, the input grid,
// the working grids and the per-cell value grids. One instance for the run,
// reached through pelorvantisState(); tests reset it before each case.
// The values shared with the readers and the writer live in area().
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Utilities/pelorvantis/gap_filling.h"
#include "common/area_kestravo.h"
#include "platform/allocatable.h"
#include "platform/fixed_text.h"

namespace kestravo {

// Units of the main program.
inline constexpr int kDebugLogUnit = 51;
inline constexpr int kNodeFileUnit = 90;
// Unit 99 serves the run log (kRunLogUnit), the configuration file and "flags.txt", one after the other.
inline constexpr int kConfigurationUnit = 99;
inline constexpr int kFlagsUnit = 99;
inline constexpr int kShedUnit = 100;   // the watershed file, then the input r2c files
inline constexpr int kOutputUnit = 200;
inline constexpr int kNodeSampleUnit = 666;
inline constexpr int kNodeMatchupUnit = 777;  // first "nodes.xyz", then "node_matchup.xyz"

// Files every run writes in its working folder besides the run log, whatever the configuration names.
inline constexpr std::string_view kDebugLogName = "debug/rnx_debug.txt";
inline constexpr std::string_view kNodeSampleName = "node_sample.txt";
inline constexpr std::string_view kNodeMatchupName = "node_matchup.xyz";
inline constexpr std::string_view kFlagsName = "flags.txt";
inline constexpr std::string_view kWorkingNodesName = "nodes.xyz";

// Slots of FLN.
inline constexpr int kNodeFileSlot = 90;
inline constexpr int kShedSlot = 100;
inline constexpr int kInputSlot = 101;
inline constexpr int kOutputSlot = 200;

// The fixed extents of VAL and VALLAST, and so the largest watershed grid.
inline constexpr std::int64_t kMaxShedRows = 1201;
inline constexpr std::int64_t kMaxShedCols = 2400;

// The default global grid of the input.
inline constexpr std::int32_t kDefaultGlobalCols = 2400;
inline constexpr std::int32_t kDefaultGlobalRows = 1201;

// A true/false element of 4 bytes, as the working grids hold them. Trivial,
// so that a grid of them starts on the system's zeroed pages; a Logical made
// with {} is false.
struct Logical {
    std::int32_t value;
    Logical() = default;
    Logical(bool b) : value(b ? 1 : 0) {}  // NOLINT: assigned like a bool
    operator bool() const { return value != 0; }  // NOLINT
};

// A single-precision grid of kMaxShedRows by kMaxShedCols, indexed
// (row, column) from 1, the row index running fastest; 0.0 to begin with.
// Its pages are zero until first touched, so a run pays only for the
// columns of the watershed extent it uses, in large pages.
class FixedGrid {
public:
    FixedGrid();
    float& operator()(std::int64_t row, std::int64_t col) { return data_[index(row, col)]; }
    float operator()(std::int64_t row, std::int64_t col) const { return data_[index(row, col)]; }

private:
    struct Free {
        void operator()(float* p) const;
    };
    static std::size_t index(std::int64_t row, std::int64_t col) {
        return static_cast<std::size_t>((col - 1) * kMaxShedRows + (row - 1));
    }
    std::unique_ptr<float[], Free> data_;
};

// One node of the input grid that lies inside the watershed grid, in
// matching order (input rows north to south, west to east within a row).
struct MatchedNode {
    std::int64_t i;    // input row
    std::int64_t j;    // input column
    std::int32_t row;  // watershed row (II)
    std::int32_t col;  // watershed column (JJ)
    bool sample;       // one of the two nodes traced into "node_sample.txt"
};

struct PelorvantisState {
    // Command line and configuration.
    FixedText<72> CFGFLN;  // the configuration file name, trimmed
    FixedText<72> LINE;    // the argument, then each word read from the configuration
    std::int32_t NFILES = 0;
    std::int32_t NGAP = 0;
    bool apcpFlag = false;  // the output name marks accumulated precipitation
    bool tmpFlag = false;   // the output name marks temperature

    // Input grid: configured, or the default global grid once chooseInputGrid has run.
    float XORIGINR = 0.0f;
    float YORIGINR = 0.0f;
    std::int32_t XCOUNTR = 0;
    std::int32_t YCOUNTR = 0;
    float XDELTAR = 0.0f;
    float YDELTAR = 0.0f;
    bool defaultGlobalGrid = true;
    // The node file: read, or written by this run.
    bool nodeFileRead = false;
    bool nodeFileWritten = false;

    // East and north edges of the watershed grid.
    float xlimit = 0.0f;
    float ylimit = 0.0f;

    // Per-cell values of the frame in hand and the last accumulated precipitation.
    FixedGrid VAL;
    FixedGrid VALLAST;
    float sumpcp = 0.0f;  // running sum of the sample nodes' input values

    // Run log.
    bool EXISTS = false;
    FixedText<10> TIME;

    // Extents of every working grid: the larger of the watershed and input counts.
    std::int64_t maxRows = 0;
    std::int64_t maxCols = 0;

    // Working grids, maxRows by maxCols, indexed (row, column). NODEFLGR,
    // NODE, LONG, LATI, II and JJ over the input grid; NODEFLG, FILLFLG and
    // BINCOUNT over the watershed grid (OUTARRAY, the tenth, is in area()).
    Allocatable<Logical> NODEFLGR;  // the node lies inside the watershed grid
    Allocatable<Logical> NODEFLG;   // the cell receives at least one node
    Allocatable<Logical> FILLFLG;   // the cell still waits for a value from gap filling
    Allocatable<std::int32_t> NODE;
    Allocatable<float> LONG;
    Allocatable<float> LATI;
    Allocatable<std::int32_t> II;
    Allocatable<std::int32_t> JJ;
    Allocatable<std::int32_t> BINCOUNT;

    // The nodes NODEFLGR marks, in matching order, for walking them per frame.
    std::vector<MatchedNode> matchedNodes;

    // The cells gap filling reaches and their sources, settled once per run.
    std::vector<GapFill> gapFills;

    // The frame loop.
    std::int32_t JZ = 0;                // the requested hour within the file in hand
    std::int32_t nframes = 0;           // hours requested per input file
    std::int32_t progressInterval = 0;  // hours between two progress lines
    bool NEWDATAFLAG = false;           // the reader delivered the frame of hour JZ
    std::int32_t FRAME_NO2 = 0;         // frames delivered so far in the run
};

PelorvantisState& pelorvantisState();

// f(row, col) for every cell of the watershed extent, rows ascending and
// columns ascending within a row.
template <class F>
void forEachShedCell(std::int64_t ycount, std::int64_t xcount, F f) {
    for (std::int64_t r = 1; r <= ycount; ++r)
        for (std::int64_t c = 1; c <= xcount; ++c) f(r, c);
}

// Back to the state of a fresh run (tests; pair it with resetArea()).
void resetPelorvantisState();

}  // namespace kestravo
