#include "platform/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "platform/io_error.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::caseName;
using test::PrintTo;
using test::nextRecord;
using test::readFile;
using test::WorkDir;
using test::writeFile;

TEST(Units, RecordsEndAtLineFeedCrDroppedLastLineWithoutLineFeed) {
    WorkDir wd;
    writeFile("a.txt", "one\r\ntwo\n\nlast");
    openUnit(10, "a.txt  ", OpenStatus::Old);
    EXPECT_EQ(nextRecord(10), "one");
    EXPECT_EQ(nextRecord(10), "two");
    EXPECT_EQ(nextRecord(10), "");
    EXPECT_FALSE(endOfFile(10));
    EXPECT_EQ(nextRecord(10), "last");
    EXPECT_TRUE(endOfFile(10));
    std::string r = "kept";
    EXPECT_EQ(readRecordStatus(10, r), IOERR_END_OF_FILE_STATUS);
    EXPECT_EQ(r, "kept");
}

TEST(Units, BackspaceRewindAndEndOfFileTest) {
    WorkDir wd;
    writeFile("a.txt", "l1\nl2\nl3\n");
    openUnit(11, "a.txt", OpenStatus::Old);
    EXPECT_EQ(nextRecord(11), "l1");
    EXPECT_EQ(nextRecord(11), "l2");
    backspaceUnit(11);
    EXPECT_EQ(nextRecord(11), "l2");
    backspaceUnit(11);
    backspaceUnit(11);
    EXPECT_EQ(nextRecord(11), "l1");
    EXPECT_EQ(nextRecord(11), "l2");
    EXPECT_EQ(nextRecord(11), "l3");
    EXPECT_TRUE(endOfFile(11));
    rewindUnit(11);
    EXPECT_FALSE(endOfFile(11));
    EXPECT_EQ(nextRecord(11), "l1");
}

TEST(Units, TheEndOfFileTestWithAStatusTellsAReadErrorFromTheEnd) {
    WorkDir wd;
    writeFile("a.txt", "l1\n");
    openUnit(12, "a.txt", OpenStatus::Old);
    EXPECT_EQ(endOfFileStatus(12), 0);
    EXPECT_EQ(nextRecord(12), "l1");
    EXPECT_EQ(endOfFileStatus(12), IOERR_END_OF_FILE_STATUS);
    EXPECT_EQ(endOfFileStatus(13), IOERR_END_OF_FILE_STATUS);  // not open
    // /proc/self/mem opens but cannot be read at its start.
    if (openUnitStatus(13, "/proc/self/mem", OpenStatus::Old) != 0) GTEST_SKIP() << "no /proc/self/mem to read";
    EXPECT_TRUE(endOfFile(13));
    EXPECT_EQ(endOfFileStatus(13), IOERR_READ);
    closeUnit(13);
}

