// fuzz-seeds: tests/fixtures/shed/*.r2c ../shared/external/*.r2c ../shared/external/*.tb0 fuzz/seeds/EF_Module/*
// fuzz-options: -max_len=2048
//
// Header lines, read as the header readers read them, each handed to header
// parsers that keep their own fresh record for the whole input, so that
// keyword lines build on each other. An input that begins with a control
// character other than a tab, line feed or carriage return names one parser
// by it (its value modulo the number of parsers; the list below); any other
// input goes to the head of each chain: the watershed parser (which hands on
// to the r2c grid, EnSim and coordinate-system parsers), the flow table
// parser (tb0, EnSim and coordinate system), the flow column metadata and the
// event file. The header helpers then walk the same lines to the data and
// count the data lines.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "common/EF_Module.h"
#include "common/EF_Module/header_protocol.h"
#include "fuzz/fuzz_support.h"

namespace kestravo {
namespace {

void INITR2CPARTS(R2CParam& header) {
    INITENSIMPARAM(header);
    INITCOORDSYSPARAM(header.coordSys);
}

// A parser and its record, which is made afresh in place for each input:
// records of well over 100 KB, allocated anew for every input, would cost
// more than the parsing.
struct Parser {
    void (*start)();
    void (*parse)(std::string_view keyword, int keyLen, TextSpan value);
};

template <class Record, int (*parse)(Record&, std::string_view, int, TextSpan), void (*init)(Record&)>
struct ParserOf {
    static std::optional<Record>& record() {
        static std::optional<Record> r;
        return r;
    }
    static void start() { init(record().emplace()); }
    // Each parser gets the value as the header reader hands it over, since
    // parsers replace it by what follows the words they took.
    static void line(std::string_view keyword, int keyLen, TextSpan value) {
        static FixedText<4096> copy;
        copy = asView(value);
        fuzz::endsAsExpected([&] { parse(*record(), keyword, keyLen, copy); });
    }
    static constexpr Parser parser{start, line};
};

constexpr Parser kParsers[] = {
    ParserOf<ShedParam, PARSESHEDPARAM, INITSHEDPARAM>::parser,
    ParserOf<FlowParam, PARSEFLOWPARAM, INITFLOWPARAM>::parser,
    ParserOf<FlowColumnMetaData, PARSEFLOWCOLUMNMETADATA, INITFLOWCOLUMNMETADATA>::parser,
    ParserOf<EventParam, PARSEEVENTPARAM, INITEVENTPARAM>::parser,
    ParserOf<RainParam, PARSERAINPARAM, INITRAINPARAM>::parser,
    ParserOf<TempParam, PARSETEMPPARAM, INITTEMPPARAM>::parser,
    ParserOf<GSMParam, PARSEGSMPARAM, INITGSMPARAM>::parser,
    ParserOf<SWEParam, PARSESWEPARAM, INITSWEPARAM>::parser,
    ParserOf<R2CParam, PARSER2CPARAM, INITR2CPARTS>::parser,
    ParserOf<R2CParam, PARSEENSIMPARAM, INITR2CPARTS>::parser,
    ParserOf<R2CParam, PARSECOORDSYSPARAM, INITR2CPARTS>::parser,
    ParserOf<Temp2Param, PARSETEMP2PARAM, INITTEMP2PARAM>::parser,
    ParserOf<CourseParam, PARSECOURSEPARAM, INITCOURSEPARAM>::parser,
    ParserOf<RagParam, PARSERAGPARAM, INITRAGPARAM>::parser,
    ParserOf<ResvParam, PARSERESVPARAM, INITRESVPARAM>::parser,
    ParserOf<LvlParam, PARSELVLPARAM, INITLVLPARAM>::parser,
    ParserOf<DivParam, PARSEDIVPARAM, INITDIVPARAM>::parser,
    ParserOf<ResvInParam, PARSERESVINPARAM, INITRESVINPARAM>::parser,
    ParserOf<ResvColumnMetaData, PARSERESVCOLUMNMETADATA, INITRESVCOLUMNMETADATA>::parser,
    ParserOf<DivColumnMetaData, PARSEDIVCOLUMNMETADATA, INITDIVCOLUMNMETADATA>::parser,
    ParserOf<ResvInColumnMetaData, PARSERESVINCOLUMNMETADATA, INITRESVINCOLUMNMETADATA>::parser,
    ParserOf<RagColumnMetaData, PARSERAGCOLUMNMETADATA, INITRAGCOLUMNMETADATA>::parser,
    ParserOf<LvlColumnMetaData, PARSELVLCOLUMNMETADATA, INITLVLCOLUMNMETADATA>::parser,
    ParserOf<CourseColumnMetaData, PARSECOURSECOLUMNMETADATA, INITCOURSECOLUMNMETADATA>::parser,
};
constexpr std::size_t kChainHeads = 4;
constexpr int kHelperUnit = 40;

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view text = fuzz::asText(data, size);
    std::span<const Parser> parsers(kParsers, kChainHeads);
    if (const int choice = fuzz::takeSwitches(text); choice >= 0)
        parsers = std::span<const Parser>(kParsers).subspan(static_cast<std::size_t>(choice) % std::size(kParsers), 1);
    for (const Parser& p : parsers) p.start();
    fuzz::writeInput("header.txt", text);
    fuzz::endsAsExpected([&] {
        test::readHeaderLines("header.txt", [&](std::string_view keyword, int keyLen, TextSpan value) {
            for (const Parser& p : parsers) p.parse(keyword, keyLen, value);
            return true;
        });
    });
    fuzz::endsAsExpected([] {
        openUnit(kHelperUnit, "header.txt", OpenStatus::Old);
        COUNTDATALINESAFTERHEADER(kHelperUnit);
    });
    return 0;
}
