// Helpers shared by the tests: a fresh working folder per case, file
// contents, and running a body the way main does.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/program.h"
#include "platform/units.h"

namespace kestravo::test {

// Makes a fresh temporary folder the working folder for one test and
// closes every unit before and after.
class WorkDir {
public:
    WorkDir() {
        units().reset();
        old_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestravo-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
        std::filesystem::current_path(path_);
    }
    ~WorkDir() {
        units().reset();
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path old_;
    std::filesystem::path path_;
};

// Resident memory of the process, from the kernel's own count.
// Whether the system refuses this process a child process or a thread now,
// as a limit on processes (ulimit -u) makes it refuse them.
inline bool childProcessRefused() {
    const pid_t child = ::fork();
    if (child < 0) return true;
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return false;
}

inline bool threadRefused() {
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

// Skips a test that needs what the system refuses, with the reason.
#define SKIP_WITHOUT_CHILD_PROCESS() \
    if (::kestravo::test::childProcessRefused()) GTEST_SKIP() << "the system refuses a child process"
#define SKIP_WITHOUT_THREAD() \
    if (::kestravo::test::threadRefused()) GTEST_SKIP() << "the system refuses a thread"

inline std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

inline void writeFile(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The unit's next record, read as a test expects it to be: without failure.
inline std::string nextRecord(int unit) {
    std::string r;
    EXPECT_EQ(readRecordStatus(unit, r), 0);
    return r;
}

// A record's fields by name, as texts, for checking which fields a call changed.
using Fields = std::map<std::string, std::string>;

// "name=value;name=value" for the fields that differ, in name order, trailing blanks dropped.
inline std::string changes(const Fields& before, const Fields& after) {
    std::string s;
    for (const auto& [name, value] : after) {
        if (before.at(name) == value) continue;
        if (!s.empty()) s += ';';
        s += name + "=" + value.substr(0, value.find_last_not_of(' ') + 1);
    }
    return s;
}

// Outcome of a body run as main runs it.
struct RunResult {
    int status;
    std::string stderrText;
};

template <class F>
RunResult runAsMain(F&& body) {
    RunResult r{};
    r.status = runCaught(std::forward<F>(body), &r.stderrText);
    return r;
}

}  // namespace kestravo::test
