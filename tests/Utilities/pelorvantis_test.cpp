// The built program, run in a fresh working folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "Utilities/pelorvantis/phase_support.h"
#include "Utilities/program_support.h"
#include "case_names.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::echo;
using test::readFile;
using test::lines;
using test::Outcome;
using test::PrintTo;
using test::runLogLines;
using test::writeFile;

std::string startLine(const std::string& cfg) { return " pelorvantis.exe - started         hh:mm:ss " + cfg; }
std::string endLine(const std::string& cfg) { return " pelorvantis.exe - normal ending   hh:mm:ss " + cfg; }

// The console lines from "Finished writing" to the last one, for output `name`.
std::string endingLines(const std::string& output) {
    return "\n Finished writing \n" + echo(output, 72) +
           "\n\n DISCLAIMER\n \n"
           " This software and the material that comes with it are provided as they\n"
           " are, without warranty of any kind, expressed or implied, including any\n"
           " warranty of fitness for a particular purpose; whoever uses them accepts\n"
           " them on that understanding and bears every risk of their use.\n"
           " \n \n \n\n \n \n\n \n \n\n\n compiled March 07, 2024\n";
}

const std::string kItems = "shd.r2c\nnodes.txt\n1\nin.r2c\nout_apcp.r2c\n2\n";
const std::string kGrid = "-77.0\n46.0\n13\n9\n0.25\n0.25\n";

// Frames of the configured input grid (9 rows of 13 values), 6 hours apart.
std::string inputSeries(int count = 2) {
    std::vector<test::InputFrame> frames;
    for (int f = 1; f <= count; ++f) {
        const int day = 1 + (f - 1) / 4;
        const int hour = (f - 1) % 4 * 6;
        const std::string stamp = "2026/12/" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " " +
                                  (hour < 10 ? "0" : "") + std::to_string(hour);
        test::InputFrame frame{f, stamp, {}};
        for (int i = 1; i <= 9; ++i) {
            std::string row;
            for (int j = 1; j <= 13; ++j) row += std::to_string(f * 100 + i * 10 + j) + " ";
            frame.rows.push_back(row);
        }
        frames.push_back(frame);
    }
    return test::seriesFile(frames);
}

// What the frame loop prints for that series on the configured grid.
std::string frameLoopLines() {
    std::string s =
        "           0 Inarray allocated with            9          13  in pelorvantis\n"
        " inarray deallocated\n"
        "           2 Inarray allocated with            4           4  unit=         100\n"
        " ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
        " ~~Input file #           1  /           1 ~~\n"
        " ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n" +
        echo("read_r2c: Closed unit          100  Filename=  in.r2c", 87) +
        "\n Last frame:         2026          12           1           6\n";
    for (int hour = 878; hour <= 8780; hour += 878)
        s += std::string(12 - std::to_string(hour).size(), ' ') + std::to_string(hour) + "  /          8784\n";
    return s;
}

std::vector<std::string> entriesNamed(const std::string& part) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().find(part) != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

class Pelorvantis : public ::testing::Test {
protected:
    // Every case runs the built program.
    void SetUp() override {
        SKIP_WITHOUT_CHILD_PROCESS();
        std::filesystem::create_directory("debug");
        std::filesystem::copy_file(test::fixturePath("shed_4x4.r2c"), "shd.r2c");
        writeFile("in.r2c", inputSeries());
    }

    static Outcome run(const std::vector<std::string>& args) { return test::runProgram(args); }
    static Outcome runWith(const std::string& config, const std::string& name = "run.cfg") {
        return test::runWithConfig(config, name);
    }

    // The greeting and the command-line lines for configuration `cfg`.
    static std::string greeting(const std::string& cfg) {
        const std::string n = std::to_string(cfg.size());
        return " Hi:\n Run this program in *\\kestravo\\qarm\n\n" + std::string(12 - n.size(), ' ') + n +
               echo(cfg.substr(0, 50), 50) + "\n";
    }

    test::WorkDir dir_;
};

std::string notFoundBlock(const std::string& name) {
    return echo("file " + name, 35) + " not found\n\n This program required a command c/w argument eg:\n\n"
           " for forecasts:\n pelorvantis    rnx_apcp.cfg\n pelorvantis    rnx_tmp.cfg\n\n Program aborted @ 75\n";
}

TEST_F(Pelorvantis, WithoutAnArgumentItShowsHowToRunAndStops) {
    const Outcome o = run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, greeting("") + notFoundBlock(""));
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("")});
    EXPECT_TRUE(std::filesystem::exists("debug/rnx_debug.txt"));
}

TEST_F(Pelorvantis, AMissingConfigurationFileLeavesTheStartLineOnly) {
    const Outcome o = run({"rnx_apcp.cfg"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, greeting("rnx_apcp.cfg") + notFoundBlock("rnx_apcp.cfg"));
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("rnx_apcp.cfg")});
}

// Comment lines before every item, indented and not, words after values,
// a grid block after comment lines: the whole console and every file.
TEST_F(Pelorvantis, ARunFromItsCommandLineToNormalEnding) {
    const std::string config =
        "# watershed of the basin\nshd.r2c   the watershed file\n   #indented before the node file\n#\n"
        "nodes.txt\n# words after the hash\n1\nin.r2c, the input\nout_apcp.r2c\n\n2 passes\n"
        "# the input grid\n# its origin\n" +
        kGrid;
    const Outcome o = runWith(config, "rnx_apcp.cfg");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Normal ending\n");
    const std::string expected =
        greeting("rnx_apcp.cfg") + " opened rnx_apcp.cfg\n" + echo("#", 50) + "\n" + echo("shd.r2c", 50) + "\n" +
        echo("fln(100)=shd.r2c", 49) + "\n" + echo("#indented", 72) + "\n" + echo("#", 50) + "\n" +
        echo("nodes.txt", 50) + "\n" + echo("#", 72) + "\n" + echo("1", 50) + "\n No files expected=            1\n" +
        echo("in.r2c", 72) + "\n         101" + echo("in.r2c", 60) + "\n" + echo("out_apcp.r2c", 72) + "\n" +
        echo("out_apcp.r2c", 256) + "\n" + echo("2", 72) + "\n No gap filling passes            2\n" +
        echo("# its origin", 50) + "\n" + echo("-77.0", 50) + "\n" +
        " Input file  xoriginR =  -77.0000000    \n Input file  yoriginR =   46.0000000    \n"
        " Input file  xcountR =          13\n Input file  ycountR =           9\n"
        " Input file  xdeltaR =  0.250000000    \n Input file  ydeltaR =  0.250000000    \n" +
        echo("Opened nodes.txt", 57) + "\n" + echo("Closed  nodes.txt", 58) + "\n" + frameLoopLines() +
        endingLines("out_apcp.r2c");
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("rnx_apcp.cfg"), endLine("rnx_apcp.cfg")}));

    EXPECT_EQ(lines(readFile("nodes.txt")).size(), 13u * 9u);
    EXPECT_EQ(lines(readFile("nodes.txt"))[14], "  -76.7500000       45.7500000              15");
    EXPECT_EQ(readFile("nodes.xyz"), "");
    EXPECT_EQ(readFile("flags.txt"), "TTTT\nTTTT\nTTTT\nTTTT\n");
    const std::vector<std::string> matchup = lines(readFile("node_matchup.xyz"));
    ASSERT_EQ(matchup.size(), 1u + 7u * 7u);
    EXPECT_EQ(matchup[0], "           long            lat    nod#   rnx_i   rnx_j  ks_row  ks_col");
    EXPECT_EQ(matchup[1], "        -75.750         45.750      19       2       6       4       1");
    EXPECT_EQ(matchup.back(), "        -74.250         44.250     103       8      12       1       4");
    EXPECT_EQ(readFile("node_sample.txt"),
              "         i         j      node   inarray  row  col     value    sumpcp\n");
    EXPECT_EQ(readFile("debug/rnx_debug.txt"), echo("read_r2c: Closed unit          100  Filename=  in.r2c", 87) + "\n");
    EXPECT_FALSE(std::filesystem::exists("fort.51"));
}

TEST_F(Pelorvantis, AnArgumentOfMoreThan72CharactersIsCutTo72) {
    const std::string name = std::string(68, 'c') + ".cfg";
    writeFile(name, kItems + kGrid);
    const Outcome o = run({name + "_and_more"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, greeting(name).size() + 81), greeting(name) + " opened " + name + "\n");
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine(name), endLine(name)}));
}

TEST_F(Pelorvantis, AnExistingRunLogKeepsItsLinesAndGainsThisRunsTwo) {
    writeFile("runReport.txt", " earlier line one\n 'a quoted, line'\n\n earlier line / four\n");
    const Outcome o = runWith(kItems + kGrid);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{" earlier line one", " 'a quoted, line'", "",
                                                       " earlier line / four", startLine("run.cfg"),
                                                       endLine("run.cfg")}));
}

// Without a grid block the run takes the default global grid and writes
// its 2,882,400 nodes to the node file.
TEST_F(Pelorvantis, WithoutAGridBlockTheDefaultGlobalGridIsWrittenToTheNodeFile) {
    const Outcome o = runWith("shd.r2c\nnodes.txt\n0\nin.r2c\nout_apcp.r2c\n2\n\n\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(" No gap filling passes            2\n" + echo("Opened nodes.txt", 57) + "\n"),
              std::string::npos);
    EXPECT_EQ(o.out.find("Input file"), std::string::npos);
    // Every record is 46 characters long: two reals of 17 and an integer of 12.
    constexpr std::uintmax_t kRecord = 47;
    ASSERT_EQ(std::filesystem::file_size("nodes.txt"), 2882400 * kRecord);
    std::ifstream nodes("nodes.txt", std::ios::binary);
    std::string first(kRecord, ' ');
    std::string last(kRecord, ' ');
    nodes.read(first.data(), kRecord);
    nodes.seekg(-static_cast<std::streamoff>(kRecord), std::ios::end);
    nodes.read(last.data(), kRecord);
    EXPECT_EQ(first, "  -180.000000       90.0000000               1\n");
    EXPECT_EQ(last, "   179.850006      -90.0000076         2882400\n");
    // The watershed (-76..-74, 44..46) holds 13 by 13 nodes of 0.15 degree.
    EXPECT_EQ(lines(readFile("node_matchup.xyz")).size(), 1u + 13u * 13u);
}

TEST_F(Pelorvantis, ALaterRunReadsTheNodeFileAndMatchesTheSameNodes) {
    for (const char* nodeFile : {"nodes.txt", "nodes.xyz"}) {
        SCOPED_TRACE(nodeFile);
        const std::string config = "shd.r2c\n" + std::string(nodeFile) + "\n0\nin.r2c\nout.r2c\n0\n-76.3\n46.1\n20\n20\n0.1\n0.1\n";
        const Outcome first = runWith(config);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_NE(first.out.find(echo("Opened " + std::string(nodeFile), 57)), std::string::npos);
        const std::string matchup = readFile("node_matchup.xyz");
        const std::string flags = readFile("flags.txt");
        const std::string nodes = readFile(nodeFile);
        EXPECT_EQ(lines(nodes).size(), 400u);

        const Outcome second = runWith(config);
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_NE(second.out.find(echo("Found  " + std::string(nodeFile), 67)), std::string::npos);
        EXPECT_NE(second.out.find(echo("Read & using" + std::string(nodeFile), 52)), std::string::npos);
        EXPECT_EQ(readFile("node_matchup.xyz"), matchup);
        EXPECT_EQ(readFile("flags.txt"), flags);
        EXPECT_EQ(readFile(nodeFile), nodes);
        std::filesystem::remove("nodes.txt");
        std::filesystem::remove("nodes.xyz");
    }
}

