#include "platform/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/buffers.h"
#include "platform/console.h"
#include "platform/file_opens.h"
#include "platform/file_reads.h"
#include "platform/io_error.h"
#include "platform/marked_records.h"
#include "platform/program.h"

namespace kestravo {

std::string defaultFileName(int unit) { return "fort." + std::to_string(unit); }

namespace {

// The first failure among units and where it was, and every one in `all`.
struct FailedUnits {
    int* unit;
    std::string* name;
    std::vector<UnwrittenFile>* all;
    int status = 0;

    void note(int st, int failedUnit, const std::string& failedName) {
        if (st == 0) return;
        if (all != nullptr) all->push_back({st, failedUnit, failedName});
        if (status != 0) return;
        status = st;
        if (unit != nullptr) *unit = failedUnit;
        if (name != nullptr) *name = failedName;
    }
};

}  // namespace

struct WriteBufferRelease {
    void operator()(char* p) const { releaseFileBuffer(p, kFileBuffer); }
};

// The memory of a read-ahead buffer, which knows its size.
struct ReadBlock {
    void operator()(char* p) const { releaseFileBuffer(p, size); }
    std::size_t size = 0;
};
// Bytes of a file from the unit's position on: [begin, end) of data.
struct ReadAhead {
    std::unique_ptr<char[], ReadBlock> data;
    std::size_t size = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    BulkNote note;
};

// One connection: a file on disk, standard input or standard output. A disk
// file is read through a read-ahead buffer of its own (records are handed out
// as views into it) and written through its stdio stream.
class UnitFile {
public:
    // What the unit is connected to.
    enum class Connection { Disk, Stdin, Stdout };

    UnitFile(Connection connection, std::string name, std::FILE* f)
        : connection_(connection), name_(std::move(name)), f_(f) {}
    // A file written under `temporary` (held in unfinished slot `slot`) that takes the name `host` when closed.
    UnitFile(std::string name, std::FILE* f, std::string temporary, std::string host, int slot, WholeAtStop atStop,
             WholeSync sync)
        : UnitFile(Connection::Disk, std::move(name), f) {
        temporary_ = std::move(temporary);
        host_ = std::move(host);
        slot_ = slot;
        atStop_ = atStop;
        sync_ = sync;
    }
    // Without a close, a file written under a temporary name is removed.
    ~UnitFile() {
        // What it holds goes to the file first, so that a file left empty is told from one not yet flushed.
        if (connection_ == Connection::Disk && f_ != nullptr && wrote_) std::fflush(f_);
        dropIfCreatedEmpty();
        if (connection_ == Connection::Disk && f_ != nullptr) std::fclose(f_);
        f_ = nullptr;
        discardTemporary();
        std::free(line_);
    }
    UnitFile(const UnitFile&) = delete;
    UnitFile& operator=(const UnitFile&) = delete;

    const std::string& name() const { return name_; }
    bool unfinished() const { return slot_ >= 0; }
    WholeAtStop atStop() const { return atStop_; }
    // Writes fail with this error instead of the write error: the file could
    // only be opened for reading.
    void refuseWritesWith(int status) { writeRefused_ = status; }
    // The file was created by the open: it goes again when its unit ends,
    // or an interrupt comes, with nothing of it on disk.
    void createdByOpen(std::string host) {
        createdSlot_ = holdUnfinished(host, ::fileno(f_));
        createdAt_ = std::move(host);
    }

    int read(std::string& record) {
        std::string_view r;
        const int st = next(r);
        if (st == 0) record.assign(r);
        return st;
    }

    // The record cut or blank-padded to the text's width: only that much is
    // copied out of the unit's buffer.
    int readInto(TextSpan text) {
        std::string_view r;
        const int st = next(r);
        if (st == 0) assignText(text, r);
        return st;
    }

    // The next record, its line end removed; valid until the next call on the unit.
    int next(std::string_view& record) {
        if (connection_ == Connection::Stdout) return IOERR_READ;
        if (connection_ == Connection::Stdin) return nextFromStdin(record);
        // A file stays at its end until a rewind, a backspace or a write moves it.
        if (afterEnd_) return IOERR_END_OF_FILE_STATUS;
        if (int st = prepareRead(); st != 0) return st;
        std::size_t end = 0;
        bool lineFeed = false;
        if (int st = findRecordEnd(end, lineFeed); st != 0) return st;
        std::size_t len = end - ahead_.begin;
        const char* first = ahead_.data.get() + ahead_.begin;
        const std::size_t taken = len + (lineFeed ? 1 : 0);
        ahead_.begin += taken;
        pos_ += static_cast<off_t>(taken);
        unterminatedEnd_ = lineFeed ? -1 : pos_;
        if (len > 0 && first[len - 1] == '\r') --len;
        record = std::string_view(first, len);
        return 0;
    }

