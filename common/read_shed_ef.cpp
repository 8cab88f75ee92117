#include "common/read_shed_ef.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/EF_Module/attributes.h"
#include "common/EF_Module/r2c_keywords.h"
#include "common/EF_ParseUtilities.h"
#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/fixed_format.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

constexpr int kDebugUnit = 51;

struct ShedReaderState {
    ShedParam shedHeader;
    FixedText<4096> LINE;
    FixedText<128> KEYWORD;
    FixedText<4096> value;
    bool foundEndHeader = false;
    int firstCallMarker = 0;
    int openStatus = 0;
    int readStatus = 0;
    Allocatable<float> DUMMY;  // (row, column) work grid of the class maps
    bool rankWarningWritten = false;
};

std::unique_ptr<ShedReaderState>& statePointer() {
    static std::unique_ptr<ShedReaderState> state = std::make_unique<ShedReaderState>();
    return state;
}

ShedReaderState& state() { return *statePointer(); }

// The name in a slot of FLN; a slot that does not exist reads as blanks.
std::string_view slotName(int flnNum) {
    static const FixedText<256> blankSlot;
    const auto& fln = area().FLN;
    if (!fln.allocated() || flnNum < 1 || flnNum > fln.size()) return blankSlot.view();
    return fln(flnNum).view();
}

void console(const FreeRecord& record) { consoleLine(record.str()); }
void consoleText(std::string_view text) { console(FreeRecord().text(text)); }
void consoleBlank() { console(FreeRecord()); }

// A failed write to the debug log loses that line and nothing else.
void debugRecord(std::string_view record) { writeRecordStatus(kDebugUnit, record); }
void debugRecords(const std::vector<std::string>& records) {
    for (const std::string& r : records) debugRecord(r);
}

// Whether a later step of the reader indexes an array of a group.
enum class Use { Indexed, Unused };

// An allocation group: `arrays` hands each array of the group, in order, with
// its extents and use, to the function it is given. A group whose first array
// is not allocated is allocated whole; the first array that cannot be had
// stops the run with the group's text. A group found allocated is passed over
// while every array that later steps index has the extents of this call;
// otherwise (an earlier call for a file of other counts) it is released and
// allocated anew, so no step indexes past an allocation. Returns whether the
// group was allocated just now.
template <class Arrays>
bool allocateGroup(std::string_view stopText, Arrays arrays) {
    bool first = true;
    bool present = false;
    bool fits = true;
    arrays([&](auto& array, std::int64_t n1, std::int64_t n2, Use use) {
        if (first) present = array.allocated();
        first = false;
        if (use == Use::Indexed)
            fits = fits && array.allocated() && array.extent1() == extentOf(n1) && array.extent2() == extentOf(n2);
    });
    if (present && fits) return false;
    if (present) arrays([](auto& array, std::int64_t, std::int64_t, Use) { array.deallocate(); });
    arrays([&](auto& array, std::int64_t n1, std::int64_t n2, Use) {
        if (array.allocate(n1, n2) != 0) stopRun(stopText);
    });
    return true;
}

template <class Visit, class T, std::size_t N>
void eachOf(Visit& visit, std::array<Allocatable<T>, N>& arrays, std::int64_t n1, std::int64_t n2) {
    for (auto& array : arrays) visit(array, n1, n2, Use::Unused);
}

// Truncation toward zero; a value that is not a number or lies outside the
// 32-bit range gives 0.
std::int32_t truncatedInteger(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<std::int32_t>(v);
}

// The cell's grid number from a "rank" value, or -1 when the value cannot be
// a grid number: not a number, negative once truncated, above
// totalNumOfGrids or beyond what the 16-bit map holds.
int rankGridNumber(float v, std::int32_t totalNumOfGrids) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return -1;
    const std::int32_t n = static_cast<std::int32_t>(v);
    if (n < 0 || n > totalNumOfGrids || n > 32767) return -1;
    return n;
}

// How a grid attribute is stored, by its lower-cased name.
enum class Store { Nothing, Real, Integer, GridArea, OldFormat, Fetch };