TEST(Units, BackspaceAfterTheEndOfFileStepsBackOverTheEndFirst) {
    // After a read that met the end, the first backspace leaves the unit at
    // the end, so the next read meets it again; a second reaches the last record.
    struct Case {
        const char* content;
        const char* last;
    };
    const Case cases[] = {{"l1\nl2\n", "l2"}, {"l1\nl2", "l2"}, {"l1\nl2\n\n", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WorkDir wd;
        writeFile("a.txt", c.content);
        openUnit(13, "a.txt", OpenStatus::Old);
        std::string r;
        while (readRecordStatus(13, r) == 0) {
        }
        backspaceUnit(13);
        EXPECT_EQ(readRecordStatus(13, r), IOERR_END_OF_FILE_STATUS);
        backspaceUnit(13);
        backspaceUnit(13);
        EXPECT_EQ(nextRecord(13), c.last);
        EXPECT_EQ(readRecordStatus(13, r), IOERR_END_OF_FILE_STATUS);
    }
}

TEST(Units, AReadAtTheEndMeetsItAgainWithoutLookingAtTheFile) {
    // The unit stays at the end it met, so what is added to the file behind
    // it shows only once a backspace or a rewind has moved it.
    WorkDir wd;
    writeFile("a.txt", "l1\n");
    openUnit(14, "a.txt", OpenStatus::Old);
    EXPECT_EQ(nextRecord(14), "l1");
    std::string r;
    EXPECT_EQ(readRecordStatus(14, r), IOERR_END_OF_FILE_STATUS);
    std::ofstream(std::filesystem::path("a.txt"), std::ios::app) << "l2\n";
    EXPECT_EQ(readRecordStatus(14, r), IOERR_END_OF_FILE_STATUS);
    EXPECT_TRUE(endOfFile(14));
    backspaceUnit(14);
    EXPECT_EQ(nextRecord(14), "l2");
    rewindUnit(14);
    EXPECT_EQ(nextRecord(14), "l1");
}

TEST(Units, ReadLineCutsPadsAndKeepsTextOnFailure) {
    WorkDir wd;
    writeFile("a.txt", "abcdefghijkl\nxy\n");
    openUnit(12, "a.txt", OpenStatus::Old);
    FixedText<5> t;
    readLine(12, t);
    EXPECT_EQ(t.view(), "abcde");
    readLine(12, t);
    EXPECT_EQ(t.view(), "xy   ");
    EXPECT_EQ(readLineStatus(12, t), IOERR_END_OF_FILE_STATUS);
    EXPECT_EQ(t.view(), "xy   ");
    try {
        readLine(12, t);
        FAIL() << "no end-of-file error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.number(), IOERR_END_OF_FILE);
        EXPECT_STREQ(e.what(), "I/O error 24: end-of-file during read, unit 12, file a.txt");
    }
}

TEST(Units, ReadLineOfALongRecordTakesItsStartAndPassesOverTheRest) {
    WorkDir wd;
    const std::string longRow(100000, '7');
    writeFile("a.txt", "ab" + longRow + "\r\nshort\r\n" + std::string(4096, 'x') + "\r\n" + longRow);
    openUnit(14, "a.txt", OpenStatus::Old);
    FixedText<4096> t;
    ASSERT_EQ(readLineStatus(14, t), 0);
    EXPECT_EQ(t.view(), "ab" + longRow.substr(0, 4094));
    ASSERT_EQ(readLineStatus(14, t), 0);
    EXPECT_EQ(t.trimmed(), "short");
    ASSERT_EQ(readLineStatus(14, t), 0);  // exactly as wide as the text: the carriage return is no character of it
    EXPECT_EQ(t.view(), std::string(4096, 'x'));
    ASSERT_EQ(readLineStatus(14, t), 0);  // a long last line without a line feed
    EXPECT_EQ(t.view(), longRow.substr(0, 4096));
    EXPECT_EQ(readLineStatus(14, t), IOERR_END_OF_FILE_STATUS);

    // The unit knows where it stands after a long record: a backspace and a write land right.
    rewindUnit(14);
    ASSERT_EQ(readLineStatus(14, t), 0);
    ASSERT_EQ(readLineStatus(14, t), 0);
    backspaceUnit(14);
    ASSERT_EQ(readLineStatus(14, t), 0);
    EXPECT_EQ(t.trimmed(), "short");
    writeRecord(14, "end");
    closeUnit(14);
    EXPECT_EQ(readFile("a.txt"), "ab" + longRow + "\r\nshort\r\nend\n");
}

// A file read record by record goes past its first small read-ahead, then
// past larger ones, with records of every length across each refill, one
// longer than the small read-ahead and one longer than the large one.
TEST(Units, RecordsReadOneByOneAcrossEveryRefillAreTheRecordsWritten) {
    WorkDir wd;
    std::vector<std::string> records;
    std::string text;
    std::uint32_t x = 12345;
    while (text.size() < (std::size_t{3} << 20)) {
        x = x * 1103515245u + 12345u;
        std::size_t length = (x >> 16) % 3000;
        if (records.size() == 40) length = 70000;
        if (records.size() == 1000) length = (std::size_t{3} << 19);
        records.push_back(std::string(length, static_cast<char>('a' + records.size() % 26)));
        text += records.back() + (records.size() % 3 == 0 ? "\r\n" : "\n");
    }
    writeFile("r.txt", text);
    openUnit(17, "r.txt", OpenStatus::Old);
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::string r;
        ASSERT_EQ(readRecordStatus(17, r), 0) << "record " << k;
        ASSERT_EQ(r, records[k]) << "record " << k;
    }
    EXPECT_TRUE(endOfFile(17));
    backspaceUnit(17);
    EXPECT_EQ(nextRecord(17), records.back());
}

