#include "Utilities/pelorvantis/configuration.h"

#include <filesystem>
#include <system_error>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "platform/free_input.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

FixedText<256>& slot(int n) { return area().FLN(n); }

bool isComment(const FixedText<72>& line) { return line[0] == '#'; }

// One item: its word, echoed, after the comment lines before it, each echoed too.
void readItem(std::size_t echoWidth) {
    PelorvantisState& s = pelorvantisState();
    readFreeUnit(kConfigurationUnit, {s.LINE});
    say(FreeRecord().text(s.LINE.sub(1, echoWidth)));
    while (isComment(s.LINE)) {
        readFreeUnit(kConfigurationUnit, {s.LINE});
        say(FreeRecord().text(s.LINE.sub(1, 50)));
    }
}

void readNameItem(int slotNumber, std::size_t echoWidth) {
    readItem(echoWidth);
    slot(slotNumber) = pelorvantisState().LINE.trimmed();
}

void readCountItem(std::int32_t& count) {
    readItem(72);
    readFree(pelorvantisState().LINE.view(), {count});
}

void readWatershed() {
    readNameItem(kShedSlot, 50);
    say(FreeRecord().text("fln(100)=").text(slot(kShedSlot).sub(1, 40)));
    READ_SHED_EF(kShedUnit, kShedSlot);
    refuseLargeWatershed();
    setWatershedLimits();
}

// The geometry of a non-default input grid, when the file goes on after item 6.
void readGridBlock() {
    PelorvantisState& s = pelorvantisState();
    s.XCOUNTR = 0;
    s.YCOUNTR = 0;
    if (readFreeUnitStatus(kConfigurationUnit, {s.LINE}) != 0) return;
    // The comment lines before the first value are taken whole: a further one
    // counts only with "#" in its first column.
    while (isComment(s.LINE)) {
        FixedText<50> whole;
        readLine(kConfigurationUnit, whole);
        s.LINE = whole;
        say(FreeRecord().text(s.LINE.sub(1, 50)));
    }
    readFree(s.LINE.view(), {s.XORIGINR});
    readFreeUnit(kConfigurationUnit, {s.YORIGINR});
    readFreeUnit(kConfigurationUnit, {s.XCOUNTR});
    readFreeUnit(kConfigurationUnit, {s.YCOUNTR});
    readFreeUnit(kConfigurationUnit, {s.XDELTAR});
    readFreeUnit(kConfigurationUnit, {s.YDELTAR});
    say(FreeRecord().text("Input file  xoriginR =").real(s.XORIGINR));
    say(FreeRecord().text("Input file  yoriginR =").real(s.YORIGINR));
    say(FreeRecord().text("Input file  xcountR =").integer(s.XCOUNTR));
    say(FreeRecord().text("Input file  ycountR =").integer(s.YCOUNTR));
    say(FreeRecord().text("Input file  xdeltaR =").real(s.XDELTAR));
    say(FreeRecord().text("Input file  ydeltaR =").real(s.YDELTAR));
}

// The name as an absolute path, folder links followed as far as they exist.
std::filesystem::path resolved(std::string_view name) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(hostPath(name), ec);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

}  // namespace

void readConfiguration() {
    PelorvantisState& s = pelorvantisState();
    readWatershed();
    readNameItem(kNodeFileSlot, 72);
    readCountItem(s.NFILES);
    say(FreeRecord().text("No files expected= ").integer(s.NFILES));
    readNameItem(kInputSlot, 72);
    say(FreeRecord().integer(kInputSlot).text(slot(kInputSlot).sub(1, 60)));
    readNameItem(kOutputSlot, 72);
    say(FreeRecord().text(slot(kOutputSlot).view()));
    setOutputKind();
    refuseOutputOverInput();
    readCountItem(s.NGAP);
    say(FreeRecord().text("No gap filling passes ").integer(s.NGAP));
    readGridBlock();
    closeUnit(kConfigurationUnit);
}

void setOutputKind() {
    PelorvantisState& s = pelorvantisState();
    const std::string_view name = slot(kOutputSlot).trimmed();
    const std::size_t L = name.size();
    s.apcpFlag = L >= 8 && name.substr(L - 8, 4) == "apcp";
    s.tmpFlag = L >= 7 && name.substr(L - 7, 3) == "tmp";
}

bool sameFile(std::string_view a, std::string_view b) {
    if (trimmed(a).empty() || trimmed(b).empty()) return false;
    if (resolved(a) == resolved(b)) return true;
    std::error_code ec;
    return std::filesystem::equivalent(hostPath(a), hostPath(b), ec) && !ec;
}

void refuseOutputOverInput() {
    const std::string_view output = slot(kOutputSlot).trimmed();
    for (const int input : {kShedSlot, kNodeFileSlot, kInputSlot}) {
        if (!sameFile(output, slot(input).view())) continue;
        say(FreeRecord().text("Output file ").text(output).text(" is also an input of this run"));
        stopRun("Program aborted in pelorvantis: output would overwrite an input");
    }
}

void refuseLargeWatershed() {
    const AreaKestravo& a = area();
    if (a.ycount <= kMaxShedRows && a.xcount <= kMaxShedCols) return;
    say(FreeRecord()
            .text("Watershed grid of")
            .integer(a.ycount)
            .text(" rows by")
            .integer(a.xcount)
            .text(" columns exceeds the limit of 1201 rows by 2400 columns"));
    stopRun("Program aborted in pelorvantis: watershed grid too large");
}

void setWatershedLimits() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    const float xspan = a.xdelta * static_cast<float>(a.xcount);
    const float yspan = a.ydelta * static_cast<float>(a.ycount);
    s.xlimit = a.xorigin + xspan;
    s.ylimit = a.yorigin + yspan;
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) s.VALLAST(row, col) = 0.0f;
}

}  // namespace kestravo
