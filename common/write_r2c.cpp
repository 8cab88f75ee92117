/*
 * WRITE_R2C writes one EnSim r2c file in a fixed order of calls: one call with frame_no and
 * class_no both 0 opens FLN(flnNum) and writes the header, and each later call writes one grid of
 * OUTARRAY. The header draws its text, georeferencing, counts and comments from the shared area()
 * record, and the grid calls read OUTARRAY, xcount_temp, ycount_temp and writerStamp from it. The
 * unit is closed, with notes on units 51 and 98, by the grid call whose frame and class numbers
 * reach both announced counts.
 */
#include "common/write_r2c.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/fixed_format.h"
#include "platform/fixed_text.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

// Only the close note goes to this unit, next to its copy on the writer's diagnostics unit.
constexpr int kDebugUnit = 51;

// Values in one record of a grid row; a longer row goes on in further records.
constexpr std::size_t kValuesPerRecord = 9999;

void diagnostics(std::string_view text) { writeRecord(kWriterDiagnosticsUnit, FreeRecord().text(text).str()); }
void console(const FreeRecord& record) { consoleLine(record.str()); }
void consoleText(std::string_view text) { console(FreeRecord().text(text)); }

// Only both counts above 1 stop the run: 1 frame with 5 classes, or 24 frames with 0 classes,
// passes unchecked.
void checkConsistency(int no_frames, int no_classes) {
    if (!(no_frames > 1 && no_classes > 1)) return;
    diagnostics("Error: Programming error");
    diagnostics("Error: no_frames > 1  and  no_classes > 1");
    diagnostics("Error: This is not allowed");
    diagnostics("Error: Program aborted due to programming error");
    consoleText("Programming error");
    consoleText("no_frames > 1  and  no_classes > 1");
    consoleText("This is not allowed");
    console(FreeRecord());
    stopRun("Program aborted due to programming error");
}

// The first n characters of a file-name slot.
std::string_view namePart(int flnNum, std::size_t n) { return area().FLN(flnNum).view().substr(0, n); }

// The header's 40-character literals, "#" among them.
void literalRecord(int unit, std::string_view text) { writeRecord(unit, FixedText<40>(text).view()); }
void hashRecord(int unit) { literalRecord(unit, "#"); }

void put(int unit, const FixedLayout& layout, std::initializer_list<FixedValue> values) {
    for (const std::string& record : layout.records(values)) writeRecord(unit, record);
}

// A header keyword as its 20-character label.
FixedLayout label(std::string_view keyword) { return FixedLayout().literal(FixedText<20>(keyword).view()); }

// The file name is cut to its first 40 characters, and the possible causes go to both the
// diagnostics unit and the console before the run stops.
void openFailure(int unitNum, int flnNum, int status) {
    const std::string_view name = namePart(flnNum, 40);
    writeRecord(kWriterDiagnosticsUnit, FreeRecord().text("Error: Unable to open file ").text(name).str());
    writeRecord(kWriterDiagnosticsUnit, FreeRecord().text("Error: On unit ").integer(unitNum).str());
    writeRecord(kWriterDiagnosticsUnit, FreeRecord().text("Error: ios = ").integer(status).str());
    diagnostics("Error: Possible cause(s):");
    diagnostics("Error: file in use by another application");
    diagnostics("Error: or target directory does not exist");
    diagnostics("Error: or New event files req`d for the new");
    diagnostics("Error: wind and temp. difference files");
    diagnostics("Error: Program aborted in write_r2c @ L83");
    console(FreeRecord());
    console(FreeRecord().text("Unable to open file ").text(name));
    console(FreeRecord().text("On unit ").integer(unitNum));
    console(FreeRecord().text("ios = ").integer(status));
    consoleText("Possible cause(s):");
    consoleText("file in use by another application");
    consoleText("or target directory does not exist");
    consoleText("or New event files req`d for the new");
    consoleText("wind and temp. difference files");
    stopRun("in write_r2c @ L83");
}