// Units that follow each other take the buffers of the closed ones: a
// shorter file read or written after a longer one shows nothing of it.
TEST(Units, BuffersTakenOverFromClosedUnitsHoldOnlyTheirOwnFile) {
    WorkDir wd;
    const std::string longRecord(200000, 'x');
    writeFile("long.txt", longRecord + "\n" + longRecord + "\n");
    writeFile("short.txt", "ab\ncd");
    for (int round = 0; round < 3; ++round) {
        openUnit(21, "long.txt", OpenStatus::Old);
        EXPECT_EQ(nextRecord(21), longRecord);
        closeUnit(21);
        openUnit(22, "out.txt", OpenStatus::Replace);
        writeRecord(22, longRecord);
        closeUnit(22);
        openUnit(21, "short.txt", OpenStatus::Old);
        EXPECT_EQ(nextRecord(21), "ab");
        EXPECT_EQ(nextRecord(21), "cd");
        EXPECT_TRUE(endOfFile(21));
        closeUnit(21);
        openUnit(22, "out.txt", OpenStatus::Replace);
        writeRecord(22, "ef");
        closeUnit(22);
        EXPECT_EQ(readFile("out.txt"), "ef\n");
    }
}

TEST(Units, OpenStatuses) {
    WorkDir wd;
    EXPECT_EQ(openUnitStatus(20, "missing.txt", OpenStatus::Old), IOERR_FILE_NOT_FOUND);
    EXPECT_FALSE(fileExists("missing.txt"));
    EXPECT_EQ(openUnitStatus(20, "new.txt", OpenStatus::New), 0);
    writeRecord(20, "x");
    closeUnit(20);
    EXPECT_TRUE(fileExists("new.txt   "));
    EXPECT_EQ(openUnitStatus(20, "new.txt", OpenStatus::New), IOERR_FILE_EXISTS);
    EXPECT_EQ(openUnitStatus(20, "nodir/x.txt", OpenStatus::Unknown), IOERR_FILE_NOT_FOUND);
    try {
        openUnit(21, "missing.txt", OpenStatus::Old);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.number(), IOERR_FILE_NOT_FOUND);
        EXPECT_STREQ(e.what(), "I/O error 29: file not found, unit 21, file missing.txt");
    }
    closeUnit(99);  // closing a unit that is not open does nothing
}

TEST(Units, ABackslashInANameIsAFolderSeparatorAndTheUnitKeepsTheNameAsGiven) {
    WorkDir wd;
    std::filesystem::create_directory("shed");
    writeFile("shed/basin.r2c", "line\n");
    EXPECT_EQ(hostPath("shed\\basin.r2c   "), "shed/basin.r2c");
    EXPECT_TRUE(fileExists("shed\\basin.r2c"));
    openUnit(100, "shed\\basin.r2c", OpenStatus::Old);
    EXPECT_EQ(units().fileName(100), "shed\\basin.r2c");
    EXPECT_EQ(nextRecord(100), "line");
    try {
        openUnit(101, "shed\\missing.r2c", OpenStatus::Old);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "I/O error 29: file not found, unit 101, file shed\\missing.r2c");
    }
}

TEST(Units, UnknownAppendsAfterReadingToTheEndAndReplaceStartsAnew) {
    WorkDir wd;
    writeFile("log.txt", "first\nsecond\n");
    openUnit(99, "log.txt", OpenStatus::Unknown);
    while (!endOfFile(99)) nextRecord(99);
    writeRecord(99, "third");
    closeUnit(99);
    EXPECT_EQ(readFile("log.txt"), "first\nsecond\nthird\n");

    openUnit(99, "log.txt", OpenStatus::Unknown);
    nextRecord(99);
    writeRecord(99, "cut");  // a write makes its record the last one
    closeUnit(99);
    EXPECT_EQ(readFile("log.txt"), "first\ncut\n");

    writeFile("log.txt", "no line feed at the end");
    openUnit(99, "log.txt", OpenStatus::Unknown);
    while (!endOfFile(99)) nextRecord(99);
    writeRecord(99, "appended");
    closeUnit(99);
    EXPECT_EQ(readFile("log.txt"), "no line feed at the end\nappended\n");

    openUnit(99, "log.txt", OpenStatus::Replace);
    writeRecord(99, "only");
    closeUnit(99);
    EXPECT_EQ(readFile("log.txt"), "only\n");
}

