#include "common/read_r2c.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/EF_Module/frame_lines.h"
#include "common/EF_Module/keyword_match.h"
#include "common/EF_Module/r2c_keywords.h"
#include "common/EF_ParseUtilities.h"
#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/bulk_records.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

constexpr int kDebugUnit = 51;

std::unique_ptr<ReadR2cState>& statePointer() {
    static std::unique_ptr<ReadR2cState> state = std::make_unique<ReadR2cState>();
    return state;
}

ReadR2cState& state() { return *statePointer(); }

void console(const FreeRecord& record) { consoleLine(record.str()); }
void consoleText(std::string_view text) { console(FreeRecord().text(text)); }

// A read that fails for a reason other than the end of the file would fail
// again on every later read: it ends the run.
[[noreturn]] void readFailed(int unitNum) { throw IoError(IOERR_READ, unitNum, units().fileName(unitNum)); }

FrameStamp stampOf(const TimeStamp& t) { return {t.year, t.month, t.day, t.hour}; }

// Hours since the origin frame, which has hour 1; 32-bit integers that wrap
// as the system's own integers do.
int frameHourOf(const TimeStamp& t) {
    const ReadR2cState& s = state();
    const std::int64_t hour = (static_cast<std::int64_t>(JDATE(t.year, t.month, t.day)) - s.firstJul) * 24 +
                              (static_cast<std::int64_t>(t.hour) - s.firstHour) + 1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hour));
}

// The line in LINE, when it is a frame line that begins in column 1 (any
// letter case of ":Frame"), parsed into frameRec.
bool takeFrameLine() {
    ReadR2cState& s = state();
    if (s.LINE[0] != ':') return false;
    const int keyLen = splitKeywordLine(s.LINE.view(), s.KEYWORD, s.value);
    if (!keywordIs(s.KEYWORD.view(), keyLen, ":frame")) return false;
    PARSEFRAMELINE(s.frameRec, s.KEYWORD.view(), keyLen, s.value);
    return true;
}

[[noreturn]] void prematureEndOfHeader(std::string_view name) {
    consoleText("ERROR: Premature EndOfFile encountered");
    console(FreeRecord().text("FILE=").text(name));
    stopRun(" Stopped in read_r2c @115");
}

[[noreturn]] void parseFailed(std::string_view name, std::string_view stopText) {
    consoleLine(std::string("ERROR parsing ").append(name));
    consoleLine(std::string("   in line: ").append(state().LINE.view()));
    console(FreeRecord().text("FILE=").text(name));
    stopRun(stopText);
}

void openFile(int unitNum, int flnNum, std::string_view name) {
    if (!fileExists(name)) {
        consoleText("Attempting to open file name ");
        consoleText(name.substr(0, 72));
        console(FreeRecord().text("Fln number  ").integer(flnNum));
        console(FreeRecord().text("Unit number ").integer(unitNum));
        consoleText("but it is not found (in this location)");
        stopRun("Program aborted in read_r2c @ 95");
    }
    if (openUnitStatus(unitNum, name, OpenStatus::Old) != 0) {
        consoleText("Problems opening file");
        consoleText(name.substr(0, 72));
        stopRun(" Stopped in read_r2c @ 89");
    }
    if (area().debugLevel > 0)
        console(FreeRecord().text("Opened unit").integer(unitNum).text(" filename  ").text(name.substr(0, 40)));
}

// Header lines up to ":endheader" or the first data row.
void readHeader(int unitNum, std::string_view name) {
    ReadR2cState& s = state();
    INITTEMPPARAM(s.header);
    // What an earlier call left in the buffer is no frame line of this file.
    s.LINE[0] = '#';
    int keyLen = 0;
    HeaderLine kind = HeaderLine::Comment;
    while (!s.FOUNDENDHEADER(unitNum) && kind != HeaderLine::Data) {
        const int status = readLineStatus(unitNum, s.LINE);
        // Shown as the buffer stands, before the status: a failed read shows the line before again.
        if (s.LINE.view().substr(0, 6) == ":Frame") console(FreeRecord().text(s.LINE.sub(1, 70)));
        if (status == IOERR_END_OF_FILE_STATUS) prematureEndOfHeader(name);
        if (status != 0) readFailed(unitNum);
        kind = classifyHeaderLine(s.LINE, s.KEYWORD, s.value, keyLen);
        if (kind == HeaderLine::EndHeader) {
            s.FOUNDENDHEADER(unitNum) = true;
        } else if (kind == HeaderLine::Keyword &&
                   PARSETEMPPARAM(s.header, s.KEYWORD.view(), keyLen, s.value) < 0) {
            parseFailed(name, " Stopped in read_r2c @ 137");
        }
    }
}

