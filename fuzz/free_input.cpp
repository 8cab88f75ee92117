// fuzz-seeds: tests/fixtures/shed/*.r2c fuzz/seeds/free_input/*
// fuzz-options: -max_len=1024
//
// Free-format reads of integers, reals and texts. The first line of the
// input names the read list, one character an item: i integer, f real, d
// double, t text of 16 and c text of 1 character, I, F and D arrays of 3
// integers, 5 reals and 3 doubles; other characters name nothing, and a line
// that names nothing stands for "iftF". Every later line is read as a text,
// with and without a status; then all of them, as a file, are read from a
// unit read by read to the end, and once more without a status.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/free_input.h"

namespace kestravo {
namespace {

constexpr int kUnit = 20;
constexpr std::size_t kMostItems = 16;
constexpr int kMostUnitReads = 64;

struct ReadList {
    explicit ReadList(std::string_view names) {
        for (char c : names) {
            if (items.size() == kMostItems) break;
            addItem(c);
        }
        if (items.empty())
            for (char c : std::string_view("iftF")) addItem(c);
    }

    void addItem(char c) {
        const std::size_t k = items.size();
        switch (c) {
            case 'i': items.emplace_back(ints[k][0]); break;
            case 'f': items.emplace_back(floats[k][0]); break;
            case 'd': items.emplace_back(doubles[k][0]); break;
            case 't': items.emplace_back(texts[k]); break;
            case 'c': items.emplace_back(TextSpan(texts[k].span().first(1))); break;
            case 'I': items.emplace_back(std::span<int>(ints[k])); break;
            case 'F': items.emplace_back(std::span<float>(floats[k])); break;
            case 'D': items.emplace_back(std::span<double>(doubles[k])); break;
            default: break;
        }
    }

    FreeList list() const { return {items.data(), items.size()}; }

    int ints[kMostItems][3] = {};
    float floats[kMostItems][5] = {};
    double doubles[kMostItems][3] = {};
    FixedText<16> texts[kMostItems];
    std::vector<FreeItem> items;
};

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view rest = fuzz::asText(data, size);
    ReadList read(fuzz::takeFirstLine(rest));

    for (std::string_view text = rest; !text.empty();) {
        const std::string_view line = fuzz::takeFirstLine(text);
        readFreeStatus(line, read.list());
        fuzz::endsAsExpected([&] { readFree(line, read.list()); });
    }

    fuzz::writeInput("values.txt", rest);
    fuzz::endsAsExpected([&] {
        openUnit(kUnit, "values.txt", OpenStatus::Old);
        std::size_t completed = 0;
        for (int n = 0; n < kMostUnitReads; ++n) {
            if (readFreeUnitStatus(kUnit, read.list(), completed) == IOERR_END_OF_FILE_STATUS) break;
        }
        rewindUnit(kUnit);
        readFreeUnit(kUnit, read.list());
    });
    return 0;
}
