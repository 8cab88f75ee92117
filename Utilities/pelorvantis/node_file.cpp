#include "Utilities/pelorvantis/node_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/allocatable.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/node_records.h"
#include "platform/io_error.h"
#include "platform/parallel.h"
#include "platform/tiled_store.h"
#include "platform/units.h"

namespace kestravo {

namespace {

const FixedText<256>& nodeFileName() { return area().FLN(kNodeFileSlot); }

constexpr std::string_view kStars = "********************************";

// Nodes written in one go, as two blocks of records made in turn.
constexpr std::int64_t kNodeWriteChunk = 1 << 17;
// Nodes read in one go: each bulk read of records starts its parts afresh,
// so fewer, longer reads go faster; the values wait in 24 MB.
constexpr std::int64_t kNodeReadChunk = 1 << 21;

// Nodes first to first + count - 1 (counted from 0 in node order) from
// lon[0], lat[0], number[0] on.
void storeNodes(std::int64_t first, std::int64_t count, const float* lon, const float* lat,
                const std::int32_t* number) {
    PelorvantisState& s = pelorvantisState();
    if (count <= 0) return;
    // The grids' first index is the row.
    const auto colStep = [](const auto& grid) { return static_cast<std::size_t>(grid.extent1()); };
    storeTiled(static_cast<std::size_t>(first), static_cast<std::size_t>(count), static_cast<std::size_t>(s.XCOUNTR),
               TiledCopy<float>{lon, s.LONG.data(), 1, colStep(s.LONG)},
               TiledCopy<float>{lat, s.LATI.data(), 1, colStep(s.LATI)},
               TiledCopy<std::int32_t>{number, s.NODE.data(), 1, colStep(s.NODE)});
}

// The free-format texts of a coordinate along one row or column of the
// node grid, made once, with the values they stand for: on a regular grid
// every node repeats one of them.
class RealTexts {
public:
    void add(float v) {
        bits_.push_back(std::bit_cast<std::uint32_t>(v));
        const std::size_t at = text_.size();
        text_.resize(at + kFreeRealWidth);
        putFreeReal(text_.data() + at, v);
    }