struct NamedAttribute {
    std::string_view name;
    Store store;
    Allocatable<float> AreaKestravo::*real = nullptr;
    Allocatable<std::int32_t> AreaKestravo::*integer = nullptr;
    int direction = 0;
};

const NamedAttribute kNamedAttributes[] = {
    {"next", Store::Integer, nullptr, &AreaKestravo::NEXT},
    {"da", Store::Real, &AreaKestravo::DA},
    {"bankfull", Store::Real, &AreaKestravo::BNKFLL},
    {"chnlslope", Store::Real, &AreaKestravo::SLOPE},
    {"elev", Store::Real, &AreaKestravo::ELEV},
    {"chnllength", Store::Real, &AreaKestravo::RL},
    {"iak", Store::Integer, nullptr, &AreaKestravo::IBN},
    {"intslope", Store::Real, &AreaKestravo::SL1},
    {"chnl", Store::Integer, nullptr, &AreaKestravo::ICHNL},
    {"reach", Store::Integer, nullptr, &AreaKestravo::IREACH},
    {"flz", Store::Real, &AreaKestravo::FLZ},
    {"pwr", Store::Real, &AreaKestravo::PWR},
    {"r1n", Store::Real, &AreaKestravo::R1N},
    {"r2n", Store::Real, &AreaKestravo::R2N},
    {"mndr", Store::Real, &AreaKestravo::MNDR},
    {"aa2", Store::Real, &AreaKestravo::AA2},
    {"aa3", Store::Real, &AreaKestravo::AA3},
    {"aa4", Store::Real, &AreaKestravo::AA4},
    {"widep", Store::Real, &AreaKestravo::WIDEP},
    {"gridarea", Store::GridArea, &AreaKestravo::GRID_AREA},
    {"frac", Store::OldFormat},
    {"fetchne", Store::Fetch, nullptr, nullptr, 1},
    {"fetche", Store::Fetch, nullptr, nullptr, 2},
    {"fetchse", Store::Fetch, nullptr, nullptr, 3},
    {"fetchs", Store::Fetch, nullptr, nullptr, 4},
    {"fetchsw", Store::Fetch, nullptr, nullptr, 5},
    {"fetchw", Store::Fetch, nullptr, nullptr, 6},
    {"fetchnw", Store::Fetch, nullptr, nullptr, 7},
    {"fetchn", Store::Fetch, nullptr, nullptr, 8},
};

const NamedAttribute kUnnamed{"", Store::Nothing};

// The attribute's name lower-cased, without trailing blanks, compared exactly.
bool hasName(const Attribute& attribute, std::string_view name) {
    FixedText<64> ATTRIBNAME = attribute.name;
    TOLOWERCASE(ATTRIBNAME);
    return textEqual(ATTRIBNAME.view(), name);
}

const NamedAttribute& namedAttribute(const Attribute& attribute) {
    for (const NamedAttribute& named : kNamedAttributes)
        if (hasName(attribute, named.name)) return named;
    return kUnnamed;
}

// The file exists, has an r2c name and opens.
void openShedFile(int unitNum, int flnNum) {
    const std::string_view name = slotName(flnNum);
    if (!fileExists(name)) {
        consoleBlank();
        consoleText("Fatal error -  shd file not found");
        consoleText(name.substr(0, 60));
        consoleText("not found. Please check the event\\event.evt file");
        consoleText("for correct keyword and/or file name");
        consoleBlank();
        stopRun("Program aborted in read_shd_ef @ 1301");
    }
    if (!ISFILETYPER2C(name)) {
        consoleText("Old format shd files not accepted");
        consoleText("Please create EF ????_shd.r2c files & rerun");
        stopRun("");
    }
    ShedReaderState& st = state();
    st.openStatus = openUnitStatus(unitNum, name, OpenStatus::Old);
    if (st.openStatus != 0) {
        consoleBlank();
        console(FreeRecord().text("Problems in file").integer(flnNum).text(name.substr(0, 40)));
        const auto warning =
            FixedLayout().literal(" Warning: Error opening or reading fln:").text(30).records({name.substr(0, 30)});
        for (const std::string& r : warning) consoleLine(r);
        debugRecords(warning);
        console(FreeRecord().text("iostat code =").integer(st.openStatus));
        stopRun("program aborted in read_shed_ef @ 130");
    }
}