    // The whole records read ahead, from the unit's position on, each with
    // its line feed: at least one, unless the file has ended or what is left
    // of it is a last record without a line feed. Valid until the next call.
    // A read that fails shows none: the record reads that follow meet the
    // failure again and report it.
    std::string_view peekRecords(std::size_t wanted) {
        if (connection_ != Connection::Disk || afterEnd_ || prepareRead() != 0) return {};
        // Read ahead up to `wanted` bytes, as far as the file goes; the
        // buffer is topped up only when less than half of that is left, and
        // a fill that finds the file's end read ahead already returns at once.
        if (ahead_.end - ahead_.begin < wanted / 2) {
            bool more = true;
            while (more && ahead_.end - ahead_.begin < wanted) more = fill(wanted) > 0;
        }
        for (;;) {
            const char* first = ahead_.data.get() + ahead_.begin;
            const std::size_t n = ahead_.end - ahead_.begin;
            if (const void* lf = n > 0 ? memrchr(first, '\n', n) : nullptr)
                return std::string_view(first, static_cast<std::size_t>(static_cast<const char*>(lf) - first) + 1);
            // A record longer than any a file holds is the record read's to refuse.
            if (n >= kMaxRecordLength || fill(wanted) <= 0) return {};
        }
    }

    // See takeMarkedRecords.
    int takeMarked(char mark, TextSpan text, const std::function<void()>& take, const MarkedScan& settings) {
        if (connection_ != Connection::Disk || lastWasWrite_ || afterEnd_) return 0;
        off_t resumeAt = -1;
        if (const int st = searchMarkedRecords(::fileno(f_), pos_, mark, text, take, settings, resumeAt); st != 0)
            return st;
        return resumeAt < 0 ? 0 : standAt(resumeAt);
    }

    // Moves past `bytes` of the records the last peek showed.
    void skipPeeked(std::size_t bytes) {
        ahead_.begin += bytes;
        pos_ += static_cast<off_t>(bytes);
        if (bytes > 0) unterminatedEnd_ = -1;
    }

    BulkNote* bulkNote() { return connection_ == Connection::Disk ? &ahead_.note : nullptr; }

    // -1 at the end of the file, 0 before it, or the error of the read that
    // would have told.
    int endStatus() {
        if (connection_ == Connection::Stdout) return IOERR_END_OF_FILE_STATUS;
        if (connection_ == Connection::Stdin) {
            const int c = std::getc(f_);
            if (c == EOF) {
                const bool failed = std::ferror(f_) != 0;
                std::clearerr(f_);
                return failed ? IOERR_READ : IOERR_END_OF_FILE_STATUS;
            }
            std::ungetc(c, f_);
            return 0;
        }
        if (lastWasWrite_ || afterEnd_) return IOERR_END_OF_FILE_STATUS;
        if (ahead_.end > ahead_.begin) return 0;
        const ssize_t got = fill();
        return got > 0 ? 0 : got == 0 ? IOERR_END_OF_FILE_STATUS : IOERR_READ;
    }

    int write(std::string_view record) {
        if (connection_ == Connection::Stdout) {
            consoleLine(record);
            return 0;
        }
        if (connection_ == Connection::Stdin) return IOERR_WRITE;
        if (int st = prepareWrite(); st != 0) return st;
        if (std::fwrite(record.data(), 1, record.size(), f_) != record.size() || std::fputc('\n', f_) == EOF) {
            std::clearerr(f_);
            lost_ = true;
            return IOERR_WRITE;
        }
        pos_ += static_cast<off_t>(record.size() + 1);
        return 0;
    }

    // See UnitRegistry::appendRecords.
    int append(std::string_view records) {
        if (connection_ != Connection::Disk) return IOERR_WRITE;
        if (writeRefused_ != 0) return writeRefused_;
        if (lastWasWrite_ && std::fflush(f_) != 0) return IOERR_WRITE;
        dropReadAhead();
        wrote_ = true;
        const int status = appendAtEnd(::fileno(f_), records);
        // Reads go on from the end of what was added, which a failed look cannot tell.
        const off_t end = ::lseek(::fileno(f_), 0, SEEK_CUR);
        if (end < 0) return status != 0 ? status : IOERR_WRITE;
        pos_ = end;
        unterminatedEnd_ = -1;
        lastWasWrite_ = false;
        afterEnd_ = false;
        return status;
    }

    // Records, each ending in a line feed, written as one block.
    int writeBlock(std::string_view records) {
        if (connection_ != Connection::Disk) return IOERR_WRITE;
        if (int st = prepareWrite(); st != 0) return st;
        if (std::fwrite(records.data(), 1, records.size(), f_) != records.size()) {
            std::clearerr(f_);
            lost_ = true;
            return IOERR_WRITE;
        }
        pos_ += static_cast<off_t>(records.size());
        return startWriteBack();
    }

