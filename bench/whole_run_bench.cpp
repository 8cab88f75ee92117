// The whole converter on the default global grid, against the machine's own
// limits in the same run. In a scratch folder it writes an input series of 9
// frames 6 hours apart (1201 rows of 2400 values each, a smooth field plus
// noise with 4 decimals), a watershed of 120 x 66 cells of 0.125 degree and a
// configuration; it then times the program's first run (node file written)
// and second run (node file read) as child processes, the header call's frame
// scan and the node-file write and read in this process, a bare
// std::from_chars parse of the 9 frames' text and a std::fread of the input
// file, and prints the ratios and the runs' peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Utilities/pelorvantis/input_grid.h"
#include "Utilities/pelorvantis/node_file.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_r2c.h"
#include "platform/console.h"
#include "platform/units.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCols = 2400;
constexpr int kRows = 1201;
constexpr int kFrames = 9;
constexpr int kShedCols = 120;
constexpr int kShedRows = 66;
constexpr double kLow = 243.1527;
constexpr double kHigh = 305.8813;

struct Scratch {
    fs::path dir;
    std::string frames;  // the 9 frames' rows, every line ending in a line feed
    std::uintmax_t inputBytes = 0;
    bool keep = false;  // a folder named on the command line stays

    fs::path input() const { return dir / "bench_tmp_input.r2c"; }
    fs::path nodes() const { return dir / "bench_nodes.xyz"; }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty() && !keep) fs::remove_all(dir, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// " ddd.dddd": every value of the field lies between 243 and 306.
void appendValue(std::string& out, double v) {
    const auto n = static_cast<std::int64_t>(std::llround(v * 10000.0));
    char text[10] = {' ', 0, 0, 0, '.', 0, 0, 0, 0};
    std::int64_t whole = n / 10000;
    std::int64_t fraction = n % 10000;
    for (int k = 3; k >= 1; --k, whole /= 10) text[k] = static_cast<char>('0' + whole % 10);
    for (int k = 8; k >= 5; --k, fraction /= 10) text[k] = static_cast<char>('0' + fraction % 10);
    out.append(text, 9);
}

// A temperature field in kelvin: latitude bands, a wave along the longitudes
// that moves from frame to frame, and noise of a few tenths.
std::string frameRows(int frame, std::mt19937& gen) {
    std::uniform_real_distribution<double> noise(-0.6, 0.6);
    std::string text;
    text.reserve(static_cast<std::size_t>(kRows) * (kCols * 9 + 1));
    const double pi = std::acos(-1.0);
    for (int i = 1; i <= kRows; ++i) {
        const double lat = (90.0 - (i - 1) * 0.15) * pi / 180.0;
        for (int j = 1; j <= kCols; ++j) {
            const double lon = (-180.0 + (j - 1) * 0.15) * pi / 180.0;
            const double smooth = 0.15 + 0.7 * std::cos(lat) + 0.08 * std::sin(3.0 * lon + 0.4 * frame) * std::cos(lat);
            const double v = kLow + (kHigh - kLow) * smooth + noise(gen);
            appendValue(text, std::clamp(v, kLow, kHigh));
        }
        text.push_back('\n');
    }
    return text;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string shedText() {
    std::string s = ":FileType r2c  ASCII  EnSim 1.0\n:Projection LatLong\n:Ellipsoid WGS84\n";
    s += ":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:AttributeName 1 Rank\n";
    s += ":xCount " + std::to_string(kShedCols) + "\n:yCount " + std::to_string(kShedRows) + "\n";
    s += ":xOrigin -100.0\n:yOrigin 45.0\n:xDelta 0.125\n:yDelta 0.125\n:endHeader\n";
    for (int row = 1; row <= kShedRows; ++row) {
        for (int col = 1; col <= kShedCols; ++col) s += row == 1 && col == 1 ? "1 " : "0 ";
        s += "\n";
    }
    return s;
}

void prepareScratch(std::string_view named) {
    Scratch& s = scratch();
    if (!named.empty()) {
        s.dir = fs::absolute(named);
        s.keep = true;
        fs::create_directories(s.dir);
    } else {
        std::string templ = (fs::temp_directory_path() / "kestravo_whole_run_XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        s.dir = templ;
    }
    writeText(s.dir / "bench_shd.r2c", shedText());
    writeText(s.dir / "bench_tmp.cfg",
              "bench_shd.r2c\nbench_nodes.xyz\n1\nbench_tmp_input.r2c\nbench_tmp.r2c\n# gap-filling passes\n2\n");
    std::ofstream in(s.input(), std::ios::binary);
    in << ":FileType r2c  ASCII  EnSim 1.0\n:Projection LatLong\n:Ellipsoid WGS84\n"
       << ":AttributeName 1 tmp\n:AttributeUnits 1 K\n"
       << ":xCount 2400\n:yCount 1201\n:xOrigin -180.0\n:yOrigin -90.0\n:xDelta 0.15\n:yDelta 0.15\n:endHeader\n";
    std::mt19937 gen(20261201);
    for (int k = 1; k <= kFrames; ++k) {
        const int hours = (k - 1) * 6;
        char line[80];
        std::snprintf(line, sizeof line, ":Frame %d %d \"2026/12/%02d %02d:00:00.000\"\n", k, k, 1 + hours / 24,
                      hours % 24);
        const std::string rows = frameRows(k, gen);
        in << line << rows << ":EndFrame\n";
        s.frames += rows;
    }
    in.close();
    s.inputBytes = fs::file_size(s.input());
}

struct ChildResult {
    double seconds = 0.0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs argv and waits for it: its wall time, exit status and peak resident memory.
ChildResult spawnAndWait(char** argv, const char* dir, const char* console) {
    ChildResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir) != 0) ::_exit(127);
        if (std::freopen(console, "w", stdout) == nullptr) ::_exit(127);
        if (std::freopen(console, "a", stderr) == nullptr) ::_exit(127);
        if (std::freopen("/dev/null", "r", stdin) == nullptr) ::_exit(127);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxRssKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

constexpr std::string_view kChildMode = "--run-child";

// A child forked from this process starts with this process's memory, the
// input text among it, and the kernel counts that in its peak; so the
// program is started by a fresh copy of this binary, which reports the
// program's time, status and peak on its standard output.
int runChildMode(int argc, char** argv) {
    if (argc < 5) return 2;
    const ChildResult r = spawnAndWait(argv + 4, argv[2], argv[3]);
    std::printf("%.9f %ld %d\n", r.seconds, r.maxRssKb, r.status);
    return 0;
}

std::string selfPath;

// The program on the configuration, in the scratch folder, its console into a file.
ChildResult runProgram(const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> args = {selfPath, std::string(kChildMode), scratch().dir.string(),
                                     (scratch().dir / "console.txt").string()};
    args.insert(args.end(), prefix.begin(), prefix.end());
    args.push_back(PELORVANTIS_EXE);
    args.push_back("bench_tmp.cfg");
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    ChildResult result;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return result;
    if (std::fscanf(p, "%lf %ld %d", &result.seconds, &result.maxRssKb, &result.status) != 3) result.status = -1;
    ::pclose(p);
    return result;
}

std::map<std::string, long> peakRssKb;

void timeRuns(benchmark::State& state, bool firstRun) {
    long peak = 0;
    for (auto _ : state) {
        if (firstRun) {
            std::error_code ec;
            fs::remove(scratch().nodes(), ec);
        }
        const ChildResult r = runProgram();
        if (r.status != 0) {
            state.SkipWithError("the run did not end normally; see console.txt in the scratch folder");
            break;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.maxRssKb);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    long& highest = peakRssKb[firstRun ? "first" : "second"];
    highest = std::max(highest, peak);
}

void BM_FirstRun(benchmark::State& state) { timeRuns(state, true); }
void BM_SecondRun(benchmark::State& state) {
    if (!fs::exists(scratch().nodes())) runProgram();
    timeRuns(state, false);
}

// The floor of the rows: every value of the 9 frames' text converted with from_chars.
void BM_FromCharsNineFrames(benchmark::State& state) {
    const std::string& text = scratch().frames;
    std::vector<float> row(kCols);
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            for (int j = 0; j < kCols; ++j) {
                while (*p == ' ') ++p;
                p = std::from_chars(p, end, row[static_cast<std::size_t>(j)]).ptr;
            }
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kCols * kRows);
}

// The floor of reading the file: the whole input read in blocks of 1 MiB.
void BM_FreadInput(benchmark::State& state) {
    std::vector<char> buffer(std::size_t{1} << 20);
    const std::string path = scratch().input().string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), f) > 0) benchmark::DoNotOptimize(buffer.data());
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(scratch().inputBytes));
}