    // The text of v, from entry k when that holds the same value.
    char* put(char* out, std::size_t k, float v) const {
        if (std::bit_cast<std::uint32_t>(v) != bits_[k]) return putFreeReal(out, v);
        std::memcpy(out, text_.data() + k * kFreeRealWidth, kFreeRealWidth);
        return out + kFreeRealWidth;
    }

private:
    std::vector<std::uint32_t> bits_;
    std::vector<char> text_;
};

// One record per node, in node order, laid out as a free-format record of
// LONG, LATI and NODE. Blocks of records are made on every core, each
// written while the next is being made.
void writeNodeRecords() {
    const PelorvantisState& s = pelorvantisState();
    const std::int64_t cols = s.XCOUNTR;
    const std::int64_t nodes = s.YCOUNTR > 0 && cols > 0 ? s.YCOUNTR * cols : 0;
    if (nodes == 0) return;
    constexpr std::int64_t record = 2 * kFreeRealWidth + kFreeIntegerWidth + 1;
    RealTexts lonTexts;
    RealTexts latTexts;
    for (std::int64_t j = 1; j <= cols; ++j) lonTexts.add(s.LONG(1, j));
    for (std::int64_t i = 1; i <= s.YCOUNTR; ++i) latTexts.add(s.LATI(i, 1));

    const std::int64_t chunk = std::min(kNodeWriteChunk, nodes);
    Allocatable<char> blocks[2];
    for (Allocatable<char>& b : blocks)
        if (b.allocateFilled(chunk * record) != 0) throw IoError(IOERR_NO_MEMORY);
    std::string_view written;  // the block made last, to be written
    int status = 0;
    for (std::int64_t first = 0, b = 0; first < nodes || !written.empty(); first += chunk, b ^= 1) {
        const std::int64_t count = std::max<std::int64_t>(0, std::min(chunk, nodes - first));
        char* const block = blocks[b].data();
        const auto making = static_cast<std::int64_t>(count > 0 ? partsFor(static_cast<std::size_t>(count), kLeastFormattedRecords, 2) : 0);
        const std::int64_t writing = written.empty() ? 0 : 1;
        // The write is the first part taken, so that the others run beside it.
        runInParallel(static_cast<std::size_t>(writing + making), [&](std::size_t p) {
            const auto part = static_cast<std::int64_t>(p) - writing;
            if (part < 0) {
                status = units().writeRecords(kNodeFileUnit, written);
                return;
            }
            char* out = block + count * part / making * record;
            for (std::int64_t k = first + count * part / making; k < first + count * (part + 1) / making; ++k) {
                const std::int64_t i = k / cols + 1;
                const std::int64_t j = k % cols + 1;
                out = lonTexts.put(out, static_cast<std::size_t>(j - 1), s.LONG(i, j));
                out = latTexts.put(out, static_cast<std::size_t>(i - 1), s.LATI(i, j));
                out = putFreeInteger(out, s.NODE(i, j));
                *out++ = '\n';
            }
        });
        if (status != 0) failedWrite(kNodeFileUnit, status);
        written = std::string_view(block, static_cast<std::size_t>(count * record));
    }
}

}  // namespace

namespace {

// Every run creates an empty "nodes.xyz": a node file of that name that is
// empty is one no run has written yet.
bool nodeFileFound() {
    const UnitName nodeFile{nodeFileName().view(), kNodeFileUnit};
    const NameStatus at = lookAt(nodeFile);
    if (!at.file()) return false;
    const bool empty = S_ISREG(at.status.st_mode) && at.status.st_size == 0;
    return !(empty && sameFile(nodeFile, {kWorkingNodesName, kNodeMatchupUnit}));
}

}  // namespace

void settleNodes() {
    PelorvantisState& s = pelorvantisState();
    // Tested before "nodes.xyz" exists, so a node file of that name is written on the first run.
    const bool found = nodeFileFound();
    openUnit(kNodeMatchupUnit, kWorkingNodesName, OpenStatus::Unknown);
    // The node file gives every node, and a record read by the general read
    // gets its computed node first: the grid is not computed only to be overwritten.
    if (found) {
        readNodeFile();
        s.nodeFileRead = true;
    } else {
        computeNodeGrid();
        writeNodeFile();
        s.nodeFileWritten = true;
    }
}

namespace {

// The node grid's origin and spacing.
struct NodeSpacing {
    float xorigin;
    float yorigin;
    float xdelta;
    float ydelta;
};

NodeSpacing nodeSpacing() {
    const PelorvantisState& s = pelorvantisState();
    const bool global = s.defaultGlobalGrid;
    return {global ? -180.0f : s.XORIGINR, global ? 90.0f : s.YORIGINR, global ? 0.15f : s.XDELTAR,
            global ? 0.15f : s.YDELTAR};
}

// Single precision in the order of the brackets, the index converted first
// (a sum is the same in either order, so one form serves both grids).
// Nodes are numbered row by row.
float nodeLongitude(const NodeSpacing& g, std::int64_t j) { return (g.xorigin + static_cast<float>(j) * g.xdelta) - g.xdelta; }
float nodeLatitude(const NodeSpacing& g, std::int64_t i) { return (g.yorigin - static_cast<float>(i) * g.ydelta) + g.ydelta; }
std::int32_t nodeNumber(std::int64_t i, std::int64_t j) {
    return static_cast<std::int32_t>((i - 1) * pelorvantisState().XCOUNTR + j);
}

}  // namespace

void computeNodeGrid() {
    PelorvantisState& s = pelorvantisState();
    const NodeSpacing g = nodeSpacing();
    // The grids are filled in the order they are stored, a column at a time.
    for (std::int64_t j = 1; j <= s.XCOUNTR; ++j) {
        const float lon = nodeLongitude(g, j);
        for (std::int64_t i = 1; i <= s.YCOUNTR; ++i) {
            s.NODE(i, j) = nodeNumber(i, j);
            s.LATI(i, j) = nodeLatitude(g, i);
            s.LONG(i, j) = lon;
        }
    }
}

void readNodeFile() {
    PelorvantisState& s = pelorvantisState();
    say(FreeRecord().text("Found  ").text(nodeFileName().sub(1, 60)));
    openUnit(kNodeFileUnit, nodeFileName().view(), OpenStatus::Unknown);
    const std::int64_t cols = s.XCOUNTR;
    const std::int64_t nodes = s.YCOUNTR > 0 && cols > 0 ? s.YCOUNTR * cols : 0;
    // Records of three plain values are read in bulk, every other one by itself.
    const std::int64_t chunk = std::min(kNodeReadChunk, nodes);
    Allocatable<float> lon;
    Allocatable<float> lat;
    Allocatable<std::int32_t> number;
    if (lon.allocateFilled(chunk) != 0 || lat.allocateFilled(chunk) != 0 || number.allocateFilled(chunk) != 0)
        throw IoError(IOERR_NO_MEMORY);
    std::int64_t k = 0;
    while (k < nodes) {
        const auto wanted = static_cast<std::size_t>(std::min(chunk, nodes - k));
        const std::size_t got =
            readNodeRecords(kNodeFileUnit, static_cast<std::size_t>(cols), lon.data(), lat.data(), number.data(), wanted);
        storeNodes(k, static_cast<std::int64_t>(got), lon.data(), lat.data(), number.data());
        k += static_cast<std::int64_t>(got);
        if (got < wanted) {
            const std::int64_t i = k / cols + 1;
            const std::int64_t j = k % cols + 1;
            // A value the record leaves unread keeps the computed one.
            const NodeSpacing g = nodeSpacing();
            s.LONG(i, j) = nodeLongitude(g, j);
            s.LATI(i, j) = nodeLatitude(g, i);
            s.NODE(i, j) = nodeNumber(i, j);
            readFreeUnit(kNodeFileUnit, {s.LONG(i, j), s.LATI(i, j), s.NODE(i, j)});
            ++k;
        }
    }
    closeUnit(kNodeFileUnit);
    sayText(kStars);
    say(FreeRecord().text("Read & using").text(nodeFileName().sub(1, 40)));
    sayText(kStars);
}

// Written under a temporary name and put in place when closed, so that a
// run stopped or interrupted part way leaves no node file for later runs;
// synced first, so that a crash of the machine leaves none cut short.
void writeNodeFile() {
    sayWhenFifo("Node file ", nodeFileName().view());
    openUnitWhole(kNodeFileUnit, nodeFileName().view(), WholeAtStop::Removed, WholeSync::BeforeRename);
    say(FreeRecord().text("Opened ").text(nodeFileName().sub(1, 50)));
    writeNodeRecords();
    closeUnit(kNodeFileUnit);
    say(FreeRecord().text("Closed  ").text(nodeFileName().sub(1, 50)));
}

}  // namespace kestravo