TEST_F(Pelorvantis, AWatershedGridTooLargeForTheValueGridsIsRefused) {
    writeFile("large.r2c", test::shedFile(1, 1202));
    const Outcome o = runWith("large.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: watershed grid too large\n");
    const std::vector<std::string> out = lines(o.out);
    EXPECT_EQ(out.back(), " Watershed grid of        1202  rows by           1  columns exceeds the limit of 1201 rows by "
                          "2400 columns");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
    EXPECT_FALSE(std::filesystem::exists("nodes.txt"));
}

TEST_F(Pelorvantis, AnOutputNamedLikeAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string watershed = readFile("shd.r2c");
    const Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\n.\\shd.r2c\n2\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: output would overwrite an input\n");
    EXPECT_EQ(lines(o.out).back(), " Output file .\\shd.r2c is also an input of this run");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
    EXPECT_EQ(readFile("shd.r2c"), watershed);
    EXPECT_FALSE(std::filesystem::exists("nodes.txt"));
}

TEST_F(Pelorvantis, AGridBlockCutShortEndsTheRunWithTheEndOfFileError) {
    const Outcome o = runWith(kItems + "-77.0\n46.0\n13\n");
    EXPECT_EQ(o.status, 24);
    EXPECT_EQ(o.err, "I/O error 24: end-of-file during read, unit 99, file run.cfg\n");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
}

TEST_F(Pelorvantis, ACommentLineAmongTheGridValuesEndsTheRunWithAConversionError) {
    const Outcome o = runWith(kItems + "-77.0\n46.0\n# counts\n13\n9\n0.25\n0.25\n");
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.err, "I/O error 64: input conversion error, unit 99, file run.cfg\n");
}

// Without the folder "debug" the run goes on, and what is written on
// unit 51 goes to its default file.
TEST_F(Pelorvantis, WithoutTheDebugFolderUnit51WritesToItsDefaultFile) {
    std::filesystem::remove("debug");
    Outcome o = runWith(kItems + kGrid);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile("fort.51"), echo("read_r2c: Closed unit          100  Filename=  in.r2c", 87) + "\n");
    std::filesystem::remove("fort.51");

    std::filesystem::create_directory("folder.r2c");
    o = runWith("folder.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "program aborted in read_shed_ef @ 130\n");
    EXPECT_EQ(readFile("fort.51"), " Warning: Error opening or reading fln:folder.r2c" + std::string(20, ' ') + "\n");
}


// A name of the configuration that is the same file as one the run writes
// itself: refused before anything is written, the file left as it was.
struct SharedNameCase {
    std::string name;
    std::string file;     // the file both names stand for
    std::string refusal;  // the last console line
    std::string stop;
    std::string shed = "shd.r2c";
    std::string nodeFile = "nodes.txt";
    std::string input = "in.r2c";
    std::string output = "out.r2c";
    std::string config = "run.cfg";
    bool debugFolder = true;
    bool hardLink = false;  // the file is made a second name of the configuration
    std::optional<std::string> before = " earlier line\n";  // none: no such file before the run
    std::optional<std::string> after = before;              // its times of day taken out; none: no such file
    std::vector<std::string> log = {startLine("run.cfg")};
};

class PelorvantisSharedName : public Pelorvantis, public ::testing::WithParamInterface<SharedNameCase> {};

const std::string kShareStop = "Program aborted in pelorvantis: two files of this run share a name\n";

std::string configOf(const SharedNameCase& c) {
    return c.shed + "\n" + c.nodeFile + "\n1\n" + c.input + "\n" + c.output + "\n2\n" + kGrid;
}

TEST_P(PelorvantisSharedName, IsRefusedAndNothingIsWritten) {
    const SharedNameCase& c = GetParam();
    if (!c.debugFolder) std::filesystem::remove("debug");
    writeFile(c.config, configOf(c));
    if (c.hardLink) {
        std::filesystem::create_hard_link(c.config, c.file);
    } else if (c.before) {
        writeFile(c.file, *c.before);
    }
    const Outcome o = run({c.config});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.stop);
    EXPECT_EQ(lines(o.out).back(), c.refusal);
    EXPECT_EQ(runLogLines(), c.log);
    static const std::regex time(" \\d\\d:\\d\\d:\\d\\d ");
    if (c.after) {
        EXPECT_EQ(std::regex_replace(readFile(c.file), time, " hh:mm:ss "), *c.after);
    } else {
        EXPECT_FALSE(std::filesystem::exists(c.file));
    }
    for (const char* written : {"nodes.txt", "out.r2c", "flags.txt", "node_matchup.xyz", "node_sample.txt", "nodes.xyz"})
        if (written != c.file) {
            EXPECT_FALSE(std::filesystem::exists(written)) << written;
        }
}

