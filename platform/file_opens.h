// How the units' files are found, opened, locked, added to, synced, put in
// place or removed, in descriptors and names; platform/units.h builds the
// units on them. Only ENOENT, or ENOTDIR for a folder that is missing,
// means that nothing is at a name: any other failure of a look or an open
// is an error, never an answer about the file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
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

// How the lock of a file opened by openLockedFile stands.
enum class FileLock {
    Held,       // held from the open to the close
    InUse,      // another process holds it: nothing was opened
    Refused,    // the file system keeps no locks: opened without one
    NotNeeded,  // no regular file (a device, a FIFO): opened for writing only, without one
    NotOpened,  // the open failed
};

// A file openLockedFile opened.
struct LockedFile {
    int fd = -1;
    bool created = false;  // the open created it
    std::string path;      // the file opened: a link's target when the name is a link
    int writeRefused = 0;  // the open's error when the file could only be opened for reading
};

// `host` opened for reading and writing, never cut, with an exclusive
// advisory lock on a regular file taken before anything in it can change
// (see UnitRegistry::openLocked): 0, or the I/O error, `lock` saying how
// the lock stands. A name that is a link is locked as the file it points
// to, created when it does not exist yet.
int openLockedFile(const std::string& host, FileLock& lock, LockedFile& file);

// `host` opened for writing only (a FIFO's open waits for its reader): 0 with `fd`, or the I/O error.
int openWriteOnlyFile(const std::string& host, int& fd);

// `path` with its last component's links followed, as far as they go: a
// link to a file not there yet gives that file's name. 0, or the errno of a
// look that failed.
int followLinks(std::string& path);

// A new file under a hidden name unique to this process in the folder of
// `host`, held in the table of unfinished files: 0 with its name, slot and
// descriptor, or the I/O error.
int createTemporaryBeside(const std::string& host, std::string& temporary, int& slot, int& fd);

// Records added after the file's last line as it stands at the write (see
// UnitRegistry::appendRecords): 0, or the write error (the read error when
// the file's last byte cannot be read).
int appendAtEnd(int fd, std::string_view records);

// The table of unfinished files, for the interrupt handler: a slot holding
// `path` (and, for a file the run created under its own name, `fd`), or -1
// when none is free or the path does not fit.
int holdUnfinished(const std::string& path, int fd = -1);
void releaseUnfinished(int slot);

// Removes `path` when the file open on `fd` is still empty on disk and
// still has that name: a file the run created and wrote nothing of.
void removeIfEmpty(const std::string& path, int fd);

// The write-back of `length` bytes from `from` started, so that a later
// sync waits only for what is left; only a hint.
void startWriteBack(int fd, off_t from, off_t length);

// Whether what was written to `fd` reached the disk.
bool syncedToDisk(int fd);

}  // namespace kestravo
