// Helpers shared by the tests of the converter's phases: a fresh run state
// in a fresh working folder, watershed grids and files built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "test_support.h"

namespace kestravo::test {

// A watershed grid as the watershed reader leaves it.
struct ShedGrid {
    std::int32_t xcount;
    std::int32_t ycount;
    float xorigin;
    float yorigin;
    float xdelta;
    float ydelta;
};

// The configuration's input grid, the same spacing both ways.
struct InputGridBlock {
    std::int32_t xcountR;
    std::int32_t ycountR;
    float xoriginR;
    float yoriginR;
    float delta;
};

inline void setInputGrid(const InputGridBlock& g) {
    PelorvantisState& s = pelorvantisState();
    s.XCOUNTR = g.xcountR;
    s.YCOUNTR = g.ycountR;
    s.XORIGINR = g.xoriginR;
    s.YORIGINR = g.yoriginR;
    s.XDELTAR = g.delta;
    s.YDELTAR = g.delta;
}

inline void setShedGrid(const ShedGrid& g) {
    AreaKestravo& a = area();
    a.xcount = g.xcount;
    a.ycount = g.ycount;
    a.xorigin = g.xorigin;
    a.yorigin = g.yorigin;
    a.xdelta = g.xdelta;
    a.ydelta = g.ydelta;
}

// A small watershed file: one grid in the basin, at the south-western cell,
// and its "Rank" attribute.
inline std::string shedFile(int xcount, int ycount, std::string_view xorigin = "-76.0",
                            std::string_view yorigin = "44.0", std::string_view delta = "0.5") {
    std::string s = ":FileType r2c  ASCII  EnSim 1.0\n:Projection LatLong\n:Ellipsoid WGS84\n";
    s += ":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:AttributeName 1 Rank\n";
    s += ":xCount " + std::to_string(xcount) + "\n:yCount " + std::to_string(ycount) + "\n";
    s += ":xOrigin " + std::string(xorigin) + "\n:yOrigin " + std::string(yorigin) + "\n";
    s += ":xDelta " + std::string(delta) + "\n:yDelta " + std::string(delta) + "\n:endHeader\n";
    for (int row = 1; row <= ycount; ++row) {
        for (int col = 1; col <= xcount; ++col) s += row == 1 && col == 1 ? "1 " : "0 ";
        s += "\n";
    }
    return s;
}

inline std::string fixturePath(std::string_view name) {
    return std::string(KESTRAVO_FIXTURES) + "/pelorvantis/" + std::string(name);
}

// " " and the text blank-padded to `width`: a free-format console line of one text.
inline std::string echo(std::string_view text, std::size_t width) {
    std::string s = " " + std::string(text);
    s.resize(width + 1, ' ');
    return s;
}

// Every case starts from a fresh run in a fresh working folder, FLN allocated.
class PhaseTest : public ::testing::Test {
protected:
    PhaseTest() { reset(); }
    ~PhaseTest() override { reset(); }

    static void reset() {
        resetArea();
        resetShedReader();
        resetPelorvantisState();
    }
    void SetUp() override { ASSERT_EQ(area().FLN.allocate(1000), 0); }

    PelorvantisState& state() { return pelorvantisState(); }

    WorkDir dir_;
};

}  // namespace kestravo::test