// "ccyy-mm-dd  hh:mm" of now; the date is read again after the time so that
// both belong to the same day.
void creationDateRecord(int unit) {
    // If midnight passes between the two reads, the dates differ and both are read again, so a
    // time just after midnight is never paired with the day before.
    FixedText<8> date = localDate();
    FixedText<10> time = localTime();
    while (localDate().view() != date.view()) {
        date = localDate();
        time = localTime();
    }
    const FixedLayout layout =
        label(":CreationDate").text(4).literal("-").text(2).literal("-").text(2).blanks(2).text(2).literal(":").text(2);
    // The date is taken as ccyymmdd, characters 1-4, 5-6 and 7-8, and the time by its first four
    // characters as hours and minutes; seconds are dropped.
    put(unit, layout, {date.sub(1, 4), date.sub(5, 6), date.sub(7, 8), time.sub(1, 2), time.sub(3, 4)});
}

void writeHeader(int unitNum, int flnNum, int no_frames, int no_classes) {
    AreaKestravo& a = area();
    // The unit opens with status Unknown, so a missing file is created; any non-zero status ends
    // the run in openFailure before any record is written.
    if (const int status = openUnitStatus(unitNum, a.FLN(flnNum).view(), OpenStatus::Unknown); status != 0)
        openFailure(unitNum, flnNum, status);
    if (a.debugLevel > 0) {
        console(FreeRecord());
        writeRecord(kWriterDiagnosticsUnit, FreeRecord().text("Info: In write_r2c opened unit=").integer(unitNum).str());
        writeRecord(kWriterDiagnosticsUnit, FreeRecord().text("Info: filename=").text(namePart(flnNum, 50)).str());
    }
    const int u = unitNum;
    literalRecord(u, "########################################");
    literalRecord(u, ":FileType r2c  ASCII  EnSim 1.0");
    hashRecord(u);
    literalRecord(u, "# DataType               2D Rect Cell");
    hashRecord(u);
    literalRecord(u, ":Application             KESTRAVO");
    literalRecord(u, ":Version                 2.1.23");
    put(u, label(":WrittenBy").blanks(10).text(40), {a.writtenBy.view()});
    put(u, label(":Weight used").integer(16), {a.weightUsed});
    creationDateRecord(u);
    hashRecord(u);
    literalRecord(u, "#---------------------------------------");
    hashRecord(u);
    put(u, label(":Name").blanks(10).text(40), {a.dataName.view()});
    hashRecord(u);
    put(u, label(":Projection").text(10), {a.COORDSYS_TEMP.view()});
    // Case-sensitive tests of the leading characters only.
    const bool latLong = a.COORDSYS_TEMP.view().starts_with("LatLong");
    const bool utm = a.COORDSYS_TEMP.view().starts_with("UTM");
    if (latLong || utm) put(u, label(":Ellipsoid").text(10), {a.ellipsoid_temp.view()});
    if (utm) put(u, label(":Zone").integer(16), {a.zone_temp});
    hashRecord(u);
    put(u, label(":xOrigin").fixed(16, 6), {a.xorigin_temp});
    put(u, label(":yOrigin").fixed(16, 6), {a.yorigin_temp});
    hashRecord(u);
    put(u, label(":SourceFile").blanks(10).text(40), {a.sourceFileName.view()});
    hashRecord(u);
    // Class n gives ":AttributeName", n in 5 columns, " Class" and n again, e.g. class 3 gives
    // ":AttributeName    3 Class    3".
    const FixedLayout classLine = FixedLayout().literal(":AttributeName").integer(5).literal(" Class").integer(5);
    for (int n = 1; n <= no_classes; ++n) put(u, classLine, {n, n});
    // Each pair carries the count itself: the names and units are single texts.
    const int pairs = a.attributeCount;
    for (int n = 1; n <= pairs; ++n) {
        put(u, label(":AttributeName").integer(5).blanks(5).text(40), {pairs, a.attributeName.view()});
        put(u, label(":AttributeUnits").integer(5).blanks(5).text(40), {pairs, a.attributeUnits.view()});
    }
    // Resetting the count leaves the next header without attribute lines unless the caller sets
    // attributeCount again.
    a.attributeCount = 0;
    hashRecord(u);
    put(u, label(":xCount").integer(16), {a.xcount_temp});
    put(u, label(":yCount").integer(16), {a.ycount_temp});
    put(u, label(":xDelta").fixed(16, 6), {a.xdelta_temp});
    put(u, label(":yDelta").fixed(16, 6), {a.ydelta_temp});
    // A file announcing at most one frame gets a single sample date and time in its header; a time
    // series stamps each frame instead.
    if (no_frames <= 1) {
        hashRecord(u);
        put(u, label(":SampleTime").text(10).blanks(2).text(10), {a.sampleDate.view(), a.sampleTime.view()});
    }
    hashRecord(u);
    // A unit conversion of exactly 0 is left out, and the heat deficit line needs the data name to
    // match "Snow Water Equivalent" exactly.
    if (a.unitConversion != 0.0f) put(u, label(":UnitConversion").fixed(16, 6), {a.unitConversion});
    if (a.dataName == "Snow Water Equivalent") put(u, label(":InitHeatDeficit").fixed(16, 6), {a.initHeatDeficit});
    if (a.hdrCommentCount > 0) {
        hashRecord(u);
        const FixedLayout comment = FixedLayout().text(40).fixed(16, 7);
        for (int n = 1; n <= a.hdrCommentCount; ++n) {
            // Each comment name and value goes out as one record, echoed to the console as well
            // when debugLevel is above 0.
            for (const std::string& record : comment.records({a.HDRCOMMENT(n).view(), a.HDRCOMMENT_VALUE(n)})) {
                writeRecord(u, record);
                if (a.debugLevel > 0) consoleLine(record);
            }
        }
    }
    hashRecord(u);
    literalRecord(u, ":endHeader");
}