std::vector<SharedNameCase> sharedNameCases() {
    // The debug log is written from its start by every run before the configuration is read.
    const std::string debugLog = "debug/rnx_debug.txt";
    std::vector<SharedNameCase> cases{
        {.name = "OutputIsTheDebugLog",
         .file = debugLog,
         .refusal = " Output file debug\\rnx_debug.txt is also written by this run",
         .stop = kShareStop,
         .output = "debug\\rnx_debug.txt",
         .after = ""},
        {.name = "OutputIsTheDefaultFileOfUnit51",
         .file = "fort.51",
         .refusal = " Output file fort.51 is also written by this run",
         .stop = kShareStop,
         .output = "fort.51",
         .debugFolder = false,
         .before = std::nullopt,
         .after = std::nullopt},
        {.name = "NodeFileIsTheDebugLog",
         .file = debugLog,
         .refusal = " Node file ./debug/rnx_debug.txt is also written by this run",
         .stop = kShareStop,
         .nodeFile = "./debug/rnx_debug.txt",
         .after = ""},
        {.name = "InputIsTheNodeFile",
         .file = "nodes.txt",
         .refusal = " Input file ./nodes.txt is also written by this run",
         .stop = kShareStop,
         .input = "./nodes.txt"},
        {.name = "InputIsTheDebugLog",
         .file = debugLog,
         .refusal = " Input file " + debugLog + " is also written by this run",
         .stop = kShareStop,
         .input = debugLog,
         .after = ""},
        {.name = "InputIsTheDefaultFileOfUnit51",
         .file = "fort.51",
         .refusal = " Input file fort.51 is also written by this run",
         .stop = kShareStop,
         .input = "fort.51",
         .debugFolder = false},
        {.name = "OutputIsTheWritersDefaultFile",
         .file = "fort.98",
         .refusal = " Output file fort.98 is also written by this run",
         .stop = kShareStop,
         .output = "fort.98",
         .before = std::nullopt,
         .after = std::nullopt},
        {.name = "InputIsTheWritersDefaultFile",
         .file = "fort.98",
         .refusal = " Input file fort.98 is also written by this run",
         .stop = kShareStop,
         .input = "fort.98"},
    };
    // A configuration named like a listing would be written over by it.
    SharedNameCase listing{.name = "ConfigurationIsAListing",
                           .file = "flags.txt",
                           .refusal = " Input file flags.txt is also written by this run",
                           .stop = kShareStop,
                           .config = "flags.txt",
                           .log = {startLine("flags.txt")}};
    listing.before = listing.after = configOf(listing);
    cases.push_back(listing);
    // A configuration that is a log is refused before the log is opened:
    // neither emptied nor given a start line.
    for (const auto& [name, config, file] :
         {std::tuple{"ConfigurationIsTheRunLog", "runReport.txt", "runReport.txt"},
          {"ConfigurationIsTheRunLogThroughAFolder", "debug/../runReport.txt", "runReport.txt"},
          {"ConfigurationIsTheDebugLog", "debug/rnx_debug.txt", "debug/rnx_debug.txt"},
          {"ConfigurationIsTheDebugLogUnderAnotherName", "run.cfg", "debug/rnx_debug.txt"},
          {"ConfigurationIsTheRunLogUnderAnotherName", "run.cfg", "runReport.txt"}}) {
        SharedNameCase log{.name = name,
                           .file = file,
                           .refusal = " Input file " + std::string(config) + " is also written by this run",
                           .stop = kShareStop,
                           .config = config,
                           .hardLink = std::string(config) == "run.cfg"};
        log.before = log.after = configOf(log);
        log.log = std::string(file) == "runReport.txt" ? lines(configOf(log)) : std::vector<std::string>{};
        cases.push_back(log);
    }
    SharedNameCase configuration{.name = "OutputIsTheConfiguration",
                                 .file = "run.cfg",
                                 .refusal = " Output file run.cfg is also an input of this run",
                                 .stop = "Program aborted in pelorvantis: output would overwrite an input\n",
                                 .output = "run.cfg"};
    configuration.before = configuration.after = configOf(configuration);
    cases.push_back(configuration);
    for (const std::string file : {"runReport.txt", "node_matchup.xyz", "flags.txt", "node_sample.txt", "nodes.xyz"}) {
        std::string name = file.substr(0, file.find('.'));
        name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
        // The run log gains the start line before the configuration is read.
        const bool runLog = file == "runReport.txt";
        const std::optional<std::string> after =
            runLog ? " earlier line\n" + startLine("run.cfg") + "\n" : " earlier line\n";
        const std::vector<std::string> log =
            runLog ? std::vector<std::string>{" earlier line", startLine("run.cfg")} : std::vector{startLine("run.cfg")};
        const auto written = [&](std::string what, std::string named) {
            return SharedNameCase{.name = what + "Is_" + name,
                                  .file = file,
                                  .refusal = " " + what + " file " + named + " is also written by this run",
                                  .stop = kShareStop,
                                  .after = after,
                                  .log = log};
        };
        SharedNameCase output = written("Output", file);
        output.output = file;
        cases.push_back(output);
        // An input is never written over, nor read after a file of the run took its place.
        SharedNameCase input = written("Input", file);
        input.input = file;
        cases.push_back(input);
        SharedNameCase shed = written("Input", "debug/../" + file);
        shed.name = "WatershedIs_" + name;
        shed.shed = "debug/../" + file;
        cases.push_back(shed);
        if (file == "nodes.xyz") continue;
        SharedNameCase node = written("Node", "debug/../" + file);
        node.nodeFile = "debug/../" + file;
        cases.push_back(node);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PelorvantisSharedName, ::testing::ValuesIn(sharedNameCases()),
                         [](const ::testing::TestParamInfo<SharedNameCase>& info) { return info.param.name; });

// A name at which a look fails (a link that points to itself) is no
// answer to whether the run may write there: the run ends with the open
// failure for its unit and file before it writes anything more.
struct FailedLook {
    std::string name;
    std::string loop;  // the name made a link to itself
    std::string items;
    std::string err;
    std::vector<std::string> log = {startLine("run.cfg")};
};

void PrintTo(const FailedLook& c, std::ostream* os) { *os << c.name; }

class PelorvantisFailedLook : public Pelorvantis, public ::testing::WithParamInterface<FailedLook> {};

TEST_P(PelorvantisFailedLook, EndsTheRunWithTheOpenFailure) {
    const FailedLook& c = GetParam();
    writeFile("run.cfg", c.items + kGrid);
    std::filesystem::create_symlink(std::filesystem::path(c.loop).filename(), c.loop);
    const Outcome o = run({"run.cfg"});
    EXPECT_EQ(o.status, 30);
    EXPECT_EQ(o.err, "I/O error 30: open failure, " + c.err + "\n");
    EXPECT_EQ(runLogLines(), c.log);
    for (const char* written : {"nodes.txt", "out_apcp.r2c", "flags.txt", "node_matchup.xyz", "node_sample.txt"})
        if (written != c.loop) {
            EXPECT_FALSE(std::filesystem::exists(written)) << written;
        }
}

const FailedLook kFailedLooks[] = {
    {"Output", "loop.r2c", "shd.r2c\nnodes.txt\n1\nin.r2c\nloop.r2c\n2\n", "unit 200, file loop.r2c"},
    {"NodeFile", "loop.xyz", "shd.r2c\nloop.xyz\n1\nin.r2c\nout_apcp.r2c\n2\n", "unit 90, file loop.xyz"},
    {"Input", "loop.r2c", "shd.r2c\nnodes.txt\n1\nloop.r2c\nout_apcp.r2c\n2\n", "unit 100, file loop.r2c"},
    {"Watershed", "loop.r2c", "loop.r2c\nnodes.txt\n1\nin.r2c\nout_apcp.r2c\n2\n", "unit 100, file loop.r2c"},
    {"Listing", "flags.txt", kItems, "unit 99, file flags.txt"},
    {"WorkingNodes", "nodes.xyz", kItems, "unit 777, file nodes.xyz"},
    // Looked at before either log is opened: the run log gains no start line.
    {"RunLog", "runReport.txt", kItems, "unit 99, file runReport.txt", {}},
    {"DebugLog", "debug/rnx_debug.txt", kItems, "unit 51, file debug/rnx_debug.txt", {}},
};

INSTANTIATE_TEST_SUITE_P(Names, PelorvantisFailedLook, ::testing::ValuesIn(kFailedLooks),
                         [](const auto& info) { return info.param.name; });

// A configuration at which a look fails is refused as such, not as a file not found.
TEST_F(Pelorvantis, AConfigurationAtWhichALookFailsEndsTheRunWithTheOpenFailure) {
    std::filesystem::create_symlink("loop.cfg", "loop.cfg");
    const Outcome o = run({"loop.cfg"});
    EXPECT_EQ(o.status, 30);
    EXPECT_EQ(o.err, "I/O error 30: open failure, unit 99, file loop.cfg\n");
    EXPECT_EQ(o.out, greeting("loop.cfg"));
    EXPECT_FALSE(std::filesystem::exists("runReport.txt"));
}

// The debug log in its folder is the file of unit 51; "fort.51" is then a name like any other.
TEST_F(Pelorvantis, AnOutputNamedAfterTheDefaultFileOfUnit51IsWrittenWhenTheDebugLogIsOpen) {
    const Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nfort.51\n2\n" + kGrid);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile("fort.51").substr(0, 40), std::string(40, '#'));
}

// The output of a precipitation run under plain names, its creation date taken out.
class PelorvantisNames : public Pelorvantis {
protected:
    std::string reference() {
        const Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nbasin_apcp.r2c\n2\n" + kGrid);
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string output = test::withoutCreationDate(readFile("basin_apcp.r2c"));
        for (const char* name : {"basin_apcp.r2c", "nodes.txt", "runReport.txt"}) std::filesystem::remove(name);
        return output;
    }
};

struct NameCase {
    std::string name;
    std::string shed, input, output;  // the words of items 1, 4 and 5
    std::string inputName;            // the name of item 4, as the output header holds it
    std::string outputFile;           // where the output is written
};

class PelorvantisFolderName : public PelorvantisNames, public ::testing::WithParamInterface<NameCase> {};

// A name holds its folders, quoted or not; the output stays a precipitation
// file (its name still ends in apcp) and is written where the name says.
TEST_P(PelorvantisFolderName, NamesTheFileInItsFolder) {
    const NameCase& c = GetParam();
    std::string expected = reference();
    std::string sourceFile = c.inputName;
    sourceFile.resize(30, ' ');
    expected.replace(expected.find(":SourceFile") + 40, 30, sourceFile);
    std::filesystem::create_directories("data/sub");
    std::filesystem::create_directory("out");
    std::filesystem::copy_file("shd.r2c", "data/basin_shd.r2c");
    std::filesystem::copy_file("in.r2c", "data/sub/in.r2c");
    // HERE stands for the working folder.
    const auto placed = [here = std::filesystem::current_path().string()](std::string word) {
        if (const std::size_t at = word.find("HERE"); at != std::string::npos) word.replace(at, 4, here);
        return word;
    };
    const Outcome o = runWith(placed(c.shed) + "\nnodes.txt\n1\n" + placed(c.input) + "\n" + placed(c.output) +
                              "\n2\n" + kGrid);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::withoutCreationDate(readFile(c.outputFile)), expected);
    EXPECT_FALSE(std::filesystem::exists("data/sub.r2c"));
    EXPECT_FALSE(std::filesystem::is_regular_file("out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PelorvantisFolderName,
    ::testing::ValuesIn(std::vector<NameCase>{
        {"Unquoted", "data/basin_shd.r2c", "data/sub/in.r2c", "out/basin_apcp.r2c", "data/sub/in.r2c",
         "out/basin_apcp.r2c"},
        {"UnquotedWithWordsAfter", "data/basin_shd.r2c the watershed", "data/sub/in.r2c, input",
         "out/basin_apcp.r2c\toutput", "data/sub/in.r2c", "out/basin_apcp.r2c"},
        {"Quoted", "'data/basin_shd.r2c'", "\"data/sub/in.r2c\"", "'out/basin_apcp.r2c'", "data/sub/in.r2c",
         "out/basin_apcp.r2c"},
        {"BackslashesAndSlashes", "data\\basin_shd.r2c", "data\\sub/in.r2c", "out\\basin_apcp.r2c",
         "data\\sub/in.r2c", "out/basin_apcp.r2c"},
        {"AbsolutePaths", "HERE/data/basin_shd.r2c", "in.r2c", "HERE/out/basin_apcp.r2c", "in.r2c",
         "out/basin_apcp.r2c"},
    }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(PelorvantisNames, ANameOf100CharactersIsUsedWhole) {
    const std::string expected = reference();
    const std::string name = std::string(86, 'n') + "_apcp.r2c";
    ASSERT_EQ(name.size() + 5, 100u);
    std::filesystem::create_directory("out");
    const Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nout/" + name + "\n2\n" + kGrid);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\n" + echo(("out/" + name).substr(0, 72), 72) + "\n" + echo("out/" + name, 256) + "\n"),
              std::string::npos);
    EXPECT_EQ(test::withoutCreationDate(readFile("out/" + name)), expected);
}

TEST_F(Pelorvantis, ANameOfMoreThan256CharactersIsRefused) {
    std::string name;
    while (name.size() < 290) name += std::string(9, 'd') + "/";
    name += "basin_apcp.r2c";
    ASSERT_EQ(name.size(), 304u);
    for (const std::string& config : {"shd.r2c\nnodes.txt\n1\nin.r2c\n" + name + "\n2\n",
                                      "shd.r2c\n'" + name + "'\n1\nin.r2c\nout.r2c\n2\n"}) {
        const Outcome o = runWith(config + kGrid);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "Program aborted in pelorvantis: name too long\n");
        EXPECT_EQ(lines(o.out).back(), " Name in run.cfg is longer than 256 characters");
        EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
        EXPECT_FALSE(std::filesystem::exists("nodes.txt"));
        std::filesystem::remove("runReport.txt");
    }
}

// Editors on Windows start a file with a byte-order mark.
TEST_F(PelorvantisNames, AByteOrderMarkBeforeTheFirstItemIsPassedOver) {
    const std::string expected = reference();
    for (const char* first : {"shd.r2c", "'shd.r2c'", "\n# the watershed\nshd.r2c"}) {
        SCOPED_TRACE(first);
        const Outcome o = runWith("\xEF\xBB\xBF" + std::string(first) + "\nnodes.txt\n1\nin.r2c\nbasin_apcp.r2c\n2\n" + kGrid);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(" fln(100)=shd.r2c "), std::string::npos);
        EXPECT_EQ(test::withoutCreationDate(readFile("basin_apcp.r2c")), expected);
    }
}

// The first input node is the north-western one: the lower-left corner of
// an r2c header in its place puts every node south of the watershed.
TEST_F(Pelorvantis, AGridBlockThatMissesTheWatershedIsRefusedAfterTheListings) {
    const std::string lowerLeft = "-77.0\n44.0\n13\n9\n0.25\n0.25\n";
    Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n" + lowerLeft);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: input grid misses the watershed\n");
    const std::vector<std::string> out = lines(o.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 2], " No node of the input grid falls inside the watershed grid");
    EXPECT_EQ(out.back(), " The grid block's x and y origin are the longitude of the western column and the "
                          "latitude of the northern row of input nodes");
    EXPECT_EQ(readFile("flags.txt"), "FFFF\nFFFF\nFFFF\nFFFF\n");
    EXPECT_EQ(lines(readFile("node_matchup.xyz")).size(), 1u);
    EXPECT_EQ(lines(readFile("node_sample.txt")).size(), 1u);
    // The node file of the grid that missed goes with it.
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists("out.r2c"));
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});

    // So the grid block fixed as the stop advises works at once.
    o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n" + kGrid);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(lines(readFile("nodes.txt")).size(), 13u * 9u);
    std::filesystem::remove("nodes.txt");

    // Without input files to convert the run has nothing to lose, and keeps its node file.
    o = runWith("shd.r2c\nnodes.txt\n0\nin.r2c\nout.r2c\n2\n" + lowerLeft);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists("out.r2c"));
    EXPECT_EQ(lines(readFile("nodes.txt")).size(), 13u * 9u);

    // A node file read in place of the grid block is named in the stop's hint, and kept.
    o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n" + kGrid);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: input grid misses the watershed\n");
    EXPECT_EQ(lines(o.out).back(), " The nodes were read from nodes.txt: its coordinates replace the grid block's, so a "
                                   "node file written for another grid must be removed");
    EXPECT_EQ(lines(readFile("nodes.txt")).size(), 13u * 9u);
}

// Every run leaves an empty "nodes.xyz": a configuration that names it as
// its node file, run after another one, writes it.
TEST_F(Pelorvantis, AnEmptyNodesXyzAsTheNodeFileIsWrittenAfterAnotherConfigurationHasRun) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    EXPECT_EQ(readFile("nodes.xyz"), "");
    const Outcome o = runWith("shd.r2c\nnodes.xyz\n1\nin.r2c\nout_apcp.r2c\n2\n" + kGrid, "other.cfg");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile("nodes.xyz"), readFile("nodes.txt"));
}

TEST_F(Pelorvantis, AWatershedWhoseExtentIsNoSinglePrecisionNumberIsRefused) {
    writeFile("wide.r2c", test::shedFile(2, 2, "-76.0", "44.0", "2e38"));
    const Outcome o = runWith("wide.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n" + kGrid);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: watershed grid extent out of range\n");
    EXPECT_EQ(lines(o.out).back(),
              " Watershed grid xOrigin  -76.0000000      xDelta   1.99999994E+38  xCount           2  yOrigin   "
              "44.0000000      yDelta   1.99999994E+38  yCount           2  reaches beyond the single-precision range");
    EXPECT_FALSE(std::filesystem::exists("nodes.txt"));
}

