// Free-format reads of one default-grid frame (1201 rows of 2400 values)
// from a unit, against bare std::from_chars over the same text.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/free_input.h"
#include "platform/units.h"

namespace {

// Times two ways of turning the same text frame into floats: the converter's unit reader (the unit
// opened, read one row per call into a reused buffer, then closed on every iteration) and a bare
// getline plus std::from_chars loop. Both read the file that framePath builds once, so their rates
// compare directly.
constexpr int kCols = 2400;
constexpr int kRows = 1201;

const std::string& framePath() {
    // The lambda runs only on the first call; later calls return the same path without writing the
    // file again.
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "kestravo_bench_frame.txt").string();
        std::ofstream out(p, std::ios::binary);
        std::string row;
        // Each field is nine characters with a leading space, so a row is 2400 × 9 = 21600 bytes
        // before its line feed.
        for (int j = 0; j < kCols; ++j) row += j % 7 == 0 ? " 268.4025" : " 273.1500";
        for (int i = 0; i < kRows; ++i) out << row << '\n';
        return p;
    }();
    return path;
}

void BM_FreeFormatFrameFromUnit(benchmark::State& state) {
    std::vector<float> row(kCols);
    for (auto _ : state) {
        kestravo::openUnit(100, framePath(), kestravo::OpenStatus::Old);
        // Each call fills all 2400 floats of row from one line, overwriting the previous row.
        for (int i = 0; i < kRows; ++i) kestravo::readFreeUnit(100, {std::span<float>(row)});
        kestravo::closeUnit(100);
        benchmark::DoNotOptimize(row.data());
    }
    // 2400 × 1201 = 2,882,400 values counted per iteration.
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}
BENCHMARK(BM_FreeFormatFrameFromUnit)->Unit(benchmark::kMillisecond);

// The floor: the same file read line by line and every value converted with from_chars.
void BM_FromCharsFrame(benchmark::State& state) {
    std::vector<float> row(kCols);
    for (auto _ : state) {
        std::FILE* f = std::fopen(framePath().c_str(), "r");
        char* line = nullptr;
        std::size_t cap = 0;
        ssize_t n;
        // getline returns -1 at end of file, which ends the loop; it grows the buffer as needed,
        // and the buffer is freed below.
        while ((n = ::getline(&line, &cap, f)) > 0) {
            const char* p = line;
            const char* end = line + n;
            for (int j = 0; j < kCols; ++j) {
                while (p < end && *p == ' ') ++p;
                p = std::from_chars(p, end, row[static_cast<std::size_t>(j)]).ptr;
            }
        }
        std::free(line);
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}
BENCHMARK(BM_FromCharsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
