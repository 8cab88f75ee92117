#include "platform/program.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>
#include <string>

#include "platform/console.h"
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
    // A file to be written whole that the run did not finish is removed.
    units().discardUnfinished();
    // What a unit could not write out makes a run that ended well a failed write.
    int unit = 0;
    if (const int st = units().flushAll(&unit); st != 0 && status == 0) {
        const IoError err(st, unit, units().fileName(unit));
        message = err.what();
        status = err.number();
    }
    consoleFlush();
    if (stderrText != nullptr) {
        *stderrText = message;
    } else if (!message.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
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
}  // namespace

void endRunOnInterrupt() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGHUP, onInterrupt);
}

int runProgram(int argc, char** argv, const std::function<void()>& body) {
    endRunOnInterrupt();
    setCommandLine(argc, argv);
    return runCaught(body);
}

}  // namespace kestravo
