/*
 * Tests for reading the run's configuration file and for the checks made on the watershed and
 * output named in it. The Configuration fixture puts a watershed fixture in place as shd.r2c,
 * writes the configuration text to run.cfg, opens it on kConfigurationUnit and runs
 * readConfiguration inside test::runAsMain, which yields the exit status and the error text.
 * Console lines are captured from just after that open, so each expectation holds only what the
 * reading echoed. Helpers such as setOutputKind, sameFile, refuseLargeWatershed,
 * refuseWatershedOutOfRange and setWatershedLimits are also tested directly against a grid set by
 * test::setShedGrid.
 */
#include "Utilities/pelorvantis/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "case_names.h"
#include "phase_support.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {
namespace {

using test::echo;
using test::PhaseTest;
using test::PrintTo;
using test::writeFile;

// The six items in the order they are read: watershed, node file, number of input files, input,
// output and gap filling passes; the output ends in apcp.r2c, so the precipitation flag is
// expected set.
constexpr const char* kItems = "shd.r2c\nnodes.txt\n1\nin.r2c\nout_apcp.r2c\n2\n";

// The console lines of the grid block -77.0, 46.0, 13, 9, 0.25, 0.25.
std::string gridLines() {
    // The grid block lines as the console shows them, in the order of kGrid's values.
    return " Input file  xoriginR =  -77.0000000    \n Input file  yoriginR =   46.0000000    \n"
           " Input file  xcountR =          13\n Input file  ycountR =           9\n"
           " Input file  xdeltaR =  0.250000000    \n Input file  ydeltaR =  0.250000000    \n";
}

class Configuration : public PhaseTest {
protected:
    void SetUp() override {
        PhaseTest::SetUp();
        // The watershed must exist under the name of the first item, because it is loaded while
        // that item is read; its four columns are what the tests check in xcount.
        std::filesystem::copy_file(test::fixturePath("shed_4x4.r2c"), "shd.r2c");
    }

    // Runs the reader on `content` as a whole program, so a stop inside it comes back as a status
    // and error text instead of ending the test.
    test::RunResult read(const std::string& content) {
        writeFile("run.cfg", content);
        openUnit(kConfigurationUnit, "run.cfg", OpenStatus::Old);
        // Cleared after the open, so the captured text starts with what the reader itself echoes.
        console_.clear();
        return test::runAsMain([] { readConfiguration(); });
    }

    // The console lines of the items of kItems, without comment lines.
    static std::string itemLines() {
        // The echo after the watershed item comes from loading it, and the input and output names
        // are echoed a second time after their own lines.
        return echo("shd.r2c", 50) + "\n" + echo("fln(100)=shd.r2c", 49) + "\n" + echo("nodes.txt", 72) + "\n" +
               echo("1", 72) + "\n No files expected=            1\n" + echo("in.r2c", 72) + "\n" +
               "         101" + echo("in.r2c", 60) + "\n" + echo("out_apcp.r2c", 72) + "\n" +
               echo("out_apcp.r2c", 256) + "\n" + echo("2", 72) + "\n No gap filling passes            2\n";
    }