// The row layout of frmt; values too wide for a fixed-point field are
// written in full, so that no value of a grid turns into asterisks.
FixedRow rowLayout(int frmt) {
    // Only the exponent layouts, case 8 and the default, have no widening; frmt 7 and any number
    // outside 0 to 12 fall to the default 12-wide, 6-digit exponent layout.
    constexpr Overflow widen = Overflow::Widen;
    switch (frmt) {
        case 0: return FixedRow::fixed(5, 0, widen);
        case 1: return FixedRow::fixed(5, 1, widen);
        case 2: return FixedRow::fixed(5, 2, widen);
        case 3: return FixedRow::fixed(6, 3, widen);
        case 4: return FixedRow::fixed(7, 4, widen);
        case 5: return FixedRow::fixed(8, 5, widen);
        case 6: return FixedRow::fixed(9, 6, widen);
        case 8: return FixedRow::exponent(10, 3);
        case 9: return FixedRow::fixed(6, 2, widen);
        case 10: return FixedRow::fixed(10, 0, widen);
        case 11: return FixedRow::fixed(8, 3, widen);
        case 12: return FixedRow::fixed(8, 2, widen);
        default: return FixedRow::exponent(12, 6);
    }
}

void writeFrameLine(int unitNum, int frame_no) {
    // The frame's timestamp comes from writerStamp in area(), which the caller must set before
    // each frame; minutes and seconds are always written as zero.
    const FrameStamp& s = area().writerStamp;
    const FixedLayout frame = FixedLayout()
                                  .literal(":Frame")
                                  .integer(10, 2)
                                  .blanks(3)
                                  .literal("\"")
                                  .integer(4)
                                  .literal("/")
                                  .integerDigits(2, 2)
                                  .literal("/")
                                  .integerDigits(2, 2)
                                  .blanks(1)
                                  .integerDigits(2, 2)
                                  .literal(":00:00.000\"");
    // frame_no fills both integer fields, and month, day and hour are written with two digits
    // each.
    put(unitNum, frame, {frame_no, frame_no, s.year, s.month, s.day, s.hour});
}