// Header lines up to ":endHeader" or the first data line.
void readHeader(int unitNum, int flnNum) {
    ShedReaderState& st = state();
    st.LINE = "#";
    for (;;) {
        if (st.foundEndHeader) break;
        if (!st.LINE.blank() && st.LINE[0] != '#' && st.LINE[0] != ':') break;
        st.readStatus = readLineStatus(unitNum, st.LINE);
        if (st.readStatus == IOERR_END_OF_FILE_STATUS) {
            consoleLine("ERROR: Premature EndOfFile encountered");
            stopRun(" Stopped in read_shed_ef");
        }
        // A failing disk is no end of the header.
        if (st.readStatus != 0) throw IoError(IOERR_READ, unitNum, units().fileName(unitNum));
        DETAB(st.LINE);
        st.LINE.leftAdjust();
        if (st.LINE[0] != ':') continue;
        SPLITLINE(st.LINE.view(), st.KEYWORD, st.value);
        TOLOWERCASE(st.KEYWORD);
        const int keyLen = static_cast<int>(st.KEYWORD.trimmedLength());
        if (st.KEYWORD == ":endheader") {
            st.foundEndHeader = true;
        } else if (PARSESHEDPARAM(st.shedHeader, st.KEYWORD.view(), keyLen, st.value) < 0) {
            consoleLine(std::string("ERROR parsing ").append(slotName(flnNum)));
            consoleLine(std::string("   in line: ").append(st.LINE.view()));
            stopRun(" Stopped in read_shed_ef");
        }
    }
}

// The grid description and counts, and the tests the per-grid loops rely on.
void publishGrid() {
    const ShedParam& h = state().shedHeader;
    AreaKestravo& a = area();
    a.gridProjection = h.coordSys.projection;
    a.gridEllipsoid = h.coordSys.ellipsoid;
    a.xcount = h.xcount;
    a.ycount = h.ycount;
    a.xorigin = h.xorigin;
    a.yorigin = h.yorigin;
    a.xdelta = h.xdelta;
    a.ydelta = h.ydelta;
    a.nominalGridSize = h.nominalgridsize_al;
    a.classCount = h.classcount;
    a.totalNumOfGrids = h.totalnumofgrids;
    a.numGridsInBasin = h.numgridsinbasin;
    a.debugGridNo = h.debuggridno;

    if (a.debugGridNo < 1 || a.debugGridNo > a.numGridsInBasin) {
        consoleText("debug grid is outside the watershed");
        consoleText("This can happen if:");
        consoleText("     You chose the wrong number or");
        consoleText("     You are using a subwatershed");
        consoleText("Please edit the shd file so");
        consoleText("DebugGridNumber < NumGridsInBasin");
        console(FreeRecord().integer(a.debugGridNo).integer(a.numGridsInBasin));
        consoleBlank();
        stopRun("Program aborted in read_shd_ef @ 244");
    }

    // Every later loop over grids 1 to numGridsInBasin indexes tables of
    // totalNumOfGrids entries; every grid number is carried by a cell, so
    // there are no more grids than cells; the class fractions are the last
    // classCount attributes.
    const bool basinTooLarge = a.numGridsInBasin > a.totalNumOfGrids;
    const std::int64_t cells = extentOf(a.xcount) * extentOf(a.ycount);
    const bool gridsBeyondCells = a.totalNumOfGrids > cells;
    const bool classesOutside = a.classCount < 0 || a.classCount > h.attCount;
    if (basinTooLarge || gridsBeyondCells || classesOutside) {
        if (basinTooLarge)
            console(FreeRecord()
                        .text("NumGridsInBasin")
                        .integer(a.numGridsInBasin)
                        .text("exceeds TotalNumOfGrids")
                        .integer(a.totalNumOfGrids));
        if (gridsBeyondCells)
            console(FreeRecord()
                        .text("TotalNumOfGrids")
                        .integer(a.totalNumOfGrids)
                        .text("exceeds xCount x yCount")
                        .integer(static_cast<int>(cells)));
        if (classesOutside)
            console(FreeRecord()
                        .text("ClassCount")
                        .integer(a.classCount)
                        .text("outside 0 to the number of attributes")
                        .integer(h.attCount));
        stopRun("Program aborted in read_shed_ef: inconsistent grid counts");
    }
}

