// How a run ends: the body runs until it returns or a stop or an uncaught
// I/O failure ends it; the message goes to standard error, every unit is
// flushed, and the result is the exit status. A flush that fails after a
// normal end makes it a failed write; after a failure the first one stands.
#pragma once

#include <functional>
#include <string>

namespace kestravo {

int runProgram(int argc, char** argv, const std::function<void()>& body);

// An interruption (Control-C, a hang-up, a termination request) ends the run
// at once: files being written whole are removed, "Program interrupted" on
// standard error, exit status 128 + signal.
// runProgram installs it.
void endRunOnInterrupt();

// The same without the command line, for tests: returns the exit status and
// leaves the stop message in `stderrText`.
int runCaught(const std::function<void()>& body, std::string* stderrText = nullptr);

}  // namespace kestravo