    ConsoleCapture console_;
};

// No grid block follows item 6 here, so the counts read from a grid block stay 0.
TEST_F(Configuration, ItemsGoToTheirSlotsAndTheWatershedIsLoadedInsideTheFirst) {
    ASSERT_EQ(read(kItems).status, 0);
    EXPECT_EQ(console_.text(), itemLines());
    const PelorvantisState& s = state();
    EXPECT_EQ(area().FLN(kShedSlot), "shd.r2c");
    EXPECT_EQ(area().FLN(kNodeFileSlot), "nodes.txt");
    EXPECT_EQ(area().FLN(kInputSlot), "in.r2c");
    EXPECT_EQ(area().FLN(kOutputSlot), "out_apcp.r2c");
    EXPECT_EQ(s.NFILES, 1);
    EXPECT_EQ(s.NGAP, 2);
    EXPECT_TRUE(s.apcpFlag);
    EXPECT_FALSE(s.tmpFlag);
    EXPECT_EQ(area().xcount, 4);
    EXPECT_EQ(s.xlimit, -74.0f);
    EXPECT_EQ(s.ylimit, 46.0f);
    EXPECT_EQ(s.XCOUNTR, 0);
    EXPECT_EQ(s.YCOUNTR, 0);
    // The reader leaves neither the configuration unit nor the watershed unit open.
    EXPECT_FALSE(units().isOpen(kConfigurationUnit));
    EXPECT_FALSE(units().isOpen(kShedUnit));
}

// Only the first word of a comment line is echoed, whether the hash stands at the start or after
// blanks; blank lines before the last item are passed over without an echo.
TEST_F(Configuration, CommentLinesBeforeItemsAreSkippedAndTheirFirstWordEchoed) {
    const std::string content =
        "# watershed\nshd.r2c   the watershed file\n   #indented before the node file\n#\nnodes.txt\n"
        "# words after the hash\n1\nin.r2c, the input\n'out_apcp.r2c' quoted\n\n\n2 passes\n";
    ASSERT_EQ(read(content).status, 0);
    const std::string expected =
        echo("#", 50) + "\n" + echo("shd.r2c", 50) + "\n" + echo("fln(100)=shd.r2c", 49) + "\n" +
        echo("#indented", 72) + "\n" + echo("#", 50) + "\n" + echo("nodes.txt", 50) + "\n" + echo("#", 72) + "\n" +
        echo("1", 50) + "\n No files expected=            1\n" + echo("in.r2c", 72) + "\n" + "         101" +
        echo("in.r2c", 60) + "\n" + echo("out_apcp.r2c", 72) + "\n" + echo("out_apcp.r2c", 256) + "\n" +
        echo("2", 72) + "\n No gap filling passes            2\n";
    EXPECT_EQ(console_.text(), expected);
    EXPECT_EQ(area().FLN(kNodeFileSlot), "nodes.txt");
    EXPECT_EQ(state().NGAP, 2);
}

// One optional grid block after item 6, with the status and console lines it gives; xcountR is the
// count expected from the block, checked only when the read succeeds.
struct GridBlockCase {
    std::string name;
    std::string block;  // what follows item 6
    int status;
    std::string console;  // the lines after item 6
    std::int32_t xcountR;
};

class ConfigurationGridBlock : public Configuration, public ::testing::WithParamInterface<GridBlockCase> {};

TEST_P(ConfigurationGridBlock, ReadsTheOptionalGridBlock) {
    const GridBlockCase& c = GetParam();
    const test::RunResult r = read(std::string(kItems) + c.block);
    EXPECT_EQ(r.status, c.status) << r.stderrText;
    EXPECT_EQ(console_.text(), itemLines() + c.console);
    // A failed read stops in the middle, so the stored count is compared only when the status is
    // 0.
    if (c.status == 0) {
        EXPECT_EQ(state().XCOUNTR, c.xcountR);
    }
}

// Origin -77.0 and 46.0, 13 by 9 cells, spacing 0.25 each way: the same grid as gridLines.
const std::string kGrid = "-77.0\n46.0\n13\n9\n0.25\n0.25\n";

// Only the first comment line before a block may be indented: a later indented one is echoed and
// then read as a value, which fails the conversion. Comments alone, or fewer than six values,
// reach the end of the file; a comment among the values is also read as a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationGridBlock,
    ::testing::ValuesIn(std::vector<GridBlockCase>{
        {"Absent", "", 0, "", 0},
        {"OnlyBlankLinesAfterItem6", "\n\n   \n", 0, "", 0},
        {"Present", kGrid, 0, gridLines(), 13},
        {"ValuesWithWordsAfterThemAndBlankLinesBetween", "-77.0 x\n\n46.0, y\n13\n\n9\n0.25\n0.25 last\n", 0,
         gridLines(), 13},
        // The first comment line is not echoed; later ones and the value line are, 50 characters each.
        {"CommentLinesBefore", "  # the input grid\n# its origin\n#  and counts\n" + kGrid, 0,
         echo("# its origin", 50) + "\n" + echo("#  and counts", 50) + "\n" + echo("-77.0", 50) + "\n" +
             gridLines(),
         13},
        {"IndentedCommentAfterTheFirst", "# the input grid\n  # indented\n" + kGrid, IOERR_CONVERSION,
         echo("  # indented", 50) + "\n", 0},
        {"CommentLinesAndNothingElse", "# the input grid\n", IOERR_END_OF_FILE, "", 0},
        {"CutShort", "-77.0\n46.0\n13\n", IOERR_END_OF_FILE, "", 0},
        {"CommentAmongItsValues", "-77.0\n46.0\n# counts\n13\n9\n0.25\n0.25\n", IOERR_CONVERSION, "", 0},
    }),
    [](const ::testing::TestParamInfo<GridBlockCase>& info) { return info.param.name; });