TEST(Units, OpenToAppendCreatesAMissingFileAndWritesAfterTheLastLine) {
    WorkDir wd;
    const struct {
        const char* before;  // nullptr: no file yet
        const char* after;
    } cases[] = {{nullptr, "new\n"}, {"", "new\n"}, {"a\n\nb\n", "a\n\nb\nnew\n"}, {"a\nlast", "a\nlast\nnew\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before == nullptr ? "missing" : c.before);
        std::filesystem::remove("log.txt");
        if (c.before != nullptr) writeFile("log.txt", c.before);
        openUnitToAppend(99, "log.txt");
        appendRecords(99, "new\n");
        closeUnit(99);
        EXPECT_EQ(readFile("log.txt"), c.after);
    }
}

// Another process may add to the file between the open and the append.
TEST(Units, AnAppendGoesAfterWhatWasAddedSinceTheOpen) {
    WorkDir wd;
    writeFile("log.txt", "first\n");
    openUnitToAppend(99, "log.txt");
    std::ofstream("log.txt", std::ios::app) << "another run's";
    appendRecords(99, "second\nthird\n");
    closeUnit(99);
    EXPECT_EQ(readFile("log.txt"), "first\nanother run's\nsecond\nthird\n");
}

// Processes appending to one file at once: every record lands whole, none over another.
TEST(Units, AppendsOfProcessesAtOnceEachLandWhole) {
    SKIP_WITHOUT_CHILD_PROCESS();
    WorkDir wd;
    constexpr int kProcesses = 4;
    constexpr int kRecords = 200;
    const auto record = [](int process, int k) {
        return "process " + std::to_string(process) + " record " + std::to_string(k) + std::string(60, '.') + "\n";
    };
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int k = 0; k < kRecords; ++k) {
                openUnitToAppend(99, "log.txt");
                if (units().appendRecords(99, record(p, k)) != 0 || units().close(99) != 0) ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int rc = 0;
        ::waitpid(child, &rc, 0);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    }
    std::set<std::string> expected;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kRecords; ++k) expected.insert(record(p, k));
    std::multiset<std::string> found;
    std::istringstream in(readFile("log.txt"));
    for (std::string line; std::getline(in, line);) found.insert(line + "\n");
    EXPECT_EQ(found, std::multiset<std::string>(expected.begin(), expected.end()));
}

// `body` in a child process whose writes past `limit` bytes of a file fail
// as on a full disk, until it raises the limit: true when it returns true.
bool inChildWithFilesUpTo(rlim_t limit, const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::_exit(body() ? 0 : 1);
    }
    if (child < 0) return false;
    int rc = 0;
    ::waitpid(child, &rc, 0);
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// Records the disk cannot take whole are taken back: the file keeps what it held.
TEST(Units, AnAppendTheDiskCannotTakeIsTakenBack) {
    SKIP_WITHOUT_CHILD_PROCESS();
    WorkDir wd;
    const std::string before = "a line of the log\n";
    writeFile("log.txt", before);
    EXPECT_TRUE(inChildWithFilesUpTo(before.size() + 10, [] {
        openUnitToAppend(99, "log.txt");
        return units().appendRecords(99, "one record\nand one past the limit\n") == IOERR_WRITE;
    }));
    EXPECT_EQ(readFile("log.txt"), before);
}


TEST(Units, OpeningAnotherFileOnAUnitClosesTheFirst) {
    WorkDir wd;
    writeFile("a.txt", "a1\n");
    writeFile("b.txt", "b1\n");
    openUnit(100, "a.txt", OpenStatus::Old);
    openUnit(100, "b.txt", OpenStatus::Old);
    EXPECT_EQ(units().fileName(100), "b.txt");
    EXPECT_EQ(nextRecord(100), "b1");
    openUnit(100, "b.txt", OpenStatus::Old);  // same file: stays where it is
    EXPECT_TRUE(endOfFile(100));
}

TEST(Units, DefaultFileThatCannotBeOpenedIsTheStatusOfAWriteWithOne) {
    WorkDir wd;
    std::filesystem::create_directory("fort.51");
    EXPECT_EQ(writeRecordStatus(51, "Closed unit"), IOERR_OPEN_FAILURE);
    EXPECT_FALSE(units().isOpen(51));
    try {
        writeRecord(51, "Closed unit");
        FAIL() << "no open failure";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "I/O error 30: open failure, unit 51, file fort.51");
    }
}

TEST(Units, WriteToAUnitNeverOpenedGoesToItsDefaultFile) {
    WorkDir wd;
    writeRecord(98, "Info: one");
    writeRecord(98, "Info: two");
    units().flushAll();
    EXPECT_EQ(readFile("fort.98"), "Info: one\nInfo: two\n");
    openUnit(200, "out.r2c", OpenStatus::Replace);
    writeRecord(200, "x");
    closeUnit(200);
    writeRecord(200, "after close");
    units().flushAll();
    EXPECT_EQ(readFile("out.r2c"), "x\n");
    EXPECT_EQ(readFile("fort.200"), "after close\n");
}

