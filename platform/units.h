// Sequential text files addressed by unit number. Records end at a line
// feed; a carriage return before it is dropped and a last line without a
// line feed is still a record. Unit 6 is standard output, unit 5 standard
// input; a write to a unit that is not open goes to "fort.N".
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_opens.h"
#include "platform/fixed_text.h"
#include "platform/marked_records.h"

namespace kestravo {

enum class OpenStatus {
    Old,      // the file must exist
    New,      // the file must not exist; it is created
    Unknown,  // opened when it exists, created when missing
    Replace,  // written from its start: created anew
};

// What becomes of a file written whole when a stop or failure ends the run
// before its close: removed (a file later runs trust), or put in place with
// what was written (a listing of what the run did before it stopped). An
// interrupt removes both. A listing also waits after its close, under its
// temporary name, until putClosedInPlace puts every one in place together.
enum class WholeAtStop { Removed, PutInPlace };

// Whether a file written whole reaches the disk before it takes its name:
// a file later runs trust then survives a crash of the machine whole or not at all.
enum class WholeSync { None, BeforeRename };

inline constexpr int kStdinUnit = 5;
inline constexpr int kStdoutUnit = 6;

// The longest record a unit reads: far past any real file's (the widest
// grid rows are tens of kilobytes), so that a file that never ends, such as
// a device that gives bytes for ever, costs bounded memory. A longer one
// fails the read with IOERR_RECORD_TOO_LONG.
inline constexpr std::size_t kMaxRecordLength = std::size_t{64} << 20;

class UnitFile;

// See UnitRegistry::bulkNote.
struct BulkNote {
    std::size_t passOver = 0;  // bulk reads still to be left to the general read
    std::size_t stretch = 0;   // how many the last bulk read that took nothing left to it
};

// A unit whose file could not take what was written to it, and the error.
struct UnwrittenFile {
    int status;
    int unit;
    std::string name;
};

// The table of open units: one instance for the run.
class UnitRegistry {
public:
    UnitRegistry();
    ~UnitRegistry();
    UnitRegistry(const UnitRegistry&) = delete;
    UnitRegistry& operator=(const UnitRegistry&) = delete;

    // Returns 0 or the I/O error number. A unit holding another file is
    // closed first; when that close fails the run ends with its write error.
    int open(int unit, std::string_view name, OpenStatus status);
    // Returns 0 or the I/O error number. A file that can only be read is
    // opened for reading; a write to it then fails with the open's error.
    // The same as open with OpenStatus::Unknown, holding an exclusive
    // advisory lock on a regular file from the open to the close, taken
    // before anything in the file is cut; `lock` says how it stands. When
    // another process holds it nothing is opened and nothing removed. Once
    // locked, the name must still stand for the file locked; when it no
    // longer does (removed or replaced meanwhile) the file is opened again.
    // A name that is a link is locked as the file it points to, which the
    // open creates when it does not exist yet. When the open fails, `lock`
    // is NotOpened (InUse when another run holds the lock), and a later
    // open of the unit under that name fails with the same error, so that
    // the file is never opened without its lock.
    // A file that is no regular file is opened for writing only, so that a
    // FIFO waits for its reader and fails a write once the reader has gone.
    // A file the open creates is removed again when its unit ends, or an
    // interrupt ends the run, before anything of it reaches the file.
    int openLocked(int unit, std::string_view name, FileLock& lock);
    // Returns 0 or the I/O error number. The unit writes a new file under a
    // temporary name in the folder of `name`; its close puts the file in
    // place under `name`, and a failed close removes it; so does the end of
    // the run without a close, or puts it in place, as `atStop` says. A
    // name that stands for a device or a FIFO is written directly, for
    // writing only; a link, in the place of the file it points to. Messages name
    // the file as given. With WholeSync::BeforeRename the close syncs the
    // file before its rename, a failed sync failing the close.
    int openWhole(int unit, std::string_view name, WholeAtStop atStop = WholeAtStop::Removed,
                  WholeSync sync = WholeSync::None);
    // Returns 0 or the I/O error number: see openUnitToAppend.
    int openToAppend(int unit, std::string_view name);
    // 0, or the write error when the file of a unit written to fails to close.
    int close(int unit);
    // Puts the files written whole that wait after their close (the
    // listings) in place, in the order they were closed: 0, or the error of
    // the first that cannot take its name, its unit and file in
    // `failedUnit` and `failedName`; every one that fails is added to `failures`.
    int putClosedInPlace(int* failedUnit = nullptr, std::string* failedName = nullptr,
                         std::vector<UnwrittenFile>* failures = nullptr);
    // The same; a failed close ends the run with that error for the unit's file.
    void closeHeld(int unit);
    bool isOpen(int unit) const;
    // The name the unit is connected to ("" when not open).
    std::string fileName(int unit) const;

