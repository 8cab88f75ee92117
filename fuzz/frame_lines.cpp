// fuzz-seeds: fuzz/seeds/frame_lines/*
// fuzz-options: -max_len=512
//
// Frame lines and time stamps: every line of the input is split into its
// keyword and the rest as the r2c reader splits it and goes to the frame-line
// parser; the line as it is, and the rest of it, also go to the time-stamp
// parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/EF_Module/frame_lines.h"
#include "common/EF_ParseUtilities.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    static FixedText<4096> line;
    static FixedText<128> keyword;
    static FixedText<4096> value;
    fuzz::FreshRun run;
    FrameRecord frame;
    INITFRAMERECORD(frame);
    TimeStamp stamp;
    INITTIMESTAMP(stamp);
    std::string_view text = fuzz::asText(data, size);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        fuzz::endsAsExpected([&] { PARSETIMESTAMP(stamp, line.view()); });
        DETAB(line);
        line.leftAdjust();
        if (SPLITLINE(line.view(), keyword, value) == 0) continue;
        TOLOWERCASE(keyword);
        fuzz::endsAsExpected([&] { PARSETIMESTAMP(stamp, value.view()); });
        fuzz::endsAsExpected(
            [&] { PARSEFRAMELINE(frame, keyword.view(), static_cast<int>(keyword.trimmedLength()), value); });
    }
    return 0;
}