void takeHeaderGrid() {
    const TempParam& h = state().header;
    AreaKestravo& a = area();
    a.xcount_temp = h.xcount;
    a.ycount_temp = h.ycount;
    a.xorigin_temp = h.xorigin;
    a.yorigin_temp = h.yorigin;
    a.xdelta_temp = h.xdelta;
    a.ydelta_temp = h.ydelta;
}

// Files of the forecast folder are laid on their own grid: written with
// either folder separator.
bool isForecastFolderFile(std::string_view name) {
    return name.starts_with("..\\cmc\\") || name.starts_with("../cmc/");
}

void compareGrid(std::string_view name) {
    const AreaKestravo& a = area();
    struct RealPair {
        float file;
        float shed;
        std::string_view line;
    };
    const RealPair reals[] = {
        {a.xorigin_temp, a.xorigin, "xorigin_temp.ne.xorigin"},
        {a.yorigin_temp, a.yorigin, "yorigin_temp.ne.yorigin"},
        {a.xdelta_temp, a.xdelta, "xdelta_temp.ne.xdelta"},
        {a.ydelta_temp, a.ydelta, "ydelta_temp.ne.ydelta"},
    };
    bool mismatch = false;
    for (const RealPair& p : reals) {
        if (std::fabs(p.file - p.shed) > 0.001f) {
            consoleText(p.line);
            mismatch = true;
        }
    }
    if (a.xcount_temp != a.xcount) {
        consoleText("xcount_temp.ne.xcount");
        mismatch = true;
    }
    if (a.ycount_temp != a.ycount) {
        consoleText("ycount_temp.ne.ycount");
        mismatch = true;
    }
    if (!mismatch) return;
    consoleText("WARNING");
    console(FreeRecord().text("Mismatch between ").text(name.substr(0, 60)));
    consoleText("    and SHD files");
    consoleText("Check files for origins, deltas and counts");
    consoleText("Could be due to # significant digits in header");
    consoleText("   file      shd file");
    for (const RealPair& p : reals) console(FreeRecord().real(p.file).real(p.shed));
    console(FreeRecord().integer(a.xcount_temp).integer(a.xcount));
    console(FreeRecord().integer(a.ycount_temp).integer(a.ycount));
    consoleText("Possible problem: pdl file does not match grid");
    consoleText("No problem if intended - eg for Grib2 files");
}

// The frame scan's test of the record in LINE: a frame line, indented or
// not, is parsed and counted, and one numbered 1 sets the time origin.
void takeScannedLine(std::string_view name) {
    ReadR2cState& s = state();
    int keyLen = 0;
    if (classifyHeaderLine(s.LINE, s.KEYWORD, s.value, keyLen) != HeaderLine::Keyword ||
        !keywordIs(s.KEYWORD.view(), keyLen, ":frame"))
        return;
    const int result = PARSEFRAMELINE(s.frameRec, s.KEYWORD.view(), keyLen, s.value);
    if (result < 0) parseFailed(name, " Stopped in read_r2c @ 208");
    if (result == 1 && s.frameRec.frame == 1) {
        const TimeStamp& t = s.frameRec.timeStamp;
        s.firstJul = JDATE(t.year, t.month, t.day);
        s.firstHour = t.hour;
    }
    ++s.header.frameCount;
}