void BM_HeaderCallScan(benchmark::State& state) {
    using namespace kestravo;
    ConsoleCapture quiet;
    units().reset();
    resetArea();
    resetReadR2c();
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(1000);
    a.FLN(101) = scratch().input().string();
    a.xcount = kCols;
    a.ycount = kRows;
    openUnit(51, (scratch().dir / "bench_debug.txt").string(), OpenStatus::Replace);
    for (auto _ : state) {
        bool flag = false;
        closeUnit(100);
        READ_R2C(100, 101, "1", 0, flag);
        if (readR2cState().header.frameCount != kFrames) state.SkipWithError("frames miscounted");
        quiet.clear();
    }
    closeUnit(100);
    units().reset();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(scratch().inputBytes));
}

// The converter's state after the input grid phase, on the default global grid.
void prepareNodes(const fs::path& nodeFile) {
    using namespace kestravo;
    units().reset();
    resetArea();
    resetPelorvantisState();
    AreaKestravo& a = area();
    a.FLN.allocateOrFail(1000);
    a.FLN(kNodeFileSlot) = nodeFile.string();
    a.xcount = kShedCols;
    a.ycount = kShedRows;
    chooseInputGrid();
    computeNodeGrid();
}

void BM_NodeFileWrite(benchmark::State& state) {
    using namespace kestravo;
    ConsoleCapture quiet;
    const fs::path file = scratch().dir / "phase_nodes.xyz";
    prepareNodes(file);
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(file, ec);
        quiet.clear();
        state.ResumeTiming();
        writeNodeFile();
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}