    // Whole record into `record` (line end removed): 0, -1 at end of file, or an error number.
    int readRecord(int unit, std::string& record);
    // The same as a view into the unit's buffer, valid until the next call on the unit.
    int readRecordView(int unit, std::string_view& record);
    // The same into a fixed text, cut or blank-padded; the rest of a long
    // record is passed over without being copied out. On failure the text keeps its content.
    int readRecordInto(int unit, TextSpan text);
    // The end-of-file test: true at the end and also when the read that
    // would tell fails; endStatus tells the two apart (-1 at the end, 0
    // before it, or the error number).
    bool atEnd(int unit);
    int endStatus(int unit);
    int rewind(int unit);
    int backspace(int unit);
    int writeRecord(int unit, std::string_view record);
    // Records that each end in a line feed, as writeRecord writes them one by one.
    int writeRecords(int unit, std::string_view records);
    // Records that each end in a line feed, added after the file's last
    // line as it stands at the write, whatever other processes added since
    // the unit was opened: under the file's exclusive lock, held only for
    // this call (waited for; a file system that keeps no locks takes them
    // without). When they cannot all be written the file is cut back to
    // what it held, so it never ends in a part of them; without the lock,
    // only when nothing follows them, so no other run's line is cut. The
    // ending signals wait until the records are in or taken back.
    int appendRecords(int unit, std::string_view records);

    // For readers that take many records at once: the whole records the
    // unit has read ahead, from its position on, each with its line feed,
    // after reading ahead up to `wanted` bytes: at least one record, unless
    // the file has ended or only a last record without a line feed is left,
    // which the record reads take. Valid until the next call on the unit;
    // then skipPeeked moves the unit past as many of their bytes as were
    // taken, a whole number of records.
    std::string_view peekRecords(int unit, std::size_t wanted);
    void skipPeeked(int unit, std::size_t bytes);
    // What those readers keep with the unit's read-ahead from one call to
    // the next (nullptr when the unit is no file on disk): fresh for a unit
    // just opened, and again after a rewind, a backspace or a write.
    BulkNote* bulkNote(int unit);
    // See takeMarkedRecords.
    int takeMarked(int unit, char mark, TextSpan text, const std::function<void()>& take,
                   const MarkedScan& settings);