TEST(Units, PeekShowsWholeRecordsAndSkippingMovesPastThem) {
    WorkDir wd;
    writeFile("a.txt", "l1\r\nl2\nl3\nlast");
    openUnit(15, "a.txt", OpenStatus::Old);
    EXPECT_EQ(nextRecord(15), "l1");
    // The records read ahead, line ends and all; the last one, without a line feed, is left to the reads.
    const std::string_view peeked = units().peekRecords(15, 1);
    EXPECT_EQ(peeked, "l2\nl3\n");
    units().skipPeeked(15, 3);
    EXPECT_EQ(nextRecord(15), "l3");
    EXPECT_EQ(units().peekRecords(15, 1), "");
    EXPECT_EQ(nextRecord(15), "last");
    EXPECT_EQ(units().peekRecords(15, 1), "");
    std::string r;
    EXPECT_EQ(readRecordStatus(15, r), IOERR_END_OF_FILE_STATUS);
    // A backspace and a write after a skip land where the records say.
    rewindUnit(15);
    units().skipPeeked(15, units().peekRecords(15, 1).substr(0, 4).size());
    EXPECT_EQ(nextRecord(15), "l2");
    backspaceUnit(15);
    EXPECT_EQ(nextRecord(15), "l2");
    units().skipPeeked(15, 3);
    writeRecord(15, "end");
    closeUnit(15);
    EXPECT_EQ(readFile("a.txt"), "l1\r\nl2\nl3\nend\n");
    EXPECT_EQ(units().peekRecords(15, 1), "");  // not open
}

// Records "0" to "count - 1", one a line.
std::string numberedLines(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += std::to_string(k) + "\n";
    return text;
}

TEST(Units, APeekReadsAheadAsFarAsItIsAskedAndTheRecordsGoOnAfterIt) {
    WorkDir wd;
    const std::string text = numberedLines(200000);
    writeFile("n.txt", text);
    openUnit(16, "n.txt", OpenStatus::Old);
    EXPECT_EQ(nextRecord(16), "0");
    const std::string_view peeked = units().peekRecords(16, 4 << 20);
    EXPECT_EQ(peeked, std::string_view(text).substr(2));
    units().skipPeeked(16, 2);
    const std::string_view rest = units().peekRecords(16, 4 << 20);
    EXPECT_EQ(rest, std::string_view(text).substr(4));
    std::string_view view;
    ASSERT_EQ(units().readRecordView(16, view), 0);
    EXPECT_EQ(view, "2");
}

// Reads of several slices of a large file, shared out over the cores: one
// that the file fills, then one that asks for more than the file has left,
// whose slices share what it holds.
TEST(Units, APeekOfALargeFileReadInSlicesHoldsItsBytesInOrder) {
    WorkDir wd;
    std::string text;
    for (int k = 0; text.size() < (std::size_t{30} << 20); ++k) text += std::to_string(k * 7919) + "\n";
    writeFile("large.txt", text);
    openUnit(19, "large.txt", OpenStatus::Old);
    constexpr std::size_t kWanted = std::size_t{20} << 20;
    const std::string_view first = units().peekRecords(19, kWanted);
    ASSERT_GE(first.size(), kWanted - 16);
    EXPECT_TRUE(first == std::string_view(text).substr(0, first.size()));
    const std::size_t skipped = first.size() - (std::size_t{5} << 20);
    const std::size_t at = std::string_view(text).rfind('\n', skipped) + 1;
    units().skipPeeked(19, at);
    const std::string_view rest = units().peekRecords(19, kWanted);
    EXPECT_TRUE(rest == std::string_view(text).substr(at)) << rest.size() << " bytes of " << text.size() - at;
    units().skipPeeked(19, rest.size());
    EXPECT_TRUE(endOfFile(19));
    closeUnit(19);
}

// A bulk peek takes no more room than the file has left, and a file that
// grows after a peek shows what was added at the next one.
TEST(Units, APeekOfASmallFileShowsItAllAndWhatIsAddedToItLater) {
    WorkDir wd;
    writeFile("g.txt", "1 2\n3 4\n5");
    openUnit(18, "g.txt", OpenStatus::Old);
    EXPECT_EQ(units().peekRecords(18, 8 << 20), "1 2\n3 4\n");
    units().skipPeeked(18, 4);
    const std::string added(200000, '6');
    {
        std::ofstream out("g.txt", std::ios::app | std::ios::binary);
        out << " 7\n" << added << "\n";
    }
    EXPECT_EQ(units().peekRecords(18, 8 << 20), "3 4\n5 7\n" + added + "\n");
    EXPECT_EQ(nextRecord(18), "3 4");
    EXPECT_EQ(nextRecord(18), "5 7");
    EXPECT_EQ(nextRecord(18), added);
    EXPECT_TRUE(endOfFile(18));
}

