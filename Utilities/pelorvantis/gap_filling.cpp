#include "Utilities/pelorvantis/gap_filling.h"

#include <algorithm>
#include <limits>

#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"

namespace kestravo {

// Waves of growing distance from the cells with nodes. A cell first reached
// by wave d lies at distance d from its nearest cells with nodes, and every
// one of those is also nearest to one of its neighbours of wave d - 1; so the
// lowest (row, column) among the neighbours' sources is the lowest among its
// own. Sources are keyed row-major, which orders them by row, then column.
std::vector<GapFill> buildGapFillMap(std::int32_t ycount, std::int32_t xcount, std::int32_t NGAP,
                                     const std::vector<std::uint8_t>& hasNodes) {
    std::vector<GapFill> fills;
    if (NGAP <= 0 || ycount <= 0 || xcount <= 0) return fills;
    const std::int64_t rows = ycount;
    const std::int64_t cols = xcount;
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> source(static_cast<std::size_t>(rows * cols), kNone);
    std::vector<std::int32_t> wave(source.size(), 0);
    std::vector<std::int64_t> frontier;
    for (std::int64_t k = 0; k < rows * cols; ++k) {
        if (hasNodes[static_cast<std::size_t>(k)]) {
            source[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(k);
            frontier.push_back(k);
        }
    }
    // Beyond the larger extent no cell is left to reach.
    const std::int64_t lastWave = std::min<std::int64_t>(NGAP, std::max(rows, cols));
    std::vector<std::int64_t> next;
    for (std::int32_t d = 1; d <= lastWave && !frontier.empty(); ++d) {
        next.clear();
        for (const std::int64_t k : frontier) {
            const std::int64_t r = k / cols;
            const std::int64_t c = k % cols;
            const std::int32_t src = source[static_cast<std::size_t>(k)];
            for (std::int64_t tr = std::max<std::int64_t>(r - 1, 0); tr <= std::min(r + 1, rows - 1); ++tr) {
                for (std::int64_t tc = std::max<std::int64_t>(c - 1, 0); tc <= std::min(c + 1, cols - 1); ++tc) {
                    const auto t = static_cast<std::size_t>(tr * cols + tc);
                    if (source[t] == kNone) {
                        source[t] = src;
                        wave[t] = d;
                        next.push_back(static_cast<std::int64_t>(t));
                    } else if (wave[t] == d && src < source[t]) {
                        source[t] = src;
                    }
                }
            }
        }
        frontier.swap(next);
    }
    for (std::int64_t k = 0; k < rows * cols; ++k) {
        const auto t = static_cast<std::size_t>(k);
        if (wave[t] == 0 || source[t] == kNone) continue;
        fills.push_back(GapFill{static_cast<std::int32_t>(k / cols + 1), static_cast<std::int32_t>(k % cols + 1),
                                static_cast<std::int32_t>(source[t] / cols + 1),
                                static_cast<std::int32_t>(source[t] % cols + 1)});
    }
    return fills;
}

void settleGapFills() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    const std::int64_t rows = std::max(a.ycount, 0);
    const std::int64_t cols = std::max(a.xcount, 0);
    std::vector<std::uint8_t> hasNodes(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 1; r <= rows; ++r)
        for (std::int64_t c = 1; c <= cols; ++c)
            hasNodes[static_cast<std::size_t>((r - 1) * cols + c - 1)] = s.NODEFLG(r, c) ? 1 : 0;
    s.gapFills = buildGapFillMap(a.ycount, a.xcount, s.NGAP, hasNodes);
}

void fillGaps() {
    PelorvantisState& s = pelorvantisState();
    for (const GapFill& f : s.gapFills) {
        s.VAL(f.row, f.col) = s.VAL(f.sourceRow, f.sourceCol);
        s.FILLFLG(f.row, f.col) = false;
    }
}

}  // namespace kestravo
