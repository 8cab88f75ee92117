// Running the built converter in the test's working folder, and the files
// such a run reads: input r2c series and node files written by hand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "failing_reads.h"
#include "test_support.h"

namespace kestravo::test {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The program with `args`, standard input at its end.
inline Outcome runProgram(const std::vector<std::string>& args) {
    std::string command = std::string("'") + PELORVANTIS_EXE + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < /dev/null > .stdout 2> .stderr";
    const int rc = std::system(command.c_str());
    Outcome o{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(".stdout"), readFile(".stderr")};
    std::filesystem::remove(".stdout");
    std::filesystem::remove(".stderr");
    return o;
}

// How a test starts the program in the background, as a scheduler or a
// script may: its console going to pipes, standard input at its end.
struct Launch {
    // Above 0: no file it writes may grow past that many bytes (ulimit -f).
    rlim_t fileSizeLimit = 0;
    // Started with a hang-up ignored, as nohup starts it.
    bool hangUpIgnored = false;
    // Started without standard input, output and error; its console is then lost.
    bool standardClosed = false;
    // Standard output a pipe whose reader has gone, as `| head -1` leaves it.
    bool consoleReaderGone = false;
    // Above 0: run as this user (a test run as root sees no permission refused).
    uid_t user = 0;
    // Reads of files from this offset on fail (see failing_reads.h); 0 for none.
    std::uint32_t readsFailFrom = 0;
    // Ended by SIGALRM after this many seconds, so that a run that spins ends.
    unsigned alarmSeconds = 0;
    // 0 or above: the system call of this number fails with `refusedError` (see seccomp_filter.h).
    long refusedCall = -1;
    int refusedError = 0;
    // With a refused call: only the calls whose argument lies within this bound.
    std::optional<ArgumentBound> refusedBound;
    // Not empty: standard output goes to this file, created or cut, as `> NAME` sends it.
    std::string standardOutput;
    // Entries added to its environment, "NAME=value".
    std::vector<std::string> environment;
};

// A launch that holds the run at its first `call` on the file `file` (see
// tests/preload/pause_call.cpp) until `at`.go exists; `at`.paused tells that it waits.
inline Launch pausedAt(const std::string& call, const std::string& file, const std::string& at) {
    Launch launch;
    launch.environment = {std::string("LD_PRELOAD=") + PAUSE_CALL_PRELOAD, "PAUSE_CALL=" + call, "PAUSE_FILE=" + file,
                          "PAUSE_AT=" + at};
    return launch;
}

// A launch in which the `nth` call (every call when 0) named `call` on the
// file named `file` fails with `error` (see tests/preload/fail_call.cpp).
inline Launch failingCall(const std::string& call, const std::string& file, int error = EIO, int nth = 0) {
    Launch launch;
    launch.environment = {std::string("LD_PRELOAD=") + FAIL_CALL_PRELOAD, "FAIL_CALL=" + call, "FAIL_FILE=" + file,
                          "FAIL_ERRNO=" + std::to_string(error)};
    if (nth > 0) launch.environment.push_back("FAIL_NTH=" + std::to_string(nth));
    return launch;
}

// Waits until a run started with pausedAt(..., at) waits there: false after a minute.
inline bool pausedThere(const std::string& at) {
    for (int wait = 0; wait < 60000; ++wait) {
        if (std::filesystem::exists(at + ".paused")) return true;
        ::usleep(1000);
    }
    return false;
}

// The same for the run `running`: false at once when it has ended without waiting there.
inline bool pausedThere(const std::string& at, pid_t running) {
    for (int wait = 0; wait < 60000; ++wait) {
        if (std::filesystem::exists(at + ".paused")) return true;
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(running), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == running)
            return std::filesystem::exists(at + ".paused");
        ::usleep(1000);
    }
    return false;
}

// Lets that run go on.
inline void goOn(const std::string& at) { writeFile(at + ".go", ""); }

