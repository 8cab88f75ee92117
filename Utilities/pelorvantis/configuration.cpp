#include "Utilities/pelorvantis/configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "common/write_r2c.h"
#include "platform/file_opens.h"
#include "platform/free_input.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

FixedText<256>& slot(int n) { return area().FLN(n); }

bool isComment(const FixedText<72>& line) { return line[0] == '#'; }

// A name fills at most its slot; a word of one character more is longer.
constexpr std::size_t kNameLength = 256;
using Word = FixedText<kNameLength + 1>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The word of the name item in hand, and whether the file's first record is still to come.
struct WordReading {
    Word word;
    bool firstRecord = true;
};

WordReading& wordReading() {
    static WordReading reading;
    return reading;
}

// A read of the configuration that returned `status` (the end of the file among them) ends the run.
[[noreturn]] void configurationFailed(int status) {
    throw IoError(status == IOERR_END_OF_FILE_STATUS ? IOERR_END_OF_FILE : status, kConfigurationUnit,
                  units().fileName(kConfigurationUnit));
}

// The unquoted word that `text` starts with, a repeat count ("2*x") passed
// over; none for a quoted word or a null value.
std::optional<std::string_view> plainWord(std::string_view text) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string_view::npos && text[digits] == '*') text.remove_prefix(digits + 1);
    if (text.empty() || text.find_first_of("'\", \t\r") == 0) return std::nullopt;
    return text.substr(0, text.find_first_of(" \t\r,"));
}

// The next word of the configuration file into the reading's word. An
// unquoted word runs to the first blank, comma or carriage return: a slash
// belongs to it, as it separates the folders of a name. Quoted words and
// null values are read free-format. Blank records are passed over, and so
// is a byte-order mark at the start of the file.
void readWord() {
    WordReading& r = wordReading();
    std::string record;
    for (;;) {
        if (const int st = readRecordStatus(kConfigurationUnit, record); st != 0) configurationFailed(st);
        std::string_view text = record;
        const bool markPassed = r.firstRecord && text.starts_with(kByteOrderMark);
        if (markPassed) text.remove_prefix(kByteOrderMark.size());
        r.firstRecord = false;
        const std::size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) continue;
        text.remove_prefix(start);
        if (const auto word = plainWord(text)) {
            r.word = *word;
        } else if (markPassed) {
            readFree(text, {r.word});
        } else {
            backspaceUnit(kConfigurationUnit);
            readFreeUnit(kConfigurationUnit, {r.word});
        }
        return;
    }
}

// The word of a number item, or of a comment line before one.
void readNumberWord() { readFreeUnit(kConfigurationUnit, {pelorvantisState().LINE}); }

// The word of a name item, or of a comment line before one, whole in the
// reading's word; a null value leaves the word in LINE.
void readNameWord() {
    PelorvantisState& s = pelorvantisState();
    wordReading().word = s.LINE;
    readWord();
    s.LINE = wordReading().word;
}

// One item: its word, echoed, after the comment lines before it, each echoed too.
void readItem(std::size_t echoWidth, void (*readWordOfItem)()) {
    PelorvantisState& s = pelorvantisState();
    readWordOfItem();
    say(FreeRecord().text(s.LINE.sub(1, echoWidth)));
    while (isComment(s.LINE)) {
        readWordOfItem();
        say(FreeRecord().text(s.LINE.sub(1, 50)));
    }
}

void refuseLongName() {
    if (wordReading().word.trimmedLength() <= kNameLength) return;
    say(FreeRecord()
            .text("Name in ")
            .text(pelorvantisState().CFGFLN.trimmed())
            .text(" is longer than 256 characters"));
    stopRun("Program aborted in pelorvantis: name too long");
}

void readNameItem(int slotNumber, std::size_t echoWidth) {
    readItem(echoWidth, readNameWord);
    refuseLongName();
    slot(slotNumber) = wordReading().word.trimmed();
}

// The value of the word in LINE; a word that cannot be read as one names the configuration file.
void readWordValue(FreeItem value) {
    if (const int st = readFreeStatus(pelorvantisState().LINE.view(), {value}); st != 0) configurationFailed(st);
}

void readCountItem(std::int32_t& count) {
    readItem(72, readNumberWord);
    readWordValue(count);
}

void readWatershed() {
    readNameItem(kShedSlot, 50);
    say(FreeRecord().text("fln(100)=").text(slot(kShedSlot).sub(1, 40)));
    refuseInputWrittenByRun();
    READ_SHED_EF(kShedUnit, kShedSlot, refuseLargeWatershed);
    refuseWatershedOutOfRange();
    setWatershedLimits();
}

