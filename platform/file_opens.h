// What stands at a name, and how a failed look or open is told as an I/O
// error. Only ENOENT, or ENOTDIR for a folder that is missing, means that
// nothing is there; any other failure is an error, never an answer.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace kestravo {

struct NameStatus {
    enum class Kind { Nothing, File, Failed };
    Kind kind = Kind::Nothing;
    struct stat status {};  // the file's, links followed, when there is one
    int error = 0;          // the errno of the look that failed

    bool nothing() const { return kind == Kind::Nothing; }
    bool file() const { return kind == Kind::File; }
    bool failed() const { return kind == Kind::Failed; }
};

// What stands at `name` (trailing blanks dropped, a backslash a folder
// separator), links followed. A look cut short by a signal is made again.
NameStatus statusAt(std::string_view name);

// The I/O error number of a look or open that failed with `err`.
int openErrorOf(int err);

}  // namespace kestravo