// A watershed file of a few bytes that announces 400 million cells, all of
// them given by one repeat count, is refused before its grids are read.
TEST_F(Pelorvantis, AWatershedAnnouncingFarTooManyCellsIsRefusedBeforeItsGridsAreRead) {
    writeFile("huge.r2c", ":FileType r2c  ASCII  EnSim 1.0\n:TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n"
                          ":AttributeName 1 Rank\n:xCount 20000\n:yCount 20000\n:endHeader\n400000000*1\n");
    const Outcome o = runWith("huge.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: watershed grid too large\n");
    EXPECT_EQ(lines(o.out).back(), " Watershed grid of       20000  rows by       20000  columns exceeds the limit of "
                                   "1201 rows by 2400 columns");
}

// The names in the working folder that hold `part`.
// A node file whose write fails: the run ends with the write error, no
// node file and no temporary file are left, and the next run writes it.
struct NodeFileFailure {
    std::string name;
    std::string config;
    rlim_t fileSizeLimit;
    std::size_t nodes;
};

void PrintTo(const NodeFileFailure& c, std::ostream* os) { *os << c.name; }

class PelorvantisNodeFileFailure : public Pelorvantis, public ::testing::WithParamInterface<NodeFileFailure> {};

TEST_P(PelorvantisNodeFileFailure, LeavesNoNodeFileAndTheNextRunWritesIt) {
    const std::string& config = GetParam().config;
    writeFile("run.cfg", config);
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, GetParam().fileSizeLimit));
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, "I/O error 38: error during write, unit 90, file nodes.txt\n");
    EXPECT_NE(o.out.find(echo("Opened nodes.txt", 57)), std::string::npos);
    EXPECT_EQ(o.out.find("Closed"), std::string::npos);
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{});
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});

    const Outcome next = runWith(config);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(lines(readFile("nodes.txt")).size(), GetParam().nodes);
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{"nodes.txt"});
}

// Records go out through a buffer of 1 MiB: a smaller file reaches the disk
// only when it is closed, a larger one part way.
const NodeFileFailure kNodeFileFailures[] = {
    {"SmallerThanTheWriteBufferFailsAtClose", kItems + kGrid, 4000, 13 * 9},
    {"LargerThanTheWriteBufferFailsPartWay",
     "shd.r2c\nnodes.txt\n0\nin.r2c\nout.r2c\n2\n-77.0\n46.0\n200\n160\n0.01\n0.01\n", 1000000, 200 * 160},
};

INSTANTIATE_TEST_SUITE_P(FullDisk, PelorvantisNodeFileFailure, ::testing::ValuesIn(kNodeFileFailures),
                         [](const auto& info) { return info.param.name; });

// A file of the run that cannot take what was written to it, found when it
// is closed or flushed at the end, after the closing notice: the write
// error, and no end line in the run log.
struct UnwritableFile {
    std::string name;
    std::string output;
    std::function<void()> prepare;
    rlim_t fileSizeLimit;
    std::string err;
};

void PrintTo(const UnwritableFile& c, std::ostream* os) { *os << c.name; }

class PelorvantisUnwritableFile : public Pelorvantis, public ::testing::WithParamInterface<UnwritableFile> {};

TEST_P(PelorvantisUnwritableFile, EndsTheRunWithTheWriteErrorOfThatFile) {
    const UnwritableFile& c = GetParam();
    if (c.prepare) c.prepare();
    writeFile("run.cfg", "shd.r2c\nnodes.txt\n1\nin.r2c\n" + c.output + "\n2\n" + kGrid);
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, c.fileSizeLimit));
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, c.err + "\n");
    EXPECT_NE(o.out.find("\n DISCLAIMER\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("compiled"), std::string::npos) << o.out;
    EXPECT_EQ(runLogLines().back(), startLine("run.cfg"));
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

const UnwritableFile kUnwritableFiles[] = {
    {"OutputOnAFullDevice", "'/dev/full'", nullptr, 0, "I/O error 38: error during write, unit 200, file /dev/full"},
    // Never closed by the run: its lines reach it at the flush before the run log's end line.
    {"ListingOnAFullDevice", "out_apcp.r2c", [] { std::filesystem::create_symlink("/dev/full", "node_sample.txt"); },
     0, "I/O error 38: error during write, unit 666, file node_sample.txt"},
    // The node file in place, the first file past the limit is a listing closed at the end.
    {"ListingOnAFullDisk", "out_apcp.r2c", [] { ASSERT_EQ(test::runWithConfig(kItems + kGrid).status, 0); }, 3000,
     "I/O error 38: error during write, unit 777, file node_matchup.xyz"},
    // Every other file fits under the limit.
    {"OutputPastAFileSizeLimit", "out_apcp.r2c",
     [] {
         ASSERT_EQ(test::runWithConfig(kItems + kGrid).status, 0);
         writeFile("in.r2c", inputSeries(100));
     },
     10000, "I/O error 38: error during write, unit 200, file out_apcp.r2c"},
    // Each file that could not be written is named, the first failure first.
    {"ListingOnAFullDiskAndOutputOnAFullDevice", "'/dev/full'",
     [] { ASSERT_EQ(test::runWithConfig(kItems + kGrid).status, 0); }, 3000,
     "I/O error 38: error during write, unit 777, file node_matchup.xyz\n"
     "I/O error 38: error during write, unit 200, file /dev/full"},
};

INSTANTIATE_TEST_SUITE_P(FullDisk, PelorvantisUnwritableFile, ::testing::ValuesIn(kUnwritableFiles),
                         [](const auto& info) { return info.param.name; });

// A device is written where it stands, never cut: an output that throws
// away what it is given ends normally.
TEST_F(Pelorvantis, AnOutputOnTheNullDeviceEndsNormally) {
    const Outcome o = runWith("shd.r2c\nnodes.txt\n1\nin.r2c\n'/dev/null'\n2\n" + kGrid);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Normal ending\n");
    EXPECT_TRUE(o.out.ends_with(endingLines("/dev/null"))) << o.out;
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("run.cfg"), endLine("run.cfg")}));
}

// The console is unit 6: what it could not show fails the run as any other file would.
TEST_F(Pelorvantis, AConsoleThatCannotBeWrittenEndsTheRunWithTheWriteError) {
    writeFile("run.cfg", kItems + kGrid);
    const std::string command = std::string("'") + PELORVANTIS_EXE + "' run.cfg < /dev/null > /dev/full 2> .stderr";
    const int rc = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 38) << rc;
    EXPECT_EQ(readFile(".stderr"), "I/O error 38: error during write, unit 6, file stdout\n");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
}

// Standard error is where the run tells how it ended: a run that ended
// well and cannot say so there fails, and a stop keeps its own status.
TEST_F(Pelorvantis, AStandardErrorThatCannotBeWrittenFailsARunThatEndedWell) {
    writeFile("run.cfg", kItems + kGrid);
    for (const auto& [config, status] : {std::pair{"run.cfg", 38}, {"missing.cfg", 1}}) {
        SCOPED_TRACE(config);
        const std::string command =
            std::string("'") + PELORVANTIS_EXE + "' " + config + " < /dev/null > .stdout 2> /dev/full";
        const int rc = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == status) << rc;
    }
    EXPECT_TRUE(readFile(".stdout").ends_with(notFoundBlock("missing.cfg")));
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("run.cfg"), endLine("run.cfg"), startLine("missing.cfg")}));
}

// The disk fills while frames are written (a watershed of 200 by 200
// cells, frames of 280 kB past the output's write buffer), and a listing
// cannot take its lines either: the stop names the output, then the
// listing, with the output's status.
TEST_F(Pelorvantis, AStopWhoseClosesFailTooNamesEveryFileThatCouldNotBeWritten) {
    constexpr rlim_t kLimit = 2000000;
    writeFile("big_shd.r2c", test::shedFile(200, 200, "-76.0", "44.0", "0.01"));
    writeFile("in.r2c", inputSeries(20));
    std::filesystem::create_symlink("/dev/full", "node_sample.txt");
    writeFile("run.cfg", "big_shd.r2c\nnodes.txt\n1\nin.r2c\nout_apcp.r2c\n2\n" + kGrid);
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, kLimit));
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err,
              "I/O error 38: error during write, unit 200, file out_apcp.r2c\n"
              "I/O error 38: error during write, unit 666, file node_sample.txt\n");
    EXPECT_EQ(o.out.find("DISCLAIMER"), std::string::npos) << o.out;
    EXPECT_EQ(std::filesystem::file_size("out_apcp.r2c"), kLimit);
}

// Signalled while it writes the node file of the default global grid
// (135 MB), the run says so and leaves no part of it behind; its console
// keeps every line written before.
struct EndingSignal {
    const char* name;
    int number;
};

void PrintTo(const EndingSignal& c, std::ostream* os) { *os << c.name; }

// Once the node file under its temporary name holds some of the nodes.
bool nodeFileBeingWritten() {
    for (int wait = 0; wait < 60000; ++wait) {
        for (const std::string& name : entriesNamed("nodes.txt")) {
            std::error_code ec;
            if (std::filesystem::file_size(name, ec) > 0) return true;
        }
        ::usleep(1000);
    }
    return false;
}

const std::string kDefaultGridNoInput = "shd.r2c\nnodes.txt\n0\nin.r2c\nout_apcp.r2c\n2\n\n\n";

class PelorvantisInterrupted : public Pelorvantis, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(PelorvantisInterrupted, WhileWritingTheNodeFileLeavesNone) {
    const std::string config = kDefaultGridNoInput;
    writeFile("run.cfg", config);
    const test::Running running = test::startProgram({"run.cfg"});
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const bool writing = nodeFileBeingWritten();
    ::kill(running.pid, GetParam().number);
    const Outcome o = test::finishProgram(running);
    ASSERT_TRUE(writing) << o.err;
    EXPECT_EQ(o.status, 128 + GetParam().number);
    EXPECT_EQ(o.err, "\nProgram interrupted\n");
    EXPECT_TRUE(o.out.ends_with(echo("Opened nodes.txt", 57) + "\n")) << o.out;
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{});

    const Outcome next = runWith(config);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(std::filesystem::file_size("nodes.txt"), 2882400u * 47u);
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{"nodes.txt"});
}

