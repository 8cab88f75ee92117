// What every fuzz target shares: the ends of an input that are expected, a
// fresh state of the run for each input, and the input as a file.
//
// A stop or an I/O error of the system ends an input as a run would end;
// every other exception escapes to libFuzzer, which reports it as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// How the last body run by endsAsExpected ended: the stop's text or the I/O
// error's message, blank when it returned.
inline std::string& lastEnd() {
    static std::string text;
    return text;
}

// Runs `body`, which may end the run as the system does.
template <class Body>
void endsAsExpected(Body&& body) {
    lastEnd().clear();
    try {
        body();
    } catch (const Stop& stop) {
        lastEnd() = stop.text();
    } catch (const IoError& error) {
        lastEnd() = error.what();
    }
}

// A first character below a blank, other than a tab, a line feed or a
// carriage return, is no part of any text file: a target may take it as its
// switches. Returns it, removed from `text`, or -1 when there is none.
inline int takeSwitches(std::string_view& text) {
    if (text.empty()) return -1;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') return -1;
    text.remove_prefix(1);
    return c;
}

// The text's first line, without its line feed; the text keeps what follows it.
inline std::string_view takeFirstLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view first = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return first;
}

// For one input: every unit closed before and after, the console captured so
// that nothing reaches standard output, and no run log of earlier inputs:
// a failing input appends to it after reading it through, so a log left to
// grow makes every later input slower.
class FreshRun {
public:
    FreshRun() {
        units().reset();
        std::remove("runReport.txt");
    }
    ~FreshRun() { units().reset(); }
    FreshRun(const FreshRun&) = delete;
    FreshRun& operator=(const FreshRun&) = delete;

private:
    ConsoleCapture console_;
};

// The input as a file of the working folder, which the fuzz script makes for
// each target.
inline void writeInput(const char* name, std::string_view text) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace kestravo::fuzz
