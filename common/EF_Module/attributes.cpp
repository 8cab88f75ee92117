#include "common/EF_Module/attributes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/EF_ParseUtilities.h"
#include "platform/free_input.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

bool endsInFileType(std::string_view fileName, std::string_view type) {
    static FixedText<256> TMPSTRING;
    TMPSTRING = fileName;
    TOLOWERCASE(TMPSTRING);
    const std::string_view name = TMPSTRING.trimmed();
    return name.size() >= type.size() && name.substr(name.size() - type.size()) == type;
}

}  // namespace

void LOADATTRIBUTEDATA(EnSimParam& header, int xcount, int ycount, int unitNum) {
    static FixedText<12> LINE;
    const std::int64_t n = static_cast<std::int64_t>(xcount) * static_cast<std::int64_t>(ycount);

    readLine(unitNum, LINE);
    const bool commentLayout = LINE[0] == '#';
    backspaceUnit(unitNum);

    const int count = std::min(header.attCount, AttributeList::capacity);
    const std::size_t rowLength = xcount > 0 ? static_cast<std::size_t>(xcount) : 0;
    // Once a read has met the end of the file every later row would meet it
    // too: they keep their zeros without being read.
    bool atEnd = false;
    for (int i = 1; i <= count; ++i) {
        Allocatable<float>& val = header.ATTLIST(i).val;
        val.allocateOrFail(n);
        if (commentLayout) readFreeUnit(unitNum, {LINE});
        for (std::int64_t j = 1; j <= ycount && !atEnd; ++j) {
            // A failed row keeps the zeros of the allocation from the failing value on;
            // the next row's read starts on the next line.
            const std::span<float> row(val.data() + static_cast<std::size_t>(j - 1) * rowLength, rowLength);
            const int status = readFreeUnitStatus(unitNum, {row});
            // A failing disk is neither a bad value nor the end: the grid would keep zeros it never held.
            if (status == IOERR_READ) throw IoError(IOERR_READ, unitNum, units().fileName(unitNum));
            atEnd = status == IOERR_END_OF_FILE_STATUS;
        }
    }
}

bool ISLATLONG(const CoordSysParam& coordSys) {
    static FixedText<12> PROJSTRING;
    PROJSTRING = coordSys.projection;
    TOLOWERCASE(PROJSTRING);
    return PROJSTRING.trimmed() == "latlong";
}

bool ISFILETYPER2C(std::string_view fileName) { return endsInFileType(fileName, "r2c"); }

bool ISFILETYPETB0(std::string_view fileName) { return endsInFileType(fileName, "tb0"); }

bool GETBOOLEAN(std::string_view str) {
    static FixedText<256> TMPSTRING;
    TMPSTRING = str;
    TOLOWERCASE(TMPSTRING);
    return TMPSTRING[0] == 'y' || TMPSTRING[0] == 't';
}

void GOTOSTARTOFDATA(int unitNum) {
    static FixedText<32768> LINE;
    static FixedText<128> keyword;
    int keyLen = 0;
    HeaderLine kind = HeaderLine::Comment;
    while (kind != HeaderLine::EndHeader && kind != HeaderLine::Data) {
        // A header cut short ends the walk; a read that fails ends the run.
        const int status = readLineStatus(unitNum, LINE);
        if (status == IOERR_END_OF_FILE_STATUS) return;
        if (status != 0) throw IoError(IOERR_READ, unitNum, units().fileName(unitNum));
        // Only the keyword tells where the header ends: the rest of a line is not kept.
        kind = classifyHeaderLine(LINE, keyword, TextSpan(), keyLen);
    }
}

int COUNTDATALINESAFTERHEADER(int unitNum) {
    static FixedText<256> LINE;
    int count = 0;
    GOTOSTARTOFDATA(unitNum);
    for (;;) {
        const int status = readLineStatus(unitNum, LINE);
        if (status == IOERR_END_OF_FILE_STATUS) break;
        // A read that fails is no end of the data.
        if (status != 0) throw IoError(IOERR_READ, unitNum, units().fileName(unitNum));
        DETAB(LINE);
        LINE.leftAdjust();
        if (!LINE.blank() && LINE[0] != '#') ++count;
    }
    return count;
}

int TIMESPANHOURS(const TimeStamp&, const TimeStamp&) { return 0; }

}  // namespace kestravo
