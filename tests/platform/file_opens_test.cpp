#include "platform/file_opens.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "case_names.h"
#include "platform/io_error.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::caseName;
using test::PrintTo;
using test::readFile;
using test::WorkDir;
using test::writeFile;

// Only a name with nothing behind it is missing; a look that fails is no answer.
struct LookCase {
    const char* name;
    const char* path;
    NameStatus::Kind kind;
    int error;
};

class FileOpensLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(FileOpensLook, TellsNothingAFileOrAFailure) {
    WorkDir wd;
    writeFile("plain.txt", "x\n");
    std::filesystem::create_symlink("loop_b", "loop_a");
    std::filesystem::create_symlink("loop_a", "loop_b");
    const NameStatus at = statusAt(GetParam().path);
    EXPECT_EQ(at.kind, GetParam().kind);
    EXPECT_EQ(at.error, GetParam().error);
}

const std::string kTooLong(5000, 'n');

const LookCase kLooks[] = {
    {"AFile", "plain.txt   ", NameStatus::Kind::File, 0},
    {"AFileThroughABackslash", ".\\plain.txt", NameStatus::Kind::File, 0},
    {"NothingThere", "missing.txt", NameStatus::Kind::Nothing, 0},
    {"AMissingFolder", "nofolder/missing.txt", NameStatus::Kind::Nothing, 0},
    {"AFileTakenForAFolder", "plain.txt/missing.txt", NameStatus::Kind::Nothing, 0},
    {"ALinkLoop", "loop_a", NameStatus::Kind::Failed, ELOOP},
    {"ANameTooLong", kTooLong.c_str(), NameStatus::Kind::Failed, ENAMETOOLONG},
};

INSTANTIATE_TEST_SUITE_P(Names, FileOpensLook, ::testing::ValuesIn(kLooks), caseName<LookCase>);

TEST(FileOpens, LinksAreFollowedToTheFileTheyNameWhetherItExistsOrNot) {
    WorkDir wd;
    std::filesystem::create_directories("out/results");
    std::filesystem::create_symlink("results/apcp.r2c", "out/apcp.r2c");
    std::filesystem::create_symlink("apcp.r2c", "out/again.r2c");
    std::string path = "out/again.r2c";
    EXPECT_EQ(followLinks(path), 0);
    EXPECT_EQ(path, "out/results/apcp.r2c");
    path = "plain.txt";
    EXPECT_EQ(followLinks(path), 0);
    EXPECT_EQ(path, "plain.txt");
    std::filesystem::create_symlink("loop_b", "loop_a");
    std::filesystem::create_symlink("loop_a", "loop_b");
    path = "loop_a";
    EXPECT_EQ(followLinks(path), ELOOP);
}

// The output named through a link to a file not there yet: the file the
// link names is created and locked, and the link stays.
TEST(FileOpens, ALockedOpenThroughADanglingLinkCreatesAndLocksItsFile) {
    WorkDir wd;
    std::filesystem::create_directory("results");
    std::filesystem::create_symlink("results/apcp.r2c", "apcp.r2c");
    FileLock lock = FileLock::NotOpened;
    LockedFile file;
    ASSERT_EQ(openLockedFile("apcp.r2c", lock, file), 0);
    EXPECT_EQ(lock, FileLock::Held);
    EXPECT_TRUE(file.created);
    EXPECT_EQ(file.path, "results/apcp.r2c");
    EXPECT_TRUE(std::filesystem::is_symlink("apcp.r2c"));
    EXPECT_TRUE(std::filesystem::is_regular_file("results/apcp.r2c"));
    // A second open of the same name, as another run makes it, finds the lock taken.
    FileLock second = FileLock::Held;
    LockedFile other;
    EXPECT_EQ(openLockedFile("apcp.r2c", second, other), IOERR_OPEN_FAILURE);
    EXPECT_EQ(second, FileLock::InUse);
    EXPECT_TRUE(std::filesystem::exists("results/apcp.r2c"));
    ::close(file.fd);
}