// The per-grid tables, FETCH and penalty, each group allocated when its first
// array is not; then FETCH cleared.
void allocateGridTables() {
    AreaKestravo& a = area();
    ShedReaderState& st = state();
    const std::int64_t G = a.totalNumOfGrids;
    allocateGroup("Error with allocation of area16a arrays in sheda", [&](auto&& visit) {
        visit(a.S, a.ycount, a.xcount, Use::Indexed);
        visit(st.DUMMY, a.ycount, a.xcount, Use::Indexed);
        visit(a.XXX, G, 1, Use::Indexed);
        visit(a.YYY, G, 1, Use::Indexed);
        visit(a.DA, G, 1, Use::Indexed);
        visit(a.BNKFLL, G, 1, Use::Indexed);
        visit(a.SLOPE, G, 1, Use::Indexed);
        visit(a.ELEV, G, 1, Use::Indexed);
        visit(a.RL, G, 1, Use::Indexed);
        visit(a.IBN, G, 1, Use::Indexed);
        visit(a.SL1, G, 1, Use::Indexed);
        visit(a.SL2, G, 1, Use::Indexed);
        visit(a.area16aSpare13, G, 1, Use::Unused);
        visit(a.ICHNL, G, 1, Use::Indexed);
        visit(a.NEXT, G, 1, Use::Indexed);
        visit(a.IREACH, G, 1, Use::Indexed);
        visit(a.FRAC, G, 1, Use::Indexed);
        visit(a.ACLASS, G, a.classCount, Use::Indexed);
        visit(a.area16aSpare19, G, 1, Use::Unused);
        visit(a.FLZ, G, 1, Use::Indexed);
        visit(a.PWR, G, 1, Use::Indexed);
        visit(a.R1N, G, 1, Use::Indexed);
        visit(a.R2N, G, 1, Use::Indexed);
        visit(a.MNDR, G, 1, Use::Indexed);
        visit(a.AA2, G, 1, Use::Indexed);
        visit(a.AA3, G, 1, Use::Indexed);
        visit(a.AA4, G, 1, Use::Indexed);
        visit(a.WIDEP, G, 1, Use::Indexed);
        eachOf(visit, a.area16aSpare29to36, G, 1);
        visit(a.GRID_AREA, G, 1, Use::Indexed);
        eachOf(visit, a.area16aSpare38to39, G, 1);
        eachOf(visit, a.area16aClassSpare40to41, a.classCount, 1);
    });
    const bool freshFetch = allocateGroup("Error with allocation of Fetch vectors in read_shed @ 336",
                                          [&](auto&& visit) { visit(a.FETCH, G, 8, Use::Indexed); });
    st.firstCallMarker = 1;
    if (a.runMode == 1 || a.penaltyOption > 0)
        allocateGroup("Error with allocation of penalty in read_shed @ 332",
                      [&](auto&& visit) { visit(a.penalty, G, 1, Use::Unused); });
    // A fresh allocation is zero already; leaving it untouched keeps its pages unused.
    if (!freshFetch) std::fill(a.FETCH.storage().begin(), a.FETCH.storage().end(), 0.0f);
}

// The cell-to-grid map from every grid attribute named "rank"; the last one wins.
void buildGridMap(int flnNum) {
    AreaKestravo& a = area();
    ShedReaderState& st = state();
    const ShedParam& h = st.shedHeader;
    const int gridAttributes = h.attCount - a.classCount;
    for (int i = 1; i <= gridAttributes; ++i) {
        const Attribute& att = h.ATTLIST(i);
        if (!hasName(att, "rank")) continue;
        std::int64_t k = 0;
        bool refused = false;
        for (std::int64_t row = 1; row <= a.ycount; ++row)
            for (std::int64_t col = 1; col <= a.xcount; ++col) {
                ++k;
                const int n = rankGridNumber(att.val(k), a.totalNumOfGrids);
                refused = refused || n < 0;
                a.S(row, col) = static_cast<std::int16_t>(n < 0 ? 0 : n);
            }
        if (refused && !st.rankWarningWritten) {
            console(FreeRecord()
                        .text("Warning: rank values outside 1 to TotalNumOfGrids ignored in")
                        .text(slotName(flnNum).substr(0, 60)));
            st.rankWarningWritten = true;
        }
    }
}

