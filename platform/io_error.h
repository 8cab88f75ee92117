// The ways a run ends: a stop with its message, or an I/O failure that the
// code does not test. Both are thrown where they happen and caught only by
// runProgram, so that every unit is flushed and tests can assert on them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestravo {

// I/O error numbers, numbered as the Windows Fortran runtimes number them.
// The same numbers are the status of a read, open or allocation that asks for one.
enum : int {
    IOERR_END_OF_FILE_STATUS = -1,  // status of a read that meets the end of the file
    IOERR_PERMISSION = 9,
    IOERR_FILE_EXISTS = 10,
    IOERR_RECORD_TOO_LONG = 22,
    IOERR_END_OF_FILE = 24,
    IOERR_FILE_NOT_FOUND = 29,
    IOERR_OPEN_FAILURE = 30,
    IOERR_INVALID_UNIT = 32,
    IOERR_WRITE = 38,
    IOERR_READ = 39,
    IOERR_NO_MEMORY = 41,
    IOERR_FILE_NAME = 43,
    IOERR_LIST_SYNTAX = 59,
    IOERR_CONVERSION = 64,
    IOERR_ALREADY_ALLOCATED = 151,
    IOERR_NOT_ALLOCATED = 153,
};

// Message of an I/O error number ("end-of-file during read").
std::string_view ioErrorText(int number);

// An I/O failure without a status test: ends the run with its number as exit status.
class IoError : public std::runtime_error {
public:
    // unit 0 and an empty file name: an error not tied to a unit (allocation).
    explicit IoError(int number, int unit = 0, std::string file = {});
    // An error during a read from a text (internal file).
    static IoError internal(int number);

    int number() const { return number_; }
    int unit() const { return unit_; }
    const std::string& file() const { return file_; }

private:
    IoError(int number, int unit, std::string file, std::string message);
    int number_;
    int unit_;
    std::string file_;
};

// A stop: its text goes to standard error and the run ends with `status`.
class Stop : public std::exception {
public:
    Stop(std::string text, int status) : text_(std::move(text)), status_(status) {}
    const std::string& text() const { return text_; }
    int status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
    int status_;
};

// Ends the run because of a failure: the text unchanged, exit status 1.
[[noreturn]] void stopRun(std::string_view text);

// The normal end of a run: exit status 0.
[[noreturn]] void stopNormal(std::string_view text);

}  // namespace kestravo