    int rewind() {
        if (connection_ != Connection::Disk) return 0;
        if (std::fflush(f_) != 0 || fseeko(f_, 0, SEEK_SET) != 0) return IOERR_READ;
        dropReadAhead();
        pos_ = 0;
        lastWasWrite_ = false;
        afterEnd_ = false;
        return 0;
    }

    // Moves to the start of the record before the current position. After a
    // read that met the end of the file it steps back over that end only, so
    // the next read meets it again and a second backspace reaches the last record.
    int backspace() {
        if (afterEnd_) {
            afterEnd_ = false;
            return 0;
        }
        if (connection_ != Connection::Disk || pos_ == 0) return 0;
        if (std::fflush(f_) != 0) return IOERR_READ;
        const int fd = ::fileno(f_);
        off_t p = pos_;
        char c = 0;
        // The line feed that ends the previous record is not its start.
        if (readFully(fd, &c, 1, p - 1) != 1) return IOERR_READ;
        if (c == '\n') --p;
        char chunk[4096];
        while (p > 0) {
            const off_t from = p > static_cast<off_t>(sizeof chunk) ? p - static_cast<off_t>(sizeof chunk) : 0;
            const ssize_t got = ::pread(fd, chunk, static_cast<std::size_t>(p - from), from);
            if (got <= 0) return IOERR_READ;
            const char* nl = static_cast<const char*>(memrchr(chunk, '\n', static_cast<std::size_t>(got)));
            if (nl != nullptr) {
                p = from + (nl - chunk) + 1;
                break;
            }
            p = from;
        }
        if (fseeko(f_, p, SEEK_SET) != 0) return IOERR_READ;
        dropReadAhead();
        pos_ = p;
        lastWasWrite_ = false;
        return 0;
    }

    // 0, or the write error when what was written cannot reach the file.
    // The stream drops what it could not write, so the unit keeps the failure.
    int flush() {
        if (connection_ == Connection::Disk && f_ != nullptr && std::fflush(f_) != 0) lost_ = true;
        if (connection_ == Connection::Stdout && !consoleFlush()) lost_ = true;
        return lost_ ? IOERR_WRITE : 0;
    }

    // 0, or the write error when a unit written to fails to close. A file
    // written under a temporary name then takes its own name, or is
    // removed when that fails.
    int close() {
        const int status = closeStream();
        return status != 0 ? status : putInPlace();
    }

    // The same, but a file written under a temporary name keeps it until putInPlace.
    int closeStream() {
        if (connection_ == Connection::Disk && f_ != nullptr && wrote_ && std::fflush(f_) != 0) lost_ = true;
        dropIfCreatedEmpty();
        // A file later runs trust is on disk before it takes its name.
        if (unfinished() && sync_ == WholeSync::BeforeRename && f_ != nullptr && !lost_ && !syncedToDisk(::fileno(f_)))
            lost_ = true;
        if (connection_ == Connection::Disk && f_ != nullptr && std::fclose(f_) != 0 && (wrote_ || unfinished()))
            lost_ = true;
        f_ = nullptr;
        if (!lost_) return 0;
        discardTemporary();
        return IOERR_WRITE;
    }

    // A file closed under its temporary name takes its own: 0, or the write
    // error, the file then removed.
    int putInPlace() {
        if (!unfinished()) return 0;
        if (::rename(temporary_.c_str(), host_.c_str()) != 0) {
            discardTemporary();
            return IOERR_WRITE;
        }
        releaseUnfinished(slot_);
        slot_ = -1;
        return 0;
    }

private:
    int nextFromStdin(std::string_view& record) {
        consoleFlush();
        const ssize_t n = ::getline(&line_, &lineCap_, f_);
        if (n < 0) {
            const bool failed = std::ferror(f_) != 0;
            std::clearerr(f_);
            return failed ? IOERR_READ : IOERR_END_OF_FILE_STATUS;
        }
        std::size_t len = static_cast<std::size_t>(n);
        if (len > 0 && line_[len - 1] == '\n') --len;
        if (len > 0 && line_[len - 1] == '\r') --len;
        record = std::string_view(line_, len);
        return 0;
    }

    // Reads go on from pos_, after what a write left in the stream.
    int prepareRead() {
        if (lastWasWrite_) {
            if (std::fflush(f_) != 0) return IOERR_READ;
            lastWasWrite_ = false;
        }
        return 0;
    }

