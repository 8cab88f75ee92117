// The console and the few system services the program uses: console lines,
// the pause prompt, tone and sleep, local date and time, the command line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"

namespace kestravo {

// One line to standard output (the line feed is added).
void consoleLine(std::string_view line);
// False when what was written could not reach standard output.
bool consoleFlush();

// Tests capture the console: while a capture is installed, lines go to it.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Everything written so far, each line ending in a line feed.
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    friend void consoleLine(std::string_view);
    std::string text_;
    ConsoleCapture* previous_;
};

// Prints `prompt` and, when standard input is a terminal, reads one line
// from it: any answer, an empty line or the end of input continues. Any
// other standard input (a file, a pipe, none) is not read and the run goes
// on at once, so an unattended run never hangs.
void pausePrompt(std::string_view prompt);

// A tone of `frequency` Hz for `milliseconds`: waits its duration and rings
// the bell on standard error when that is a terminal.
void tone(int frequency, int milliseconds);
void sleepMilliseconds(int milliseconds);

// Tests record tones and sleeps: while a capture is installed, each is noted
// as a line ("tone 3000 300", "sleep 100") and takes no time.
class WaitCapture {
public:
    WaitCapture();
    ~WaitCapture();
    WaitCapture(const WaitCapture&) = delete;
    WaitCapture& operator=(const WaitCapture&) = delete;
    const std::string& text() const { return text_; }

private:
    friend void tone(int, int);
    friend void sleepMilliseconds(int);
    std::string text_;
    WaitCapture* previous_;
};

// Local date as 8 digits (ccyymmdd) and time of day as hhmmss.sss.
FixedText<8> localDate();
FixedText<10> localTime();

// The first command-line argument, cut to 72 characters (blanks when none).
void setCommandLine(int argc, char** argv);
FixedText<72> commandArgument();

}  // namespace kestravo
