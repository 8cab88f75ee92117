// The whole converter on the default global grid, against the machine's own
// limits in the same run. In a scratch folder it writes an input series of 9
// frames 6 hours apart (1201 rows of 2400 values each, a smooth field plus
// noise with 4 decimals), a watershed of 120 x 66 cells of 0.125 degree and a
// configuration. It times the header call's frame scan and the node-file
// write and read in this process beside a std::fread of the input; then the
// program's first run (node file written) and second run (node file read)
// as child processes, on one core and on all cores, each run between two
// bare std::from_chars parses of the 9 frames' text on the same core, since
// a core's speed moves from second to second; and the node-file read on one
// core between two std::from_chars parses of the node file's text. It
// prints the ratios with the spread of the floors, the targets with pass or
// fail, the runs' peak resident memory and whether every output is the same
// on one core as on all of them.
#include <benchmark/benchmark.h>
#include <sched.h>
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
#include "platform/free_output.h"
#include "platform/plain_decimal.h"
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

// The first core this process may run on, or -1 when that cannot be told.
int firstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) return c;
    return -1;
}

// Keeps the calling thread (and what it starts from then on) on `cpu`, as
// taskset -c does; -1 leaves it where it is. Returns the mask it had.
cpu_set_t pinTo(int cpu) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    return before;
}

void restoreAffinity(const cpu_set_t& mask) { ::sched_setaffinity(0, sizeof mask, &mask); }

// Runs argv and waits for it: its wall time, exit status and peak resident
// memory. The child is kept on `cpu` unless that is -1.
ChildResult spawnAndWait(char** argv, const char* dir, const char* console, int cpu) {
    ChildResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        pinTo(cpu);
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
    if (argc < 6) return 2;
    const ChildResult r = spawnAndWait(argv + 5, argv[2], argv[3], std::atoi(argv[4]));
    std::printf("%.9f %ld %d\n", r.seconds, r.maxRssKb, r.status);
    return 0;
}

std::string selfPath;

// The program on the configuration, in the scratch folder, its console into
// a file; on core `cpu` alone unless that is -1.
ChildResult runProgram(int cpu = -1, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> args = {selfPath, std::string(kChildMode), scratch().dir.string(),
                                     (scratch().dir / "console.txt").string(), std::to_string(cpu)};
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

// Every value of the 9 frames' text converted with from_chars, as a bare
// loop converts them: the floor of the rows.
void parseFramesWithFromChars(const std::string& text) {
    std::vector<float> row(kCols);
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

// The node file's text converted with from_chars: two reals and an integer a record.
void parseNodesWithFromChars(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    float lon = 0.0f;
    float lat = 0.0f;
    int node = 0;
    while (p < end) {
        while (*p == ' ') ++p;
        p = std::from_chars(p, end, lon).ptr;
        while (*p == ' ') ++p;
        p = std::from_chars(p, end, lat).ptr;
        while (*p == ' ') ++p;
        p = std::from_chars(p, end, node).ptr + 1;
        benchmark::DoNotOptimize(lon);
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(node);
    }
}

template <class F>
double secondsOf(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FromCharsNineFrames(benchmark::State& state) {
    for (auto _ : state) parseFramesWithFromChars(scratch().frames);
    state.SetItemsProcessed(state.iterations() * kFrames * kCols * kRows);
}

// The 9 frames' rows through the converter's row path, one row at a time on one thread.
void BM_RowPathNineFrames(benchmark::State& state) {
    const std::string& text = scratch().frames;
    std::vector<float> row(kCols);
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const std::string_view line(p, static_cast<std::size_t>(lf - p));
            std::size_t used = 0;
            if (!kestravo::parseFixedWidthReals(line, row.data(), kCols) &&
                kestravo::parsePlainReals(line, row.data(), 1, kCols, used) != kCols)
                state.SkipWithError("a row the row path does not take");
            benchmark::DoNotOptimize(row.data());
            p = lf + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kCols * kRows);
}

// The node file's text (written by the node-file benchmarks) read once.
const std::string& nodeText() {
    static std::string text;
    const fs::path file = scratch().dir / "phase_nodes.xyz";
    if (text.empty() && fs::exists(file)) {
        text.resize(fs::file_size(file));
        std::ifstream in(file, std::ios::binary);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return text;
}

// The node records through the converter's field readers, on one thread,
// against the same text through from_chars.
void BM_NodeFieldsOneThread(benchmark::State& state) {
    const std::string& text = nodeText();
    if (text.empty()) {
        state.SkipWithError("no node file yet");
        return;
    }
    constexpr std::size_t record = 2 * kestravo::kFreeRealWidth + kestravo::kFreeIntegerWidth + 1;
    for (auto _ : state) {
        float lon = 0.0f;
        float lat = 0.0f;
        std::int32_t node = 0;
        for (std::size_t at = 0; at + record <= text.size(); at += record) {
            const char* p = text.data() + at;
            if (!kestravo::parseFreeRealField(p, lon) || !kestravo::parseFreeRealField(p + 17, lat) ||
                !kestravo::parseFreeIntegerField(p + 34, node))
                state.SkipWithError("a record the field readers do not take");
            benchmark::DoNotOptimize(lon);
            benchmark::DoNotOptimize(lat);
            benchmark::DoNotOptimize(node);
        }
    }
}

void BM_FromCharsNodeText(benchmark::State& state) {
    for (auto _ : state) parseNodesWithFromChars(nodeText());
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

// The phases in this process, each repeated; their ratios take the fastest
// repetition, so that other work on the machine disturbs them less.
BENCHMARK(BM_FreadInput)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FromCharsNineFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_RowPathNineFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_HeaderCallScan)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_NodeFileWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_NodeFileRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_NodeFieldsOneThread)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_FromCharsNodeText)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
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
    const ChildResult r = runProgram(-1, {"/usr/bin/time", "-v"});
    if (r.status != 0) return -1;
    std::ifstream in(scratch().dir / "console.txt");
    std::string line;
    const std::string key = "Maximum resident set size (kbytes):";
    while (std::getline(in, line))
        if (auto at = line.find(key); at != std::string::npos) return std::strtol(line.c_str() + at + key.size(), nullptr, 10);
    return -1;
}