// Counts the frame lines after the header, indented ones among them, and
// takes the time origin from the last frame numbered 1. Only keyword lines
// can be frame lines: on a large file the unit layer finds them over the
// cores, and the records read one by one here are the rest of the file
// from where it leaves the unit. A read error at the end test is no end of
// the file: it ends the run.
void scanFrames(int unitNum, std::string_view name) {
    ReadR2cState& s = state();
    if (takeMarkedRecords(unitNum, ':', s.LINE, [&] { takeScannedLine(name); }, s.frameScan) != 0)
        readFailed(unitNum);
    for (;;) {
        const int end = endOfFileStatus(unitNum);
        if (end == IOERR_END_OF_FILE_STATUS) break;
        if (end != 0) readFailed(unitNum);
        const int status = readLineStatus(unitNum, s.LINE);
        if (status == IOERR_END_OF_FILE_STATUS) {
            DETAB(s.LINE);
            s.LINE.leftAdjust();
            consoleLine("ERROR: Premature EndOfFile encountered");
            console(FreeRecord().text("FILE=").text(name.substr(0, 50)));
            console(FreeRecord().text("frame count =").integer(s.header.frameCount));
            consoleText("last line read:");
            consoleText(s.LINE.sub(1, 50));
            stopRun(" Stopped in read_r2c @ 186");
        }
        if (status != 0) readFailed(unitNum);
        takeScannedLine(name);
    }
}

// From the first line on, up to and including the first frame line in column 1.
void positionAtFirstFrame(int unitNum, std::string_view name) {
    ReadR2cState& s = state();
    rewindUnit(unitNum);
    s.FOUNDFIRSTFRAME(unitNum) = false;
    while (!s.FOUNDFIRSTFRAME(unitNum)) {
        const int status = readLineStatus(unitNum, s.LINE);
        // Every frame line was indented: there is no frame to stand at.
        if (status == IOERR_END_OF_FILE_STATUS) prematureEndOfHeader(name);
        if (status != 0) readFailed(unitNum);
        s.FOUNDFIRSTFRAME(unitNum) = takeFrameLine();
    }
}

void setFirstFrameHour(int unitNum, std::string_view name) {
    ReadR2cState& s = state();
    AreaKestravo& a = area();
    const TimeStamp& t = s.frameRec.timeStamp;
    s.FRAMEHOUR(unitNum) = frameHourOf(t);
    a.readerStamp = stampOf(t);
    a.readerStampLast = a.readerStamp;
    if (s.FRAMEHOUR(unitNum) != 1) {
        console(FreeRecord().text("finished reading 1st frame header in ").text(name.substr(0, 30)));
        console(FreeRecord().text("frameHour=").integer(s.FRAMEHOUR(unitNum)));
        consoleText("WARNING:");
        consoleText("first frame not labeled as frame # 1");
        console(FreeRecord().text("in file ").text(name.substr(0, 50)));
        console(FreeRecord());
    }
    s.FRAMEHOUR(unitNum) = 1;
    s.DATAHOUR(unitNum) = 0;
}

std::string allocationLine(int place, int unitNum) {
    const AreaKestravo& a = area();
    return FreeRecord()
        .integer(place)
        .text("Inarray allocated with ")
        .integer(a.ycount_temp)
        .integer(a.xcount_temp)
        .text(" unit=")
        .integer(unitNum)
        .str();
}

