/*
 * Turns I/O error numbers into messages and builds the exceptions that end a run. The public
 * IoError constructor composes "I/O error N: text" plus an optional place and hands it to the
 * private constructor; internal() uses "internal file" as that place. The stop functions throw
 * Stop with exit status 1 or 0.
 */
#include "platform/io_error.h"

#include <array>
#include <utility>

namespace kestravo {

namespace {

struct ErrorText {
    int number;
    std::string_view text;
};

// Searched in order by ioErrorText; a number not listed reads as "unknown I/O error".
constexpr std::array<ErrorText, 16> kErrorTable{{
    {IOERR_END_OF_FILE_STATUS, "end-of-file"},
    {IOERR_PERMISSION, "permission to access file denied"},
    {IOERR_FILE_EXISTS, "cannot overwrite existing file"},
    {IOERR_RECORD_TOO_LONG, "input record too long"},
    {IOERR_END_OF_FILE, "end-of-file during read"},
    {IOERR_FILE_NOT_FOUND, "file not found"},
    {IOERR_OPEN_FAILURE, "open failure"},
    {IOERR_INVALID_UNIT, "invalid logical unit number"},
    {IOERR_WRITE, "error during write"},
    {IOERR_READ, "error during read"},
    {IOERR_NO_MEMORY, "insufficient virtual memory"},
    {IOERR_FILE_NAME, "invalid file name"},
    {IOERR_LIST_SYNTAX, "list-directed I/O syntax error"},
    {IOERR_CONVERSION, "input conversion error"},
    {IOERR_ALREADY_ALLOCATED, "array already allocated"},
    {IOERR_NOT_ALLOCATED, "allocatable array or pointer is not allocated"},
}};

std::string composeMessage(int number, std::string_view where) {
    std::string msg = "I/O error " + std::to_string(number) + ": " + std::string(ioErrorText(number));
    if (!where.empty()) msg += ", " + std::string(where);
    return msg;
}

// Unit 0 with no file name gives an empty place, so composeMessage adds no comma part; unit 5 with
// file "a.dat" gives "unit 5, file a.dat".
std::string unitPlace(int unit, const std::string& file) {
    if (unit == 0 && file.empty()) return {};
    std::string s = "unit " + std::to_string(unit);
    if (!file.empty()) s += ", file " + file;
    return s;
}

}  // namespace

std::string_view ioErrorText(int number) {
    for (const auto& e : kErrorTable)
        if (e.number == number) return e.text;
    return "unknown I/O error";
}

IoError::IoError(int number, int unit, std::string file)
    : IoError(number, unit, file, composeMessage(number, unitPlace(unit, file))) {}

IoError::IoError(int number, int unit, std::string file, std::string message)
    : std::runtime_error(std::move(message)), number_(number), unit_(unit), file_(std::move(file)) {}

IoError IoError::internal(int number) { return IoError(number, 0, {}, composeMessage(number, "internal file")); }

void stopRun(std::string_view text) { throw Stop(std::string(text), 1); }

void stopNormal(std::string_view text) { throw Stop(std::string(text), 0); }

}  // namespace kestravo