// The geometry of a non-default input grid, when the file goes on after item 6.
void readGridBlock() {
    PelorvantisState& s = pelorvantisState();
    s.XCOUNTR = 0;
    s.YCOUNTR = 0;
    // A read that fails is no absent grid block.
    if (const int st = readFreeUnitStatus(kConfigurationUnit, {s.LINE}); st != 0) {
        if (st == IOERR_READ) configurationFailed(st);
        return;
    }
    // The comment lines before the first value are taken whole: a further one
    // counts only with "#" in its first column.
    while (isComment(s.LINE)) {
        FixedText<50> whole;
        readLine(kConfigurationUnit, whole);
        s.LINE = whole;
        say(FreeRecord().text(s.LINE.sub(1, 50)));
    }
    readWordValue(s.XORIGINR);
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

// The eastern and northern edges of the watershed grid, in single precision.
struct WatershedLimits {
    float x;
    float y;
};

WatershedLimits watershedLimits() {
    const AreaKestravo& a = area();
    const float xspan = a.xdelta * static_cast<float>(a.xcount);
    const float yspan = a.ydelta * static_cast<float>(a.ycount);
    return {a.xorigin + xspan, a.yorigin + yspan};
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
    wordReading() = {};
    readWatershed();
    readNameItem(kNodeFileSlot, 72);
    refuseFileOfTheRun(kNodeFileSlot);
    refuseInputWrittenByRun();
    readCountItem(s.NFILES);
    say(FreeRecord().text("No files expected= ").integer(s.NFILES));
    readNameItem(kInputSlot, 72);
    say(FreeRecord().integer(kInputSlot).text(slot(kInputSlot).sub(1, 60)));
    refuseInputWrittenByRun();
    readNameItem(kOutputSlot, 72);
    say(FreeRecord().text(slot(kOutputSlot).view()));
    setOutputKind();
    refuseOutputOverInput();
    refuseFileOfTheRun(kOutputSlot);
    readCountItem(s.NGAP);
    say(FreeRecord().text("No gap filling passes ").integer(s.NGAP));
    readGridBlock();
    closeUnit(kConfigurationUnit);
    refuseListingOnConsole();
    holdOutput();
}

void setOutputKind() {
    PelorvantisState& s = pelorvantisState();
    const std::string_view name = slot(kOutputSlot).trimmed();
    const std::size_t L = name.size();
    s.apcpFlag = L >= 8 && name.substr(L - 8, 4) == "apcp";
    s.tmpFlag = L >= 7 && name.substr(L - 7, 3) == "tmp";
}

NameStatus lookAt(UnitName file) {
    NameStatus at = statusAt(file.name);
    if (at.failed()) throw IoError(openErrorOf(at.error), file.unit, std::string(trimmed(file.name)));
    return at;
}

bool sameFile(UnitName a, UnitName b) {
    if (trimmed(a.name).empty() || trimmed(b.name).empty()) return false;
    if (resolved(a.name) == resolved(b.name)) return true;
    const NameStatus atA = lookAt(a);
    const NameStatus atB = lookAt(b);
    return atA.file() && atB.file() && atA.status.st_dev == atB.status.st_dev && atA.status.st_ino == atB.status.st_ino;
}

void refuseOutputOverInput() {
    const std::string_view output = slot(kOutputSlot).trimmed();
    const UnitName inputs[] = {{slot(kShedSlot).view(), kShedUnit},
                               {slot(kNodeFileSlot).view(), kNodeFileUnit},
                               {slot(kInputSlot).view(), kShedUnit},
                               {pelorvantisState().CFGFLN.view(), kConfigurationUnit}};
    for (const UnitName& input : inputs) {
        if (!sameFile({output, kOutputUnit}, input)) continue;
        say(FreeRecord().text("Output file ").text(output).text(" is also an input of this run"));
        stopRun("Program aborted in pelorvantis: output would overwrite an input");
    }
}

namespace {

constexpr UnitName kListings[] = {
    {kNodeMatchupName, kNodeMatchupUnit}, {kFlagsName, kFlagsUnit}, {kNodeSampleName, kNodeSampleUnit}};

constexpr UnitName kRunLog{kRunLogName, kRunLogUnit};
constexpr UnitName kDebugLog{kDebugLogName, kDebugLogUnit};

struct FileOfTheRun {
    std::string name;
    int unit;

    UnitName unitName() const { return {name, unit}; }
};

// The files every run may write under names of its own.
std::vector<FileOfTheRun> filesOfTheRun() {
    // Unit 51 writes to its default file when the debug log could not be opened.
    std::string debugLog = units().isOpen(kDebugLogUnit) ? units().fileName(kDebugLogUnit) : defaultFileName(kDebugLogUnit);
    std::vector<FileOfTheRun> files{{std::string(kRunLogName), kRunLogUnit},
                                    {std::move(debugLog), kDebugLogUnit},
                                    {std::string(kWorkingNodesName), kNodeMatchupUnit},
                                    {defaultFileName(kWriterDiagnosticsUnit), kWriterDiagnosticsUnit}};
    for (const UnitName& listing : kListings) files.push_back({std::string(listing.name), listing.unit});
    return files;
}

[[noreturn]] void refuseSharedName(std::string_view what, std::string_view name,
                                   std::string_view why = " is also written by this run") {
    say(FreeRecord().text(what).text(name).text(why));
    stopRun("Program aborted in pelorvantis: two files of this run share a name");
}

// Whether `name` is the regular file or pipe that the run's standard output
// or error goes to, which a file of the run would overwrite. A device (a
// terminal, /dev/null) takes both.
bool isTheConsole(UnitName file) {
    const NameStatus at = lookAt(file);
    const struct stat& named = at.status;
    if (!at.file() || !(S_ISREG(named.st_mode) || S_ISFIFO(named.st_mode))) return false;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat console {};
        if (::fstat(fd, &console) == 0 && console.st_dev == named.st_dev && console.st_ino == named.st_ino)
            return true;
    }
    return false;
}

void refuseConsole(std::string_view what, UnitName file) {
    if (isTheConsole(file)) refuseSharedName(what, trimmed(file.name), " is the run's console");
}

}  // namespace