// INARRAY gets the file's counts on the unit's first pass, and whenever a
// file has more rows or columns than the reader last allocated.
void prepareBuffer(int unitNum) {
    ReadR2cState& s = state();
    AreaKestravo& a = area();
    Allocatable<float>& inarray = a.INARRAY;
    if (s.FIRSTPASS(unitNum) == 'y') {
        s.FIRSTPASS(unitNum) = 'n';
        if (!inarray.allocated()) {
            const int status = inarray.allocateFilled(a.ycount_temp, a.xcount_temp);
            consoleLine(allocationLine(1, unitNum));
            if (status != 0) stopRun("Error with allocation in read_r2c");
            s.inarrayRows = s.frameRows = a.ycount_temp;
            s.inarrayCols = s.frameCols = a.xcount_temp;
        } else if (a.xcount_temp > s.inarrayCols || a.ycount_temp > s.inarrayRows) {
            const int released = inarray.deallocate();
            consoleText("inarray deallocated");
            if (released != 0) consoleText("Warning: error with deallocation of inarray");
            s.inarrayRows = s.frameRows = a.ycount_temp;
            s.inarrayCols = s.frameCols = a.xcount_temp;
            const int status = inarray.allocateFilled(s.inarrayRows, s.inarrayCols);
            consoleLine(allocationLine(2, unitNum));
            if (status != 0) stopRun("Error with allocation of inarray in read_qlz");
        }
    }
    if (inarray.allocated() && (a.xcount_temp > s.inarrayCols || a.ycount_temp > s.inarrayRows)) {
        if (inarray.deallocate() != 0) consoleText("Warning: error with deallocation of intarray");
        s.inarrayRows = a.ycount_temp;
        s.inarrayCols = a.xcount_temp;
        const int status = inarray.allocateFilled(s.inarrayRows, s.inarrayCols);
        consoleLine(allocationLine(3, unitNum));
        if (status != 0) stopRun("Error with allocation of inarray in read_r2c");
    }
    a.xcount_temp = s.frameCols;
    a.ycount_temp = s.frameRows;
}

void headerCall(int unitNum, int flnNum) {
    const std::string_view name = flnSlot(flnNum);
    openFile(unitNum, flnNum, name);
    state().closedByReader(unitNum) = false;
    readHeader(unitNum, name);
    takeHeaderGrid();
    if (!isForecastFolderFile(name)) compareGrid(name);
    scanFrames(unitNum, name);
    if (state().header.frameCount != 0) positionAtFirstFrame(unitNum, name);
    setFirstFrameHour(unitNum, name);
    prepareBuffer(unitNum);
}

// A frame shape beyond the buffer: the buffer grows to hold it, so that no
// row is stored outside it; a short file then fails on its rows as usual.
void fitBuffer(int rows, int cols) {
    ReadR2cState& s = state();
    Allocatable<float>& inarray = area().INARRAY;
    if (rows <= inarray.extent1() && cols <= inarray.extent2()) return;
    const std::int64_t newRows = std::max<std::int64_t>(inarray.extent1(), rows);
    const std::int64_t newCols = std::max<std::int64_t>(inarray.extent2(), cols);
    inarray.deallocate();
    if (inarray.allocateFilled(newRows, newCols) != 0) stopRun("Error with allocation of inarray in read_r2c");
    s.inarrayRows = static_cast<int>(newRows);
    s.inarrayCols = static_cast<int>(newCols);
}

// Appended after the run log's last line; the log is created when missing.
void appendRowFailureToRunLog(int unitNum, std::string_view name) {
    const ReadR2cState& s = state();
    openUnitToAppend(kRunLogUnit, kRunLogName);
    const FreeRecord records[] = {
        FreeRecord().text("Error:~~~~~~~~~~~~~~~~~~~~"),
        FreeRecord().text("file name   ").text(name),
        FreeRecord().text("Unit number ").integer(unitNum),
        FreeRecord().text("At frame #  ").integer(s.frameRec.frame),
        FreeRecord().text("frameHour   ").integer(s.FRAMEHOUR(unitNum)),
        FreeRecord().text("last data read:"),
        FreeRecord().text("row   = ").integer(s.rowCounter).text(" column= ").integer(s.columnCounter),
        FreeRecord(),
        FreeRecord().text("Likely problem, frame repeated"),
        FreeRecord().text("OR with skellmoor not enough gap filling passes"),
        FreeRecord().text("OR r2s format file saved as single frame r2c"),
        FreeRecord().text("~~~~~~~~~~~~~~~~~~~~~~~~~~~"),
    };
    std::string report;
    for (const FreeRecord& r : records) report.append(r.str()).push_back('\n');
    // Added whole after the lines other runs may have added meanwhile.
    appendRecords(kRunLogUnit, report);
    closeUnit(kRunLogUnit);
}