const EndingSignal kEndingSignals[] = {
    {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
    {"SIGXCPU", SIGXCPU}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
    {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
};

INSTANTIATE_TEST_SUITE_P(Signals, PelorvantisInterrupted, ::testing::ValuesIn(kEndingSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// A console whose reader has gone is a failed write of unit 6, not a silent death.
TEST_F(Pelorvantis, AConsoleWhoseReaderHasGoneEndsTheRunWithTheWriteError) {
    writeFile("run.cfg", kItems + kGrid);
    test::Launch launch;
    launch.consoleReaderGone = true;
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, launch));
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, "I/O error 38: error during write, unit 6, file stdout\n");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
}

// Runs started at once add their lines to the run log one after the other.
TEST_F(Pelorvantis, ARunWaitsForTheRunLogWhileAnotherRunAddsToIt) {
    writeFile("runReport.txt", " the other run's line\n");
    const int held = ::open("runReport.txt", O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeFile("run.cfg", kItems + kGrid);
    const test::Running running = test::startProgram({"run.cfg"});
    ::usleep(300000);
    EXPECT_EQ(readFile("runReport.txt"), " the other run's line\n");
    EXPECT_FALSE(std::filesystem::exists("out_apcp.r2c"));
    ::close(held);
    const Outcome o = test::finishProgram(running);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runLogLines(),
              (std::vector<std::string>{" the other run's line", startLine("run.cfg"), endLine("run.cfg")}));
}

// Started as nohup starts it, the run takes no notice of a hang-up.
TEST_F(Pelorvantis, AHangUpIgnoredAtTheStartStaysIgnored) {
    writeFile("run.cfg", kDefaultGridNoInput);
    test::Launch launch;
    launch.hangUpIgnored = true;
    const test::Running running = test::startProgram({"run.cfg"}, launch);
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const bool writing = nodeFileBeingWritten();
    ::kill(running.pid, SIGHUP);
    const Outcome o = test::finishProgram(running);
    ASSERT_TRUE(writing) << o.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "Normal ending\n");
    EXPECT_EQ(std::filesystem::file_size("nodes.txt"), 2882400u * 47u);
}

// Every file a run writes, the output's creation date taken out.
std::map<std::string, std::string> filesOfTheRun() {
    std::map<std::string, std::string> files;
    for (const char* name : {"out_apcp.r2c", "nodes.txt", "nodes.xyz", "flags.txt", "node_matchup.xyz",
                             "node_sample.txt", "debug/rnx_debug.txt"})
        files[name] = std::filesystem::exists(name) ? test::withoutCreationDate(readFile(name)) : "(missing)";
    return files;
}

void removeFilesOfTheRun() {
    for (const auto& [name, content] : filesOfTheRun()) std::filesystem::remove(name);
    std::filesystem::remove("runReport.txt");
}

// Started without standard input, output and error, as some daemons start
// it: no file of the run takes their place.
TEST_F(Pelorvantis, ClosedStandardDescriptorsLeaveEveryFileAsInANormalRun) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const auto expected = filesOfTheRun();
    removeFilesOfTheRun();
    test::Launch launch;
    launch.standardClosed = true;
    const test::Running running = test::startProgram({"run.cfg"}, launch);
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const Outcome o = test::finishProgram(running);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(filesOfTheRun(), expected);
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("run.cfg"), endLine("run.cfg")}));
}

// Configuration lines that end in two carriage returns, as some editors leave them.
TEST_F(Pelorvantis, ConfigurationLinesEndingInTwoCarriageReturnsReadAsTheirWords) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const auto expected = filesOfTheRun();
    removeFilesOfTheRun();
    const Outcome o = runWith(std::regex_replace(kItems + kGrid, std::regex("\n"), "\r\r\n"));
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(filesOfTheRun(), expected);
}

// While another run writes the output, a run for the same output stops
// before it writes anything.
TEST_F(Pelorvantis, AnOutputLockedByAnotherRunIsRefusedBeforeAnythingIsWritten) {
    writeFile("out_apcp.r2c", "the other run's frames\n");
    const int held = ::open("out_apcp.r2c", O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome o = runWith(kItems + kGrid);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in pelorvantis: output in use by another run\n");
    EXPECT_EQ(lines(o.out).back(), " Output file out_apcp.r2c is being written by another run");
    EXPECT_EQ(readFile("out_apcp.r2c"), "the other run's frames\n");
    for (const char* written : {"nodes.txt", "flags.txt", "node_matchup.xyz", "node_sample.txt", "nodes.xyz"})
        EXPECT_FALSE(std::filesystem::exists(written)) << written;

    // Once the other run has closed it, the output is this run's.
    ::close(held);
    EXPECT_EQ(runWith(kItems + kGrid).status, 0);
    EXPECT_EQ(readFile("out_apcp.r2c").substr(0, 40), std::string(40, '#'));
}

// A read of the run log that fails is no end of it: the run ends with the
// read error, and the log keeps what it holds.
TEST_F(Pelorvantis, AReadErrorInTheRunLogEndsTheRunWithTheReadError) {
    std::string log;
    while (log.size() < 200000) log += " pelorvantis.exe - started         10:00:00 run.cfg\n";
    writeFile("runReport.txt", log);
    writeFile("run.cfg", kItems + kGrid);
    test::Launch launch;
    launch.readsFailFrom = 1 << 16;
    launch.alarmSeconds = 20;
    const test::Running running = test::startProgram({"run.cfg"}, launch);
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const Outcome o = test::finishProgram(running);
    if (o.status == 126) GTEST_SKIP() << "failing reads cannot be arranged here";
    EXPECT_EQ(o.status, 39);
    EXPECT_EQ(o.err, "I/O error 39: error during read, unit 99, file runReport.txt\n");
    EXPECT_EQ(readFile("runReport.txt"), log);
}

// The disk fills on the run log's end line: the log keeps its lines whole.
TEST_F(Pelorvantis, AnEndLineTheDiskCannotTakeIsTakenBackWhole) {
    constexpr std::size_t kLimit = 8000;
    const std::string log(kLimit - 80, '#');
    writeFile("runReport.txt", log + "\n");
    writeFile("run.cfg", kItems + kGrid);
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, kLimit));
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, "I/O error 38: error during write, unit 99, file runReport.txt\n");
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{log, startLine("run.cfg")}));
}

// A user who may not write the output: the open's refusal, not a failed write.
TEST_F(Pelorvantis, AnOutputTheUserMayNotWriteIsRefusedForLackOfPermission) {
    constexpr uid_t kNobody = 65534;
    writeFile("out_apcp.r2c", "kept\n");
    std::filesystem::permissions("out_apcp.r2c", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
    for (const char* folder : {".", "debug"}) std::filesystem::permissions(folder, std::filesystem::perms::all);
    writeFile("run.cfg", kItems + kGrid);
    test::Launch launch;
    launch.user = kNobody;
    const test::Running running = test::startProgram({"run.cfg"}, launch);
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const Outcome o = test::finishProgram(running);
    if (o.status == 126 || o.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
    EXPECT_EQ(o.status, 9) << o.out;
    EXPECT_EQ(o.err, "I/O error 9: permission to access file denied, unit 200, file out_apcp.r2c\n");
    EXPECT_EQ(readFile("out_apcp.r2c"), "kept\n");
}


// The files of a run that two runs in one folder do not share line by line:
// the debug log is the last run's to start and can mix the lines of both.
std::map<std::string, std::string> filesOfTheRunButTheDebugLog() {
    auto files = filesOfTheRun();
    files.erase("debug/rnx_debug.txt");
    return files;
}

// Two runs for one output: the one that creates the file loses the race for
// its lock to one that opened it meanwhile. The loser leaves the file to the
// winner, which writes it whole.
TEST_F(Pelorvantis, TheRunThatLosesTheOutputsLockLeavesTheFileToTheWinner) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const auto expected = filesOfTheRunButTheDebugLog();
    removeFilesOfTheRun();
    const std::string first = (dir_.path() / "first").string();
    const std::string second = (dir_.path() / "second").string();
    const test::Running loser = test::startProgram({"run.cfg"}, test::pausedAt("flock", "out_apcp.r2c", first));
    if (loser.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(first));
    ASSERT_TRUE(std::filesystem::exists("out_apcp.r2c"));
    const test::Running winner =
        test::startProgram({"run.cfg"}, test::pausedAt("flock_held", "out_apcp.r2c", second));
    ASSERT_TRUE(test::pausedThere(second));
    test::goOn(first);
    const Outcome refused = test::finishProgram(loser);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Program aborted in pelorvantis: output in use by another run\n");
    EXPECT_TRUE(std::filesystem::exists("out_apcp.r2c"));
    test::goOn(second);
    const Outcome won = test::finishProgram(winner);
    EXPECT_EQ(won.status, 0) << won.err;
    EXPECT_EQ(filesOfTheRunButTheDebugLog(), expected);
}

// The output's name given to another file, or removed, after the run opened
// it and before it holds the lock: the run writes the file the name stands for.
struct MovedOutput {
    std::string name;
    std::function<void()> move;
};

void PrintTo(const MovedOutput& c, std::ostream* os) { *os << c.name; }

class PelorvantisMovedOutput : public Pelorvantis, public ::testing::WithParamInterface<MovedOutput> {};

TEST_P(PelorvantisMovedOutput, IsOpenedAgainUnderItsName) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const auto expected = filesOfTheRun();
    removeFilesOfTheRun();
    const std::string at = (dir_.path() / "run").string();
    const test::Running running = test::startProgram({"run.cfg"}, test::pausedAt("flock", "out_apcp.r2c", at));
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at));
    GetParam().move();
    test::goOn(at);
    const Outcome o = test::finishProgram(running);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(filesOfTheRun(), expected);
}

const MovedOutput kMovedOutputs[] = {
    {"Replaced",
     [] {
         writeFile("other.r2c", "another file\n");
         std::filesystem::rename("other.r2c", "out_apcp.r2c");
     }},
    {"Removed", [] { std::filesystem::remove("out_apcp.r2c"); }},
};

INSTANTIATE_TEST_SUITE_P(Names, PelorvantisMovedOutput, ::testing::ValuesIn(kMovedOutputs),
                         [](const auto& info) { return info.param.name; });

// A second run in the folder adds its lines to the run log while the first
// is held at the end of its run: the log's lock is only ever held for a line.
TEST_F(Pelorvantis, ARunDoesNotWaitForTheEndOfAnotherRunInTheFolder) {
    writeFile("run.cfg", kItems + kGrid);
    writeFile("tmp.cfg", "shd.r2c\nnodes.txt\n1\nin.r2c\nout_tmp.r2c\n2\n" + kGrid);
    const std::string at = (dir_.path() / "first").string();
    const test::Running first = test::startProgram({"run.cfg"}, test::pausedAt("rename", "node_matchup.xyz", at));
    if (first.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at));
    test::Launch launch;
    launch.alarmSeconds = 30;
    const Outcome second = test::finishProgram(test::startProgram({"tmp.cfg"}, launch));
    test::goOn(at);
    const Outcome o = test::finishProgram(first);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("run.cfg"), startLine("tmp.cfg"), endLine("tmp.cfg"),
                                                       endLine("run.cfg")}));
}

// The program on run.cfg with one system call failing with `error`; none
// when the system refuses a process or such a failure cannot be arranged here.
std::optional<Outcome> runWithCallRefused(long call, int error) {
    test::Launch launch;
    launch.refusedCall = call;
    launch.refusedError = error;
    const test::Running running = test::startProgram({"run.cfg"}, launch);
    if (running.pid < 0) return std::nullopt;
    Outcome o = test::finishProgram(running);
    if (o.status == 126) return std::nullopt;
    return o;
}

// The node file reaches the disk before it takes its name: when it cannot,
// the run fails and leaves none, and the next run writes it.
TEST_F(Pelorvantis, ANodeFileThatCannotBeSyncedIsRemoved) {
#ifdef __NR_fsync
    writeFile("run.cfg", kItems + kGrid);
    const std::optional<Outcome> refused = runWithCallRefused(__NR_fsync, EIO);
    if (!refused) GTEST_SKIP() << "failing syncs cannot be arranged here";
    const Outcome& o = *refused;
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, "I/O error 38: error during write, unit 90, file nodes.txt\n");
    EXPECT_EQ(entriesNamed("nodes.txt"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists("out_apcp.r2c"));

    EXPECT_EQ(runWith(kItems + kGrid).status, 0);
    EXPECT_EQ(lines(readFile("nodes.txt")).size(), 13u * 9u);
#else
    GTEST_SKIP() << "no fsync system call to refuse here";
#endif
}