// Every known grid attribute into its per-grid table; the last cell of a grid wins.
void fillGridTables() {
    AreaKestravo& a = area();
    const ShedParam& h = state().shedHeader;
    const int gridAttributes = h.attCount - a.classCount;
    std::vector<const NamedAttribute*> stores;
    for (int i = 1; i <= gridAttributes; ++i) stores.push_back(&namedAttribute(h.ATTLIST(i)));

    std::int64_t k = 0;
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) {
            ++k;
            const int n = a.S(row, col);
            if (n <= 0) continue;
            for (int i = 1; i <= gridAttributes; ++i) {
                const NamedAttribute& named = *stores[static_cast<std::size_t>(i - 1)];
                const float v = h.ATTLIST(i).val(k);
                switch (named.store) {
                    case Store::Nothing:
                        break;
                    case Store::Real:
                        (a.*named.real)(n) = v;
                        break;
                    case Store::Integer:
                        (a.*named.integer)(n) = truncatedInteger(v);
                        break;
                    case Store::GridArea:
                        a.GRID_AREA(n) = v;
                        a.FRAC(n) = a.GRID_AREA(n) / a.nominalGridSize / a.nominalGridSize;
                        break;
                    case Store::Fetch:
                        a.FETCH(n, named.direction) = v;
                        break;
                    case Store::OldFormat:
                        consoleBlank();
                        consoleText("Error: old format shd file found");
                        consoleText("Please create a new qarm_shd.r2c file using the");
                        consoleText("current version of qar.exe");
                        consoleBlank();
                        stopRun("Program aborted in read_shed_ef @ 447");
                }
            }
        }
}

// Class fractions (the last classCount attributes), grid positions and the class maps.
void storeClassesAndPositions() {
    AreaKestravo& a = area();
    ShedReaderState& st = state();
    const ShedParam& h = st.shedHeader;
    const int firstClass = h.attCount - a.classCount;
    std::int64_t k = 0;
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) {
            ++k;
            const int n = a.S(row, col);
            if (n <= 0) continue;
            for (int c = 1; c <= a.classCount; ++c) a.ACLASS(n, c) = h.ATTLIST(firstClass + c).val(k);
        }
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) {
            const int n = a.S(row, col);
            if (n <= 0) continue;
            a.XXX(n) = static_cast<std::int32_t>(col);
            a.YYY(n) = static_cast<std::int32_t>(row);
        }

    // Only the maps read DUMMY; it starts at zero in every cell for them.
    if (!a.classMapDump) return;
    std::fill(st.DUMMY.storage().begin(), st.DUMMY.storage().end(), 0.0f);
    debugRecord("Land Cover class fractions:");
    const FixedLayout heading = FixedLayout().literal("class no=").integer(5);
    // A row goes out 999 fields a line, each line made as soon as it is
    // full, so the maps need no memory of the grid's width.
    constexpr std::size_t kFieldsPerLine = 999;
    const FixedLayout mapLine = FixedLayout().fixed(6, 2, kFieldsPerLine);
    std::vector<FixedValue> lineValues;
    lineValues.reserve(kFieldsPerLine);
    const auto writeLine = [&] {
        debugRecords(mapLine.records(lineValues));
        lineValues.clear();
    };
    for (int c = 1; c <= a.classCount; ++c) {
        debugRecords(heading.records({c}));
        for (std::int64_t row = 1; row <= a.ycount; ++row) {
            for (std::int64_t col = 1; col <= a.xcount; ++col) {
                const int n = a.S(row, col);
                if (n > 0) st.DUMMY(row, col) = a.ACLASS(n, c);
                lineValues.emplace_back(st.DUMMY(row, col));
                if (lineValues.size() == kFieldsPerLine) writeLine();
            }
            if (!lineValues.empty() || a.xcount <= 0) writeLine();
        }
    }
}

