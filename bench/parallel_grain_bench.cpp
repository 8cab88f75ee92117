// Where a call shared out over the cores starts to gain: each kind of call
// the converter shares out (a read, a scan and parse of rows, a search for
// marked records, a strided store, a test of node coordinates, records
// formatted) made on the calling thread alone against the same call in
// parts on the pool, for amounts of work from a few kilobytes up. Each call
// is timed with the wall clock and with the CPU time of the whole process
// (the workers' spinning among it); "gap" calls are each followed by a pause
// of a millisecond, as the small calls of a run are spread between the
// run's other work, so the workers have gone to sleep before the next one.
// A call gains where its parts' wall time is below the calling thread's
// alone and their CPU time at most 1.5 times it; the least work per part of
// platform/parallel.h is that crossing, doubled.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/bulk_records.h"
#include "platform/fixed_text.h"
#include "platform/free_output.h"
#include "platform/parallel.h"
#include "platform/plain_decimal.h"
#include "platform/units.h"

namespace {

using kestravo::runInParallel;

constexpr std::size_t kLargest = std::size_t{8} << 20;
constexpr int kUnit = 100;

// Rows of 100 values of 4 decimals each, as a configured grid's input holds them.
const std::string& rowText() {
    static const std::string text = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> value(0.0, 300.0);
        std::string t;
        char field[32];
        while (t.size() < kLargest) {
            for (int c = 0; c < 100; ++c) {
                const int n = std::snprintf(field, sizeof field, c == 0 ? "%.4f" : " %.4f", value(random));
                t.append(field, static_cast<std::size_t>(n));
            }
            t.push_back('\n');
        }
        return t;
    }();
    return text;
}

// The first `bytes` of the row text and more, up to a line end.
std::string_view rowsOf(std::size_t bytes) {
    const std::string& t = rowText();
    return std::string_view(t).substr(0, t.find('\n', std::min(bytes, t.size() - 1)) + 1);
}

// A file on disk, written once and removed at the end.
struct TempFile {
    std::string path;
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The row text as a file, every tenth line a frame line: read and searched.
const std::string& rowFile() {
    static const TempFile file{[] {
        const std::string p = (std::filesystem::temp_directory_path() / "kestravo_grain_bench.r2c").string();
        std::ofstream out(p, std::ios::binary);
        const std::string& t = rowText();
        std::size_t line = 0;
        for (std::size_t at = 0; at < t.size(); ++line) {
            const std::size_t end = t.find('\n', at) + 1;
            if (line % 10 == 0) out << ":Frame 1 1 \"2026/12/01 06:00:00.000\"\n";
            out.write(t.data() + at, static_cast<std::streamsize>(end - at));
            at = end;
        }
        return p;
    }()};
    return file.path;
}

// The parts of a call: 1 alone on the calling thread.
std::size_t partsOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(1)); }

void pauseAfter(const benchmark::State& state) {
    if (state.range(2) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Work amounts 4 KiB to 8 MiB, alone and on the pool, back to back and with gaps.
void amounts(benchmark::internal::Benchmark* b) {
    for (std::int64_t gap : {0, 1})
        for (std::int64_t bytes = 4 << 10; bytes <= (std::int64_t{8} << 20); bytes *= 2)
            for (std::int64_t parts : {1, 2, 4, 16}) b->Args({bytes, parts, gap});
    b->ArgNames({"work", "parts", "gap"})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// A read of `work` bytes of a file in the page cache, in slices.
void BM_Read(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::size_t parts = partsOf(state);
    const int fd = ::open(rowFile().c_str(), O_RDONLY);
    std::vector<char> to(bytes);
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t k) {
            const std::size_t lo = bytes * k / parts;
            const std::size_t hi = bytes * (k + 1) / parts;
            benchmark::DoNotOptimize(::pread(fd, to.data() + lo, hi - lo, static_cast<off_t>(lo)));
        });
        pauseAfter(state);
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Read)->Apply(amounts);

// Rows of `work` bytes parsed, each part first counting the line feeds in
// its share as a bulk read's parts do (alone, one part parses on without).
void BM_ParseRows(benchmark::State& state) {
    const std::string_view text = rowsOf(static_cast<std::size_t>(state.range(0)));
    const std::size_t parts = partsOf(state);
    std::vector<float> out(text.size());
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t k) {
            std::size_t lo = text.size() * k / parts;
            const std::size_t hi = text.size() * (k + 1) / parts;
            if (lo > 0) lo = std::min(hi, text.find('\n', lo - 1) + 1);
            if (parts > 1) benchmark::DoNotOptimize(kestravo::countLineFeeds(text.data() + lo, text.data() + hi));
            for (std::size_t at = lo; at < hi;) {
                const std::size_t end = text.find('\n', at);
                const std::string_view row = text.substr(at, end - at);
                std::size_t used = 0;
                if (!kestravo::parseFixedWidthReals(row, out.data() + at / 8, 100))
                    kestravo::parsePlainReals(row, out.data() + at / 8, 1, 100, used);
                at = end + 1;
            }
        });
        pauseAfter(state);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseRows)->Apply(amounts);

