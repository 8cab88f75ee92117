// The r2c time-series reader. A header call opens a file, reads its header,
// compares its grid with the watershed grid, counts its frames and leaves it
// at its first frame, whose hour is 1; each data call then delivers the frame
// the file stands at when that frame's hour is the one asked for, and moves
// on to the next frame, closing the file after its last one.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/EF_Module/records.h"
#include "platform/fixed_text.h"
#include "platform/marked_records.h"

namespace kestravo {

inline constexpr int kReaderUnits = 999;

// One value per unit number, 1 to 999.
template <class T>
class PerUnit {
public:
    explicit PerUnit(T initial = T{}) { items_.fill(initial); }
    T& operator()(int unit) { return items_[static_cast<std::size_t>(unit - 1)]; }
    const T& operator()(int unit) const { return items_[static_cast<std::size_t>(unit - 1)]; }

private:
    std::array<T, kReaderUnits> items_;
};

// What the reader keeps between calls: the state of each unit, and the one
// header, frame record, time origin, line buffers and allocation record that
// all units share.
struct ReadR2cState {
    PerUnit<bool> FOUNDENDHEADER;   // this call's header read met ":endheader"
    PerUnit<bool> FOUNDFIRSTFRAME;  // the header call's positioning read found the first frame line
    PerUnit<bool> FOUNDFRAME;       // a data call found the next frame line
    PerUnit<int> FRAMEHOUR;         // hour of the frame the unit stands at
    PerUnit<int> FRAMEHOURLAST;     // hour of the frame delivered before
    PerUnit<int> DATAHOUR;          // hour the last data call asked for
    PerUnit<char> FIRSTPASS{'y'};   // "n" once the unit has had a header call
    PerUnit<bool> closedByReader;   // the file was closed after its last frame

    TempParam header;  // the file of the latest header call, with its frame count
    FrameRecord frameRec;
    int firstJul = 0;  // Julian day and hour of the frame numbered 1 scanned last:
    int firstHour = 0;  // the origin of every frame hour
    FixedText<4096> LINE;
    FixedText<128> KEYWORD;
    FixedText<4096> value;
    int inarrayRows = 0;  // extents of the reader's own last allocation of INARRAY
    int inarrayCols = 0;
    int frameRows = 0;  // the frame shape the reader holds
    int frameCols = 0;
    int rowCounter = 0;  // where the last row read stood, for the failure report
    int columnCounter = 0;
    // How the header call's frame scan searches the file for frame lines:
    // the run's default, which tests and fuzz targets change to search small
    // files in small parts.
    MarkedScan frameScan;
};

// The one instance for the run.
ReadR2cState& readR2cState();

// Back to the state of a fresh run (tests), the frame scan's settings among it.
void resetReadR2c();

// `hdrflg` "1": the header call for the file named in FLN(flnNum), opened on
// `unitNum` (1 to 999); any other first character: a data call for
// `requestedHour`, which sets `newDataFlag` true when it delivers a frame into
// INARRAY and never sets it false. A data call reads ycount_temp rows of
// xcount_temp values, as the caller set them, growing INARRAY first when the
// shape does not fit it. Every failure prints its explanation and stops the
// run; a unit number outside 1 to 999 ends it with the I/O error of an
// invalid unit.
void READ_R2C(int unitNum, int flnNum, std::string_view hdrflg, int requestedHour, bool& newDataFlag);

}  // namespace kestravo
