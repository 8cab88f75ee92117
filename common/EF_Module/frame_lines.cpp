#include "common/EF_Module/frame_lines.h"

#include <string>

#include "common/EF_Module/keyword_match.h"
#include "common/EF_ParseUtilities.h"
#include "platform/console.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

constexpr int kDiagnosticsUnit = 98;

// Source lines named by the stop of each date and hour field.
constexpr int kYearLine = 1412;
constexpr int kMonthLine = 1434;
constexpr int kDayLine = 1451;
constexpr int kHourLine = 1472;

// The text without its leading and trailing blanks.
std::string_view adjusted(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : trimmed(s.substr(first));
}

// A number text as the stamp fields are read: cut to 128 characters.
std::string_view numberText(std::string_view text) {
    static FixedText<128> NUMTEXT;
    NUMTEXT = text;
    return NUMTEXT.view();
}

[[noreturn]] void invalidStamp(const TimeStamp& timeStamp, int sourceLine) {
    const std::string closing = "Program aborted in EF_module @ " + std::to_string(sourceLine);
    const std::string invalid = FreeRecord().text("Invalid time stamp in an r2c file").str();
    const std::string lastValid =
        FreeRecord().text("Last valid:").integer(timeStamp.year).integer(timeStamp.month).integer(timeStamp.day).str();
    writeRecord(kDiagnosticsUnit, invalid);
    writeRecord(kDiagnosticsUnit, lastValid);
    writeRecord(kDiagnosticsUnit, FreeRecord().text(closing).str());
    consoleLine(invalid);
    consoleLine(lastValid);
    stopRun(closing);
}

// Year, month, day and hour are read with a status: a failure stops the run.
void readChecked(std::int32_t& field, std::string_view text, const TimeStamp& timeStamp, int sourceLine) {
    if (readFreeStatus(numberText(text), {field}) != 0) invalidStamp(timeStamp, sourceLine);
}

// Minute, second and millisecond have no status: a failure is an I/O error.
void readUnchecked(std::int32_t& field, std::string_view text) { readFree(numberText(text), {field}); }

}  // namespace

int PARSEFRAMELINE(FrameRecord& frameRec, std::string_view keyword, int keyLen, TextSpan value) {
    static FixedText<128> word;
    static FixedText<32768> rest;
    if (!keywordIs(keyword, keyLen, ":frame")) return 0;

    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    readFree(word.view(), {frameRec.frame});
    assignText(value, rest.view());

    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    readFree(word.view(), {frameRec.step});
    assignText(value, rest.view());

    // The stamp, quoted as the writer puts it, arrives whole and without its quotes.
    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    return PARSETIMESTAMP(frameRec.timeStamp, word.view()) == 1 ? 1 : -1;
}

int PARSETIMESTAMP(TimeStamp& timeStamp, std::string_view stampText) {
    static FixedText<32768> LOCALLINE;
    LOCALLINE = stampText;
    DETAB(LOCALLINE);
    LOCALLINE.leftAdjust();
    std::string_view remains = LOCALLINE.trimmed();

    if (remains.find('/') != std::string_view::npos) {
        std::size_t at = remains.find('/');
        readChecked(timeStamp.year, remains.substr(0, at), timeStamp, kYearLine);
        remains = adjusted(remains.substr(at + 1));

        at = remains.find('/');
        if (at == std::string_view::npos) return 0;
        readChecked(timeStamp.month, remains.substr(0, at), timeStamp, kMonthLine);
        remains = adjusted(remains.substr(at + 1));

        at = remains.find(' ');
        if (at == std::string_view::npos) return 0;
        readChecked(timeStamp.day, remains.substr(0, at), timeStamp, kDayLine);
        remains = adjusted(remains.substr(at + 1));
    }

    std::size_t at = remains.find(':');
    if (at == std::string_view::npos) return 0;
    readChecked(timeStamp.hour, remains.substr(0, at), timeStamp, kHourLine);
    remains = adjusted(remains.substr(at + 1));

    if (!remains.empty()) {
        at = remains.find(':');
        if (at != std::string_view::npos) {
            readUnchecked(timeStamp.minute, remains.substr(0, at));
            remains = adjusted(remains.substr(at + 1));
        } else {
            readUnchecked(timeStamp.minute, remains);
            remains = {};
        }
    }
    if (!remains.empty()) {
        at = remains.find('.');
        if (at != std::string_view::npos) {
            // The digits after the point are a plain integer: ".5" is 5, not 500.
            readUnchecked(timeStamp.millisecond, remains.substr(at + 1));
            remains = adjusted(remains.substr(0, at));
        }
        readUnchecked(timeStamp.second, remains);
    }
    return 1;
}

}  // namespace kestravo