// Rows 1 to ycount_temp of OUTARRAY, columns 1 to xcount_temp of each.
void writeRows(int unitNum, int frmt) {
    const AreaKestravo& a = area();
    FixedRow row = rowLayout(frmt);
    // Element (r, c) lies at data() + r + c * stride, so one row runs through OUTARRAY in steps of
    // its first extent.
    const auto stride = static_cast<std::ptrdiff_t>(a.OUTARRAY.extent1());
    // A zero or negative xcount_temp writes an empty record for each of the ycount_temp rows,
    // which keeps the row count of the grid intact.
    const std::size_t columns = a.xcount_temp > 0 ? static_cast<std::size_t>(a.xcount_temp) : 0;
    for (int r = 0; r < a.ycount_temp; ++r) {
        if (columns == 0) {
            writeRecord(unitNum, "");
            continue;
        }
        const float* first = a.OUTARRAY.data() + r;
        // A row longer than one record is split: 12000 columns give records of 9999 and 2001
        // values.
        for (std::size_t c = 0; c < columns; c += kValuesPerRecord) {
            const std::size_t n = std::min(kValuesPerRecord, columns - c);
            writeRecord(unitNum, row.record(first + static_cast<std::ptrdiff_t>(c) * stride, stride, n));
        }
    }
}

// "Closed unit", the unit, the name, "fr #", the number reached and the count announced.
std::string closedRecord(std::string_view closed, std::string_view filename, int unitNum, int flnNum, int number,
                         int count) {
    // The number reached and the count announced come last, so the note shows which grid closed
    // the file.
    return FreeRecord()
        .text(closed)
        .integer(unitNum)
        .text(filename)
        .text(namePart(flnNum, 72))
        .text("fr #")
        .integer(number)
        .integer(count)
        .str();
}

void closeFile(int unitNum, int flnNum, int number, int count) {
    // The unit is closed before the notes are written, so they follow a completed file.
    closeUnit(unitNum);
    writeRecordStatus(kDebugUnit, closedRecord("Closed unit ", " Filename=  ", unitNum, flnNum, number, count));
    writeRecord(kWriterDiagnosticsUnit, closedRecord("Info: Closed unit ", " Filename= ", unitNum, flnNum, number, count));
}

void writeGrid(int unitNum, int flnNum, int no_frames, int no_classes, int frame_no, int class_no, int frmt) {
    // Only a series of more than one frame gets ":Frame" lines, while ":EndFrame" follows every
    // frame grid, a single frame's included; a class grid has neither.
    if (frame_no > 0 && class_no == 0 && no_frames > 1) writeFrameLine(unitNum, frame_no);
    if (frame_no > 0 || class_no > 0) writeRows(unitNum, frmt);
    if (frame_no > 0 && class_no == 0) writeRecord(unitNum, ":EndFrame");
    // With 24 frames and no classes, frame 24 closes the file; with 3 classes and no frames, class
    // 3 closes it and the note reports the class count.
    if (frame_no >= no_frames && class_no >= no_classes) {
        if (no_frames > 0) {
            closeFile(unitNum, flnNum, frame_no, no_frames);
        } else {
            closeFile(unitNum, flnNum, class_no, no_classes);
        }
    }
}

}  // namespace

void WRITE_R2C(const int& unitNum, const int& flnNum, const int& no_frames, const int& no_classes,
               const int& frame_no, const int& class_no, const int& frmt) {
    // The check runs on the header call as well, so a bad pair of counts stops the run before the
    // file is opened.
    checkConsistency(no_frames, no_classes);
    // Both numbers 0 select the header; any other pair is taken as a grid, and a grid call made
    // before the header call writes to a unit this code has not opened.
    if (frame_no == 0 && class_no == 0) {
        writeHeader(unitNum, flnNum, no_frames, no_classes);
    } else {
        writeGrid(unitNum, flnNum, no_frames, no_classes, frame_no, class_no, frmt);
    }
}

}  // namespace kestravo