// Once a file's end is read ahead, a peek neither moves what is left of it
// nor reads again: the records stay where they stood.
TEST(Units, APeekAfterTheEndIsReadAheadLeavesTheRecordsWhereTheyStand) {
    WorkDir wd;
    const std::string text = numberedLines(20000);
    writeFile("n.txt", text);
    openUnit(19, "n.txt", OpenStatus::Old);
    const std::string_view all = units().peekRecords(19, 8 << 20);
    ASSERT_EQ(all, text);
    units().skipPeeked(19, 2);
    EXPECT_EQ(nextRecord(19), "1");
    const std::string_view rest = units().peekRecords(19, 8 << 20);
    EXPECT_EQ(rest.data(), all.data() + 4);
    EXPECT_EQ(rest, std::string_view(text).substr(4));
}

TEST(Units, RecordsWrittenAsOneBlockAreTheRecordsWrittenOneByOne) {
    WorkDir wd;
    writeFile("a.txt", "first\nsecond\nthird");
    writeFile("b.txt", "first\nsecond\nthird");
    for (const char* name : {"a.txt", "b.txt"}) {
        openUnit(17, name, OpenStatus::Unknown);
        nextRecord(17);
        closeUnit(17);
    }
    // After a read: the records follow it and the rest of the file goes.
    openUnit(17, "a.txt", OpenStatus::Unknown);
    nextRecord(17);
    writeRecords(17, "x\ny\n");
    writeRecords(17, "z\n");
    closeUnit(17);
    openUnit(17, "b.txt", OpenStatus::Unknown);
    nextRecord(17);
    writeRecord(17, "x");
    writeRecord(17, "y");
    writeRecord(17, "z");
    closeUnit(17);
    EXPECT_EQ(readFile("a.txt"), "first\nx\ny\nz\n");
    EXPECT_EQ(readFile("a.txt"), readFile("b.txt"));
    // After the last line, which has no line feed, it gets one first.
    writeFile("c.txt", "only");
    openUnit(17, "c.txt", OpenStatus::Unknown);
    nextRecord(17);
    writeRecords(17, "more\n");
    closeUnit(17);
    EXPECT_EQ(readFile("c.txt"), "only\nmore\n");
    try {
        openUnit(18, "/dev/full", OpenStatus::Old);
        writeRecords(18, std::string(1 << 20, 'x') + "\n");
        FAIL() << "no write error";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "I/O error 38: error during write, unit 18, file /dev/full");
    }
}

// The error a call ends the run with, as its message ("" when it returns).
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const IoError& e) {
        return e.what();
    }
    return "";
}

// What a stream holds back is written at a flush or a close: a unit whose
// file refuses it fails there with the write error for its file.
TEST(Units, AFailedFlushOrCloseIsTheWriteErrorOfItsUnitAndFile) {
    WorkDir wd;
    const std::string full = "I/O error 38: error during write, unit 51, file /dev/full";
    openUnit(51, "/dev/full", OpenStatus::Unknown);
    writeRecord(51, "held in the buffer");
    int unit = 0;
    EXPECT_EQ(units().flushAll(&unit), IOERR_WRITE);
    EXPECT_EQ(unit, 51);
    EXPECT_EQ(failure([] { flushUnits(); }), full);
    EXPECT_EQ(failure([] { closeUnit(51); }), full);
    EXPECT_FALSE(units().isOpen(51));

    // Another file opened on the unit closes the first, which names the failure.
    openUnit(51, "/dev/full", OpenStatus::Unknown);
    writeRecord(51, "held in the buffer");
    EXPECT_EQ(failure([] { openUnit(51, "next.txt", OpenStatus::Replace); }), full);

    // A unit only read has nothing to lose.
    openUnit(52, "/dev/full", OpenStatus::Old);
    EXPECT_EQ(failure([] { closeUnit(52); }), "");
    EXPECT_EQ(units().flushAll(&unit), 0);
}

// Files that are not regular files are written where they stand: they are
// never cut to the unit's position.
TEST(Units, DevicesAndPipesAreWrittenWithoutBeingCut) {
    WorkDir wd;
    for (const OpenStatus status : {OpenStatus::Unknown, OpenStatus::Replace}) {
        openUnit(51, "/dev/null", status);
        EXPECT_EQ(writeRecordStatus(51, "thrown away"), 0);
        EXPECT_EQ(failure([] { closeUnit(51); }), "");
    }
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    openUnit(52, "pipe", OpenStatus::Unknown);
    EXPECT_EQ(writeRecordStatus(52, "through the pipe"), 0);
    EXPECT_EQ(failure([] { closeUnit(52); }), "");
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 17);
    EXPECT_STREQ(got, "through the pipe\n");
    ::close(reader);
}