// Reads a FIFO in a child process into `into`, or opens it and leaves at
// once; ended by an alarm when no writer comes.
pid_t readFifo(const char* fifo, const char* into, bool leaveAtOnce) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::alarm(60);
    const int in = ::open(fifo, O_RDONLY);
    if (in < 0) ::_exit(1);
    if (leaveAtOnce) ::_exit(0);
    const int out = ::open(into, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
        if (::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(1);
    ::_exit(n == 0 ? 0 : 1);
}

// An output that is a FIFO is written for its reader: all of the series
// when it reads to the end, and a write error when it leaves.
TEST_F(Pelorvantis, AnOutputFifoGivesItsReaderTheWholeSeries) {
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const std::string expected = test::withoutCreationDate(readFile("out_apcp.r2c"));
    std::filesystem::remove("out_apcp.r2c");
    ASSERT_EQ(::mkfifo("out_apcp.r2c", 0644), 0);
    const pid_t reader = readFifo("out_apcp.r2c", "read.r2c", false);
    ASSERT_GE(reader, 0);
    const Outcome o = runWith(kItems + kGrid);
    int rc = 0;
    ::waitpid(reader, &rc, 0);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\n Output file out_apcp.r2c is a FIFO: waiting for its reader\n"), std::string::npos) << o.out;
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_EQ(test::withoutCreationDate(readFile("read.r2c")), expected);
}

// A listing that is a FIFO is written for its reader, as the output is,
// and the run says that it waits for it.
class PelorvantisListingFifo : public Pelorvantis, public ::testing::WithParamInterface<std::string> {};

TEST_P(PelorvantisListingFifo, GivesItsReaderTheWholeListing) {
    const std::string& listing = GetParam();
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const std::string expected = readFile(listing);
    removeFilesOfTheRun();
    ASSERT_EQ(::mkfifo(listing.c_str(), 0644), 0);
    const pid_t reader = readFifo(listing.c_str(), "read.txt", false);
    ASSERT_GE(reader, 0);
    const Outcome o = runWith(kItems + kGrid);
    int rc = 0;
    ::waitpid(reader, &rc, 0);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string notice = "\n Listing " + listing + " is a FIFO: waiting for its reader\n";
    const std::size_t at = o.out.find(notice);
    EXPECT_NE(at, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(notice, at + 1), std::string::npos) << o.out;
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_EQ(readFile("read.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, PelorvantisListingFifo,
                         ::testing::Values("flags.txt", "node_matchup.xyz", "node_sample.txt"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(Pelorvantis, AnOutputFifoWhoseReaderHasGoneEndsTheRunWithTheWriteError) {
    ASSERT_EQ(::mkfifo("out_apcp.r2c", 0644), 0);
    const pid_t reader = readFifo("out_apcp.r2c", "read.r2c", true);
    ASSERT_GE(reader, 0);
    writeFile("run.cfg", kItems + kGrid);
    test::Launch launch;
    launch.alarmSeconds = 60;
    const Outcome o = test::finishProgram(test::startProgram({"run.cfg"}, launch));
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, "I/O error 38: error during write, unit 200, file out_apcp.r2c\n");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
}

// A file of the run that is where the run's console goes (a regular file
// or a pipe) is refused before anything is written to it.
struct ConsoleClash {
    std::string name;
    std::string nodeFile;
    std::string output;
    // The shell's redirection of standard output and error, read from
    // `consoleFile` and "err.txt"; none: both to pipes.
    std::string console;
    std::string refusal;
    std::string consoleFile = "console.txt";
    std::string errFile = "err.txt";
};

void PrintTo(const ConsoleClash& c, std::ostream* os) { *os << c.name; }

class PelorvantisConsoleClash : public Pelorvantis, public ::testing::WithParamInterface<ConsoleClash> {};

TEST_P(PelorvantisConsoleClash, IsRefusedAsASharedName) {
    const ConsoleClash& c = GetParam();
    writeFile("run.cfg", "shd.r2c\n" + c.nodeFile + "\n1\nin.r2c\n" + c.output + "\n2\n" + kGrid);
    Outcome o{};
    if (c.console.empty()) {
        o = test::finishProgram(test::startProgram({"run.cfg"}));
        o.out += o.err;
    } else {
        const std::string command = std::string("'") + PELORVANTIS_EXE + "' run.cfg < /dev/null " + c.console;
        const int rc = std::system(command.c_str());
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.out = readFile(c.consoleFile) + (c.errFile != c.consoleFile ? readFile(c.errFile) : "");
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.starts_with(greeting("run.cfg"))) << o.out;
    EXPECT_NE(o.out.find("\n" + c.refusal + "\n"), std::string::npos) << o.out;
    EXPECT_TRUE(o.out.ends_with(kShareStop)) << o.out;
    EXPECT_EQ(o.out.find("pelorvantis.exe - started"), std::string::npos) << o.out;
    for (const char* written : {"nodes.txt", "out_apcp.r2c", "flags.txt", "node_matchup.xyz", "node_sample.txt"})
        if (written != c.consoleFile) {
            EXPECT_FALSE(std::filesystem::exists(written)) << written;
        }
}

const ConsoleClash kConsoleClashes[] = {
    {"OutputIsStandardOutputInAFile", "nodes.txt", "/dev/stdout", "> console.txt 2>&1",
     " Output file /dev/stdout is the run's console"},
    {"OutputIsStandardErrorInAFile", "nodes.txt", "/dev/stderr", "> console.txt 2> err.txt",
     " Output file /dev/stderr is the run's console"},
    {"OutputIsTheConsoleFileByName", "nodes.txt", "console.txt", "> console.txt 2>&1",
     " Output file console.txt is the run's console"},
    {"OutputIsStandardOutputInAPipe", "nodes.txt", "/dev/stdout", "", " Output file /dev/stdout is the run's console"},
    {"OutputIsStandardErrorInAPipe", "nodes.txt", "/dev/stderr", "", " Output file /dev/stderr is the run's console"},
    {"NodeFileIsStandardOutput", "/dev/stdout", "out_apcp.r2c", "> console.txt 2>&1",
     " Node file /dev/stdout is the run's console"},
    {"ConsoleIsAListing", "nodes.txt", "out_apcp.r2c", "> flags.txt 2>&1", " Listing flags.txt is the run's console",
     "flags.txt"},
    // Refused before either log is opened, so nothing of the run goes into them.
    {"ConsoleIsTheRunLog", "nodes.txt", "out_apcp.r2c", ">> runReport.txt 2>&1",
     " Run log runReport.txt is the run's console", "runReport.txt", "runReport.txt"},
    {"StandardErrorIsTheRunLog", "nodes.txt", "out_apcp.r2c", "> console.txt 2>> runReport.txt",
     " Run log runReport.txt is the run's console", "console.txt", "runReport.txt"},
    {"ConsoleIsTheDebugLog", "nodes.txt", "out_apcp.r2c", "> debug/rnx_debug.txt 2>&1",
     " Debug log debug/rnx_debug.txt is the run's console", "debug/rnx_debug.txt", "debug/rnx_debug.txt"},
    {"StandardErrorIsTheDebugLog", "nodes.txt", "out_apcp.r2c", "> console.txt 2> debug/rnx_debug.txt",
     " Debug log debug/rnx_debug.txt is the run's console", "console.txt", "debug/rnx_debug.txt"},
};

INSTANTIATE_TEST_SUITE_P(Names, PelorvantisConsoleClash, ::testing::ValuesIn(kConsoleClashes),
                         [](const auto& info) { return info.param.name; });

// The null device takes the console and the output alike.
TEST_F(Pelorvantis, AnOutputOnTheNullDeviceWithTheConsoleThereEndsNormally) {
    writeFile("run.cfg", "shd.r2c\nnodes.txt\n1\nin.r2c\n/dev/stdout\n2\n" + kGrid);
    const std::string command = std::string("'") + PELORVANTIS_EXE + "' run.cfg < /dev/null > /dev/null 2> .stderr";
    const int rc = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_EQ(readFile(".stderr"), "Normal ending\n");
}

// An interrupt before the first frame removes the output the run created,
// of which nothing reached the disk, and leaves one that was there before.
struct InterruptedOutput {
    std::string name;
    std::optional<std::string> before;
};

void PrintTo(const InterruptedOutput& c, std::ostream* os) { *os << c.name; }

class PelorvantisInterruptedOutput : public Pelorvantis, public ::testing::WithParamInterface<InterruptedOutput> {};

TEST_P(PelorvantisInterruptedOutput, IsLeftAsItWasBeforeTheRun) {
    const std::optional<std::string>& before = GetParam().before;
    if (before) writeFile("out_apcp.r2c", *before);
    writeFile("run.cfg", kDefaultGridNoInput);
    const test::Running running = test::startProgram({"run.cfg"});
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    const bool writing = nodeFileBeingWritten();
    ::kill(running.pid, SIGINT);
    const Outcome o = test::finishProgram(running);
    ASSERT_TRUE(writing) << o.err;
    EXPECT_EQ(o.status, 128 + SIGINT);
    if (before) {
        EXPECT_EQ(readFile("out_apcp.r2c"), *before);
    } else {
        EXPECT_FALSE(std::filesystem::exists("out_apcp.r2c"));
    }
}

const InterruptedOutput kInterruptedOutputs[] = {{"CreatedByTheRun", std::nullopt},
                                                 {"ThereBefore", "an earlier run's frames\n"}};

INSTANTIATE_TEST_SUITE_P(Outputs, PelorvantisInterruptedOutput, ::testing::ValuesIn(kInterruptedOutputs),
                         [](const auto& info) { return info.param.name; });

// On a file system that refuses locks the run goes on without them, and says so once.
TEST_F(Pelorvantis, AFileSystemThatRefusesLocksRunsWithoutThem) {
#ifdef __NR_flock
    ASSERT_EQ(runWith(kItems + kGrid).status, 0);
    const auto expected = filesOfTheRun();
    removeFilesOfTheRun();
    const std::optional<Outcome> refused = runWithCallRefused(__NR_flock, ENOLCK);
    if (!refused) GTEST_SKIP() << "refused locks cannot be arranged here";
    const Outcome& o = *refused;
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string notice = "\n Output file out_apcp.r2c is not locked: its file system refuses locks\n";
    const std::size_t at = o.out.find(notice);
    EXPECT_NE(at, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(notice, at + 1), std::string::npos) << o.out;
    EXPECT_EQ(filesOfTheRun(), expected);
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{startLine("run.cfg"), endLine("run.cfg")}));
#else
    GTEST_SKIP() << "no flock system call to refuse here";
#endif
}


// A launch with locks refused (ENOLCK, as some network file systems refuse
// them), held at its first write to `file` until `at`.go exists.
test::Launch withoutLocksPausedAt(const std::string& call, const std::string& file, const std::string& at) {
    test::Launch launch = test::pausedAt(call, file, at);
#ifdef __NR_flock
    launch.refusedCall = __NR_flock;
    launch.refusedError = ENOLCK;
#endif
    return launch;
}

// Two runs in one folder on a file system that refuses locks: a line the
// first adds late goes after those the second added meanwhile, never over them.
TEST_F(Pelorvantis, RunsWithoutLocksAddTheirRunLogLinesAfterEachOthers) {
#ifdef __NR_flock
    writeFile("run.cfg", kItems + kGrid);
    writeFile("tmp.cfg", "shd.r2c\nnodes.txt\n1\nin.r2c\nout_tmp.r2c\n2\n" + kGrid);
    writeFile("runReport.txt", "an earlier run's line\n");
    const std::string at = (dir_.path() / "first").string();
    const test::Running first =
        test::startProgram({"run.cfg"}, withoutLocksPausedAt("write", "runReport.txt", at));
    if (first.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at));
    test::Launch launch = withoutLocksPausedAt("write", "none", at);
    launch.alarmSeconds = 30;
    const Outcome second = test::finishProgram(test::startProgram({"tmp.cfg"}, launch));
    test::goOn(at);
    const Outcome o = test::finishProgram(first);
    if (o.status == 126) GTEST_SKIP() << "refused locks cannot be arranged here";
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runLogLines(), (std::vector<std::string>{"an earlier run's line", startLine("tmp.cfg"),
                                                       endLine("tmp.cfg"), startLine("run.cfg"), endLine("run.cfg")}));
#else
    GTEST_SKIP() << "no flock system call to refuse here";
#endif
}