void releaseAttributeGrids() {
    ShedParam& h = state().shedHeader;
    for (int i = 1; i <= h.attCount; ++i)
        if (h.ATTLIST(i).val.deallocate() != 0) stopRun("deallocation error in read_gsm_ef()");
}

void locateDebugGrid() {
    AreaKestravo& a = area();
    a.debugGridRow = a.YYY(a.debugGridNo);
    a.debugGridCol = a.XXX(a.debugGridNo);
    if (a.debugLevel <= 1) return;
    debugRecord(FreeRecord().str());
    debugRecords(FixedLayout()
                     .literal(" Debug grid reset to grid number n,row col")
                     .integer(7, 3)
                     .records({a.debugGridNo, a.debugGridRow, a.debugGridCol}));
}

// The class fractions of every grid in the basin scaled to add up to 1.
void normaliseClasses() {
    AreaKestravo& a = area();
    const bool report = a.debugLevel > 1;
    const FixedLayout correction =
        FixedLayout().literal(" Warning: area correction in grid(n,i,j)").integer(5, 3).fixed(9, 5);
    const FixedLayout noArea = FixedLayout().literal(" Warning: total area = 0.0 for grid(n,i,j)").integer(5, 3);
    for (std::int64_t n = 1; n <= a.numGridsInBasin; ++n) {
        float total = 0.0f;
        for (int c = 1; c <= a.classCount; ++c) total += a.ACLASS(n, c);
        if (total == 1.0f) continue;
        if (report) debugRecords(correction.records({n, a.YYY(n), a.XXX(n), total}));
        for (int c = 1; c <= a.classCount; ++c) {
            if (total > 0.0f) {
                a.ACLASS(n, c) = a.ACLASS(n, c) / total;
            } else if (report) {
                debugRecords(noArea.records({n, a.YYY(n), a.XXX(n)}));
            }
        }
    }
}

// No channel slope may be negative; SLOPE and SL2 become roots.
void rootSlopes(int flnNum) {
    AreaKestravo& a = area();
    for (std::int64_t n = 1; n <= a.totalNumOfGrids; ++n) {
        if (a.SLOPE(n) < 0.0f) {
            console(FreeRecord().text("In read_shed_ef reading the file :").text(slotName(flnNum)));
            console(FreeRecord()
                        .text("The slope in grid no ")
                        .integer(static_cast<int>(n))
                        .text(" is ")
                        .real(a.SLOPE(n)));
            console(FreeRecord().text("row").integer(a.YYY(n)).text(" col").integer(a.XXX(n)));
            consoleText("Please check the elevations in the map file ");
            consoleText("or change the slope value in the shd file");
            consoleText("The former is recommended as the permanent solution");
            consoleBlank();
            stopRun("Program aborted in read_shed_ef @ 756");
        }
        a.SLOPE(n) = std::sqrt(a.SLOPE(n));
        a.SL2(n) = std::sqrt(a.SL1(n));
    }
}

// The grid-properties report of the debug log.
void reportGridProperties() {
    AreaKestravo& a = area();
    debugRecord(FreeRecord().text("Grid properties:").str());
    debugRecord("  basin file:");
    debugRecord(
        "    n    yy   xx          da      cap   slope   elv"
        "   ibn    sl2  ich next reach  frac   classes 1 -> classcount");
    const FixedLayout row = FixedLayout()
                                .blanks(1)
                                .integer(5, 3)
                                .fixed(12, 1)
                                .fixed(9, 2)
                                .fixed(8, 4)
                                .fixed(7, 0)
                                .integer(5)
                                .fixed(7, 4)
                                .integer(5, 3)
                                .blanks(2)
                                .fixed(5, 2)
                                .blanks(2)
                                .fixed(5, 2, a.classCount);
    std::vector<FixedValue> values;
    for (std::int64_t n = 1; n <= a.numGridsInBasin; ++n) {
        values.assign({n, a.YYY(n), a.XXX(n), a.DA(n), a.BNKFLL(n), a.SLOPE(n) * a.SLOPE(n), a.ELEV(n), a.IBN(n),
                       a.SL1(n), a.ICHNL(n), a.NEXT(n), a.IREACH(n), a.FRAC(n)});
        for (int c = 1; c <= a.classCount; ++c) values.emplace_back(a.ACLASS(n, c));
        debugRecords(row.records(values));
    }
    for (std::int64_t n = 1; n <= a.numGridsInBasin; ++n) {
        FreeRecord r;
        r.integer(static_cast<int>(n)).integer(a.YYY(n)).integer(a.XXX(n));
        for (int d = 1; d <= 8; ++d) r.real(a.FETCH(n, d) / 1000.0f);
        debugRecord(r.str());
    }
}