std::set<std::string> folderEntries(const std::string& folder = ".") {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A file written whole lives under another name in its folder until its
// close puts it in place; messages name it as given.
TEST(Units, AFileWrittenWholeTakesItsNameWhenClosed) {
    WorkDir wd;
    writeFile("nodes.xyz", "");
    openUnitWhole(90, "nodes.xyz");
    EXPECT_EQ(units().fileName(90), "nodes.xyz");
    writeRecords(90, std::string(3 << 20, 'n') + "\n");
    writeRecord(90, "last");
    EXPECT_EQ(readFile("nodes.xyz"), "");
    EXPECT_EQ(folderEntries().size(), 2u);
    closeUnit(90);
    EXPECT_EQ(readFile("nodes.xyz"), std::string(3 << 20, 'n') + "\nlast\n");
    EXPECT_EQ(folderEntries(), std::set<std::string>{"nodes.xyz"});

    std::filesystem::create_directory("shed");
    openUnitWhole(90, "shed\\nodes.txt   ");
    writeRecord(90, "in its folder");
    EXPECT_EQ(folderEntries("shed").size(), 1u);
    closeUnit(90);
    EXPECT_EQ(readFile("shed/nodes.txt"), "in its folder\n");
    EXPECT_EQ(folderEntries("shed"), std::set<std::string>{"nodes.txt"});

    EXPECT_EQ(failure([] { openUnitWhole(91, "nodir\\nodes.txt"); }),
              "I/O error 29: file not found, unit 91, file nodir\\nodes.txt");
    // A name it cannot take: the close fails and the file is removed.
    std::filesystem::create_directories("taken/full");
    openUnitWhole(92, "taken");
    writeRecord(92, "lost");
    EXPECT_EQ(failure([] { closeUnit(92); }), "I/O error 38: error during write, unit 92, file taken");
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"nodes.xyz", "shed", "taken"}));
}

struct UnfinishedEnd {
    const char* name;
    std::function<void()> end;
};

void PrintTo(const UnfinishedEnd& c, std::ostream* os) { *os << c.name; }

class UnitsUnfinished : public ::testing::TestWithParam<UnfinishedEnd> {};

TEST_P(UnitsUnfinished, AFileWrittenWholeAndNotClosedIsRemoved) {
    WorkDir wd;
    openUnitWhole(90, "nodes.txt");
    writeRecord(90, "part of the nodes");
    GetParam().end();
    EXPECT_EQ(folderEntries(), std::set<std::string>{});
}

const UnfinishedEnd kUnfinishedEnds[] = {
    {"AtTheEndOfTheRun", [] { units().settleUnfinished(); }},
    {"ByTheInterruptHandler", [] { removeUnfinishedFiles(); }},
    {"WhenTheUnitsAreClosedAll", [] { units().reset(); }},
};

INSTANTIATE_TEST_SUITE_P(Units, UnitsUnfinished, ::testing::ValuesIn(kUnfinishedEnds),
                         [](const auto& info) { return std::string(info.param.name); });


// Records lost to a write that failed once (a disk full for a moment) are
// kept against the unit: its close fails, though later writes get through.
TEST(Units, RecordsLostToAFailedWriteFailTheUnitsClose) {
    SKIP_WITHOUT_CHILD_PROCESS();
    WorkDir wd;
    EXPECT_TRUE(inChildWithFilesUpTo(100000, [] {
        openUnit(51, "debug.txt", OpenStatus::Replace);
        const std::string record(4000, 'r');
        int failed = 0;
        for (int k = 0; k < 1000 && failed == 0; ++k) failed = writeRecordStatus(51, record);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        return failed == IOERR_WRITE && writeRecordStatus(51, "after the disk had room again") == 0 &&
               units().close(51) == IOERR_WRITE;
    }));
}

// An output that the locked open created and of which nothing reached the
// disk goes again however its unit ends; one that was there before stays.
struct UnwrittenOutputEnd {
    const char* name;
    std::function<void()> end;
};

class UnitsUnwrittenOutput : public ::testing::TestWithParam<std::tuple<UnwrittenOutputEnd, bool>> {};