struct Running {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// The program started with `args` in the background; pid -1 when the system refuses a process.
inline Running startProgram(const std::vector<std::string>& args, const Launch& launch) {
    std::vector<std::string> words{PELORVANTIS_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only calls what is safe after one.
    std::vector<std::string> entries(launch.environment);
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0) return {};
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (launch.fileSizeLimit > 0) {
            const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.hangUpIgnored) std::signal(SIGHUP, SIG_IGN);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (const int fd : {in, out[0], out[1], err[0], err[1]}) ::close(fd);
        // Only its standard descriptors go with it, as a scheduler starts it:
        // its files then take the same descriptors whatever runs the test.
        if (::close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        if (!launch.standardOutput.empty()) {
            const int console = ::open(launch.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (console < 0 || ::dup2(console, STDOUT_FILENO) < 0) ::_exit(126);
            ::close(console);
        }
        if (launch.standardClosed)
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::close(fd);
        int gone[2];
        if (launch.consoleReaderGone && ::pipe(gone) == 0) {
            ::dup2(gone[1], STDOUT_FILENO);
            ::close(gone[0]);
            ::close(gone[1]);
        }
        if (launch.user > 0 && (::setgid(launch.user) != 0 || ::setuid(launch.user) != 0)) ::_exit(126);
        if (launch.readsFailFrom > 0 && !failReadsFrom(launch.readsFailFrom, UINT32_MAX)) ::_exit(126);
        if (launch.refusedCall >= 0 && !refuseSystemCall(launch.refusedCall, launch.refusedError, launch.refusedBound))
            ::_exit(126);
        if (launch.alarmSeconds > 0) ::alarm(launch.alarmSeconds);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return {};
    }
    return {pid, out[0], err[0]};
}

inline Running startProgram(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
    Launch launch;
    launch.fileSizeLimit = fileSizeLimit;
    return startProgram(args, launch);
}

// Its console once both pipes have ended, and its exit status.
inline Outcome finishProgram(const Running& run) {
    std::string text[2];
    pollfd fds[2] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) >= 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                text[k].append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[k].fd);
            fds[k].fd = -1;
            --open;
        }
    }
    int rc = 0;
    ::waitpid(run.pid, &rc, 0);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text[0], text[1]};
}

inline Outcome runWithConfig(const std::string& config, const std::string& name = "run.cfg") {
    writeFile(name, config);
    return runProgram({name});
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        v.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return v;
}

// The run log's lines with the time of day taken out.
inline std::vector<std::string> runLogLines() {
    std::vector<std::string> v;
    static const std::regex time(" \\d\\d:\\d\\d:\\d\\d ");
    for (const std::string& line : lines(readFile("runReport.txt")))
        v.push_back(std::regex_replace(line, time, " hh:mm:ss "));
    return v;
}

// One frame of an input series: its number, its stamp ("2026/12/01 06") and
// its data rows, each a line of text.
struct InputFrame {
    int number;
    std::string stamp;
    std::vector<std::string> rows;
};

// An r2c time series whose header announces `xcount` by `ycount` cells at
// the given origin and spacing (the converter's input files describe the
// watershed grid; their frames hold the input grid).
inline std::string seriesFile(const std::vector<InputFrame>& frames, int xcount = 4, int ycount = 4,
                              const std::string& xorigin = "-76.0", const std::string& yorigin = "44.0",
                              const std::string& delta = "0.5") {
    std::string s = ":FileType r2c  ASCII  EnSim 1.0\n:DataType 2D Rect Cell\n:Projection LatLong\n";
    s += ":AttributeName 1 precip\n";
    s += ":xCount " + std::to_string(xcount) + "\n:yCount " + std::to_string(ycount) + "\n";
    s += ":xOrigin " + xorigin + "\n:yOrigin " + yorigin + "\n:xDelta " + delta + "\n:yDelta " + delta + "\n";
    s += ":endHeader\n";
    for (const InputFrame& f : frames) {
        s += ":Frame " + std::to_string(f.number) + " " + std::to_string(f.number) + " \"" + f.stamp +
             ":00:00.000\"\n";
        for (const std::string& row : f.rows) s += row + "\n";
        s += ":EndFrame\n";
    }
    return s;
}

// The header of an output file with its creation time taken out.
inline std::string withoutCreationDate(const std::string& text) {
    static const std::regex date(":CreationDate       \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d");
    return std::regex_replace(text, date, ":CreationDate       yyyy-mm-dd  hh:mm");
}

}  // namespace kestravo::test