    // Flushes every unit: 0, or the error of the first that fails, its number
    // in `failedUnit`; every unit that fails is added to `failures`.
    int flushAll(int* failedUnit = nullptr, std::vector<UnwrittenFile>* failures = nullptr);
    // Ends the units opened by openWhole that are not closed yet, removing
    // their files or closing them as their WholeAtStop says, and puts those
    // that wait after their close in place: 0, or the error of the first
    // that fails, its unit and file in `failedUnit` and `failedName`; every
    // one that fails is added to `failures`.
    int settleUnfinished(int* failedUnit = nullptr, std::string* failedName = nullptr,
                         std::vector<UnwrittenFile>* failures = nullptr);
    // Closes every unit; tests start each case from here.
    void reset();

private:
    UnitFile* file(int unit);
    // Before an open of a new file on `unit`: 0 with the name trimmed in
    // `path` and the unit's earlier file closed, or the error of a unit or
    // name that cannot be opened.
    int releaseFor(int unit, std::string_view name, std::string& path);
    // `fd` as the unit's file under the name `path`: 0, or the open failure, the descriptor then closed.
    int connect(int unit, const std::string& path, int fd, const char* mode);
    // `host` opened for writing only on `unit`, under the name `path`.
    int openWriteOnly(int unit, const std::string& path, const std::string& host);
    // The unit's file, or its default file opened now; nullptr with `status` when that fails.
    UnitFile* fileForRead(int unit, int& status);
    // The unit's file, or its default file opened now; nullptr with `status` when that fails.
    UnitFile* fileForWrite(int unit, int& status);
    std::map<int, std::unique_ptr<UnitFile>> units_;
    // Files closed under their temporary names, waiting for putClosedInPlace, with their units.
    std::vector<std::pair<int, std::unique_ptr<UnitFile>>> closed_;
    // Units whose locked open failed: the name and the error a later open of it gives.
    std::map<int, std::pair<std::string, int>> failedOpens_;
};

UnitRegistry& units();

// The name as this platform opens it: trailing blanks dropped and a
// backslash taken as a folder separator, so names written on Windows work.
// The unit keeps the name as given, for messages.
std::string hostPath(std::string_view name);

// The file a unit writes to or reads from when it was never opened: "fort.N".
std::string defaultFileName(int unit);

// Existence of a file by name, trailing blanks ignored: false only when
// nothing is there. A name that cannot be looked at is not missing: the
// open that follows reports why.
bool fileExists(std::string_view name);

// Calls that end the run with the I/O error when they fail (no status test).
void openUnit(int unit, std::string_view name, OpenStatus status);
int openUnitStatus(int unit, std::string_view name, OpenStatus status);
// A file written whole or not at all: see UnitRegistry::openWhole.
void openUnitWhole(int unit, std::string_view name, WholeAtStop atStop = WholeAtStop::Removed,
                   WholeSync sync = WholeSync::None);
void closeUnit(int unit);
// See UnitRegistry::putClosedInPlace; a failure ends the run with the write error.
void putClosedInPlace();
// Flushes every unit; ends the run with the write error of the first that fails.
void flushUnits();
// Removes the files of units opened by openWhole that are not closed yet,
// and the files openLocked created that are still empty.
// Async-signal-safe: the interrupt handler calls it.
void removeUnfinishedFiles() noexcept;
// Opens a file to add records after its last one: created when missing
// (never cut), read through to its end when it exists; a read that fails
// there ends the run with the read error. Records go in with appendRecords.
void openUnitToAppend(int unit, std::string_view name);
void writeRecord(int unit, std::string_view record);
void writeRecords(int unit, std::string_view records);
// See UnitRegistry::appendRecords; a failure ends the run with the write error.
void appendRecords(int unit, std::string_view records);
// Ends the run with the error of a write that returned `status`.
[[noreturn]] void failedWrite(int unit, int status);
int writeRecordStatus(int unit, std::string_view record);
void rewindUnit(int unit);
void backspaceUnit(int unit);
bool endOfFile(int unit);
// The same with a status: -1 at the end, 0 before it, or the I/O error of a
// read that fails there, which endOfFile takes for the end.
int endOfFileStatus(int unit);

// A whole record into a fixed text: cut or blank-padded, the rest of a long
// record skipped. On failure the text keeps its old content.
int readLineStatus(int unit, TextSpan text);
void readLine(int unit, TextSpan text);

// The whole record, whatever its length: 0, -1 at end of file, or an error number.
int readRecordStatus(int unit, std::string& record);

// For readers that look only at the records whose first character other
// than blanks and tabs is `mark` (keyword lines among data rows): on a large
// regular file, the records from the unit's position on are searched over
// the cores, and those whose mark lies within the text's width are put into
// `text` one by one, in file order, as readLineStatus puts them, each then
// handed to `take` on the calling thread (which leaves the unit alone). The
// file's last record is not handed: the unit then stands at its start, and
// the caller reads on from there record by record, as it reads every record
// of a file the search leaves alone (a small rest of a file, a device or
// pipe, a unit last written to, a single thread). When a part of the file
// holds more such records than the search keeps, the unit stands at the
// first record of that part, and the caller's record reads go on from
// there. Returns 0, or the error of a read that failed, the file's shrinking
// during the search among them; the unit then stands where it stood before
// the call, the records handed before the failure staying handed. An
// exception thrown by `take` (a stop of the caller's) leaves the call at
// once in the same way: the unit stands where it stood before the call, and
// no record after the one being handed is handed. `settings` shares the
// search out (see MarkedScan); the default is the run's.
int takeMarkedRecords(int unit, char mark, TextSpan text, const std::function<void()>& take,
                      const MarkedScan& settings);

}  // namespace kestravo