struct FailedOpen {
    const char* name;
    const char* path;
    int status;
};

class FileOpensFailedLockedOpen : public ::testing::TestWithParam<FailedOpen> {};

// A name that cannot be opened fails at once with the open's own error, and
// the lock is said to be not taken.
TEST_P(FileOpensFailedLockedOpen, FailsWithTheOpensErrorAndHoldsNoLock) {
    WorkDir wd;
    std::filesystem::create_symlink("nofolder/apcp.r2c", "dangling.r2c");
    std::filesystem::create_symlink("loop_b", "loop_a");
    std::filesystem::create_symlink("loop_a", "loop_b");
    FileLock lock = FileLock::Held;
    LockedFile file;
    EXPECT_EQ(openLockedFile(GetParam().path, lock, file), GetParam().status);
    EXPECT_EQ(lock, FileLock::NotOpened);
    EXPECT_EQ(file.fd, -1);
}

const FailedOpen kFailedOpens[] = {
    {"AMissingFolder", "nofolder/apcp.r2c", IOERR_FILE_NOT_FOUND},
    {"ALinkIntoAMissingFolder", "dangling.r2c", IOERR_FILE_NOT_FOUND},
    {"ALinkLoop", "loop_a", IOERR_OPEN_FAILURE},
};

INSTANTIATE_TEST_SUITE_P(Names, FileOpensFailedLockedOpen, ::testing::ValuesIn(kFailedOpens),
                         caseName<FailedOpen>);

// A lock refused once (the name held by another open) does not stand for a
// later open of the same name that gets it.
TEST(FileOpens, ALockRefusedOnceIsNotTheStateOfALaterOpen) {
    WorkDir wd;
    writeFile("apcp.r2c", "");
    const int holder = ::open("apcp.r2c", O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    FileLock lock = FileLock::Held;
    LockedFile file;
    EXPECT_EQ(openLockedFile("apcp.r2c", lock, file), IOERR_OPEN_FAILURE);
    EXPECT_EQ(lock, FileLock::InUse);
    ::close(holder);
    EXPECT_EQ(openLockedFile("apcp.r2c", lock, file), 0);
    EXPECT_EQ(lock, FileLock::Held);
    EXPECT_FALSE(file.created);
    ::close(file.fd);
}

// Records added to a descriptor opened without O_APPEND still go after the
// file's last line, which gets its line feed.
TEST(FileOpens, AnAppendGoesAfterTheLastLineWhereverTheDescriptorStands) {
    WorkDir wd;
    writeFile("log.txt", "first\nno line feed");
    const int fd = ::open("log.txt", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(appendAtEnd(fd, "added\n"), 0);
    EXPECT_EQ(appendAtEnd(fd, "again\n"), 0);
    ::close(fd);
    EXPECT_EQ(readFile("log.txt"), "first\nno line feed\nadded\nagain\n");
}

// A file the run created and wrote nothing of goes; one with bytes, or
// whose name another file took meanwhile, stays.
TEST(FileOpens, OnlyAnEmptyFileStillUnderItsNameIsRemoved) {
    WorkDir wd;
    writeFile("empty.r2c", "");
    writeFile("written.r2c", "header\n");
    writeFile("renamed.r2c", "");
    const int empty = ::open("empty.r2c", O_RDONLY);
    const int written = ::open("written.r2c", O_RDONLY);
    const int renamed = ::open("renamed.r2c", O_RDONLY);
    std::filesystem::rename("renamed.r2c", "elsewhere.r2c");
    writeFile("renamed.r2c", "");
    removeIfEmpty("empty.r2c", empty);
    removeIfEmpty("written.r2c", written);
    removeIfEmpty("renamed.r2c", renamed);
    EXPECT_FALSE(std::filesystem::exists("empty.r2c"));
    EXPECT_TRUE(std::filesystem::exists("written.r2c"));
    EXPECT_TRUE(std::filesystem::exists("renamed.r2c"));
    for (const int fd : {empty, written, renamed}) ::close(fd);
}

}  // namespace
}  // namespace kestravo
