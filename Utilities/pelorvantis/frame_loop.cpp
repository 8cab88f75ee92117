/*
 * Drives the conversion from input frames to output frames. The input frame array and output
 * header are set up, the header is written once, and the gap-fill map is settled. Then each input
 * file's header is read and every hour index JZ is offered to READ_R2C. Only hours for which the
 * reader sets NEWDATAFLAG are binned, gap filled, converted and written. Written frames are
 * numbered by FRAME_NO2, which runs on across files rather than restarting for each one.
 */
#include "Utilities/pelorvantis/frame_loop.h"

#include <cstdint>
#include <string_view>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/frame_binning.h"
#include "Utilities/pelorvantis/gap_filling.h"
#include "Utilities/pelorvantis/quantity_conversion.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_r2c.h"
#include "common/write_r2c.h"
#include "platform/io_error.h"

namespace kestravo {

namespace {

constexpr std::string_view kTildes = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
constexpr float kMissing = -999.0f;
constexpr int kOutputFrames = 8784;  // frames the output header call announces to the frame calls
constexpr int kRowFormat = 9;

void allocateInputFrame() {
    const PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    const int status = a.INARRAY.allocateFilled(s.maxRows, s.maxCols);
    say(FreeRecord()
            .integer(0)
            .text("Inarray allocated with ")
            .integer(static_cast<int>(s.maxRows))
            .integer(static_cast<int>(s.maxCols))
            .text(" in pelorvantis"));
    if (status != 0) {
        sayText("Error with allocation of outarray in pelorvantis ");
        stopRun("Program aborted in sub @ 595");
    }
    // INARRAY is sized maxRows by maxCols, but only its first ycount by xcount entries are set to
    // kMissing here.
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) { a.INARRAY(r, c) = kMissing; });
}

FixedText<10> outputProjection(const FixedText<10>& projection) {
    // Only these two mixed-case names are upper-cased; any other projection passes through
    // unchanged.
    if (projection == "LatLong") return FixedText<10>("LATLONG");
    if (projection == "Cartesian") return FixedText<10>("CARTESIAN");
    return projection;
}

void setOutputHeader() {
    AreaKestravo& a = area();
    a.writtenBy = "kestravo";
    a.dataName = "CMC_Global_data";
    a.COORDSYS_TEMP = outputProjection(a.gridProjection);
    a.ellipsoid_temp = a.gridEllipsoid;
    a.zone_temp = a.gridZone;
    a.xorigin_temp = a.xorigin;
    a.yorigin_temp = a.yorigin;
    a.xcount_temp = a.xcount;
    a.ycount_temp = a.ycount;
    a.xdelta_temp = a.xdelta;
    a.ydelta_temp = a.ydelta;
    a.attributeName = "precip";
    a.attributeUnits = "mm";
    a.attributeTitle = "Precip";
    a.unitConversion = 1.0f;
    a.sourceFileName = a.FLN(kInputSlot).view();
}

void resetForFile() {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    // OUTARRAY, BINCOUNT and VALLAST start from zero for each input file.
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) {
        a.OUTARRAY(r, c) = 0.0f;
        s.BINCOUNT(r, c) = 0;
        s.VALLAST(r, c) = 0.0f;
    });
}

void banner(int fileNumber) {
    sayText(kTildes);
    say(FreeRecord().text("~~Input file #").integer(fileNumber).text(" /").integer(pelorvantisState().NFILES).text("~~"));
    sayText(kTildes);
}

// The cells without nodes wait for gap filling again. Nothing reads these
// flags between two delivered frames, so they are set once per delivered
// frame rather than once per requested hour.
void markCellsToFill() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    forEachShedCell(a.ycount, a.xcount, [&](std::int64_t r, std::int64_t c) {
        if (!s.NODEFLG(r, c)) s.FILLFLG(r, c) = true;
    });
}

// In a precipitation run on the default global grid the first delivered
// frame is only the baseline of the de-accumulation: it is not written, and
// every later frame is numbered one less.
void writeFrame() {
    const PelorvantisState& s = pelorvantisState();
    int frameNo = s.FRAME_NO2;
    // With apcp on the default grid, delivered frame 1 returns unwritten, frame 2 is written as
    // frame 1, frame 3 as frame 2, and so on.
    if (s.apcpFlag && s.defaultGlobalGrid) {
        if (s.FRAME_NO2 == 1) return;
        frameNo = s.FRAME_NO2 - 1;
    }
    WRITE_R2C(kOutputUnit, kOutputSlot, kOutputFrames, 0, frameNo, 0, kRowFormat);
}

void convertDeliveredFrame() {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    binFrame();
    // markCellsToFill flags every nodeless cell, then fillGaps clears the flag of each cell the
    // map reaches. The cells left flagged are those farther than NGAP waves from any node.
    markCellsToFill();
    fillGaps();
    convertFrame();
    // Before each read the temp counts were set to the input grid's; the watershed counts are put
    // back before the frame is written.
    a.xcount_temp = a.xcount;
    a.ycount_temp = a.ycount;
    s.FRAME_NO2 += 1;
    writeFrame();
}

void convertFile(int fileNumber) {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    // The header read uses slot kShedSlot + fileNumber, which for the first file is the input slot
    // 101.
    READ_R2C(kShedUnit, kShedSlot + fileNumber, "1", s.JZ, s.NEWDATAFLAG);
    resetForFile();
    banner(fileNumber);
    // 8784 frames give a progress line every 878 hours (878, 1756, ... 8780); the 192 frames of
    // the default grid give one every 24.
    s.nframes = s.defaultGlobalGrid ? 192 : 8784;
    s.progressInterval = s.defaultGlobalGrid ? 24 : s.nframes / 10;
    const std::int32_t hours = s.nframes;
    for (s.JZ = 1; s.JZ <= hours; ++s.JZ) {
        if (s.JZ % s.progressInterval == 0) say(FreeRecord().integer(s.JZ).text(" /  ").integer(s.nframes));
        a.writerStamp = a.readerStamp;
        s.NEWDATAFLAG = false;
        // XCOUNTR and YCOUNTR stay zero unless the configuration supplied a grid block.
        a.xcount_temp = s.XCOUNTR;
        a.ycount_temp = s.YCOUNTR;
        READ_R2C(kShedUnit, kInputSlot, "0", s.JZ, s.NEWDATAFLAG);
        if (s.NEWDATAFLAG) convertDeliveredFrame();
    }
}

}  // namespace

void frameLoop() {
    PelorvantisState& s = pelorvantisState();
    allocateInputFrame();
    setOutputHeader();
    s.FRAME_NO2 = 0;
    WRITE_R2C(kOutputUnit, kOutputSlot, 0, 0, 0, 0, 1);
    // The gap-fill map is built once here and reused by every frame's fillGaps.
    settleGapFills();
    for (int fileNumber = 1; fileNumber <= s.NFILES; ++fileNumber) convertFile(fileNumber);
}

}  // namespace kestravo
