#include "platform/program.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_opens.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

int runCaught(const std::function<void()>& body, std::string* stderrText) {
    int status = 0;
    std::string message;
    try {
        body();
    } catch (const Stop& stop) {
        message = stop.text();
        status = stop.status();
    } catch (const IoError& err) {
        message = err.what();
        status = err.number();
    } catch (const std::bad_alloc&) {
        // Memory refused outside the platform's allocation is the same allocation failure.
        const IoError err(IOERR_NO_MEMORY);
        message = err.what();
        status = err.number();
    }
    // A file to be written whole that the run did not finish is removed, or
    // put in place with what it holds. What a unit could not write out makes
    // a run that ended well a failed write; the console's last flush is
    // checked like every unit's.
    std::vector<UnwrittenFile> unwritten;
    units().settleUnfinished(nullptr, nullptr, &unwritten);
    units().flushAll(nullptr, &unwritten);
    if (!consoleFlush()) unwritten.push_back({IOERR_WRITE, kStdoutUnit, units().fileName(kStdoutUnit)});
    // Every file that could not be written is named once, after the stop's own message.
    std::vector<std::string> lines;
    if (!message.empty() || status != 0) lines.push_back(message);
    for (const UnwrittenFile& f : unwritten) {
        const IoError err(f.status, f.unit, f.name);
        if (std::find(lines.begin(), lines.end(), err.what()) != lines.end()) continue;
        if (status == 0) {
            lines.assign(1, err.what());
            status = err.number();
        } else {
            lines.emplace_back(err.what());
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (!text.empty()) text.push_back('\n');
        text += line;
    }
    if (stderrText != nullptr) {
        *stderrText = text;
    } else if (!text.empty()) {
        // A standard error that cannot take the message fails a run that ended well, as a failed console does.
        const bool written = std::fprintf(stderr, "%s\n", text.c_str()) >= 0;
        if ((std::fflush(stderr) != 0 || !written) && status == 0) status = IOERR_WRITE;
    }
    return status;
}

namespace {
// Control-C and the like end the run at once with a message, as the console does.
extern "C" void onInterrupt(int signal) {
    removeUnfinishedFiles();
    static const char message[] = "\nProgram interrupted\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(128 + signal);
}

// The signals whose default action would end the run without a word: a
// terminal, a scheduler's limits and timers, a user's kill.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGXCPU,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// A signal ignored by whoever started the run (nohup, a shell's background
// job) stays ignored.
bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
}  // namespace

void endRunOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // A second signal waits until the first has ended the run.
    sigfillset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        if (!ignoredAtStart(signal)) ::sigaction(signal, &action, nullptr);
    // A write past a file-size limit, or to a console whose reader has gone,
    // fails as a full disk does and ends the run with its write error.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: every one below it is open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened == fd) continue;
        const int err = errno;
        if (opened >= 0) ::close(opened);
        return openErrorOf(opened >= 0 ? EBADF : err);
    }
    return 0;
}

int runProgram(int argc, char** argv, const std::function<void()>& body) {
    // Left closed, the descriptor would be taken by the run's first file, which the console would then write over.
    if (const int st = openClosedStandardDescriptors(); st != 0) {
        std::fprintf(stderr, "%s\n", IoError(st, 0, "/dev/null").what());
        return st;
    }
    endRunOnInterrupt();
    // A console line is one write, so a console in a file keeps every line up to an interrupt.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setCommandLine(argc, argv);
    return runCaught(body);
}

}  // namespace kestravo