    // A file the open created is removed when nothing of it reached the
    // disk, while the unit still holds its lock, unless its name has
    // meanwhile been given to another file.
    void dropIfCreatedEmpty() {
        if (!createdAt_.empty() && f_ != nullptr) removeIfEmpty(createdAt_, ::fileno(f_));
        createdAt_.clear();
        releaseUnfinished(createdSlot_);
        createdSlot_ = -1;
    }

    void discardTemporary() {
        if (slot_ < 0) return;
        ::unlink(temporary_.c_str());
        releaseUnfinished(slot_);
        slot_ = -1;
    }

    // A file synced before its rename has its write-back started as it is
    // written, so that the sync at its close waits only for its last part.
    int startWriteBack() {
        constexpr off_t kWriteBackStep = off_t{8} << 20;
        if (sync_ != WholeSync::BeforeRename || pos_ - writtenBack_ < kWriteBackStep) return 0;
        if (std::fflush(f_) != 0) {
            std::clearerr(f_);
            return IOERR_WRITE;
        }
        // Only a hint: the sync at the close tells whether the file reached the disk.
        kestravo::startWriteBack(::fileno(f_), writtenBack_, pos_ - writtenBack_);
        writtenBack_ = pos_;
        return 0;
    }

    // A write makes the record written the last one of the file.
    int prepareWrite() {
        if (writeRefused_ != 0) return writeRefused_;
        afterEnd_ = false;
        wrote_ = true;
        if (lastWasWrite_) return 0;
        // Records go out through a large buffer, taken at the first write so
        // that a unit only read costs none, and left unzeroed so that a small
        // file touches only the pages it fills; stdio has done no reading or
        // writing on the stream before it.
        if (!writeBuffer_ && std::fflush(f_) == 0) {
            writeBuffer_.reset(obtainFileBuffer(kFileBuffer));
            if (!writeBuffer_) throw std::bad_alloc();
            std::setvbuf(f_, writeBuffer_.get(), _IOFBF, kFileBuffer);
        }
        dropReadAhead();
        if (std::fflush(f_) != 0 || !moveTo(pos_)) return IOERR_WRITE;
        lastWasWrite_ = true;
        // A last line without a line feed gets one, so the new record does not join it.
        if (pos_ == unterminatedEnd_) {
            if (std::fputc('\n', f_) == EOF) return IOERR_WRITE;
            ++pos_;
        }
        return 0;
    }

    void dropReadAhead() {
        ahead_.begin = ahead_.end = 0;
        ahead_.note = {};
    }

    // Reads go on from `at`, the start of a record after a line feed.
    int standAt(off_t at) {
        dropReadAhead();
        pos_ = at;
        unterminatedEnd_ = -1;
        return 0;
    }

    // The file ends at `at` and writes go on from there. A regular file no
    // longer than that is left alone: a cut to the length a file has would
    // still make some file systems write it out when it is closed. Anything
    // else (a device, a pipe) is written where it stands and never cut.
    bool moveTo(off_t at) {
        struct stat st {};
        if (::fstat(::fileno(f_), &st) != 0) return false;
        if (!S_ISREG(st.st_mode)) return true;
        if (st.st_size > at && ::ftruncate(::fileno(f_), at) != 0) return false;
        return fseeko(f_, at, SEEK_SET) == 0;
    }

    // More of the file into the read-ahead: the bytes read, 0 at its end, -1 on an error.
    // The buffer holds at least `wanted` bytes, or what is left of a regular
    // file when that is less, and grows when full. A file read on past as much
    // as the small buffer holds goes on in blocks of the usual size, taken in
    // one step: the kept buffers then hand the same block to the next such
    // file, whose pages are touched already. A regular file is read up to
    // its end as it stands now and not past it: once the read-ahead holds
    // that end, a fill neither moves the buffer nor reads.
    ssize_t fill(std::size_t wanted = kReadAhead) {
        ReadAhead& a = ahead_;
        const std::size_t left = bytesLeft();
        const std::size_t held = a.end - a.begin;
        if (held >= left) return 0;
        std::size_t size = std::max(a.size, kReadAhead);
        if (a.size > 0 && static_cast<std::size_t>(pos_) + held >= a.size) wanted = std::max(wanted, kFileBuffer);
        if (wanted > size) size = std::max(size, std::min(wanted, left));
        if (a.end - a.begin == size) size *= 2;
        if (size != a.size) {
            std::unique_ptr<char[], ReadBlock> grown(obtainFileBuffer(size), ReadBlock{size});
            if (!grown) throw std::bad_alloc();
            if (a.end > a.begin) std::memcpy(grown.get(), a.data.get() + a.begin, a.end - a.begin);
            a.data = std::move(grown);
            a.size = size;
            a.end -= a.begin;
            a.begin = 0;
        } else if (a.begin > 0) {
            std::memmove(a.data.get(), a.data.get() + a.begin, a.end - a.begin);
            a.end -= a.begin;
            a.begin = 0;
        }
        const ssize_t got =
            readAt(::fileno(f_), a.data.get() + a.end, std::min(a.size - a.end, left - held), pos_ + static_cast<off_t>(a.end));
        if (got > 0) a.end += static_cast<std::size_t>(got);
        return got;
    }