[[noreturn]] void rowFailed(int unitNum, int flnNum) {
    const ReadR2cState& s = state();
    const std::string_view name = flnSlot(flnNum).substr(0, 40);
    consoleText("Error:~~~~~~~~~~~~~~~~~~~~");
    console(FreeRecord().text(" At frame # ").integer(s.frameRec.frame));
    console(FreeRecord().text(" frameHour").integer(s.FRAMEHOUR(unitNum)));
    consoleText(" last data read:");
    console(FreeRecord().text(" row   = ").integer(s.rowCounter).text(" column= ").integer(s.columnCounter));
    console(FreeRecord().text(" unit number ").integer(unitNum));
    console(FreeRecord().text(" file name   ").text(name));
    console(FreeRecord());
    for (std::string_view line : {"Likely problem, frame repeated", "OR with skellmoor not enough gap filling passes",
                                  "OR r2s format file saved as single frame r2c", "OR domain in shd & pdl not the same",
                                  "To continue - hit return", "To abort, hit \"ctrl C\""})
        consoleText(line);
    appendRowFailureToRunLog(unitNum, name);
    stopRun(" program aborted - read_r2c @ 364");
}

// Rows 1 to ycount_temp of xcount_temp values each, a row wrapped over as
// many lines as it needs, each row starting on a line of its own.
void readRows(int unitNum, int flnNum) {
    ReadR2cState& s = state();
    AreaKestravo& a = area();
    s.frameCols = a.xcount_temp;
    s.frameRows = a.ycount_temp;
    fitBuffer(s.frameRows, s.frameCols);
    Allocatable<float>& inarray = a.INARRAY;
    const std::size_t cols = s.frameCols > 0 ? static_cast<std::size_t>(s.frameCols) : 0;
    const std::size_t stride = static_cast<std::size_t>(inarray.extent1());
    for (int r = 1; r <= s.frameRows; ++r) {
        // Rows that each fill one line with plain numbers are read in bulk.
        if (cols > 0) {
            const std::size_t plain = readPlainRows(unitNum, static_cast<std::size_t>(s.frameRows - r + 1), cols,
                                                    inarray.data() + (r - 1), 1, stride);
            if (plain > 0) {
                r += static_cast<int>(plain) - 1;
                s.rowCounter = r;
                s.columnCounter = s.frameCols + 1;
                continue;
            }
        }
        s.rowCounter = r;
        float* first = cols > 0 ? inarray.data() + (r - 1) : nullptr;
        std::size_t completed = 0;
        const int status = readFreeUnitStatus(unitNum, {FreeItem::strided(first, cols, stride)}, completed);
        if (status == 0) {
            s.columnCounter = s.frameCols + 1;
            continue;
        }
        if (status == IOERR_READ) readFailed(unitNum);
        // A read that ended before its first value leaves the column where it was.
        if (status != IOERR_END_OF_FILE_STATUS || completed > 0) s.columnCounter = static_cast<int>(completed) + 1;
        rowFailed(unitNum, flnNum);
    }
}

// The next frame line in column 1; false at the end of the file.
bool findNextFrame(int unitNum) {
    ReadR2cState& s = state();
    s.FOUNDFRAME(unitNum) = false;
    while (!s.FOUNDFRAME(unitNum)) {
        const int status = readLineStatus(unitNum, s.LINE);
        if (status == IOERR_END_OF_FILE_STATUS) return false;
        if (status != 0) readFailed(unitNum);
        s.FOUNDFRAME(unitNum) = takeFrameLine();
    }
    return true;
}

void closeAtEnd(int unitNum, int flnNum) {
    AreaKestravo& a = area();
    closeUnit(unitNum);
    state().closedByReader(unitNum) = true;
    if (a.runMode == 0) {
        const std::string closed = FreeRecord()
                                       .text("read_r2c: Closed unit ")
                                       .integer(unitNum)
                                       .text(" Filename=  ")
                                       .text(flnSlot(flnNum).substr(0, 40))
                                       .str();
        writeRecordStatus(kDebugUnit, closed);
        consoleLine(closed);
        const FrameStamp& t = a.readerStamp;
        console(FreeRecord().text("Last frame: ").integer(t.year).integer(t.month).integer(t.day).integer(t.hour));
    }
    a.readerStampLast = a.readerStamp;
}

