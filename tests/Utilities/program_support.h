// Running the built converter in the test's working folder, and the files
// such a run reads: input r2c series and node files written by hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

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
