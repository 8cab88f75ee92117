// One default-grid frame (1201 rows of 2400 values) written by the r2c
// writer with frmt 9 to a file, against bare std::to_chars of the same values
// into one buffer: with 2 decimals, the text the writer writes, and in the
// shortest form, to_chars at its fastest.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "common/area_kestravo.h"
#include "common/write_r2c.h"
#include "platform/units.h"

namespace {

constexpr int kCols = 2400;
constexpr int kRows = 1201;
constexpr int kUnit = 200;

// Temperatures and precipitation amounts: values of one to three integer digits.
std::vector<float> frameValues() {
    std::mt19937 gen(20240423);
    std::uniform_real_distribution<float> temperature(-45.0f, 40.0f);
    std::uniform_real_distribution<float> amount(0.0f, 120.0f);
    std::vector<float> v(static_cast<std::size_t>(kCols) * kRows);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 3 == 0 ? amount(gen) : temperature(gen);
    return v;
}

// The values in row-major order, as to_chars walks them.
const std::vector<float>& rowMajor() {
    static const std::vector<float> values = frameValues();
    return values;
}

void setUpWriter(const std::string& path) {
    kestravo::resetArea();
    kestravo::AreaKestravo& a = kestravo::area();
    a.FLN.allocateOrFail(1000);
    a.FLN(200) = path;
    a.xcount_temp = kCols;
    a.ycount_temp = kRows;
    a.OUTARRAY.allocateOrFail(kRows, kCols);
    const std::vector<float>& v = rowMajor();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) a.OUTARRAY(r, c) = v[static_cast<std::size_t>(r - 1) * kCols + (c - 1)];
}

void BM_WriteR2cFrame(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "kestravo_bench_write.r2c").string();
    setUpWriter(path);
    for (auto _ : state) {
        // Each frame replaces the last one, so the file stays one frame long.
        state.PauseTiming();
        kestravo::rewindUnit(kUnit);
        kestravo::WRITE_R2C(kUnit, 200, 0, 0, 0, 0, 1);
        state.ResumeTiming();
        kestravo::WRITE_R2C(kUnit, 200, 8784, 0, 1, 0, 9);
    }
    kestravo::closeUnit(kUnit);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}
BENCHMARK(BM_WriteR2cFrame)->Unit(benchmark::kMillisecond);

// Each value as one blank and its to_chars form, all into one buffer.
template <class ToChars>
void toCharsFrame(benchmark::State& state, ToChars toChars) {
    const std::vector<float>& v = rowMajor();
    std::vector<char> buffer(v.size() * 16);
    for (auto _ : state) {
        char* p = buffer.data();
        char* const end = buffer.data() + buffer.size();
        for (float x : v) {
            *p++ = ' ';
            p = toChars(p, end, x);
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}

// The floor: with 2 decimals, the text the writer writes.
void BM_ToCharsFrame(benchmark::State& state) {
    toCharsFrame(state, [](char* p, char* end, float x) {
        return std::to_chars(p, end, x, std::chars_format::fixed, 2).ptr;
    });
}
BENCHMARK(BM_ToCharsFrame)->Unit(benchmark::kMillisecond);

// The shortest form that reads back as the same float: to_chars at its fastest.
void BM_ToCharsShortestFrame(benchmark::State& state) {
    toCharsFrame(state, [](char* p, char* end, float x) { return std::to_chars(p, end, x).ptr; });
}
BENCHMARK(BM_ToCharsShortestFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