TEST_P(UnitsUnwrittenOutput, IsRemovedOnlyWhenTheRunCreatedIt) {
    SKIP_WITHOUT_CHILD_PROCESS();
    WorkDir wd;
    const auto& [end, thereBefore] = GetParam();
    if (thereBefore) writeFile("out.r2c", "");
    EXPECT_TRUE(inChildWithFilesUpTo(0, [&end = end] {
        FileLock lock = FileLock::NotOpened;
        if (units().openLocked(200, "out.r2c", lock) != 0 || lock != FileLock::Held) return false;
        writeRecord(200, "a header the disk cannot take");
        end.end();
        return true;
    }));
    EXPECT_EQ(std::filesystem::exists("out.r2c"), thereBefore);
}

const UnwrittenOutputEnd kUnwrittenOutputEnds[] = {
    {"ItsClose", [] { EXPECT_EQ(units().close(200), IOERR_WRITE); }},
    {"AStop",
     [] {
         EXPECT_EQ(units().flushAll(), IOERR_WRITE);
         units().reset();
     }},
    {"AnInterrupt", [] { removeUnfinishedFiles(); }},
};

INSTANTIATE_TEST_SUITE_P(Units, UnitsUnwrittenOutput,
                         ::testing::Combine(::testing::ValuesIn(kUnwrittenOutputEnds), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "ThereBefore" : "CreatedByTheRun");
                         });

// A locked open that fails leaves the unit closed, and the same name is
// never opened on that unit without its lock afterwards.
TEST(Units, AFailedLockedOpenIsTheErrorOfALaterOpenOfTheSameName) {
    WorkDir wd;
    FileLock lock = FileLock::Held;
    EXPECT_EQ(units().openLocked(200, "results/out.r2c", lock), IOERR_FILE_NOT_FOUND);
    EXPECT_EQ(lock, FileLock::NotOpened);
    EXPECT_FALSE(units().isOpen(200));
    std::filesystem::create_directory("results");
    EXPECT_EQ(openUnitStatus(200, "results/out.r2c", OpenStatus::Unknown), IOERR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists("results/out.r2c"));
    EXPECT_EQ(openUnitStatus(200, "results/other.r2c", OpenStatus::Unknown), 0);
}

// A file that never ends (a device giving bytes for ever) fails its read
// once a record grows past any real file's, instead of taking all memory.
TEST(Units, ARecordThatNeverEndsFailsItsRead) {
    WorkDir wd;
    openUnit(10, "/dev/zero", OpenStatus::Old);
    EXPECT_TRUE(units().peekRecords(10, 1 << 16).empty());
    std::string record;
    EXPECT_EQ(readRecordStatus(10, record), IOERR_RECORD_TOO_LONG);
    EXPECT_EQ(failure([] { FixedText<8> text; readLine(10, text.span());; }),
              "I/O error 22: input record too long, unit 10, file /dev/zero");
}

// Listings wait after their close under their temporary names and take
// theirs together; an interrupt before then leaves the earlier ones.
struct ListingsEnd {
    const char* name;
    std::function<void()> end;
    bool inPlace;
};

class UnitsListings : public ::testing::TestWithParam<ListingsEnd> {};

TEST_P(UnitsListings, TakeTheirNamesTogether) {
    WorkDir wd;
    writeFile("flags.txt", "earlier run\n");
    openUnitWhole(99, "flags.txt", WholeAtStop::PutInPlace);
    writeRecord(99, "flags");
    closeUnit(99);
    openUnitWhole(777, "node_matchup.xyz", WholeAtStop::PutInPlace);
    writeRecord(777, "nodes");
    EXPECT_EQ(readFile("flags.txt"), "earlier run\n");
    closeUnit(777);
    EXPECT_FALSE(std::filesystem::exists("node_matchup.xyz"));
    GetParam().end();
    EXPECT_EQ(readFile("flags.txt"), GetParam().inPlace ? "flags\n" : "earlier run\n");
    EXPECT_EQ(std::filesystem::exists("node_matchup.xyz"), GetParam().inPlace);
    EXPECT_EQ(folderEntries().size(), GetParam().inPlace ? 2u : 1u);
}

const ListingsEnd kListingsEnds[] = {
    {"AtTheEndOfTheRun", [] { putClosedInPlace(); }, true},
    {"AtAStop", [] { EXPECT_EQ(units().settleUnfinished(), 0); }, true},
    {"ByAnInterrupt", [] { removeUnfinishedFiles(); }, false},
};

INSTANTIATE_TEST_SUITE_P(Units, UnitsListings, ::testing::ValuesIn(kListingsEnds), caseName<ListingsEnd>);

}  // namespace
}  // namespace kestravo