void orderWarning(int unitNum, int flnNum) {
    const ReadR2cState& s = state();
    const TimeStamp& t = s.frameRec.timeStamp;
    console(FreeRecord());
    consoleText("Error:");
    console(FreeRecord().text("file name ").text(flnSlot(flnNum).substr(0, 50)));
    console(FreeRecord().text("frameHour(unitNum) =").integer(s.FRAMEHOUR(unitNum)));
    console(FreeRecord().text("frameHourLast(unitNum) =").integer(s.FRAMEHOURLAST(unitNum)));
    consoleText("Note: Frame numbers must be monotomically increasing");
    consoleText("in an r2c time series file.");
    console(FreeRecord().text("timeStampYear ").integer(t.year));
    console(FreeRecord().text("timeStampMonth").integer(t.month));
    console(FreeRecord().text("timeStampDay  ").integer(t.day));
    console(FreeRecord().text("timeStampHour ").integer(t.hour));
    console(FreeRecord());
    consoleText("Possible cause: ");
    consoleText("month, day or hour repeated in the r2c file");
    consoleText("Check files are in the right order in grib folders");
    console(FreeRecord());
    tone(3000, 300);
    sleepMilliseconds(100);
    tone(2000, 500);
    consoleText("Unfinished conversion - hit enter to continue");
    pausePrompt("or Ctrl C to abort & fix input data");
}

void nextFrameHour(int unitNum, int flnNum) {
    ReadR2cState& s = state();
    AreaKestravo& a = area();
    a.xcount_temp = s.frameCols;
    a.ycount_temp = s.frameRows;
    s.FRAMEHOURLAST(unitNum) = s.FRAMEHOUR(unitNum);
    s.FRAMEHOUR(unitNum) = frameHourOf(s.frameRec.timeStamp);
    a.readerStampLast = a.readerStamp;
    a.readerStamp = stampOf(s.frameRec.timeStamp);
    if (static_cast<std::int64_t>(s.FRAMEHOUR(unitNum)) - s.FRAMEHOURLAST(unitNum) < 1) orderWarning(unitNum, flnNum);
}

void dataCall(int unitNum, int flnNum, int requestedHour, bool& newDataFlag) {
    ReadR2cState& s = state();
    AreaKestravo& a = area();
    if (s.closedByReader(unitNum)) {
        s.DATAHOUR(unitNum) = requestedHour;
        return;
    }
    if (!a.INARRAY.allocated()) {
        s.inarrayCols = std::max(s.inarrayCols, a.xcount_temp);
        s.inarrayRows = std::max(s.inarrayRows, a.ycount_temp);
        const int status = a.INARRAY.allocateFilled(s.inarrayRows, s.inarrayCols);
        consoleLine(allocationLine(4, unitNum));
        if (status != 0) stopRun("Error with allocation of inarray in read_r2c");
    }
    s.DATAHOUR(unitNum) = requestedHour;
    if (s.FRAMEHOUR(unitNum) != requestedHour) return;
    readRows(unitNum, flnNum);
    newDataFlag = true;
    if (!findNextFrame(unitNum)) {
        closeAtEnd(unitNum, flnNum);
        return;
    }
    nextFrameHour(unitNum, flnNum);
}

}  // namespace

ReadR2cState& readR2cState() { return state(); }

// Made afresh in place: the state is well over 100 KB, and its memory is kept.
void resetReadR2c() {
    ReadR2cState& s = state();
    std::destroy_at(&s);
    std::construct_at(&s);
}

void READ_R2C(int unitNum, int flnNum, std::string_view hdrflg, int requestedHour, bool& newDataFlag) {
    if (unitNum < 1 || unitNum > kReaderUnits) throw IoError(IOERR_INVALID_UNIT, unitNum);
    ReadR2cState& s = state();
    INITFRAMERECORD(s.frameRec);
    s.FOUNDENDHEADER(unitNum) = false;
    if (!hdrflg.empty() && hdrflg[0] == '1')
        headerCall(unitNum, flnNum);
    else
        dataCall(unitNum, flnNum, requestedHour, newDataFlag);
}

}  // namespace kestravo