// The line feeds of `work` bytes of rows counted, as a bulk read counts the
// records of its parts before it converts them.
void BM_CountLineFeeds(benchmark::State& state) {
    const std::string_view text = rowsOf(static_cast<std::size_t>(state.range(0)));
    const std::size_t parts = partsOf(state);
    std::vector<std::size_t> counts(parts);
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t k) {
            counts[k] = kestravo::countLineFeeds(text.data() + text.size() * k / parts,
                                                 text.data() + text.size() * (k + 1) / parts);
        });
        benchmark::DoNotOptimize(counts.data());
        pauseAfter(state);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CountLineFeeds)->Apply(amounts);

// The records of the file of `work` bytes searched for frame lines: alone,
// record by record as a run on one core reads them; in parts, with the
// search for marked records.
void BM_SearchMarked(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const bool alone = state.range(1) == 1;
    // A file of the size wanted, cut from the long one.
    const std::string path = rowFile() + ".part";
    {
        std::ifstream in(rowFile(), std::ios::binary);
        std::string t(bytes, '\0');
        in.read(t.data(), static_cast<std::streamsize>(bytes));
        t.resize(t.rfind('\n') + 1);
        std::ofstream(path, std::ios::binary) << t;
    }
    // The search in about as many parts as asked for.
    kestravo::MarkedScan settings;
    settings.threshold = 0;
    settings.slice = std::max<std::size_t>(bytes / partsOf(state), 4096);
    kestravo::FixedText<80> line;
    std::size_t found = 0;
    for (auto _ : state) {
        kestravo::openUnit(kUnit, path, kestravo::OpenStatus::Old);
        if (!alone) kestravo::takeMarkedRecords(kUnit, ':', line, [&] { ++found; }, settings);
        while (kestravo::readLineStatus(kUnit, line) == 0)
            if (line.view().front() == ':') ++found;
        kestravo::closeUnit(kUnit);
        pauseAfter(state);
    }
    benchmark::DoNotOptimize(found);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchMarked)->Apply(amounts);

// `work` / 4 values stored from rows of 100 into columns, a band of columns
// on each part, as a bulk read's rows and the node grids are stored.
void BM_StoreValues(benchmark::State& state) {
    const auto values = static_cast<std::size_t>(state.range(0)) / 4;
    const std::size_t cols = 100;
    const std::size_t rows = std::max<std::size_t>(1, values / cols);
    const std::size_t parts = std::min(cols, partsOf(state));
    std::vector<float> from(rows * cols, 1.5f);
    std::vector<float> to(rows * cols);
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t b) {
            for (std::size_t r0 = 0; r0 < rows; r0 += 16)
                for (std::size_t c = cols * b / parts; c < cols * (b + 1) / parts; ++c)
                    for (std::size_t r = r0; r < std::min(rows, r0 + 16); ++r) to[c * rows + r] = from[r * cols + c];
        });
        benchmark::DoNotOptimize(to.data());
        pauseAfter(state);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows * cols));
}
BENCHMARK(BM_StoreValues)->Apply(amounts);

// `work` / 8 nodes' coordinates tested against a box, a band of columns on
// each part, as the nodes inside the watershed are found.
void BM_TestNodes(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0)) / 8;
    const std::size_t cols = 100;
    const std::size_t rows = std::max<std::size_t>(1, nodes / cols);
    const std::size_t parts = std::min(cols, partsOf(state));
    std::vector<float> lon(rows * cols);
    std::vector<float> lat(rows * cols);
    for (std::size_t k = 0; k < lon.size(); ++k) {
        lon[k] = static_cast<float>(k % cols) * 0.4f - 80.0f;
        lat[k] = 46.0f - static_cast<float>(k / cols) * 0.4f;
    }
    std::vector<std::vector<std::size_t>> found(parts);
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t b) {
            found[b].clear();
            for (std::size_t c = cols * b / parts; c < cols * (b + 1) / parts; ++c)
                for (std::size_t r = 0; r < rows; ++r) {
                    const float x = lon[c * rows + r];
                    const float y = lat[c * rows + r];
                    if (x > -79.0f && x < -77.0f && y > 44.0f && y < 45.5f) found[b].push_back(c * rows + r);
                }
        });
        pauseAfter(state);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows * cols));
}
BENCHMARK(BM_TestNodes)->Apply(amounts);

// `work` bytes of node records formatted, in parts.
void BM_FormatRecords(benchmark::State& state) {
    constexpr std::size_t record = 2 * kestravo::kFreeRealWidth + kestravo::kFreeIntegerWidth + 1;
    const std::size_t records = std::max<std::size_t>(1, static_cast<std::size_t>(state.range(0)) / record);
    const std::size_t parts = partsOf(state);
    std::vector<char> block(records * record);
    for (auto _ : state) {
        runInParallel(parts, [&](std::size_t p) {
            char* out = block.data() + records * p / parts * record;
            for (std::size_t k = records * p / parts; k < records * (p + 1) / parts; ++k) {
                out = kestravo::putFreeReal(out, -80.3f + static_cast<float>(k % 100) * 0.4f);
                out = kestravo::putFreeReal(out, 46.9f - static_cast<float>(k / 100) * 0.4f);
                out = kestravo::putFreeInteger(out, static_cast<int>(k + 1));
                *out++ = '\n';
            }
        });
        benchmark::DoNotOptimize(block.data());
        pauseAfter(state);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_FormatRecords)->Apply(amounts);

}  // namespace

BENCHMARK_MAIN();
