#include "platform/marked_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffers.h"
#include "platform/file_reads.h"
#include "platform/io_error.h"
#include "platform/parallel.h"

namespace kestravo {

namespace {

// Parts of a search that one round gives each thread: the kept texts of a
// round's parts are handed on before the next round.
constexpr std::size_t kPartsPerThread = 16;

// A part's buffer, kept by its thread for the next search: fresh memory
// costs more to touch than the reads it serves.
char* partBuffer(std::size_t size) {
    thread_local GrowingBuffer<char> buffer;
    return buffer.atLeast(size).data();
}

// What a search shares with its parts. Records that begin before `last`,
// the start of the file's last record, are searched; each of them ends with
// a line feed before it.
struct MarkedSearch {
    int fd;
    off_t begin;
    off_t last;
    std::size_t width;  // of the text each marked record is put into
    char mark;
    std::size_t kept;
};

// One part of a search: the records that begin in [lo, hi).
struct MarkedPart {
    enum class Outcome { Searched, Full, Failed };
    off_t lo = 0;
    off_t hi = 0;
    off_t firstStart = -1;  // the first record that begins in the part, -1 when none does
    std::string texts;      // the marked records' texts, one after another
    std::vector<std::size_t> ends;  // where each of them ends in `texts`
    Outcome outcome = Outcome::Searched;
};

// The start of the record after the line feed at or after buf[from], when
// that start lies before buf[end].
bool nextRecordStart(const char* buf, std::size_t from, std::size_t end, std::size_t& start) {
    if (from + 1 >= end) return false;
    const void* lf = std::memchr(buf + from, '\n', end - 1 - from);
    if (lf == nullptr) return false;
    start = static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1;
    return true;
}

// Finds the part's records whose first character other than blanks and tabs
// is the mark, within the width, and keeps their texts as a record read cuts
// them: a carriage return before the line feed dropped, no more than the width.
void searchPart(const MarkedSearch& m, MarkedPart& p) {
    p.firstStart = -1;
    p.texts.clear();
    p.ends.clear();
    p.outcome = MarkedPart::Outcome::Searched;
    // The byte before the part tells whether a record begins at its first
    // byte; the bytes after it hold the texts of records that begin near its end.
    const off_t from = p.lo > m.begin ? p.lo - 1 : p.lo;
    const off_t to = std::min<off_t>(p.hi + static_cast<off_t>(m.width) + 1, m.last);
    const std::size_t n = static_cast<std::size_t>(to - from);
    char* buf = partBuffer(n);
    if (readFully(m.fd, buf, n, from) != static_cast<ssize_t>(n)) {
        p.outcome = MarkedPart::Outcome::Failed;
        return;
    }
    const std::size_t end = static_cast<std::size_t>(p.hi - from);
    std::size_t start = 0;
    if (p.lo > m.begin && !nextRecordStart(buf, 0, end, start)) return;
    p.firstStart = from + static_cast<off_t>(start);
    for (;;) {
        const std::size_t limit = std::min(start + m.width, n);
        std::size_t first = start;
        while (first < limit && (buf[first] == ' ' || buf[first] == '\t')) ++first;
        std::size_t searchOn = first;
        if (first < limit && buf[first] == m.mark) {
            // A record longer than the width has no line feed within it and the one byte after.
            const char* lf = static_cast<const char*>(std::memchr(buf + start, '\n', std::min(m.width + 1, n - start)));
            std::size_t len = lf != nullptr ? static_cast<std::size_t>(lf - (buf + start)) : m.width;
            if (lf != nullptr && len > 0 && buf[start + len - 1] == '\r') --len;
            if (p.texts.size() + len + (p.ends.size() + 1) * sizeof(std::size_t) > m.kept) {
                p.outcome = MarkedPart::Outcome::Full;
                return;
            }
            p.texts.append(buf + start, len);
            p.ends.push_back(p.texts.size());
            if (lf != nullptr) searchOn = static_cast<std::size_t>(lf - buf);
        }
        if (!nextRecordStart(buf, searchOn, end, start)) return;
    }
}

// The start of the last record of the bytes [begin, size): just after the
// last line feed before the final byte, which may be the line feed that ends
// that record; `begin` when there is none; -1 when a read fails.
off_t lastRecordStart(int fd, off_t begin, off_t size, std::size_t chunk) {
    char* buf = partBuffer(chunk);
    for (off_t hi = size - 1; hi > begin;) {
        const off_t lo = std::max<off_t>(begin, hi - static_cast<off_t>(chunk));
        const std::size_t n = static_cast<std::size_t>(hi - lo);
        if (readFully(fd, buf, n, lo) != static_cast<ssize_t>(n)) return -1;
        if (const void* lf = memrchr(buf, '\n', n)) return lo + (static_cast<const char*>(lf) - buf) + 1;
        hi = lo;
    }
    return begin;
}

}  // namespace

int searchMarkedRecords(int fd, off_t from, char mark, TextSpan text, const std::function<void()>& take,
                        const MarkedScan& settings, off_t& resumeAt) {
    resumeAt = -1;
    const std::size_t threads = parallelThreads();
    if (threads < 2 && !settings.oneThread) return 0;
    // A file whose size cannot be told is left to the caller's record reads, as a pipe is.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= from ||
        static_cast<std::size_t>(st.st_size - from) < settings.threshold)
        return 0;
    const std::size_t slice = std::max<std::size_t>(settings.slice, 1);
    const off_t last = lastRecordStart(fd, from, st.st_size, slice + text.size() + 2);
    if (last < 0) return IOERR_READ;
    if (last == from) return 0;
    const MarkedSearch search{fd, from, last, text.size(), mark, settings.kept};
    const std::size_t count = (static_cast<std::size_t>(last - from) + slice - 1) / slice;
    std::vector<MarkedPart> parts(std::min(count, threads * kPartsPerThread));
    for (std::size_t round = 0; round < count; round += parts.size()) {
        const std::size_t inRound = std::min(parts.size(), count - round);
        runInParallel(inRound, [&](std::size_t k) {
            MarkedPart& p = parts[k];
            p.lo = from + static_cast<off_t>((round + k) * slice);
            p.hi = std::min<off_t>(p.lo + static_cast<off_t>(slice), last);
            searchPart(search, p);
        });
        for (std::size_t k = 0; k < inRound; ++k) {
            const MarkedPart& p = parts[k];
            if (p.outcome == MarkedPart::Outcome::Failed) return IOERR_READ;
            // The record reads take over from the first record of the part.
            if (p.outcome == MarkedPart::Outcome::Full) {
                resumeAt = p.firstStart;
                return 0;
            }
            std::size_t at = 0;
            for (std::size_t e : p.ends) {
                assignText(text, std::string_view(p.texts).substr(at, e - at));
                at = e;
                take();
            }
        }
    }
    resumeAt = last;
    return 0;
}

}  // namespace kestravo