    // Bytes of a regular file from the unit's position to its end; the
    // largest size for any other file, or when the file cannot tell (a size
    // of 0, as the files of /proc have whatever they hold). A look that
    // fails only bounds the read less: the read itself tells the end.
    std::size_t bytesLeft() const {
        struct stat st {};
        if (::fstat(::fileno(f_), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return SIZE_MAX;
        return st.st_size > pos_ ? static_cast<std::size_t>(st.st_size - pos_) : 0;
    }

    // The end of the record at the read-ahead's start: the index of its line
    // feed, or of the file's end for a last line without one.
    int findRecordEnd(std::size_t& end, bool& lineFeed) {
        std::size_t searched = 0;  // bytes after the record's start known to hold no line feed
        for (;;) {
            const char* from = ahead_.data.get() + ahead_.begin + searched;
            const std::size_t left = ahead_.end - ahead_.begin - searched;
            if (const void* lf = left > 0 ? std::memchr(from, '\n', left) : nullptr) {
                end = static_cast<std::size_t>(static_cast<const char*>(lf) - ahead_.data.get());
                lineFeed = true;
                return 0;
            }
            searched = ahead_.end - ahead_.begin;
            if (searched >= kMaxRecordLength) return IOERR_RECORD_TOO_LONG;
            const ssize_t got = fill();
            if (got < 0) return IOERR_READ;
            if (got == 0) {
                if (ahead_.end == ahead_.begin) {
                    afterEnd_ = true;
                    return IOERR_END_OF_FILE_STATUS;
                }
                end = ahead_.end;
                lineFeed = false;
                return 0;
            }
        }
    }

    Connection connection_;
    std::string name_;
    std::FILE* f_;
    std::unique_ptr<char[], WriteBufferRelease> writeBuffer_;  // released after the stream is closed
    ReadAhead ahead_;
    char* line_ = nullptr;  // standard input's line
    std::size_t lineCap_ = 0;
    std::string temporary_;  // the name written under, until the close puts the file in place
    std::string host_;
    int slot_ = -1;  // its unfinished slot, -1 when there is none
    WholeAtStop atStop_ = WholeAtStop::Removed;
    WholeSync sync_ = WholeSync::None;
    int writeRefused_ = 0;
    std::string createdAt_;  // the path of a file the open created, until it is written
    int createdSlot_ = -1;   // its unfinished slot, for an interrupt before anything of it is on disk
    off_t pos_ = 0;
    off_t writtenBack_ = 0;  // the file's bytes before this have had their write-back started
    off_t unterminatedEnd_ = -1;  // end of the last record read when it had no line feed
    bool lastWasWrite_ = false;
    bool afterEnd_ = false;  // the last read met the end of the file
    bool wrote_ = false;
    bool lost_ = false;  // a flush or close failed: some of what was written never reached the file
};

UnitRegistry::UnitRegistry() { reset(); }

UnitRegistry::~UnitRegistry() {
    flushAll();
    units_.clear();
}

void UnitRegistry::reset() {
    units_.clear();
    closed_.clear();
    failedOpens_.clear();
    units_[kStdinUnit] = std::make_unique<UnitFile>(UnitFile::Connection::Stdin, "stdin", stdin);
    units_[kStdoutUnit] = std::make_unique<UnitFile>(UnitFile::Connection::Stdout, "stdout", stdout);
}

UnitFile* UnitRegistry::file(int unit) {
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : it->second.get();
}

bool UnitRegistry::isOpen(int unit) const { return units_.count(unit) != 0; }

std::string UnitRegistry::fileName(int unit) const {
    auto it = units_.find(unit);
    return it == units_.end() ? std::string() : it->second->name();
}

int UnitRegistry::open(int unit, std::string_view name, OpenStatus status) {
    if (unit < 0) return IOERR_INVALID_UNIT;
    const std::string path(trimmed(name));
    if (path.empty()) return IOERR_FILE_NAME;
    if (UnitFile* f = file(unit)) {
        if (f->name() == path) return 0;
        closeHeld(unit);
    }
    if (const auto failed = failedOpens_.find(unit); failed != failedOpens_.end() && failed->second.first == path)
        return failed->second.second;
    const std::string host = hostPath(path);
    // A name that cannot be looked at is neither there nor missing: an open that guessed would cut or refuse a file.
    const NameStatus at = statusAt(host);
    if (at.failed()) return openErrorOf(at.error);
    const bool exists = at.file();
    const char* mode = nullptr;
    switch (status) {
        case OpenStatus::Old:
            if (!exists) return IOERR_FILE_NOT_FOUND;
            mode = "r+";
            break;
        case OpenStatus::New:
            if (exists) return IOERR_FILE_EXISTS;
            mode = "w+";
            break;
        case OpenStatus::Unknown: mode = exists ? "r+" : "w+"; break;
        case OpenStatus::Replace: mode = "w+"; break;
    }
    std::FILE* fp = std::fopen(host.c_str(), mode);
    int readOnly = 0;
    if (fp == nullptr && exists && (errno == EACCES || errno == EROFS) && status != OpenStatus::Replace) {
        readOnly = openErrorOf(errno);
        fp = std::fopen(host.c_str(), "r");  // a file we may only read is still readable
    }
    if (fp == nullptr) return openErrorOf(errno);
    units_[unit] = std::make_unique<UnitFile>(UnitFile::Connection::Disk, path, fp);
    // A write is then refused for the reason the open gave.
    if (readOnly != 0) units_[unit]->refuseWritesWith(readOnly);
    return 0;
}

int UnitRegistry::releaseFor(int unit, std::string_view name, std::string& path) {
    if (unit < 0) return IOERR_INVALID_UNIT;
    path = trimmed(name);
    if (path.empty()) return IOERR_FILE_NAME;
    if (file(unit) != nullptr) closeHeld(unit);
    return 0;
}

int UnitRegistry::connect(int unit, const std::string& path, int fd, const char* mode) {
    std::FILE* fp = ::fdopen(fd, mode);
    if (fp == nullptr) {
        ::close(fd);
        return IOERR_OPEN_FAILURE;
    }
    units_[unit] = std::make_unique<UnitFile>(UnitFile::Connection::Disk, path, fp);
    return 0;
}

int UnitRegistry::openWriteOnly(int unit, const std::string& path, const std::string& host) {
    int fd = -1;
    const int status = openWriteOnlyFile(host, fd);
    return status != 0 ? status : connect(unit, path, fd, "w");
}

int UnitRegistry::openLocked(int unit, std::string_view name, FileLock& lock) {
    lock = FileLock::NotOpened;
    std::string path;
    if (const int st = releaseFor(unit, name, path); st != 0) return st;
    LockedFile locked;
    int status = openLockedFile(hostPath(path), lock, locked);
    const char* mode = lock == FileLock::NotNeeded ? "w" : locked.writeRefused != 0 ? "r" : "r+";
    if (status == 0) status = connect(unit, path, locked.fd, mode);
    if (status != 0) {
        if (lock != FileLock::InUse) {
            // Its descriptor is gone with the failed connection: the file it created holds nothing.
            if (locked.created && locked.fd >= 0) ::unlink(locked.path.c_str());
            lock = FileLock::NotOpened;
            failedOpens_[unit] = {path, status};
        }
        return status;
    }
    if (locked.created) units_[unit]->createdByOpen(locked.path);
    if (locked.writeRefused != 0) units_[unit]->refuseWritesWith(locked.writeRefused);
    return 0;
}

int UnitRegistry::openToAppend(int unit, std::string_view name) {
    std::string path;
    if (const int st = releaseFor(unit, name, path); st != 0) return st;
    // Never cut: another run may be adding to it at this moment. Every
    // write goes to the file's end as it stands then, so no run writes
    // over a line another added since it opened the file.
    const int fd = ::open(hostPath(path).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return fd < 0 ? openErrorOf(errno) : connect(unit, path, fd, "r+");
}

int UnitRegistry::openWhole(int unit, std::string_view name, WholeAtStop atStop, WholeSync sync) {
    std::string path;
    if (const int st = releaseFor(unit, name, path); st != 0) return st;
    // A link keeps pointing at the file written in its place.
    std::string host = hostPath(path);
    if (const int err = followLinks(host); err != 0) return openErrorOf(err);
    // A device (a link to /dev/null) or a FIFO takes what is written as it comes.
    const NameStatus at = statusAt(host);
    if (at.failed()) return openErrorOf(at.error);
    if (at.file() && (S_ISCHR(at.status.st_mode) || S_ISBLK(at.status.st_mode) || S_ISFIFO(at.status.st_mode)))
        return openWriteOnly(unit, path, host);
    std::string temporary;
    int slot = -1;
    int fd = -1;
    if (const int st = createTemporaryBeside(host, temporary, slot, fd); st != 0) return st;
    std::FILE* fp = ::fdopen(fd, "w+");
    if (fp == nullptr) {
        ::close(fd);
        ::unlink(temporary.c_str());
        releaseUnfinished(slot);
        return IOERR_OPEN_FAILURE;
    }
    units_[unit] = std::make_unique<UnitFile>(path, fp, temporary, host, slot, atStop, sync);
    return 0;
}

int UnitRegistry::close(int unit) {
    if (unit == kStdinUnit || unit == kStdoutUnit) return 0;
    auto it = units_.find(unit);
    if (it == units_.end()) return 0;
    UnitFile& f = *it->second;
    // A listing waits under its temporary name for the others.
    const bool waits = f.unfinished() && f.atStop() == WholeAtStop::PutInPlace;
    const int status = waits ? f.closeStream() : f.close();
    if (status == 0 && waits) closed_.emplace_back(unit, std::move(it->second));
    units_.erase(it);
    return status;
}

int UnitRegistry::putClosedInPlace(int* failedUnit, std::string* failedName, std::vector<UnwrittenFile>* failures) {
    // An interrupt waits until all of them have their names: it leaves them all, or none, of one run.
    const EndingSignalsHeld held;
    FailedUnits failed{failedUnit, failedName, failures};
    for (auto& [unit, f] : closed_) failed.note(f->putInPlace(), unit, f->name());
    closed_.clear();
    return failed.status;
}

void UnitRegistry::closeHeld(int unit) {
    const std::string name = fileName(unit);
    if (int st = close(unit); st != 0) throw IoError(st, unit, name);
}

int UnitRegistry::settleUnfinished(int* failedUnit, std::string* failedName, std::vector<UnwrittenFile>* failures) {
    FailedUnits failed{failedUnit, failedName, failures};
    for (auto it = units_.begin(); it != units_.end();) {
        UnitFile& f = *it->second;
        if (!f.unfinished()) {
            ++it;
            continue;
        }
        if (f.atStop() == WholeAtStop::PutInPlace) {
            const int st = f.closeStream();
            failed.note(st, it->first, f.name());
            if (st == 0) closed_.emplace_back(it->first, std::move(it->second));
        }
        it = units_.erase(it);
    }
    std::vector<UnwrittenFile> placed;
    putClosedInPlace(nullptr, nullptr, &placed);
    for (const UnwrittenFile& p : placed) failed.note(p.status, p.unit, p.name);
    return failed.status;
}

UnitFile* UnitRegistry::fileForRead(int unit, int& status) {
    status = 0;
    if (UnitFile* f = file(unit)) return f;
    // Reading a unit never opened reads its default file, which must exist.
    status = open(unit, defaultFileName(unit), OpenStatus::Old);
    return status == 0 ? file(unit) : nullptr;
}

int UnitRegistry::readRecord(int unit, std::string& record) {
    int status = 0;
    UnitFile* f = fileForRead(unit, status);
    return f == nullptr ? status : f->read(record);
}

int UnitRegistry::readRecordView(int unit, std::string_view& record) {
    int status = 0;
    UnitFile* f = fileForRead(unit, status);
    return f == nullptr ? status : f->next(record);
}

std::string_view UnitRegistry::peekRecords(int unit, std::size_t wanted) {
    UnitFile* f = file(unit);
    return f == nullptr ? std::string_view() : f->peekRecords(wanted);
}

void UnitRegistry::skipPeeked(int unit, std::size_t bytes) {
    if (UnitFile* f = file(unit)) f->skipPeeked(bytes);
}

BulkNote* UnitRegistry::bulkNote(int unit) {
    UnitFile* f = file(unit);
    return f == nullptr ? nullptr : f->bulkNote();
}

int UnitRegistry::takeMarked(int unit, char mark, TextSpan text, const std::function<void()>& take,
                             const MarkedScan& settings) {
    UnitFile* f = file(unit);
    return f == nullptr ? 0 : f->takeMarked(mark, text, take, settings);
}

int UnitRegistry::readRecordInto(int unit, TextSpan text) {
    int status = 0;
    UnitFile* f = fileForRead(unit, status);
    return f == nullptr ? status : f->readInto(text);
}

int UnitRegistry::endStatus(int unit) {
    UnitFile* f = file(unit);
    return f == nullptr ? IOERR_END_OF_FILE_STATUS : f->endStatus();
}

bool UnitRegistry::atEnd(int unit) { return endStatus(unit) != 0; }

int UnitRegistry::rewind(int unit) {
    UnitFile* f = file(unit);
    return f == nullptr ? 0 : f->rewind();
}

int UnitRegistry::backspace(int unit) {
    UnitFile* f = file(unit);
    return f == nullptr ? 0 : f->backspace();
}

UnitFile* UnitRegistry::fileForWrite(int unit, int& status) {
    status = 0;
    if (UnitFile* f = file(unit)) return f;
    status = open(unit, defaultFileName(unit), OpenStatus::Replace);
    return status == 0 ? file(unit) : nullptr;
}

int UnitRegistry::writeRecord(int unit, std::string_view record) {
    if (unit < 0) return IOERR_INVALID_UNIT;
    int status = 0;
    UnitFile* f = fileForWrite(unit, status);
    return f == nullptr ? status : f->write(record);
}

int UnitRegistry::writeRecords(int unit, std::string_view records) {
    if (unit < 0) return IOERR_INVALID_UNIT;
    int status = 0;
    UnitFile* f = fileForWrite(unit, status);
    return f == nullptr ? status : f->writeBlock(records);
}

int UnitRegistry::appendRecords(int unit, std::string_view records) {
    UnitFile* f = file(unit);
    return f == nullptr ? IOERR_WRITE : f->append(records);
}

int UnitRegistry::flushAll(int* failedUnit, std::vector<UnwrittenFile>* failures) {
    FailedUnits failed{failedUnit, nullptr, failures};
    for (auto& [n, f] : units_) failed.note(f->flush(), n, f->name());
    return failed.status;
}

UnitRegistry& units() {
    static UnitRegistry registry;
    return registry;
}

std::string hostPath(std::string_view name) {
    std::string path(trimmed(name));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool fileExists(std::string_view name) { return !statusAt(name).nothing(); }

namespace {
[[noreturn]] void failOn(int status, int unit) {
    if (status == IOERR_END_OF_FILE_STATUS) status = IOERR_END_OF_FILE;
    throw IoError(status, unit, units().fileName(unit));
}
}  // namespace

int openUnitStatus(int unit, std::string_view name, OpenStatus status) { return units().open(unit, name, status); }

void openUnit(int unit, std::string_view name, OpenStatus status) {
    if (int st = units().open(unit, name, status); st != 0) throw IoError(st, unit, std::string(trimmed(name)));
}

void openUnitWhole(int unit, std::string_view name, WholeAtStop atStop, WholeSync sync) {
    if (int st = units().openWhole(unit, name, atStop, sync); st != 0)
        throw IoError(st, unit, std::string(trimmed(name)));
}

void closeUnit(int unit) { units().closeHeld(unit); }

void putClosedInPlace() {
    int unit = 0;
    std::string name;
    if (const int st = units().putClosedInPlace(&unit, &name); st != 0) throw IoError(st, unit, name);
}

void flushUnits() {
    int unit = 0;
    if (int st = units().flushAll(&unit); st != 0) throw IoError(st, unit, units().fileName(unit));
}

void openUnitToAppend(int unit, std::string_view name) {
    if (int st = units().openToAppend(unit, name); st != 0) throw IoError(st, unit, std::string(trimmed(name)));
    std::string_view record;
    // A read that fails is no end of the file: a record added there would cut off the rest.
    for (;;) {
        const int st = units().readRecordView(unit, record);
        if (st == IOERR_END_OF_FILE_STATUS) return;
        if (st != 0) failOn(st, unit);
    }
}

int writeRecordStatus(int unit, std::string_view record) { return units().writeRecord(unit, record); }

void failedWrite(int unit, int status) {
    // Still not open: its default file could not be opened.
    if (!units().isOpen(unit)) throw IoError(status, unit, defaultFileName(unit));
    failOn(status, unit);
}

void writeRecord(int unit, std::string_view record) {
    if (int st = units().writeRecord(unit, record); st != 0) failedWrite(unit, st);
}

void writeRecords(int unit, std::string_view records) {
    if (int st = units().writeRecords(unit, records); st != 0) failedWrite(unit, st);
}

void appendRecords(int unit, std::string_view records) {
    if (int st = units().appendRecords(unit, records); st != 0) failedWrite(unit, st);
}

void rewindUnit(int unit) {
    if (int st = units().rewind(unit); st != 0) failOn(st, unit);
}

void backspaceUnit(int unit) {
    if (int st = units().backspace(unit); st != 0) failOn(st, unit);
}

bool endOfFile(int unit) { return units().atEnd(unit); }

int endOfFileStatus(int unit) { return units().endStatus(unit); }

int readRecordStatus(int unit, std::string& record) { return units().readRecord(unit, record); }

int readLineStatus(int unit, TextSpan text) { return units().readRecordInto(unit, text); }

int takeMarkedRecords(int unit, char mark, TextSpan text, const std::function<void()>& take,
                      const MarkedScan& settings) {
    return units().takeMarked(unit, mark, text, take, settings);
}

void readLine(int unit, TextSpan text) {
    if (int st = readLineStatus(unit, text); st != 0) failOn(st, unit);
}

}  // namespace kestravo