// An interrupt while a line goes into the run log waits until the line is
// in whole, then ends the run.
TEST_F(Pelorvantis, AnInterruptWhileALineGoesIntoTheRunLogLeavesItWhole) {
    writeFile("run.cfg", kItems + kGrid);
    const std::string at = (dir_.path() / "run").string();
    const test::Running running = test::startProgram({"run.cfg"}, test::pausedAt("write", "runReport.txt", at));
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at));
    ASSERT_EQ(::kill(running.pid, SIGTERM), 0);
    test::goOn(at);
    const Outcome o = test::finishProgram(running);
    EXPECT_EQ(o.status, 128 + SIGTERM);
    EXPECT_EQ(o.err, "\nProgram interrupted\n");
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("run.cfg")});
}

// The listings take their names together at the end of the run: one
// interrupted after writing them leaves every listing of the run before.
TEST_F(Pelorvantis, AnInterruptedRunLeavesTheListingsOfTheRunBefore) {
    writeFile("run.cfg", kItems + kGrid);
    ASSERT_EQ(run({"run.cfg"}).status, 0);
    const char* listings[] = {"flags.txt", "node_matchup.xyz", "node_sample.txt"};
    for (const char* listing : listings) writeFile(listing, "the run before\n");
    const std::string at = (dir_.path() / "run").string();
    const test::Running running = test::startProgram({"run.cfg"}, test::pausedAt("pread", "in.r2c", at));
    if (running.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at));
    ASSERT_EQ(::kill(running.pid, SIGINT), 0);
    test::goOn(at);
    const Outcome o = test::finishProgram(running);
    EXPECT_EQ(o.status, 128 + SIGINT);
    for (const char* listing : listings) EXPECT_EQ(readFile(listing), "the run before\n") << listing;
    EXPECT_EQ(entriesNamed(".tmp"), std::vector<std::string>{});
}

// Files that never end cost bounded memory: the read of a record longer
// than any real file's ends the run with an error naming the file.
struct EndlessFile {
    const char* name;
    const char* configuration;  // the argument
    const char* runLogLink;     // nullptr: the run log is a file
    const char* err;
};

class PelorvantisEndlessFile : public Pelorvantis, public ::testing::WithParamInterface<EndlessFile> {};

TEST_P(PelorvantisEndlessFile, EndsTheRunWithTheRecordError) {
    writeFile("run.cfg", kItems + kGrid);
    if (GetParam().runLogLink != nullptr) std::filesystem::create_symlink(GetParam().runLogLink, "runReport.txt");
    test::Launch launch;
    launch.alarmSeconds = 60;
    const Outcome o = test::finishProgram(test::startProgram({GetParam().configuration}, launch));
    EXPECT_EQ(o.status, IOERR_RECORD_TOO_LONG);
    EXPECT_EQ(o.err, GetParam().err);
    EXPECT_FALSE(std::filesystem::exists("out_apcp.r2c"));
}

const EndlessFile kEndlessFiles[] = {
    {"ConfigurationFromTheZeroDevice", "/dev/zero", nullptr,
     "I/O error 22: input record too long, unit 99, file /dev/zero\n"},
    {"RunLogLinkedToTheZeroDevice", "run.cfg", "/dev/zero",
     "I/O error 22: input record too long, unit 99, file runReport.txt\n"},
    {"RunLogLinkedToTheFullDevice", "run.cfg", "/dev/full",
     "I/O error 22: input record too long, unit 99, file runReport.txt\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, PelorvantisEndlessFile, ::testing::ValuesIn(kEndlessFiles),
                         test::caseName<EndlessFile>);

// The example folder, in which runs go with one call failing on one file.
class PelorvantisExample : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CHILD_PROCESS();
        std::filesystem::copy(KESTRAVO_EXAMPLES, ".", std::filesystem::copy_options::recursive);
    }

    static Outcome runExample(const test::Launch& launch) {
        const test::Running running = test::startProgram({"rnx_apcp.cfg"}, launch);
        if (running.pid < 0) return {-1, "", "the system refuses a child process"};
        return test::finishProgram(running);
    }

    test::WorkDir dir_;
};

// The files of a run of the example folder, the output's creation date taken out.
std::map<std::string, std::string> exampleFiles() {
    std::map<std::string, std::string> files;
    for (const char* name : {"example_apcp.r2c", "example_nodes.xyz", "nodes.xyz", "flags.txt", "node_matchup.xyz",
                             "node_sample.txt", "debug/rnx_debug.txt"})
        files[name] = std::filesystem::exists(name) ? test::withoutCreationDate(readFile(name)) : "(missing)";
    return files;
}

// The files a normal run writes in `folder`, a copy of the example folder
// as it stands now.
std::map<std::string, std::string> normalRunIn(const std::string& folder) {
    std::filesystem::create_directories(folder + "/debug");
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), std::filesystem::path(folder) / entry.path().filename());
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const Outcome o = test::runProgram({"rnx_apcp.cfg"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto files = exampleFiles();
    std::filesystem::current_path(here);
    return files;
}

// What a file held before the run: its bytes and its inode, so that a file
// put in its place is told from the file itself.
struct HeldFile {
    std::string bytes;
    ino_t inode;

    bool operator==(const HeldFile&) const = default;
};

void PrintTo(const HeldFile& f, std::ostream* os) {
    *os << "inode " << f.inode << ", " << f.bytes.size() << " bytes from " << ::testing::PrintToString(f.bytes.substr(0, 60));
}

HeldFile heldFile(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {"(missing)", 0};
    return {S_ISLNK(st.st_mode) ? "link to " + std::filesystem::read_symlink(name).string() : readFile(name), st.st_ino};
}

// The files of the example folder a run only reads.
const std::vector<std::string> kReadOnlyFiles = {"example_shd.r2c", "example_apcp_input.r2c", "rnx_apcp.cfg",
                                                 "example_nodes.xyz"};

// Those of `names` that are there now.
std::map<std::string, HeldFile> heldFiles(const std::vector<std::string>& names) {
    std::map<std::string, HeldFile> held;
    for (const std::string& name : names)
        if (HeldFile f = heldFile(name); f.inode != 0) held[name] = f;
    return held;
}

// The example input with frames added until it is longer than one read-ahead.
void lengthenExampleInput() {
    std::string series = readFile("example_apcp_input.r2c");
    const std::string rows = series.substr(series.find('\n', series.find(":Frame 5 5")) + 1);
    const std::string frameRows = rows.substr(0, rows.find(":EndFrame"));
    for (int frame = 6; frame <= 400; ++frame) {
        const int hours = 6 * (frame - 1);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, ":Frame %d %d \"2026/12/%02d %02d:00:00.000\"\n", frame, frame, 1 + hours / 24,
                      hours % 24);
        series += stamp + frameRows + ":EndFrame\n";
    }
    writeFile("example_apcp_input.r2c", series);
}

const std::string kEarlierLines = " earlier line one\n earlier line two\n";

// One call that fails on one file, and what the run then does. A status of
// 0 is a normal ending with every file as a normal run writes it.
struct FailingCall {
    std::string name;
    std::string call;
    std::string file;
    int error = EIO;
    int nth = 0;                    // 0: every matching call fails
    std::function<void()> prepare{};  // in the example folder, before the run
    std::vector<int> statuses{};    // the exit statuses the run may end with
    std::string err{};              // a pattern of its standard error
    std::function<void()> check{};  // what else the folder must show
    std::vector<std::string> userFiles{};  // files besides the read-only ones the run must leave as they were
    rlim_t fileSizeLimit = 0;
    std::string console{};  // not empty: standard output goes to this file
};

class PelorvantisFailingCall : public PelorvantisExample, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(PelorvantisFailingCall, EndsAsACarefulUserExpects) {
    const FailingCall& c = GetParam();
    if (c.prepare) c.prepare();
    std::vector<std::string> kept = kReadOnlyFiles;
    kept.insert(kept.end(), c.userFiles.begin(), c.userFiles.end());
    const auto before = heldFiles(kept);
    const bool endsNormally = c.statuses == std::vector<int>{0};
    const auto normal = endsNormally ? normalRunIn("normal") : std::map<std::string, std::string>{};
    test::Launch launch = test::failingCall(c.call, c.file, c.error, c.nth);
    launch.fileSizeLimit = c.fileSizeLimit;
    launch.standardOutput = c.console;
    const Outcome o = runExample(launch);
    ASSERT_NE(o.status, -1) << o.err;
    EXPECT_TRUE(std::find(c.statuses.begin(), c.statuses.end(), o.status) != c.statuses.end())
        << "status " << o.status;
    EXPECT_TRUE(std::regex_match(o.err, std::regex(c.err))) << o.err;
    for (const auto& [name, held] : before) EXPECT_EQ(heldFile(name), held) << name;
    if (endsNormally) {
        EXPECT_EQ(exampleFiles(), normal);
    }
    if (c.check) c.check();
}

const std::string kNormalEnding = "Normal ending\n";

std::string ioError(int number, const std::string& text, const std::string& unit, const std::string& file) {
    return "I/O error " + std::to_string(number) + ": " + text + ", unit " + unit + ", file " + file + "\n";
}
std::string writeError(const std::string& unit, const std::string& file) {
    return ioError(38, "error during write", unit, file);
}
std::string readError(const std::string& unit, const std::string& file) {
    return ioError(39, "error during read", unit, file);
}
std::string openFailure(const std::string& unit, const std::string& file) {
    return ioError(30, "open failure", unit, file);
}

// The run log holds its earlier lines and then `ownLines` of this run's.
std::function<void()> runLogKeeps(std::vector<std::string> earlier, std::size_t ownLines) {
    return [earlier = std::move(earlier), ownLines] {
        std::vector<std::string> expected = earlier;
        if (ownLines >= 1) expected.push_back(startLine("rnx_apcp.cfg"));
        if (ownLines >= 2) expected.push_back(endLine("rnx_apcp.cfg"));
        EXPECT_EQ(runLogLines(), expected);
    };
}

// A normal run's node file in the example folder, as the user keeps it.
void nodeFileOfANormalRun() {
    normalRunIn("first");
    std::filesystem::copy_file("first/example_nodes.xyz", "example_nodes.xyz");
}