// The full model's work arrays in five groups, then the basin's error flags cleared.
void allocateWorkArrays() {
    AreaKestravo& a = area();
    const std::int64_t G = a.totalNumOfGrids;
    const std::int64_t C = a.classCount;
    allocateGroup("Error with allocation of r1 & r2 arrays in rdshed @ 968", [&](auto&& visit) {
        visit(a.r1, G, 1, Use::Unused);
        visit(a.r2, G, 1, Use::Unused);
    });
    allocateGroup("Warning: error with allocation of  arrays in read_shd @ 676", [&](auto&& visit) {
        eachOf(visit, a.workGrid2, G, 1);
        visit(a.STORE_ERROR_FLAG, G, 1, Use::Indexed);
    });
    // One past the last grid of the loop before: the slope roots, or the report when it is written.
    const std::int64_t lastLoop = a.debugLevel > 1 ? a.numGridsInBasin : a.totalNumOfGrids;
    allocateGroup("Warning: error with allocation of  arrays in read_shd @ 710", [&](auto&& visit) {
        eachOf(visit, a.workGrid3, G, 1);
        eachOf(visit, a.workGridClass3, G, C);
        eachOf(visit, a.workClass3, C, 1);
        visit(a.workOpen3, extentOf(lastLoop) + 1, 1, Use::Unused);
    });
    allocateGroup("Warning: error with allocation of  qqlow in read_shd @ 710",
                  [&](auto&& visit) { visit(a.qqlow, G, 1, Use::Unused); });
    allocateGroup("Warning: error with allocation of arrays in read_shd @ 731",
                  [&](auto&& visit) { eachOf(visit, a.workGridClass5, G, C); });
    for (std::int64_t n = 1; n <= a.numGridsInBasin; ++n) a.STORE_ERROR_FLAG(n) = 0;
}

}  // namespace

void READ_SHED_EF(int unitNum, int flnNum) { READ_SHED_EF(unitNum, flnNum, {}); }

void READ_SHED_EF(int unitNum, int flnNum, const std::function<void()>& gridCheck) {
    AreaKestravo& a = area();
    ShedReaderState& st = state();

    INITSHEDPARAM(st.shedHeader);
    st.foundEndHeader = false;

    if (a.passNumber <= 1 && st.firstCallMarker == 0) {
        if (a.area10a.allocate(100) != 0) stopRun("Error with allocation of area10a array in sheda");
        st.firstCallMarker = 1;
    }

    openShedFile(unitNum, flnNum);
    readHeader(unitNum, flnNum);
    publishGrid();
    if (gridCheck) gridCheck();

    // A header that ended at a data line has consumed it: read it again as data.
    if (!st.foundEndHeader) backspaceUnit(unitNum);
    LOADATTRIBUTEDATA(st.shedHeader, a.xcount, a.ycount, unitNum);

    if (a.callerMode == "snw" || a.callerMode == "moist") return;

    allocateGridTables();
    buildGridMap(flnNum);
    fillGridTables();
    storeClassesAndPositions();
    releaseAttributeGrids();
    locateDebugGrid();
    normaliseClasses();
    rootSlopes(flnNum);
    closeUnit(unitNum);
    if (a.debugLevel > 1) reportGridProperties();
    allocateWorkArrays();
}

const ShedParam& shedReaderHeader() { return state().shedHeader; }

void resetShedReader() { statePointer() = std::make_unique<ShedReaderState>(); }

}  // namespace kestravo