// The output and passes items are missing, so the read after the input item reaches the end of the
// file; the message names unit 99 and the file as given.
TEST_F(Configuration, AMissingItemEndsTheRunWithTheEndOfFileError) {
    const test::RunResult r = read("shd.r2c\nnodes.txt\n1\nin.r2c\n");
    EXPECT_EQ(r.status, IOERR_END_OF_FILE);
    EXPECT_EQ(r.stderrText, "I/O error 24: end-of-file during read, unit 99, file run.cfg");
}

// A word where a number is due names the configuration file, wherever it stands.
struct NoNumberCase {
    std::string name;
    std::string content;
};

// Prints only the case name, so a failing case shows its name instead of its whole content.
void PrintTo(const NoNumberCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationNoNumber : public Configuration, public ::testing::WithParamInterface<NoNumberCase> {};

TEST_P(ConfigurationNoNumber, EndsTheRunWithTheConversionErrorOfTheConfiguration) {
    const test::RunResult r = read(GetParam().content);
    EXPECT_EQ(r.status, IOERR_CONVERSION);
    EXPECT_EQ(r.stderrText, "I/O error 64: input conversion error, unit 99, file run.cfg");
}

// rfind picks the last '2' of kItems, the number of passes, not the one inside "r2c"; every case
// puts a word where a number is due.
INSTANTIATE_TEST_SUITE_P(Items, ConfigurationNoNumber,
                         ::testing::ValuesIn(std::vector<NoNumberCase>{
                             {"NumberOfInputFiles", "shd.r2c\nnodes.txt\ntwo\n"},
                             {"GapFillingPasses", std::string(kItems).replace(std::string(kItems).rfind("2"), 1, "two")},
                             {"GridBlocksXOrigin", std::string(kItems) + "west\n46.0\n13\n9\n0.25\n0.25\n"},
                             {"GridBlocksCount", std::string(kItems) + "-77.0\n46.0\nthirteen\n9\n0.25\n0.25\n"},
                         }),
                         [](const auto& info) { return info.param.name; });

// The watershed is moved into a folder, so it loads only when the backslash is taken as a folder
// separator; the slot and the echo still keep the name as typed.
TEST_F(Configuration, NamesWithABackslashOpenAsFoldersAndShowAsTyped) {
    std::filesystem::create_directory("shed");
    std::filesystem::rename("shd.r2c", "shed/shd.r2c");
    ASSERT_EQ(read("shed\\shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n0\n").status, 0);
    EXPECT_EQ(area().FLN(kShedSlot), "shed\\shd.r2c");
    EXPECT_NE(console_.text().find(" fln(100)=shed\\shd.r2c "), std::string::npos);
    EXPECT_EQ(area().xcount, 4);
}

struct NameCase {
    std::string name;
    std::string content;
    std::string shed, nodeFile, input, output;  // slots 100, 90, 101 and 200, trimmed
};

class ConfigurationNames : public Configuration, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ConfigurationNames, AreStoredAsWritten) {
    const NameCase& c = GetParam();
    // A copy under data/ lets the cases that name data/shd.r2c load a watershed too.
    std::filesystem::create_directory("data");
    std::filesystem::copy_file("shd.r2c", "data/shd.r2c");
    const test::RunResult r = read(c.content);
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(area().FLN(kShedSlot).str(), c.shed);
    EXPECT_EQ(area().FLN(kNodeFileSlot).str(), c.nodeFile);
    EXPECT_EQ(area().FLN(kInputSlot).str(), c.input);
    EXPECT_EQ(area().FLN(kOutputSlot).str(), c.output);
    // For these names, ending in apcp.r2c is the same as the marker test that setOutputKind makes.
    EXPECT_EQ(state().apcpFlag, c.output.ends_with("apcp.r2c"));
    EXPECT_EQ(area().xcount, 4);
}

