#include "platform/file_opens.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/file_reads.h"
#include "platform/io_error.h"
#include "platform/program.h"
#include "platform/units.h"

namespace kestravo {

namespace {

// What stands at `path`, as given. Async-signal-safe.
NameStatus statusAtPath(const char* path) {
    NameStatus at;
    int result = 0;
    while ((result = ::stat(path, &at.status)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        at.kind = NameStatus::Kind::File;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        at.kind = NameStatus::Kind::Failed;
        at.error = errno;
    }
    return at;
}

// 0 with the status of the file open on `fd`, or the errno. Async-signal-safe.
int statusOf(int fd, struct stat& st) {
    while (::fstat(fd, &st) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Whether `path` names the file open on `fd` (device and inode): 1, 0 when
// nothing or another file is there, or minus the errno of a look that
// failed. Async-signal-safe.
int namesFile(const char* path, int fd) {
    struct stat held {};
    if (const int err = statusOf(fd, held); err != 0) return -err;
    const NameStatus at = statusAtPath(path);
    if (at.failed()) return -at.error;
    return at.file() && at.status.st_dev == held.st_dev && at.status.st_ino == held.st_ino ? 1 : 0;
}

// Whether the file open on `fd` is empty on disk and still named `path`. Async-signal-safe.
bool emptyAndNamed(const char* path, int fd) {
    struct stat held {};
    return statusOf(fd, held) == 0 && held.st_size == 0 && namesFile(path, fd) == 1;
}

// flock(fd, how), taken again when a signal cuts it short: 0, or its error.
int lockFile(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// open(2), made again when a signal cuts it short.
int openPath(const char* path, int flags) {
    int fd = -1;
    while ((fd = ::open(path, flags, 0666)) < 0 && errno == EINTR) {
    }
    return fd;
}

// Files written under a temporary name and not yet put in place, for the
// interrupt handler to remove. A slot's path is set before its file is
// created and the slot is freed only after the file is renamed or removed.
// A slot with a descriptor holds a file the run created under its own name:
// it goes only while nothing of it is on disk and the name is still its.
struct UnfinishedFile {
    std::atomic<bool> set{false};
    int fd = -1;
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kUnfinishedSlots = 8;
UnfinishedFile unfinishedFiles[kUnfinishedSlots];
std::atomic<unsigned> temporaryCount{0};

// A new name in the folder of `host` for the file written before it takes
// that name: hidden, and unique to this process.
std::string temporaryName(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // Cut so that the name stays within a folder entry's limit.
    return host.substr(0, base) + "." + host.substr(base, 200) + "." + std::to_string(::getpid()) + "." +
           std::to_string(temporaryCount.fetch_add(1)) + ".tmp";
}

// The records written with write(2) on a descriptor opened O_APPEND, which
// the kernel puts at the file's end as it stands at each write: the bytes
// written and, once some are, where the first of them went.
std::size_t writeAtEnd(int fd, std::string_view bytes, off_t& start) {
    std::size_t done = 0;
    start = -1;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (start < 0) {
            const off_t after = ::lseek(fd, 0, SEEK_CUR);
            start = after < 0 ? -1 : after - n;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Cuts the file back to `length`, the cut made again at once when it fails
// (a file server's passing error): false when it still fails.
bool cutBack(int fd, off_t length) {
    for (int tries = 0; tries < 3; ++tries)
        if (::ftruncate(fd, length) == 0) return true;
    return false;
}

// See appendAtEnd: the records after the file's last line, with the lock
// held or on a file system that keeps none.
int appendRegular(int fd, std::string_view records, bool locked) {
    struct stat st {};
    if (statusOf(fd, st) != 0) return IOERR_WRITE;
    std::string block;
    if (st.st_size > 0) {
        char last = '\n';
        if (readFully(fd, &last, 1, st.st_size - 1) != 1) return IOERR_READ;
        // A last line without a line feed gets one, so the first record does not join it.
        if (last != '\n') block = "\n";
    }
    block += records;
    off_t start = -1;
    const std::size_t done = writeAtEnd(fd, block, start);
    if (done == block.size()) return 0;
    if (done == 0 || start < 0) return IOERR_WRITE;
    // Taken back so the file never ends in a part of them: with the lock
    // held no other run has added since; without it only when nothing
    // follows them, so no other run's line is cut.
    const off_t end = start + static_cast<off_t>(done);
    if (!locked && (statusOf(fd, st) != 0 || st.st_size != end)) return IOERR_WRITE;
    cutBack(fd, start);
    return IOERR_WRITE;
}

}  // namespace

NameStatus statusAt(std::string_view name) {
    const std::string path = hostPath(name);
    return path.empty() ? NameStatus{} : statusAtPath(path.c_str());
}

int openErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return IOERR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return IOERR_PERMISSION;
        case ENAMETOOLONG: return IOERR_FILE_NAME;
        default: return IOERR_OPEN_FAILURE;
    }
}

int followLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        char linked[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), linked, sizeof linked);
        // Not a link, or nothing there: the name is the file's.
        if (n < 0) return errno == EINVAL || errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (n == static_cast<ssize_t>(sizeof linked)) return ENAMETOOLONG;
        std::string target(linked, static_cast<std::size_t>(n));
        // A relative link is read from the link's own folder.
        const std::size_t slash = path.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
        path = std::move(target);
    }
    return ELOOP;
}

int openLockedFile(const std::string& host, FileLock& lock, LockedFile& file) {
    lock = FileLock::NotOpened;
    std::string target = host;
    if (const int err = followLinks(target); err != 0) return openErrorOf(err);
    // A name removed, replaced or turned into a FIFO between the open and the lock is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const NameStatus at = statusAtPath(target.c_str());
        if (at.failed()) return openErrorOf(at.error);
        if (at.file() && !S_ISREG(at.status.st_mode)) {
            const int st = openWriteOnlyFile(target, file.fd);
            if (st == 0) {
                lock = FileLock::NotNeeded;
                file.created = false;
                file.path = target;
            }
            return st;
        }
        // Opened without a cut: what is in the file stays until the lock is
        // held and the first write cuts it.
        const bool create = at.nothing();
        int fd = openPath(target.c_str(), create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC);
        file.writeRefused = 0;
        // A file the run may only read is still opened, and locked: its first write then fails with the open's error.
        if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) {
            file.writeRefused = openErrorOf(errno);
            fd = openPath(target.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            const int err = errno;
            // Created, or made a link, or removed since the look: looked at again.
            if (!(create ? err == EEXIST : err == ENOENT)) return openErrorOf(err);
            if (const int e = followLinks(target); e != 0) return openErrorOf(e);
            continue;
        }
        struct stat st {};
        int err = statusOf(fd, st);
        if (err == 0 && !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        const int locked = err == 0 ? lockFile(fd, LOCK_EX | LOCK_NB) : 0;
        // The run that holds it may be writing into this very file, whoever created it.
        if (locked == EWOULDBLOCK) {
            ::close(fd);
            lock = FileLock::InUse;
            return IOERR_OPEN_FAILURE;
        }
        // A lock on a file that no longer has the name guards nothing: the
        // run that held it may have removed the file, or another put a new one there.
        const int named = err == 0 ? namesFile(target.c_str(), fd) : -err;
        if (named == 0) {
            ::close(fd);
            continue;
        }
        if (named < 0) {
            // The file this open created holds nothing: it goes again with the failed open.
            if (create) ::unlink(target.c_str());
            ::close(fd);
            return openErrorOf(-named);
        }
        // A file system that keeps no locks (some network ones) is written without.
        lock = locked == 0 ? FileLock::Held : FileLock::Refused;
        file.fd = fd;
        file.created = create;
        file.path = target;
        return 0;
    }
    return IOERR_OPEN_FAILURE;
}

int openWriteOnlyFile(const std::string& host, int& fd) {
    // A FIFO's open waits here for its reader, as every writer of one does.
    fd = openPath(host.c_str(), O_WRONLY | O_CLOEXEC);
    return fd < 0 ? openErrorOf(errno) : 0;
}

int createTemporaryBeside(const std::string& host, std::string& temporary, int& slot, int& fd) {
    for (;;) {
        temporary = temporaryName(host);
        slot = holdUnfinished(temporary);
        if (slot < 0) return temporary.size() >= PATH_MAX ? IOERR_FILE_NAME : IOERR_OPEN_FAILURE;
        fd = openPath(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
        if (fd >= 0) return 0;
        const int err = errno;
        releaseUnfinished(slot);
        if (err != EEXIST) return openErrorOf(err);
    }
}

int appendAtEnd(int fd, std::string_view records) {
    // An interrupt waits until the records are in, or taken back, so it never leaves a part of them.
    const EndingSignalsHeld held;
    struct stat st {};
    if (statusOf(fd, st) != 0) return IOERR_WRITE;
    // Every write then goes to the file's end as it stands at that write.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_APPEND) == 0 && ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0)) return IOERR_WRITE;
    if (!S_ISREG(st.st_mode)) {
        off_t start = -1;
        return writeAtEnd(fd, records, start) == records.size() ? 0 : IOERR_WRITE;
    }
    // Held only while the records go in: a run waiting for it then finds
    // them whole, and its own after them. A file system that keeps no
    // locks takes them without.
    const bool locked = lockFile(fd, LOCK_EX) == 0;
    const int status = appendRegular(fd, records, locked);
    if (locked) lockFile(fd, LOCK_UN);
    return status;
}

int holdUnfinished(const std::string& path, int fd) {
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kUnfinishedSlots; ++k) {
        UnfinishedFile& u = unfinishedFiles[k];
        if (u.set.load()) continue;
        std::memcpy(u.path, path.c_str(), path.size() + 1);
        u.fd = fd;
        u.set.store(true);
        return k;
    }
    return -1;
}

void releaseUnfinished(int slot) {
    if (slot >= 0) unfinishedFiles[slot].set.store(false);
}

void removeIfEmpty(const std::string& path, int fd) {
    if (emptyAndNamed(path.c_str(), fd)) ::unlink(path.c_str());
}

void removeUnfinishedFiles() noexcept {
    for (UnfinishedFile& u : unfinishedFiles) {
        if (!u.set.load()) continue;
        if (u.fd >= 0 && !emptyAndNamed(u.path, u.fd)) continue;
        ::unlink(u.path);
    }
}

void startWriteBack(int fd, off_t from, off_t length) {
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

bool syncedToDisk(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace kestravo
