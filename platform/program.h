// How a run ends: the body runs until it returns or a stop or an uncaught
// I/O failure ends it; the message goes to standard error, every unit is
// flushed, and the result is the exit status. A flush that fails after a
// normal end makes it a failed write; after a failure the first one stands.
// Standard output is written a line at a time.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

namespace kestravo {

int runProgram(int argc, char** argv, const std::function<void()>& body);

// An interruption (Control-C, a hang-up, a termination request, a quit, a
// scheduler's CPU limit or timer, a user signal) ends the run at once: files
// being written whole are removed, "Program interrupted" on standard error,
// exit status 128 + signal. A signal ignored when the program started stays
// ignored. A file-size limit and a console whose reader has gone make the
// write fail instead, which ends the run with its write error.
// runProgram installs it.
void endRunOnInterrupt();

// The ending signals wait while one lives and act once it ends: for a step
// an interrupt must not cut in two, such as a line added to a shared file
// and its take-back.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Standard input, output and error that the program was started without are
// opened on /dev/null, so that no file of the run takes their place.
// runProgram does this first, and ends the run with the open's error when
// one cannot be opened: 0, or that error.
int openClosedStandardDescriptors();

// The same without the command line, for tests: returns the exit status and
// leaves the stop message in `stderrText`.
int runCaught(const std::function<void()>& body, std::string* stderrText = nullptr);

}  // namespace kestravo