const std::string kName256 = std::string(243, 'n') + "/in_apcp.r2c";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationNames,
    ::testing::ValuesIn(std::vector<NameCase>{
        {"SlashesInUnquotedWords", "data/shd.r2c\nnodes/n.txt\n1\ndata/in.r2c\nout/basin_apcp.r2c\n2\n",
         "data/shd.r2c", "nodes/n.txt", "data/in.r2c", "out/basin_apcp.r2c"},
        {"AbsolutePaths", "shd.r2c\n/var/nodes.txt\n1\n/data/in.r2c\n/out/apcp.r2c\n2\n", "shd.r2c",
         "/var/nodes.txt", "/data/in.r2c", "/out/apcp.r2c"},
        {"ABlankACommaOrATabEndsAWord", "data/shd.r2c the watershed\nn/a.txt,b\n1\nd/in.r2c\tinput\n o/x.r2c/ y\n2\n",
         "data/shd.r2c", "n/a.txt", "d/in.r2c", "o/x.r2c/"},
        {"QuotedWordsHoldBlanksAndSlashes", "'data/shd.r2c'\n\"my nodes/n.txt\" x\n1\n'it''s/in.r2c'\n'o/b_apcp.r2c'\n2\n",
         "data/shd.r2c", "my nodes/n.txt", "it's/in.r2c", "o/b_apcp.r2c"},
        {"ARepeatCount", "shd.r2c\n2*n/a.txt\n1\nin.r2c\nout.r2c\n2\n", "shd.r2c", "n/a.txt", "in.r2c", "out.r2c"},
        // A null value leaves the word read before it, as free-format reads do.
        {"ANullValue", "shd.r2c\nnodes.txt\n1\n,in.r2c\nout.r2c\n2\n", "shd.r2c", "nodes.txt", "1", "out.r2c"},
        {"ANameOf256Characters", "shd.r2c\nnodes.txt\n1\n" + kName256 + "\nout.r2c\n2\n", "shd.r2c", "nodes.txt",
         kName256, "out.r2c"},
        {"AByteOrderMark", "\xEF\xBB\xBF" "shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n", "shd.r2c", "nodes.txt",
         "in.r2c", "out.r2c"},
        {"AByteOrderMarkBeforeAQuotedWord", "\xEF\xBB\xBF  'shd.r2c'\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n", "shd.r2c",
         "nodes.txt", "in.r2c", "out.r2c"},
        {"AByteOrderMarkOnABlankFirstLine", "\xEF\xBB\xBF\n\nshd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n", "shd.r2c",
         "nodes.txt", "in.r2c", "out.r2c"},
        // Only the file's first characters can be a byte-order mark.
        {"AByteOrderMarkLaterIsText", "shd.r2c\n\xEF\xBB\xBFnodes.txt\n1\nin.r2c\nout.r2c\n2\n", "shd.r2c",
         "\xEF\xBB\xBFnodes.txt", "in.r2c", "out.r2c"},
    }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// The console's last line is `line`.
void expectLastLine(const std::string& console, const std::string& line) {
    // Without this check the unsigned subtraction below would wrap and substr would throw instead
    // of failing the test.
    ASSERT_GE(console.size(), line.size());
    EXPECT_EQ(console.substr(console.size() - line.size()), line);
}

// A name of 257 characters, quoted and not.
class ConfigurationLongName : public Configuration, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConfigurationLongName, IsRefused) {
    // The refusal message names the file through this field, so it is set before the read.
    state().CFGFLN = "run.cfg";
    const test::RunResult r = read("shd.r2c\nnodes.txt\n1\n" + GetParam() + "\nout.r2c\n2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText, "Program aborted in pelorvantis: name too long");
    expectLastLine(console_.text(), " Name in run.cfg is longer than 256 characters\n");
}

const std::string kLongName = std::string(245, 'n') + "/in_apcp.r2c";

INSTANTIATE_TEST_SUITE_P(Configuration, ConfigurationLongName, ::testing::Values(kLongName, "'" + kLongName + "'"),
                         [](const auto& info) { return std::string(info.param[0] == '\'' ? "Quoted" : "Plain"); });

// A comment line of 301 characters is echoed as the hash and 71 letters, 72 in all, and the node
// file after it is still read.
TEST_F(Configuration, ACommentLineLongerThanANameIsEchoedCut) {
    const test::RunResult r = read("shd.r2c\n#" + std::string(300, 'c') + "\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(console_.text().find("\n #" + std::string(71, 'c') + "\n"), std::string::npos);
    EXPECT_EQ(area().FLN(kNodeFileSlot), "nodes.txt");
}

struct OutputKindCase {
    std::string name;
    std::string output;
    bool apcp, tmp;
};

// No configuration file here: the output slot is set directly and only setOutputKind runs.
class ConfigurationOutputKind : public PhaseTest, public ::testing::WithParamInterface<OutputKindCase> {};

TEST_P(ConfigurationOutputKind, TheMarkerStandsRightBeforeAFourCharacterExtension) {
    area().FLN(kOutputSlot) = GetParam().output;
    setOutputKind();
    EXPECT_EQ(state().apcpFlag, GetParam().apcp);
    EXPECT_EQ(state().tmpFlag, GetParam().tmp);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationOutputKind,
                         ::testing::ValuesIn(std::vector<OutputKindCase>{
                             {"Precipitation", "basin_apcp.r2c", true, false},
                             {"Temperature", "basin_tmp.r2c", false, true},
                             {"UpperCaseMarker", "basin_APCP.r2c", false, false},
                             {"ThreeCharacterExtension", "basin_apcp.nc", false, false},
                             {"MarkerAtTheStart", "apcp_basin.r2c", false, false},
                             {"NameOfEightCharacters", "apcp.r2c", true, false},
                             {"NameOfSevenCharacters", "tmp.r2c", false, true},
                             {"TooShortForEitherMarker", "p.r2c", false, false},
                             {"MarkerWithoutExtension", "apcp", false, false},
                             {"NeitherMarker", "basin_rh.r2c", false, false},
                         }),
                         [](const ::testing::TestParamInfo<OutputKindCase>& info) { return info.param.name; });

struct SameFileCase {
    std::string name;
    std::string a, b;  // the output's name (unit 200) and the watershed's (unit 100)
    bool same;
    std::string error = "";  // the stop of a look that fails
};

class ConfigurationSameFile : public PhaseTest, public ::testing::WithParamInterface<SameFileCase> {
protected:
    // A hard link and a symbolic link both reach shd.r2c; loop is a link to itself, so every look
    // through it fails.
    void SetUp() override {
        PhaseTest::SetUp();
        writeFile("shd.r2c", "x\n");
        std::filesystem::create_directory("sub");
        std::filesystem::create_hard_link("shd.r2c", "sub/linked.r2c");
        std::filesystem::create_symlink("../shd.r2c", "sub/pointer.r2c");
        std::filesystem::create_symlink("loop", "loop");
    }
};

TEST_P(ConfigurationSameFile, ComparesTheFilesNotTheNames) {
    const SameFileCase& c = GetParam();
    // Starts as the opposite of the expected answer, so a call that never assigns `same` fails the
    // check.
    bool same = !c.same;
    const test::RunResult r = test::runAsMain([&] { same = sameFile({c.a, kOutputUnit}, {c.b, kShedUnit}); });
    EXPECT_EQ(r.stderrText, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(same, c.same);
    }
}

// Trailing blanks, "./" and "sub\..\" all reach the same file, and two missing files under one
// name count as the same. A failed look stops with error 30 for the unit it belongs to and the
// name without its trailing blanks; a missing folder, or a file taken as a folder, only answers
// false.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationSameFile,
                         ::testing::ValuesIn(std::vector<SameFileCase>{
                             {"SameName", "shd.r2c", "shd.r2c   ", true},
                             {"ThroughTheCurrentFolder", "./shd.r2c", "shd.r2c", true},
                             {"ThroughAFolderAndBack", "sub\\..\\shd.r2c", "shd.r2c", true},
                             {"MissingFileSameName", "out.r2c", "./out.r2c", true},
                             {"HardLink", "sub/linked.r2c", "shd.r2c", true},
                             {"SymbolicLink", "sub/pointer.r2c", "shd.r2c", true},
                             {"OtherFile", "out.r2c", "shd.r2c", false},
                             {"BlankName", "", "shd.r2c", false},
                             // A look that fails is no answer: it names the unit and file it was for.
                             {"FirstNameUnreadable", "loop", "shd.r2c", false,
                              "I/O error 30: open failure, unit 200, file loop"},
                             {"SecondNameUnreadable", "shd.r2c", "./loop  ", false,
                              "I/O error 30: open failure, unit 100, file ./loop"},
                             {"MissingFolder", "none/out.r2c", "shd.r2c", false},
                             {"FileTakenForAFolder", "shd.r2c/out.r2c", "shd.r2c", false},
                         }),
                         [](const ::testing::TestParamInfo<SameFileCase>& info) { return info.param.name; });

// The output named after each input.
class ConfigurationOutputOverInput : public Configuration, public ::testing::WithParamInterface<std::string> {};

// The output is written with a leading ".\" so that only a comparison of files, not of names,
// finds it equal to an input; the run stops right after the output item.
TEST_P(ConfigurationOutputOverInput, IsRefusedBeforeTheNextItem) {
    const test::RunResult r = read("shd.r2c\nnodes.txt\n1\nin.r2c\n.\\" + GetParam() + "\n2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText, "Program aborted in pelorvantis: output would overwrite an input");
    expectLastLine(console_.text(), " Output file .\\" + GetParam() + " is also an input of this run\n");
}

INSTANTIATE_TEST_SUITE_P(Configuration, ConfigurationOutputOverInput, ::testing::Values("shd.r2c", "nodes.txt", "in.r2c"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// An integer as a free-format record writes it: right-justified in 12.
std::string freeInteger(int v) {
    // For example 1202 gives eight blanks and then "1202", twelve characters in all.
    const std::string digits = std::to_string(v);
    return std::string(12 - digits.size(), ' ') + digits;
}

struct SizeCase {
    std::string name;
    std::int32_t xcount, ycount;
    bool refused;
};

class ConfigurationWatershedSize : public PhaseTest, public ::testing::WithParamInterface<SizeCase> {};

// The limit is 1201 rows by 2400 columns: a grid exactly at both is accepted, and one row or one
// column more is refused.
TEST_P(ConfigurationWatershedSize, AGridLargerThanTheValueGridsIsRefused) {
    const SizeCase& c = GetParam();
    test::setShedGrid({c.xcount, c.ycount, 0.0f, 0.0f, 1.0f, 1.0f});
    ConsoleCapture console;
    const test::RunResult r = test::runAsMain([] { refuseLargeWatershed(); });
    EXPECT_EQ(r.status, c.refused ? 1 : 0);
    if (!c.refused) return;
    EXPECT_EQ(r.stderrText, "Program aborted in pelorvantis: watershed grid too large");
    // A text after a number is set off by a blank of its own.
    EXPECT_EQ(console.text(), " Watershed grid of" + freeInteger(c.ycount) + "  rows by" + freeInteger(c.xcount) +
                                  "  columns exceeds the limit of 1201 rows by 2400 columns\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationWatershedSize,
                         ::testing::ValuesIn(std::vector<SizeCase>{
                             {"AtTheLimit", 2400, 1201, false},
                             {"OneRowTooMany", 1, 1202, true},
                             {"OneColumnTooMany", 2401, 1, true},
                         }),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

struct ExtentCase {
    std::string name;
    test::ShedGrid grid;
    bool refused;
};

class ConfigurationWatershedExtent : public PhaseTest, public ::testing::WithParamInterface<ExtentCase> {};

// The largest float is about 3.4e38. -1e38 plus two spans of 1e38 ends at 1e38 and is accepted;
// two spacings of 2e38 make 4e38, three of -2e38 make -6e38, and an origin of 3e38 plus 1e38 makes
// 4e38, each beyond single precision; a NaN origin is refused too.
TEST_P(ConfigurationWatershedExtent, AnEdgeBeyondSinglePrecisionIsRefused) {
    test::setShedGrid(GetParam().grid);
    ConsoleCapture console;
    const test::RunResult r = test::runAsMain([] { refuseWatershedOutOfRange(); });
    EXPECT_EQ(r.status, GetParam().refused ? 1 : 0);
    EXPECT_EQ(r.stderrText, GetParam().refused ? "Program aborted in pelorvantis: watershed grid extent out of range" : "");
    // Something is written to the console only when the grid is refused.
    EXPECT_EQ(console.text().empty(), !GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationWatershedExtent,
                         ::testing::ValuesIn(std::vector<ExtentCase>{
                             {"Ordinary", {4, 4, -76.0f, 44.0f, 0.5f, 0.5f}, false},
                             {"LargeButFinite", {2, 1, -1e38f, 0.0f, 1e38f, 1.0f}, false},
                             {"WideSpacing", {2, 2, -76.0f, 44.0f, 2e38f, 0.5f}, true},
                             {"TallNegativeSpacing", {2, 3, -76.0f, 44.0f, 0.5f, -2e38f}, true},
                             {"OriginAndSpanTogether", {1, 1, 3e38f, 0.0f, 1e38f, 1.0f}, true},
                             {"OriginNotANumber", {1, 1, std::nanf(""), 0.0f, 1.0f, 1.0f}, true},
                         }),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

// The far edges are the origin plus the count times the spacing in each direction. Only VALLAST(3,
// 4) is reset to 0, while the values at (4, 4) and (3, 5) stay as set.
TEST_F(Configuration, TheLimitsAndVallastComeFromTheWatershedGrid) {
    test::setShedGrid({4, 3, -76.0f, 44.0f, 0.3f, 0.7f});
    state().VALLAST(3, 4) = 5.0f;
    state().VALLAST(4, 4) = 6.0f;
    state().VALLAST(3, 5) = 7.0f;
    setWatershedLimits();
    // The spans are computed in float, so the exact comparisons below match single-precision
    // results.
    const float xspan = 0.3f * 4.0f;
    const float yspan = 0.7f * 3.0f;
    EXPECT_EQ(state().xlimit, -76.0f + xspan);
    EXPECT_EQ(state().ylimit, 44.0f + yspan);
    EXPECT_EQ(state().VALLAST(3, 4), 0.0f);
    EXPECT_EQ(state().VALLAST(4, 4), 6.0f);
    EXPECT_EQ(state().VALLAST(3, 5), 7.0f);
}

}  // namespace
}  // namespace kestravo
