// The record of one event file (the run control of one event) and the parser
// that stores one of its keyword lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fixed_text.h"

namespace kestravo {

// The data-file names of an event, indexed from 1. The slot number is the
// meaning of an entry; slots 4, 16, 17, 18, 22, 27, 42, 43, 61, 66 and 67
// are filled by no keyword.
class EventFileNames {
public:
    static constexpr int capacity = 68;

    FixedText<60>& operator()(int i) { return items_[static_cast<std::size_t>(i - 1)]; }
    const FixedText<60>& operator()(int i) const { return items_[static_cast<std::size_t>(i - 1)]; }
    static constexpr int size() { return capacity; }

private:
    std::array<FixedText<60>, capacity> items_;
};

// A fresh record holds 0 in every number and blanks in every flag and slot;
// INITEVENTPARAM sets six defaults and leaves the rest as it was.
struct EventParam {
    float intsoilmoisture = 0.0f;
    float rainconvfactor = 0.0f;
    float eventprecipscalefactor = 0.0f;
    float precipscalefactor = 0.0f;
    float eventsnowscalefactor = 0.0f;
    float eventtempscalefactor = 0.0f;
    float snowscalefactor = 0.0f;
    float hoursraindata = 0.0f;
    float hoursflowdata = 0.0f;
    float tempscalefactor = 0.0f;
    float disaggregate = 0.0f;

    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t deltat_report = 0;
    std::int32_t noeventstofollow = 0;
    std::int32_t spinupevents = 0;

    FixedText<1> snwflg;
    FixedText<1> sedflg;
    FixedText<1> vapflg;
    FixedText<1> smrflg;
    FixedText<1> resinflg;
    FixedText<1> tbcflg;
    FixedText<1> resumflg;
    FixedText<1> contflg;
    FixedText<1> routeflg;
    FixedText<1> crseflg;
    FixedText<1> ensimflg;
    FixedText<1> kenueflg;
    FixedText<1> picflg;
    FixedText<1> wetflg;
    FixedText<1> modelflg;
    FixedText<1> shdflg;
    FixedText<1> trcflg;
    FixedText<1> hdrflg;
    FixedText<1> frcflg;
    FixedText<1> initflg;
    FixedText<1> grdflg;
    FixedText<1> ntrlflg;
    FixedText<1> nudgeflg;
    FixedText<1> resetflg;
    FixedText<1> flowresetflg;
    FixedText<1> lakeflg;
    FixedText<1> iceflg;
    FixedText<1> icerivflg;
    FixedText<1> icelakeflg;
    FixedText<1> divertflg;
    FixedText<1> pafflg;
    FixedText<1> fliflg;
    FixedText<1> tb0flg;
    FixedText<1> xmlflg;
    FixedText<1> nbsflg;
    FixedText<1> fewsflg;
    FixedText<1> netcdfoutflg;
    FixedText<1> writestr;

    EventFileNames fileNames;
};

// year, month, day, hour and spinupevents 0, deltat_report 1; nothing else.
void INITEVENTPARAM(EventParam& header);

// Stores one keyword line: 1 stored, -1 blank value (or, for ":basinfilename"
// and ":parfilename", a path with no component left); the record is then
// unchanged. A keyword the event file does not know prints an explanation on
// the console and stops the run. `value` is only read. A number that does not
// read ends the run with the I/O error. Not re-entrant (static scratch text).
int PARSEEVENTPARAM(EventParam& header, std::string_view keyword, int keyLen, TextSpan value);

}  // namespace kestravo