void BM_NodeFileRead(benchmark::State& state) {
    using namespace kestravo;
    ConsoleCapture quiet;
    const fs::path file = scratch().dir / "phase_nodes.xyz";
    prepareNodes(file);
    if (!fs::exists(file)) writeNodeFile();
    for (auto _ : state) {
        readNodeFile();
        quiet.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
}

// The floor of writing the node file: its bytes written to a new file in
// blocks of 1 MiB.
void BM_FwriteNodeBytes(benchmark::State& state) {
    const fs::path file = scratch().dir / "phase_nodes.xyz";
    if (!fs::exists(file)) {
        state.SkipWithError("no node file yet");
        return;
    }
    std::string bytes(fs::file_size(file), '\0');
    {
        std::ifstream in(file, std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path copy = scratch().dir / "fwrite_nodes.xyz";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(copy, ec);
        state.ResumeTiming();
        std::FILE* f = std::fopen(copy.c_str(), "wb");
        for (std::size_t at = 0; at < bytes.size(); at += std::size_t{1} << 20)
            std::fwrite(bytes.data() + at, 1, std::min(bytes.size() - at, std::size_t{1} << 20), f);
        std::fclose(f);
    }
    std::error_code ec;
    fs::remove(copy, ec);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Each is repeated and the ratios take the fastest repetition, so that other
// work on the machine disturbs them less; the floors are measured again
// after the runs, and their fastest times serve.
BENCHMARK(BM_FreadInput)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FromCharsNineFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_HeaderCallScan)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_NodeFileWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_NodeFileRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FwriteNodeBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FirstRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SecondRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_FreadInput)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FromCharsNineFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_FwriteNodeBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

// Seconds per iteration of every benchmark in its fastest repetition.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            auto [at, fresh] = seconds.emplace(r.run_name.function_name, t);
            if (!fresh) at->second = std::min(at->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// The second run's peak under /usr/bin/time -v, when the machine has it.
long timeVerbosePeakKb() {
    if (::access("/usr/bin/time", X_OK) != 0) return -1;
    const ChildResult r = runProgram({"/usr/bin/time", "-v"});
    if (r.status != 0) return -1;
    std::ifstream in(scratch().dir / "console.txt");
    std::string line;
    const std::string key = "Maximum resident set size (kbytes):";
    while (std::getline(in, line))
        if (auto at = line.find(key); at != std::string::npos) return std::strtol(line.c_str() + at + key.size(), nullptr, 10);
    return -1;
}

void printRatios(const std::map<std::string, double>& t) {
    auto has = [&](const char* n) { return t.count(n) != 0; };
    std::printf("\nWhole run on the default global grid: %d frames of %d x %d values, input %.0f MB, %ld cores (nproc);\n"
                "each time the fastest of its repetitions\n",
                kFrames, kRows, kCols, static_cast<double>(scratch().inputBytes) / 1e6, ::sysconf(_SC_NPROCESSORS_ONLN));
    if (!has("BM_FromCharsNineFrames")) return;
    const double frameParse = t.at("BM_FromCharsNineFrames") / kFrames;
    std::printf("  from_chars parse of one frame's text: %.1f ms\n", frameParse * 1e3);
    if (has("BM_SecondRun"))
        std::printf("  second run per delivered frame / one frame's from_chars parse: %.2f   (at most 1.0, aim 0.5)\n",
                    t.at("BM_SecondRun") / kFrames / frameParse);
    if (has("BM_FirstRun"))
        std::printf("  first run per delivered frame / one frame's from_chars parse:  %.2f\n",
                    t.at("BM_FirstRun") / kFrames / frameParse);
    if (has("BM_HeaderCallScan") && has("BM_FreadInput"))
        std::printf("  header-call frame scan throughput / fread throughput:          %.2f   (at least 0.5)\n",
                    t.at("BM_FreadInput") / t.at("BM_HeaderCallScan"));
    if (has("BM_NodeFileWrite"))
        std::printf("  node-file write / one frame's from_chars parse:                %.2f   (at most 1.0)\n",
                    t.at("BM_NodeFileWrite") / frameParse);
    if (has("BM_NodeFileWrite") && has("BM_FwriteNodeBytes"))
        std::printf("  node-file write / fwrite of its bytes to a new file:           %.2f\n",
                    t.at("BM_NodeFileWrite") / t.at("BM_FwriteNodeBytes"));
    if (has("BM_NodeFileRead"))
        std::printf("  node-file read / one frame's from_chars parse:                 %.2f   (at most 2.0)\n",
                    t.at("BM_NodeFileRead") / frameParse);
    if (has("BM_FirstRun") && has("BM_SecondRun"))
        std::printf("  (first run - second run) / one frame's from_chars parse:       %.2f\n",
                    (t.at("BM_FirstRun") - t.at("BM_SecondRun")) / frameParse);
    if (peakRssKb.count("second")) {
        const long verbose = timeVerbosePeakKb();
        if (verbose >= 0)
            std::printf("  peak resident memory of the second run: %.1f MB (/usr/bin/time -v)   (at most 200)\n",
                        static_cast<double>(verbose) / 1024.0);
        else
            std::printf("  peak resident memory of the second run: %.1f MB (getrusage of the child)   (at most 200)\n",
                        static_cast<double>(peakRssKb.at("second")) / 1024.0);
    }
    if (peakRssKb.count("first"))
        std::printf("  peak resident memory of the first run:  %.1f MB (getrusage of the child)\n",
                    static_cast<double>(peakRssKb.at("first")) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == kChildMode) return runChildMode(argc, argv);
    selfPath = fs::canonical("/proc/self/exe").string();
    // --scratch=DIR: the files go there and stay, for running the program by hand.
    std::string_view named;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg.starts_with("--scratch="))
            named = arg.substr(10);
        else
            argv[kept++] = argv[k];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("Writing the input series, the watershed and the configuration...\n");
    std::fflush(stdout);
    prepareScratch(named);
    std::printf("Scratch folder %s\n", scratch().dir.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.seconds);
    benchmark::Shutdown();
    return 0;
}
