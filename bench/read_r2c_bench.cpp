// The r2c reader on a file of ten default-grid frames (1201 rows of 2400
// values, written as the writer writes them): frames delivered by data calls
// against bare std::from_chars over the same rows, and the header call's
// frame scan against std::fread of the whole file and against the file read
// with pread over every core, as the scan reads a large file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/area_kestravo.h"
#include "common/read_r2c.h"
#include "platform/console.h"
#include "platform/parallel.h"
#include "platform/units.h"

namespace {

constexpr int kCols = 2400;
constexpr int kRows = 1201;
constexpr int kFrames = 10;
constexpr int kUnit = 100;
constexpr int kFln = 101;

std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// The series file is written once per run and removed when the run ends.
struct SeriesFile {
    std::string path;
    ~SeriesFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const std::string& seriesPath() {
    static const SeriesFile file{[] {
        std::string p = (std::filesystem::temp_directory_path() / "kestravo_bench_series.r2c").string();
        std::ofstream out(p, std::ios::binary);
        out << ":FileType r2c  ASCII  EnSim 1.0\n"
            << padded(":Projection", 20) << "LatLong\n"
            << padded(":xOrigin", 20) << "     -180.000000\n"
            << padded(":yOrigin", 20) << "      -90.000000\n"
            << padded(":xCount", 20) << "            2400\n"
            << padded(":yCount", 20) << "            1201\n"
            << padded(":xDelta", 20) << "        0.150000\n"
            << padded(":yDelta", 20) << "        0.150000\n"
            << ":endHeader\n";
        std::string row;
        for (int j = 0; j < kCols; ++j) row += j % 7 == 0 ? "  268.40" : "  273.15";
        row += '\n';
        for (int k = 1; k <= kFrames; ++k) {
            char line[80];
            std::snprintf(line, sizeof line, ":Frame%10d%10d   \"2024/04/23 %02d:00:00.000\"\n", k, k, k - 1);
            out << line;
            for (int i = 0; i < kRows; ++i) out << row;
            out << ":EndFrame\n";
        }
        return p;
    }()};
    return file.path;
}

void prepareRun() {
    using namespace kestravo;
    units().reset();
    resetArea();
    resetReadR2c();
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(1000);
    a.FLN(kFln) = seriesPath();
    a.xcount = kCols;
    a.ycount = kRows;
    a.xorigin = -180.0f;
    a.yorigin = -90.0f;
    a.xdelta = 0.15f;
    a.ydelta = 0.15f;
    openUnit(51, (std::filesystem::temp_directory_path() / "kestravo_bench_debug.txt").string(), OpenStatus::Replace);
}

void headerCall() {
    bool flag = false;
    kestravo::closeUnit(kUnit);
    kestravo::READ_R2C(kUnit, kFln, "1", 0, flag);
}

void BM_DataCallFrames(benchmark::State& state) {
    using namespace kestravo;
    ConsoleCapture quiet;
    prepareRun();
    headerCall();
    int hour = 1;
    for (auto _ : state) {
        if (!units().isOpen(kUnit)) {
            state.PauseTiming();
            headerCall();
            hour = 1;
            quiet.clear();
            state.ResumeTiming();
        }
        bool flag = false;
        area().xcount_temp = kCols;
        area().ycount_temp = kRows;
        READ_R2C(kUnit, kFln, "0", hour++, flag);
        if (!flag) state.SkipWithError("no frame delivered");
        benchmark::DoNotOptimize(area().INARRAY.data());
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}
BENCHMARK(BM_DataCallFrames)->Unit(benchmark::kMillisecond);

// The floor: the same rows read line by line and every value converted with from_chars.
void BM_FromCharsFrame(benchmark::State& state) {
    std::vector<float> row(kCols);
    std::FILE* f = std::fopen(seriesPath().c_str(), "r");
    char* line = nullptr;
    std::size_t cap = 0;
    for (auto _ : state) {
        int rows = 0;
        while (rows < kRows) {
            const ssize_t n = ::getline(&line, &cap, f);
            if (n < 0) {
                std::rewind(f);
                continue;
            }
            if (line[0] == ':' || line[0] == '#') continue;
            const char* p = line;
            const char* end = line + n;
            for (int j = 0; j < kCols; ++j) {
                while (p < end && *p == ' ') ++p;
                p = std::from_chars(p, end, row[static_cast<std::size_t>(j)]).ptr;
            }
            ++rows;
        }
        benchmark::DoNotOptimize(row.data());
    }
    std::free(line);
    std::fclose(f);
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}
BENCHMARK(BM_FromCharsFrame)->Unit(benchmark::kMillisecond);

void BM_HeaderCallScan(benchmark::State& state) {
    using namespace kestravo;
    ConsoleCapture quiet;
    prepareRun();
    for (auto _ : state) {
        headerCall();
        if (readR2cState().header.frameCount != kFrames) state.SkipWithError("frames miscounted");
        quiet.clear();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(seriesPath())));
}
BENCHMARK(BM_HeaderCallScan)->Unit(benchmark::kMillisecond);

// The floor: the whole file read into a large buffer.
void BM_FreadFile(benchmark::State& state) {
    std::vector<char> buffer(std::size_t{1} << 24);
    for (auto _ : state) {
        std::FILE* f = std::fopen(seriesPath().c_str(), "r");
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) benchmark::DoNotOptimize(buffer.data());
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(seriesPath())));
}
BENCHMARK(BM_FreadFile)->Unit(benchmark::kMillisecond);

// The floor of the scan on all cores: the whole file read with pread in
// parts of 128 KiB, each thread into a buffer of its own, over the threads
// the scan has.
void BM_PreadAllCores(benchmark::State& state) {
    constexpr std::size_t kPart = std::size_t{128} << 10;
    const int fd = ::open(seriesPath().c_str(), O_RDONLY);
    const std::size_t size = std::filesystem::file_size(seriesPath());
    const std::size_t parts = (size + kPart - 1) / kPart;
    const std::size_t threads = kestravo::parallelThreads();
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        kestravo::runInParallel(threads, [&](std::size_t t) {
            thread_local std::vector<char> buffer(kPart);
            for (std::size_t k = t; k < parts; k += threads) {
                if (::pread(fd, buffer.data(), kPart, static_cast<off_t>(k * kPart)) < 0) failed = true;
                benchmark::DoNotOptimize(buffer.data());
            }
        });
    }
    ::close(fd);
    if (failed) state.SkipWithError("a read failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_PreadAllCores)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
