/*
 * Sends console lines, tones and sleeps either to the process's streams or to the capture
 * installed last. Each capture's constructor saves the capture that was active and installs
 * itself, and its destructor puts the saved one back, so nested captures must end in the reverse
 * order of their creation. Every call checks the active pointer at that moment. Local date and
 * time come from one reading of the system clock, turned into local fields.
 */
#include "platform/console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

namespace kestravo {

namespace {
ConsoleCapture* activeCapture = nullptr;
WaitCapture* activeWaitCapture = nullptr;
// Stays empty until setCommandLine runs, so commandArgument before then gives the empty text.
std::string firstArgument;
}  // namespace

// The saved capture is put back by the destructor; while this one is active, the earlier one
// receives nothing.
ConsoleCapture::ConsoleCapture() : previous_(activeCapture) { activeCapture = this; }
ConsoleCapture::~ConsoleCapture() { activeCapture = previous_; }

WaitCapture::WaitCapture() : previous_(activeWaitCapture) { activeWaitCapture = this; }
WaitCapture::~WaitCapture() { activeWaitCapture = previous_; }

void consoleLine(std::string_view line) {
    if (activeCapture != nullptr) {
        activeCapture->text_.append(line);
        activeCapture->text_.push_back('\n');
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

bool consoleFlush() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

void pausePrompt(std::string_view prompt) {
    consoleLine(prompt);
    consoleFlush();
    // Only a person at a terminal can answer; a pipe from a scheduler may
    // never send a line nor close.
    if (activeCapture != nullptr || !::isatty(STDIN_FILENO)) return;
    std::string answer;
    std::getline(std::cin, answer);
    // Clears end-of-input and failure so that a later prompt can read from the stream again.
    std::cin.clear();
}

void sleepMilliseconds(int milliseconds) {
    if (activeWaitCapture != nullptr) {
        activeWaitCapture->text_ += "sleep " + std::to_string(milliseconds) + "\n";
        return;
    }
    // A zero or negative duration returns at once.
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void tone(int frequency, int milliseconds) {
    if (activeWaitCapture != nullptr) {
        activeWaitCapture->text_ += "tone " + std::to_string(frequency) + " " + std::to_string(milliseconds) + "\n";
        return;
    }
    // Output written before the tone appears before the wait starts.
    consoleFlush();
    if (::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
    sleepMilliseconds(milliseconds);
}

namespace {
std::tm localNow(long& milliseconds) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds are taken from the same instant as t, so the time of day and its fraction
    // agree.
    milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
}  // namespace

FixedText<8> localDate() {
    long ms = 0;
    const std::tm tm = localNow(ms);
    char buf[32];
    // The modulo keeps the year to four digits, so the text has exactly eight characters.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
    return FixedText<8>(buf);
}

FixedText<10> localTime() {
    long ms = 0;
    const std::tm tm = localNow(ms);
    char buf[32];
    // For example, 9:05:03 with 42 ms gives "090503.042".
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return FixedText<10>(buf);
}

void setCommandLine(int argc, char** argv) { firstArgument = argc > 1 ? argv[1] : ""; }

FixedText<72> commandArgument() { return FixedText<72>(firstArgument); }

}  // namespace kestravo