// A digest of a file's bytes (FNV-1a), lines that begin with `skipped` left out.
std::uint64_t digestOf(const fs::path& path, std::string_view skipped = {}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::uint64_t h = 14695981039346656037ull;
    std::string line;
    while (std::getline(in, line)) {
        if (!skipped.empty() && line.starts_with(skipped)) continue;
        for (char c : line + '\n') h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// Every file a run writes, its creation date aside.
std::map<std::string, std::uint64_t> outputsOf(bool firstRun) {
    const fs::path d = scratch().dir;
    std::map<std::string, std::uint64_t> files = {
        {"bench_tmp.r2c", digestOf(d / "bench_tmp.r2c", ":CreationDate")},
        {"node_matchup.xyz", digestOf(d / "node_matchup.xyz")},
        {"flags.txt", digestOf(d / "flags.txt")},
        {"node_sample.txt", digestOf(d / "node_sample.txt")},
        {"nodes.xyz", digestOf(d / "nodes.xyz")},
    };
    if (firstRun) files["bench_nodes.xyz"] = digestOf(scratch().nodes());
    return files;
}

struct Spread {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    bool empty() const { return v.empty(); }
    double at(double q) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[static_cast<std::size_t>(q * static_cast<double>(s.size() - 1) + 0.5)];
    }
    double median() const { return at(0.5); }
    double fastest() const { return at(0.0); }
    double slowest() const { return at(1.0); }
};

// The whole runs on one core or on all, each between two from_chars parses
// of the frames on the same core: ratios of a run to the mean of its two floors.
struct CoreRuns {
    CoreRuns(const char* n, int c) : name(n), cpu(c) {}
    const char* name;
    int cpu;  // -1: every core of the affinity mask
    Spread floor;
    Spread first;
    Spread second;
    long peakKb = 0;
    bool failed = false;
};

double pinnedFloor(int cpu) {
    const cpu_set_t before = pinTo(cpu);
    const double t = secondsOf([] { parseFramesWithFromChars(scratch().frames); });
    restoreAffinity(before);
    return t;
}

bool outputsAgree = true;
std::map<std::string, std::uint64_t> firstOutputs;
std::map<std::string, std::uint64_t> secondOutputs;

void compareOutputs(std::map<std::string, std::uint64_t>& reference, bool firstRun) {
    const auto now = outputsOf(firstRun);
    if (reference.empty())
        reference = now;
    else if (now != reference)
        outputsAgree = false;
}

void timeWholeRuns(CoreRuns& c) {
    if (c.failed) return;
    {
        const double before = pinnedFloor(c.cpu);
        std::error_code ec;
        fs::remove(scratch().nodes(), ec);
        const ChildResult first = runProgram(c.cpu);
        compareOutputs(firstOutputs, true);
        const double middle = pinnedFloor(c.cpu);
        const ChildResult second = runProgram(c.cpu);
        compareOutputs(secondOutputs, false);
        const double after = pinnedFloor(c.cpu);
        if (first.status != 0 || second.status != 0) {
            std::printf("  a run on %s did not end normally; see console.txt in the scratch folder\n", c.name);
            c.failed = true;
            return;
        }
        c.floor.add(before);
        c.floor.add(middle);
        c.floor.add(after);
        c.first.add(first.seconds / ((before + middle) / 2));
        c.second.add(second.seconds / ((middle + after) / 2));
        c.peakKb = std::max({c.peakKb, first.maxRssKb, second.maxRssKb});
    }
}

constexpr std::string_view kNodeReadMode = "--node-read-child";

// In a fresh process on one core: the node file read, each read between two
// from_chars parses of the file's text; prints "floor read floor read ... floor".
int runNodeReadChild(int argc, char** argv) {
    if (argc < 4) return 2;
    pinTo(firstAllowedCpu());
    scratch().dir = argv[2];
    scratch().keep = true;
    const int repetitions = std::max(1, std::atoi(argv[3]));
    kestravo::ConsoleCapture quiet;
    const fs::path file = scratch().dir / "phase_nodes.xyz";
    prepareNodes(file);
    if (!fs::exists(file)) kestravo::writeNodeFile();
    std::string text(fs::file_size(file), '\0');
    {
        std::ifstream in(file, std::ios::binary);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::printf("%.9f", secondsOf([&] { parseNodesWithFromChars(text); }));
    for (int rep = 0; rep < repetitions; ++rep) {
        const double read = secondsOf([] { kestravo::readNodeFile(); });
        quiet.clear();
        std::printf(" %.9f %.9f", read, secondsOf([&] { parseNodesWithFromChars(text); }));
    }
    std::printf("\n");
    return 0;
}

// The node-file reads on one core, against the mean of the floors beside each.
Spread nodeReadsOnOneCore(int repetitions) {
    Spread ratios;
    const std::string command =
        "'" + selfPath + "' " + std::string(kNodeReadMode) + " '" + scratch().dir.string() + "' " + std::to_string(repetitions);
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return ratios;
    double floor = 0.0;
    if (std::fscanf(p, "%lf", &floor) == 1) {
        double read = 0.0;
        double next = 0.0;
        while (std::fscanf(p, "%lf %lf", &read, &next) == 2) {
            ratios.add(read / ((floor + next) / 2));
            floor = next;
        }
    }
    ::pclose(p);
    return ratios;
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

void printTarget(const char* what, const Spread& s, double atMost, double aim) {
    if (s.empty()) {
        std::printf("  %-64s not measured\n", what);
        return;
    }
    std::printf("  %-64s %.2f (fastest %.2f)   at most %.2f", what, s.median(), s.fastest(), atMost);
    if (aim > 0) std::printf(", aim %.2f", aim);
    std::printf(": %s\n", verdict(s.median() <= atMost));
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

void printRatios(const std::map<std::string, double>& t, const std::vector<CoreRuns>& runs, const Spread& nodeReads,
                 int repetitions, const std::string& loadBefore) {
    auto has = [&](const char* n) { return t.count(n) != 0; };
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ::sched_getaffinity(0, sizeof mask, &mask);
    std::printf("\nWhole run on the default global grid: %d frames of %d x %d values, input %.0f MB;\n"
                "%d cores in the affinity mask (%ld online), one core = core %d; load average %s before, %s after.\n"
                "%d repetitions; each run's ratio is to the mean of the from_chars parses of the frames just\n"
                "before and after it on the same core; given as median (fastest).\n",
                kFrames, kRows, kCols, static_cast<double>(scratch().inputBytes) / 1e6, CPU_COUNT(&mask),
                ::sysconf(_SC_NPROCESSORS_ONLN), firstAllowedCpu(), loadBefore.c_str(), loadAverage().c_str(), repetitions);
    for (const CoreRuns& c : runs) {
        if (c.floor.empty()) continue;
        std::printf("  from_chars parse of one frame's text, %s: median %.1f ms, spread %.1f to %.1f ms\n", c.name,
                    c.floor.median() / kFrames * 1e3, c.floor.fastest() / kFrames * 1e3, c.floor.slowest() / kFrames * 1e3);
    }
    std::printf("Targets (per delivered frame / one frame's from_chars parse):\n");
    for (const CoreRuns& c : runs) {
        const bool one = c.cpu >= 0;
        const std::string second = std::string(c.name) + ", second run";
        const std::string first = std::string(c.name) + ", first run";
        printTarget(second.c_str(), c.second, one ? 1.2 : 0.5, one ? 0.8 : 0.35);
        if (one)
            printTarget(first.c_str(), c.first, 1.4, 0);
        else if (!c.first.empty())
            std::printf("  %-64s %.2f (fastest %.2f)\n", first.c_str(), c.first.median(), c.first.fastest());
    }
    printTarget("node-file read on one core / from_chars parse of its text", nodeReads, 0.5, 0);
    long peak = 0;
    for (const CoreRuns& c : runs) peak = std::max(peak, c.peakKb);
    if (peak > 0) {
        const long verbose = timeVerbosePeakKb();
        const double mb = static_cast<double>(std::max(peak, verbose)) / 1024.0;
        std::printf("  %-64s %.1f MB   at most 200: %s\n", "peak resident memory of a run", mb, verdict(mb <= 200.0));
    }
    if (!firstOutputs.empty())
        std::printf("  %-64s %s\n", "every output the same on one core and on all cores", verdict(outputsAgree));
    std::printf("Phases in this process (all cores), against their floors:\n");
    if (!has("BM_FromCharsNineFrames")) return;
    const double frameParse = t.at("BM_FromCharsNineFrames") / kFrames;
    std::printf("  from_chars parse of one frame's text:                          %.1f ms\n", frameParse * 1e3);
    if (has("BM_RowPathNineFrames"))
        std::printf("  the frames' rows through the row path on one thread / from_chars: %.2f\n",
                    t.at("BM_RowPathNineFrames") / t.at("BM_FromCharsNineFrames"));
    if (has("BM_NodeFieldsOneThread") && has("BM_FromCharsNodeText"))
        std::printf("  node records through the field readers on one thread / from_chars: %.2f\n",
                    t.at("BM_NodeFieldsOneThread") / t.at("BM_FromCharsNodeText"));
    if (has("BM_HeaderCallScan") && has("BM_FreadInput"))
        std::printf("  header-call frame scan throughput / fread throughput:          %.2f\n",
                    t.at("BM_FreadInput") / t.at("BM_HeaderCallScan"));
    if (has("BM_NodeFileWrite"))
        std::printf("  node-file write / one frame's from_chars parse:                %.2f\n",
                    t.at("BM_NodeFileWrite") / frameParse);
    if (has("BM_NodeFileWrite") && has("BM_FwriteNodeBytes"))
        std::printf("  node-file write / fwrite of its bytes to a new file:           %.2f\n",
                    t.at("BM_NodeFileWrite") / t.at("BM_FwriteNodeBytes"));
    if (has("BM_NodeFileRead"))
        std::printf("  node-file read / one frame's from_chars parse:                 %.2f\n",
                    t.at("BM_NodeFileRead") / frameParse);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == kChildMode) return runChildMode(argc, argv);
    if (argc > 1 && argv[1] == kNodeReadMode) return runNodeReadChild(argc, argv);
    selfPath = fs::canonical("/proc/self/exe").string();
    // --scratch=DIR: the files go there and stay, for running the program by hand.
    // --runs=N: repetitions of the whole runs on each core count (0: none).
    std::string_view named;
    int repetitions = 5;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg.starts_with("--scratch="))
            named = arg.substr(10);
        else if (arg.starts_with("--runs="))
            repetitions = std::max(0, std::atoi(argv[k] + 7));
        else
            argv[kept++] = argv[k];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string loadBefore = loadAverage();
    std::printf("Writing the input series, the watershed and the configuration...\n");
    std::fflush(stdout);
    prepareScratch(named);
    std::printf("Scratch folder %s\n", scratch().dir.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<CoreRuns> runs = {{"one core", firstAllowedCpu()}, {"all cores", -1}};
    Spread nodeReads;
    if (repetitions > 0) {
        std::printf("Timing the whole runs and the node-file read on one core...\n");
        std::fflush(stdout);
        // One core and all cores by turns, so that a slow spell of the machine falls on both.
        for (int rep = 0; rep < repetitions; ++rep)
            for (CoreRuns& c : runs) timeWholeRuns(c);
        nodeReads = nodeReadsOnOneCore(repetitions);
    }
    printRatios(reporter.seconds, runs, nodeReads, repetitions, loadBefore);
    benchmark::Shutdown();
    return 0;
}