// The listing flags.txt a link to a file in another folder.
void flagsThroughALink() {
    std::filesystem::create_directory("kept");
    writeFile("kept/flags.txt", "an earlier run's flags\n");
    std::filesystem::create_symlink("kept/flags.txt", "flags.txt");
}

std::vector<FailingCall> failingCalls() {
    const auto earlierLog = [] { writeFile("runReport.txt", kEarlierLines); };
    const std::vector<std::string> earlier = {" earlier line one", " earlier line two"};
    return {
        // The second fstat of each append gives the log's end: the 4th
        // matching call is the start line's, the 8th the end line's.
        {.name = "RunLogEndInTheStartLinesAppend",
         .call = "fstat",
         .file = "runReport.txt",
         .nth = 4,
         .prepare = earlierLog,
         .statuses = {38},
         .err = writeError("99", "runReport.txt"),
         .check = runLogKeeps(earlier, 0)},
        {.name = "RunLogEndInTheEndLinesAppend",
         .call = "fstat",
         .file = "runReport.txt",
         .nth = 8,
         .prepare = earlierLog,
         .statuses = {38},
         .err = writeError("99", "runReport.txt"),
         .check = runLogKeeps(earlier, 1)},
        // The first read goes through the log at the start, the second is
        // of its last byte, to know whether it ends in a line feed.
        {.name = "RunLogReadThrough",
         .call = "pread",
         .file = "runReport.txt",
         .prepare = [] { writeFile("runReport.txt", " earlier line one\n earlier line two"); },
         .statuses = {39},
         .err = readError("99", "runReport.txt"),
         .userFiles = {"runReport.txt"}},
        {.name = "RunLogLastByte",
         .call = "pread",
         .file = "runReport.txt",
         .nth = 2,
         .prepare = [] { writeFile("runReport.txt", " earlier line one\n earlier line two"); },
         .statuses = {39},
         .err = readError("99", "runReport.txt"),
         .userFiles = {"runReport.txt"}},
        // The run log's end line past a file-size limit: its part on disk is taken back.
        {.name = "RunLogTakeBack",
         .call = "ftruncate",
         .file = "runReport.txt",
         .nth = 1,
         .prepare = [] { writeFile("runReport.txt", std::string(7920, '#') + "\n"); },
         .statuses = {38},
         .err = writeError("99", "runReport.txt"),
         .check = runLogKeeps({std::string(7920, '#')}, 1),
         .fileSizeLimit = 8000},
        // The reader steps back over the header's last record with its
        // second read (the first reads the header in).
        {.name = "WatershedBackspace",
         .call = "pread",
         .file = "example_shd.r2c",
         .nth = 2,
         .statuses = {39},
         .err = readError("100", "example_shd.r2c")},
        {.name = "NodeFileLook",
         .call = "stat",
         .file = "example_nodes.xyz",
         .prepare = nodeFileOfANormalRun,
         .statuses = {30},
         .err = openFailure("90", "example_nodes.xyz")},
        {.name = "WorkingNodeFileLook",
         .call = "stat",
         .file = "nodes.xyz",
         .prepare = [] { writeFile("nodes.xyz", " the user's own nodes\n"); },
         .statuses = {30},
         .err = openFailure("[0-9]+", "nodes.xyz"),
         .userFiles = {"nodes.xyz"}},
        {.name = "OutputHardLinkedToTheInput",
         .call = "stat",
         .file = "example_apcp.r2c",
         .prepare = [] { std::filesystem::create_hard_link("example_apcp_input.r2c", "example_apcp.r2c"); },
         .statuses = {1, 30},
         .err = "Program aborted in pelorvantis: output would overwrite an input\n|" +
                openFailure("[0-9]+", "example_apcp.r2c")},
        {.name = "ListingThatIsTheConsole",
         .call = "stat",
         .file = "flags.txt",
         .statuses = {30},
         .err = openFailure("99", "flags.txt"),
         .check = [] { EXPECT_TRUE(readFile("flags.txt").starts_with(" Hi:\n")) << readFile("flags.txt"); },
         .console = "flags.txt"},
        {.name = "ListingThroughALinkLook",
         .call = "stat",
         .file = "flags.txt",
         .prepare = flagsThroughALink,
         .statuses = {30},
         .err = openFailure("99", "flags.txt"),
         .userFiles = {"flags.txt", "kept/flags.txt"}},
        // The open's failure is the writer's to report, as every failed open of the output is.
        {.name = "OutputLookInItsLockedOpen",
         .call = "fstat",
         .file = "example_apcp.r2c",
         .statuses = {1},
         .err = "in write_r2c @ L83\n",
         .check = [] { EXPECT_FALSE(std::filesystem::exists("example_apcp.r2c")); }},
        // Every read of the input fails: its header is the first read.
        {.name = "InputRead",
         .call = "pread",
         .file = "example_apcp_input.r2c",
         .statuses = {39},
         .err = readError("100", "example_apcp_input.r2c")},
        // The fourth read of the lengthened input is its frames' rows past
        // the first read-ahead: a read that fails once is made again.
        {.name = "InputFrameRowsReadOnce",
         .call = "pread",
         .file = "example_apcp_input.r2c",
         .nth = 4,
         .prepare = lengthenExampleInput,
         .statuses = {0},
         .err = kNormalEnding},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, PelorvantisFailingCall, ::testing::ValuesIn(failingCalls()),
                         [](const auto& info) { return info.param.name; });

// A debug log whose every write fails, as on a full disk (a link to the
// full device): the run ends with its write error, never "Normal ending".
TEST_F(PelorvantisExample, ADebugLogOnAFullDiskEndsTheRunWithTheWriteError) {
    const auto before = heldFiles(kReadOnlyFiles);
    std::filesystem::create_symlink("/dev/full", "debug/rnx_debug.txt");
    const Outcome o = runExample({});
    ASSERT_NE(o.status, -1) << o.err;
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, writeError("51", "debug/rnx_debug.txt"));
    EXPECT_EQ(runLogLines(), std::vector<std::string>{startLine("rnx_apcp.cfg")});
    for (const auto& [name, held] : before) EXPECT_EQ(heldFile(name), held) << name;
}

// The output's one write fails, as on a full disk (started with only its
// standard descriptors, the run opens the run log on 3 and closes it, the
// debug log on 3 and the configuration on 4, which it closes before the
// output takes 4; only the output is written through it): the run ends
// with its write error and removes the output it created, of which
// nothing reached the disk.
TEST_F(PelorvantisExample, AnOutputThatGotNothingOnDiskIsRemovedAtTheStop) {
#ifdef __NR_write
    constexpr std::uint32_t kOutputDescriptor = 4;
    test::Launch launch;
    launch.refusedCall = __NR_write;
    launch.refusedError = ENOSPC;
    launch.refusedBound = test::ArgumentBound{0, kOutputDescriptor, kOutputDescriptor + 1};
    const Outcome o = runExample(launch);
    ASSERT_NE(o.status, -1) << o.err;
    if (o.status == 126) GTEST_SKIP() << "failing writes cannot be arranged here";
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, writeError("200", "example_apcp.r2c"));
    EXPECT_FALSE(std::filesystem::exists("example_apcp.r2c"));
#else
    GTEST_SKIP() << "no write system call to refuse here";
#endif
}

// A bad stretch of the disk under the input's frames: every read there fails.
TEST_F(PelorvantisExample, AFrameRowThatCannotBeReadEndsTheRunWithTheReadError) {
    lengthenExampleInput();
    const auto before = heldFiles(kReadOnlyFiles);
    test::Launch launch;
    launch.readsFailFrom = 70000;
    const Outcome o = runExample(launch);
    ASSERT_NE(o.status, -1) << o.err;
    if (o.status == 126) GTEST_SKIP() << "failing reads cannot be arranged here";
    EXPECT_EQ(o.status, 39);
    EXPECT_EQ(o.err, readError("100", "example_apcp_input.r2c"));
    EXPECT_EQ(o.out.find("frame repeated"), std::string::npos) << o.out;
    for (const auto& [name, held] : before) EXPECT_EQ(heldFile(name), held) << name;
}

// An output in a folder that does not exist: the writer's report, with the
// open's error, and no file left behind.
void expectTheWritersReport(const Outcome& o) {
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "in write_r2c @ L83\n");
    const std::vector<std::string> report = lines(readFile("fort.98"));
    EXPECT_NE(std::find(report.begin(), report.end(), " Error: ios =           29"), report.end()) << readFile("fort.98");
}

TEST_F(PelorvantisExample, AnOutputInAMissingFolderEndsWithTheWritersReport) {
    writeFile("rnx_apcp.cfg", std::regex_replace(readFile("rnx_apcp.cfg"), std::regex("\nexample_apcp.r2c\n"),
                                                 "\nmissing/example_apcp.r2c\n"));
    const Outcome o = runExample({});
    ASSERT_NE(o.status, -1) << o.err;
    expectTheWritersReport(o);
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

// The output's first open creating it says that its folder is missing: the
// run believes it at once, and tries no other open that would find the folder.
TEST_F(PelorvantisExample, AnOutputWhoseFolderIsMissingFailsAtItsFirstOpen) {
    const Outcome o = runExample(test::failingCall("open", "example_apcp.r2c", ENOENT, 1));
    ASSERT_NE(o.status, -1) << o.err;
    expectTheWritersReport(o);
    EXPECT_FALSE(std::filesystem::exists("example_apcp.r2c"));
}

// The output named through a link to a file not yet written, in a folder that exists.
class PelorvantisLinkedOutput : public PelorvantisExample {
protected:
    void SetUp() override {
        PelorvantisExample::SetUp();
        if (IsSkipped()) return;
        expected_ = normalRunIn("normal").at("example_apcp.r2c");
        std::filesystem::create_directory("results");
        std::filesystem::create_symlink("results/apcp.r2c", "example_apcp.r2c");
    }

    void expectWrittenThroughTheLink() {
        EXPECT_TRUE(std::filesystem::is_symlink("example_apcp.r2c"));
        EXPECT_EQ(std::filesystem::read_symlink("example_apcp.r2c"), "results/apcp.r2c");
        EXPECT_EQ(test::withoutCreationDate(readFile("results/apcp.r2c")), expected_);
    }

    std::string expected_;
};

TEST_F(PelorvantisLinkedOutput, IsWrittenThroughTheLink) {
    const Outcome o = runExample({});
    ASSERT_NE(o.status, -1) << o.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, kNormalEnding);
    expectWrittenThroughTheLink();
}

TEST_F(PelorvantisLinkedOutput, IsLockedAgainstASecondRunWhileTheFirstWritesIt) {
    const std::string at = (dir_.path() / "first").string();
    const test::Running first = test::startProgram({"rnx_apcp.cfg"}, test::pausedAt("flock_held", "apcp.r2c", at));
    if (first.pid < 0) GTEST_SKIP() << "the system refuses a child process";
    ASSERT_TRUE(test::pausedThere(at, first.pid)) << "it ended without holding the lock: " << test::finishProgram(first).err;
    const Outcome second = runExample({});
    test::goOn(at);
    const Outcome o = test::finishProgram(first);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Program aborted in pelorvantis: output in use by another run\n");
    EXPECT_EQ(lines(second.out).back(), " Output file example_apcp.r2c is being written by another run") << second.out;
    EXPECT_EQ(o.status, 0) << o.err;
    expectWrittenThroughTheLink();
}

}  // namespace
}  // namespace kestravo
