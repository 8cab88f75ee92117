// fuzz-seeds: examples/*_input.r2c fuzz/seeds/read_r2c_series/* fuzz/seeds/read_r2c_frame_scan/*
// fuzz-options: -max_len=16384
//
// The header call of READ_R2C twice on the same file: its frame scan reading
// every record, then searching the file in small parts with the search of
// platform/marked_records.cpp, as it searches a large file over the cores.
// Everything the call leaves is compared (how it ended, the console, the
// frame count and time origin, the frame record, the line buffers, how the
// unit reads on); a difference aborts. An input that
// begins with a control character other than a tab, line feed or carriage
// return takes switches from it, and the file follows: those of
// fuzz/read_r2c_input.h, and 0x04 parts that keep no more than 64 bytes,
// 0x08 parts of up to 5000 bytes rather than 16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/read_r2c.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/read_r2c_input.h"
#include "platform/console.h"
#include "platform/units.h"

namespace kestravo {
namespace {

// What a header call leaves, as text.
std::string headerCallScannedWith(const MarkedScan& scan, int switches) {
    fuzz::prepareSeriesRun(switches);
    readR2cState().frameScan = scan;
    ConsoleCapture console;
    fuzz::endsAsExpected([] {
        bool flag = false;
        READ_R2C(fuzz::kSeriesUnit, fuzz::kSeriesSlot, "1", 0, flag);
    });
    const ReadR2cState& s = readR2cState();
    const TimeStamp& t = s.frameRec.timeStamp;
    std::string out = fuzz::lastEnd() + "\n" + console.text();
    for (int v : {s.header.frameCount, s.firstJul, s.firstHour, t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.millisecond, s.frameRec.frame, s.frameRec.step})
        out += std::to_string(v) + " ";
    out.append(s.LINE.view()).append(s.KEYWORD.view()).append(s.value.view());
    // After a stop nothing reads the unit again; otherwise it reads on from where the call left it.
    if (fuzz::lastEnd().empty()) {
        const int unit = fuzz::kSeriesUnit;
        out += std::to_string(endOfFileStatus(unit));
        std::string record;
        for (int k = 0; k < 2; ++k) out += " " + std::to_string(readRecordStatus(unit, record)) + " " + record;
        backspaceUnit(unit);
        out += " " + std::to_string(readRecordStatus(unit, record)) + " " + record;
    }
    return out;
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kestravo::fuzz::standardInputAtItsEnd(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    const fuzz::SeriesInput input(data, size);
    const int switches = input.switches();
    MarkedScan parts{.threshold = 0, .slice = 1 + size % ((switches & 0x08) ? 5000 : 16), .oneThread = true};
    if (switches & 0x04) parts.kept = 64;
    const std::string serial = headerCallScannedWith(MarkedScan{.threshold = SIZE_MAX}, switches);
    if (headerCallScannedWith(parts, switches) != serial) std::abort();
    return 0;
}
