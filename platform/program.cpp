#include "platform/program.h"

#include <cstdio>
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
    }
    units().flushAll();
    consoleFlush();
    if (stderrText != nullptr) {
        *stderrText = message;
    } else if (!message.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
    }
    return status;
}

int runProgram(int argc, char** argv, const std::function<void()>& body) {
    setCommandLine(argc, argv);
    return runCaught(body);
}

}  // namespace kestravo
