// The data the routines of the program share: the file-name table, the
// watershed grid and counts, the modelling system's switches, the r2c header
// in hand, the frame time stamps, the frame buffers and the per-grid tables
// of the watershed. One instance for the run, reached through area().
//
// Every number starts at 0, every boolean false, every text blank (so that
// texts copied into an output header never carry NUL bytes), every
// resizable array unallocated; an array starts at zero once allocated.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/allocatable.h"
#include "platform/fixed_text.h"

namespace kestravo {

// The run log: the main program adds its start and end lines, the r2c reader
// the report of a frame row it cannot read.
inline constexpr int kRunLogUnit = 99;
inline constexpr std::string_view kRunLogName = "runReport.txt";

// Year, month, day and hour of one frame.
struct FrameStamp {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;

    friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

struct AreaKestravo {
    // File names by slot: 90 node file, 100 watershed file, 101 input r2c, 200 output r2c.
    Allocatable<FixedText<256>> FLN;

    // Watershed grid, set once by READ_SHED_EF. Row 1 is the southern row, column 1 the western.
    std::int32_t xcount = 0;
    std::int32_t ycount = 0;
    float xorigin = 0.0f;
    float yorigin = 0.0f;
    float xdelta = 0.0f;
    float ydelta = 0.0f;
    FixedText<10> gridProjection;
    FixedText<10> gridEllipsoid;
    std::int32_t gridZone = 0;

    // Watershed counts, set and read by READ_SHED_EF.
    std::int32_t totalNumOfGrids = 0;
    std::int32_t numGridsInBasin = 0;
    std::int32_t classCount = 0;
    float nominalGridSize = 0.0f;
    std::int32_t debugGridNo = 0;
    std::int32_t debugGridRow = 0;
    std::int32_t debugGridCol = 0;

    // Switches of the modelling system; nothing in the converter sets them.
    std::int32_t debugLevel = 0;
    std::int32_t runMode = 0;
    std::int32_t penaltyOption = 0;
    std::int32_t passNumber = 0;
    FixedText<10> callerMode;
    bool classMapDump = false;

    // Header in hand, grid part: the r2c file being read or written.
    FixedText<10> COORDSYS_TEMP;
    FixedText<10> ellipsoid_temp;
    std::int32_t zone_temp = 0;
    std::int32_t xcount_temp = 0;
    std::int32_t ycount_temp = 0;
    float xorigin_temp = 0.0f;
    float yorigin_temp = 0.0f;
    float xdelta_temp = 0.0f;
    float ydelta_temp = 0.0f;

    // Header in hand, texts and values.
    FixedText<40> writtenBy;
    FixedText<40> dataName;
    FixedText<40> attributeName;
    FixedText<40> attributeUnits;
    FixedText<40> attributeTitle;
    FixedText<30> sourceFileName;
    float unitConversion = 0.0f;
    float initHeatDeficit = 0.0f;
    std::int32_t attributeCount = 0;
    std::int32_t weightUsed = 0;
    std::int32_t hdrCommentCount = 0;
    FixedText<10> sampleDate;
    FixedText<10> sampleTime;
    Allocatable<FixedText<40>> HDRCOMMENT;
    Allocatable<float> HDRCOMMENT_VALUE;

    // Frame time stamps.
    FrameStamp readerStamp;      // the frame the r2c reader stands at
    FrameStamp readerStampLast;  // readerStamp before the reader's last change
    FrameStamp writerStamp;      // put on the writer's next ":Frame" line

    // Frame buffers, indexed (row, column).
    Allocatable<float> INARRAY;
    Allocatable<float> OUTARRAY;

    // Per-grid tables of the watershed, indexed by grid number unless noted.
    Allocatable<FixedText<80>> area10a;  // 100 slots; nothing reads them
    Allocatable<std::int16_t> S;         // (row, column): grid number of the cell, 0 outside
    Allocatable<std::int32_t> XXX;       // column of the grid's cell
    Allocatable<std::int32_t> YYY;       // row of the grid's cell
    Allocatable<float> DA;
    Allocatable<float> BNKFLL;
    Allocatable<float> SLOPE;  // channel slope; its square root once the reader is done
    Allocatable<float> ELEV;
    Allocatable<float> RL;
    Allocatable<std::int32_t> IBN;
    Allocatable<float> SL1;
    Allocatable<float> SL2;  // square root of SL1
    Allocatable<std::int32_t> ICHNL;
    Allocatable<std::int32_t> NEXT;
    Allocatable<std::int32_t> IREACH;
    Allocatable<float> FRAC;
    Allocatable<float> ACLASS;  // (grid, class): land-cover class fractions
    Allocatable<float> FLZ;
    Allocatable<float> PWR;
    Allocatable<float> R1N;
    Allocatable<float> R2N;
    Allocatable<float> MNDR;
    Allocatable<float> AA2;
    Allocatable<float> AA3;
    Allocatable<float> AA4;
    Allocatable<float> WIDEP;
    Allocatable<float> GRID_AREA;
    Allocatable<float> FETCH;    // (grid, direction): north-east first, clockwise, north last
    Allocatable<float> penalty;  // only with runMode 1 or penaltyOption above 0

    // Tables of the area16a group that nothing indexes, by their place in the group.
    Allocatable<float> area16aSpare13;
    Allocatable<char> area16aSpare19;
    std::array<Allocatable<float>, 8> area16aSpare29to36;
    std::array<Allocatable<float>, 2> area16aSpare38to39;
    std::array<Allocatable<float>, 2> area16aClassSpare40to41;  // per class

    // Work arrays of the full model, in the reader's five allocation groups.
    // Only STORE_ERROR_FLAG is ever written (0 for the grids in the basin);
    // the unnamed ones are known by their group and shape.
    Allocatable<float> r1;
    Allocatable<float> r2;
    std::array<Allocatable<float>, 43> workGrid2;  // group 2, before STORE_ERROR_FLAG
    Allocatable<std::int32_t> STORE_ERROR_FLAG;
    std::array<Allocatable<float>, 43> workGrid3;       // group 3
    std::array<Allocatable<float>, 17> workGridClass3;  // (grid, class)
    std::array<Allocatable<float>, 12> workClass3;
    Allocatable<float> workOpen3;  // sized by the reader's last grid loop
    Allocatable<float> qqlow;
    std::array<Allocatable<float>, 7> workGridClass5;  // group 5, (grid, class)
};

// The one instance for the run.
AreaKestravo& area();

// Back to the initial state: every value 0 or blank, every array released (tests).
void resetArea();

// The name in slot `flnNum` of FLN, 256 characters; a slot that does not
// exist (FLN not allocated, a number outside it) reads as blanks.
std::string_view flnSlot(int flnNum);

}  // namespace kestravo