void refuseFileOfTheRun(int slotNumber) {
    const std::string_view name = slot(slotNumber).trimmed();
    const bool output = slotNumber == kOutputSlot;
    const UnitName file{name, output ? kOutputUnit : kNodeFileUnit};
    const std::string_view what = output ? "Output file " : "Node file ";
    for (const FileOfTheRun& written : filesOfTheRun()) {
        // "nodes.xyz" is only ever opened, so a node file may bear its name.
        if (written.name == kWorkingNodesName && !output) continue;
        if (sameFile(file, written.unitName())) refuseSharedName(what, name);
    }
    refuseConsole(what, file);
}

void refuseListingOnConsole() {
    for (const UnitName& listing : kListings) refuseConsole("Listing ", listing);
}

void refuseInputWrittenByRun() {
    std::vector<FileOfTheRun> written = filesOfTheRun();
    written.push_back({std::string(slot(kNodeFileSlot).trimmed()), kNodeFileUnit});
    const UnitName inputs[] = {{slot(kShedSlot).trimmed(), kShedUnit},
                               {slot(kInputSlot).trimmed(), kShedUnit},
                               {pelorvantisState().CFGFLN.trimmed(), kConfigurationUnit}};
    for (const UnitName& input : inputs)
        for (const FileOfTheRun& w : written)
            if (sameFile(input, w.unitName())) refuseSharedName("Input file ", input.name);
}

void refuseLogsOverInputOrConsole() {
    const UnitName configuration{pelorvantisState().CFGFLN.trimmed(), kConfigurationUnit};
    for (const UnitName& log : {kRunLog, kDebugLog})
        if (sameFile(configuration, log)) refuseSharedName("Input file ", configuration.name);
    refuseConsole("Run log ", kRunLog);
    refuseConsole("Debug log ", kDebugLog);
}

void sayWhenFifo(std::string_view what, std::string_view name) {
    // A look that fails is the open's to report.
    const NameStatus at = statusAt(name);
    if (at.file() && S_ISFIFO(at.status.st_mode))
        say(FreeRecord().text(what).text(trimmed(name)).text(" is a FIFO: waiting for its reader"));
}

void holdOutput() {
    const std::string_view name = slot(kOutputSlot).trimmed();
    sayWhenFifo("Output file ", name);
    FileLock lock = FileLock::NotOpened;
    // Any other failure to open is the writer's to report: its open of the
    // same name fails with the same error, and never opens it without the lock.
    units().openLocked(kOutputUnit, name, lock);
    if (lock == FileLock::Refused)
        say(FreeRecord().text("Output file ").text(name).text(" is not locked: its file system refuses locks"));
    if (lock != FileLock::InUse) return;
    say(FreeRecord().text("Output file ").text(name).text(" is being written by another run"));
    stopRun("Program aborted in pelorvantis: output in use by another run");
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

void refuseWatershedOutOfRange() {
    const AreaKestravo& a = area();
    const WatershedLimits limits = watershedLimits();
    if (std::isfinite(limits.x) && std::isfinite(limits.y)) return;
    say(FreeRecord()
            .text("Watershed grid xOrigin")
            .real(a.xorigin)
            .text(" xDelta")
            .real(a.xdelta)
            .text(" xCount")
            .integer(a.xcount)
            .text(" yOrigin")
            .real(a.yorigin)
            .text(" yDelta")
            .real(a.ydelta)
            .text(" yCount")
            .integer(a.ycount)
            .text(" reaches beyond the single-precision range"));
    stopRun("Program aborted in pelorvantis: watershed grid extent out of range");
}

void setWatershedLimits() {
    PelorvantisState& s = pelorvantisState();
    const AreaKestravo& a = area();
    const WatershedLimits limits = watershedLimits();
    s.xlimit = limits.x;
    s.ylimit = limits.y;
    for (std::int64_t row = 1; row <= a.ycount; ++row)
        for (std::int64_t col = 1; col <= a.xcount; ++col) s.VALLAST(row, col) = 0.0f;
}

}  // namespace kestravo
