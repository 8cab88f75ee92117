#include "platform/free_input.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/allocatable.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/parallel.h"
#include "platform/plain_decimal.h"
#include "platform/units.h"

namespace kestravo {

namespace {

// A tab, and a carriage return within a record, separate as a blank does.
inline bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool endsValue(char c) { return isBlankChar(c) || c == ',' || c == '/'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the records of one read into values, nulls and the slash.
class Scanner {
public:
    enum class Got { Value, Null, Slash, Fail };

    explicit Scanner(std::string_view text) : rec_(text) {}
    explicit Scanner(int unit) : unit_(unit) {}

    // A read from a unit starts on the next record.
    int start() {
        if (unit_ < 0) return 0;
        return refill() ? 0 : status_;
    }

    int status() const { return status_; }

    // Reals written plainly, one after another in the record at hand, read
    // in one pass into out[0], out[stride], ...; the first word of any other
    // kind, and the next record, are left to next(). Returns how many were read.
    std::size_t nextPlainReals(float* out, std::size_t stride, std::size_t count) {
        if (repeatLeft_ > 0 || slash_) return 0;
        std::size_t used = 0;
        const std::size_t got = parsePlainReals(rec_.substr(pos_), out, stride, count, used);
        if (got > 0) {
            pos_ += used;
            endValue();
        }
        return got;
    }

    // A quote that opens the word of an item that is no text fails it at
    // once, before the quoted text is looked for.
    Got next(std::string_view& token, bool& quoted, bool forText) {
        if (repeatLeft_ > 0) {
            --repeatLeft_;
            if (repeatNull_) return Got::Null;
            token = repeatToken_;
            quoted = repeatQuoted_;
            return Got::Value;
        }
        if (slash_) return Got::Slash;
        for (;;) {
            if (!skipBlanks()) return Got::Fail;
            const char c = rec_[pos_];
            if (c == ',') {
                ++pos_;
                // A comma right after a value's blanks or record end is its separator.
                if (sepPending_) {
                    sepPending_ = false;
                    continue;
                }
                return Got::Null;
            }
            if (c == '/') {
                slash_ = true;
                return Got::Slash;
            }
            break;
        }
        quoted = false;
        const char c = rec_[pos_];
        if (c == '\'' || c == '"') {
            if (!forText) return refuseQuoted();
            if (!readQuoted()) return Got::Fail;
            token = quoted_;
            quoted = true;
            endValue();
            return Got::Value;
        }
        const std::size_t begin = pos_;
        while (pos_ < rec_.size() && !endsValue(rec_[pos_])) ++pos_;
        token = rec_.substr(begin, pos_ - begin);

        std::size_t digits = 0;
        while (digits < token.size() && isDigit(token[digits])) ++digits;
        if (digits > 0 && digits < token.size() && token[digits] == '*') {
            int count = 0;
            const auto r = std::from_chars(token.data(), token.data() + digits, count);
            if (r.ec != std::errc() || count <= 0) {
                status_ = IOERR_LIST_SYNTAX;
                return Got::Fail;
            }
            std::string_view rest = token.substr(digits + 1);
            bool restQuoted = false;
            if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
                // r*'text': the quoted text starts right after the asterisk.
                if (!forText) return refuseQuoted();
                pos_ = begin + digits + 1;
                if (!readQuoted()) return Got::Fail;
                rest = quoted_;
                restQuoted = true;
            }
            endValue();
            repeatLeft_ = count - 1;
            repeatNull_ = rest.empty();
            repeatToken_ = rest;
            repeatQuoted_ = restQuoted;
            if (repeatNull_) return Got::Null;
            token = rest;
            quoted = restQuoted;
            return Got::Value;
        }
        endValue();
        return Got::Value;
    }

private:
    Got refuseQuoted() {
        status_ = IOERR_CONVERSION;
        return Got::Fail;
    }

    bool refill() {
        if (unit_ < 0) {
            status_ = IOERR_END_OF_FILE_STATUS;
            return false;
        }
        std::string_view record;
        const int st = units().readRecordView(unit_, record);
        if (st != 0) {
            status_ = st;
            return false;
        }
        rec_ = record;
        pos_ = 0;
        return true;
    }

    // Skips blanks and record ends up to the next character; false at end of input.
    // A record end passed before anything of the read was taken separates like
    // a blank, so a comma that follows it is that separator and no null.
    bool skipBlanks() {
        for (;;) {
            while (pos_ < rec_.size() && isBlankChar(rec_[pos_])) ++pos_;
            if (pos_ < rec_.size()) {
                atStart_ = false;
                return true;
            }
            if (!refill()) return false;
            if (atStart_) sepPending_ = true;
        }
    }

    // After a value: its separator is blanks, one comma, a slash or the record end.
    void endValue() {
        atStart_ = false;
        while (pos_ < rec_.size() && isBlankChar(rec_[pos_])) ++pos_;
        if (pos_ < rec_.size() && rec_[pos_] == ',') {
            ++pos_;
            sepPending_ = false;
        } else if (pos_ < rec_.size() && rec_[pos_] == '/') {
            ++pos_;
            slash_ = true;
        } else {
            sepPending_ = true;
        }
    }

    // A quoted text at pos_; a doubled quote stands for one. In a unit the
    // text goes on over the record end; in a text it ends with the text.
    bool readQuoted() {
        const char q = rec_[pos_++];
        quoted_.clear();
        for (;;) {
            while (pos_ < rec_.size()) {
                const char ch = rec_[pos_++];
                if (ch == q) {
                    if (pos_ < rec_.size() && rec_[pos_] == q) {
                        quoted_.push_back(q);
                        ++pos_;
                        continue;
                    }
                    return true;
                }
                quoted_.push_back(ch);
            }
            if (unit_ < 0) return true;
            if (!refill()) return false;
        }
    }

    std::string_view rec_;
    std::size_t pos_ = 0;
    // A unit's record is a view into the unit's buffer: the scanner reads no
    // other unit, so it stays valid until the next refill.
    int unit_ = -1;
    int status_ = 0;
    int repeatLeft_ = 0;
    bool repeatNull_ = false;
    bool repeatQuoted_ = false;
    std::string_view repeatToken_;
    std::string quoted_;
    bool sepPending_ = false;
    bool slash_ = false;
    bool atStart_ = true;
};

bool toInt(std::string_view tok, int& out) {
    if (tok.empty()) return false;
    const char* first = tok.data();
    const char* last = tok.data() + tok.size();
    if (*first == '+') {
        ++first;
        if (first == last || !isDigit(*first)) return false;
    }
    int v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return false;
    out = v;
    return true;
}

// A real's text in the form from_chars reads: no leading plus, E for the
// exponent letters D and Q, and an E put before an exponent given by its sign alone.
bool normaliseReal(std::string_view tok, char* buf, std::size_t cap, std::size_t& len) {
    len = 0;
    std::size_t i = 0;
    if (!tok.empty() && tok[0] == '+') i = 1;
    for (; i < tok.size(); ++i) {
        char c = tok[i];
        if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
        if ((c == '+' || c == '-') && len > 0 && buf[len - 1] != 'e' && buf[len - 1] != 'E') {
            if (len + 1 >= cap) return false;
            buf[len++] = 'e';
        }
        if (len + 1 >= cap) return false;
        buf[len++] = c;
    }
    buf[len] = '\0';
    return len > 0 && buf[0] != '+' && !(buf[0] == '-' && len > 1 && (buf[1] == '+' || buf[1] == '-'));
}

template <class T>
bool toReal(std::string_view tok, T& out) {
    if (tok.empty()) return false;
    const char* first = tok.data();
    const char* last = first + tok.size();
    T v{};
    auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc() && r.ptr == last) {
        out = v;
        return true;
    }
    char buf[256];
    std::size_t len = 0;
    if (!normaliseReal(tok, buf, sizeof buf, len)) return false;
    r = std::from_chars(buf, buf + len, v);
    if (r.ptr != buf + len) return false;
    if (r.ec == std::errc()) {
        out = v;
        return true;
    }
    if (r.ec != std::errc::result_out_of_range) return false;
    // Out of range: an overflow is refused, an underflow reads as the nearest tiny value or zero.
    errno = 0;
    char* end = nullptr;
    const T w = std::is_same_v<T, float> ? static_cast<T>(std::strtof(buf, &end)) : static_cast<T>(std::strtod(buf, &end));
    if (std::isinf(w)) return false;
    out = w;
    return true;
}

int storeValue(const FreeItem& item, std::size_t element, std::string_view tok, bool quoted) {
    using K = FreeItem::Kind;
    const std::size_t index = element * item.stride();
    if (item.kind() == K::Text) {
        assignText(TextSpan(static_cast<char*>(item.pointer()), item.count()), tok);
        return 0;
    }
    if (quoted) return IOERR_CONVERSION;
    bool ok = false;
    switch (item.kind()) {
        case K::Int: ok = toInt(tok, *static_cast<int*>(item.pointer())); break;
        case K::IntArray: ok = toInt(tok, static_cast<int*>(item.pointer())[index]); break;
        case K::Float: ok = toReal(tok, *static_cast<float*>(item.pointer())); break;
        case K::FloatArray: ok = toReal(tok, static_cast<float*>(item.pointer())[index]); break;
        case K::Double: ok = toReal(tok, *static_cast<double*>(item.pointer())); break;
        case K::DoubleArray: ok = toReal(tok, static_cast<double*>(item.pointer())[index]); break;
        case K::Text: break;
    }
    return ok ? 0 : IOERR_CONVERSION;
}

// `completed` receives the number of elements given a value or passed over
// as null before the read ended.
int readList(Scanner& scanner, FreeList items, std::size_t& completed) {
    completed = 0;
    if (int st = scanner.start(); st != 0) return st;
    std::string_view tok;
    bool quoted = false;
    for (const FreeItem& item : items) {
        const bool isArray = item.kind() == FreeItem::Kind::IntArray || item.kind() == FreeItem::Kind::FloatArray ||
                             item.kind() == FreeItem::Kind::DoubleArray;
        const std::size_t n = isArray ? item.count() : 1;
        for (std::size_t k = 0; k < n; ++k) {
            if (item.kind() == FreeItem::Kind::FloatArray) {
                k += scanner.nextPlainReals(static_cast<float*>(item.pointer()) + k * item.stride(), item.stride(), n - k);
                if (k == n) break;
            }
            switch (scanner.next(tok, quoted, item.kind() == FreeItem::Kind::Text)) {
                case Scanner::Got::Fail:
                    completed += k;
                    return scanner.status();
                case Scanner::Got::Slash:
                    completed += k;
                    return 0;
                case Scanner::Got::Null: continue;
                case Scanner::Got::Value:
                    if (int st = storeValue(item, k, tok, quoted); st != 0) {
                        completed += k;
                        return st;
                    }
                    break;
            }
        }
        completed += n;
    }
    return 0;
}

}  // namespace

int readFreeStatus(std::string_view text, FreeList items) {
    Scanner scanner(text);
    std::size_t completed = 0;
    return readList(scanner, items, completed);
}

int readFreeUnitStatus(int unit, FreeList items) {
    std::size_t completed = 0;
    return readFreeUnitStatus(unit, items, completed);
}

int readFreeUnitStatus(int unit, FreeList items, std::size_t& completed) {
    Scanner scanner(unit);
    return readList(scanner, items, completed);
}

namespace {

// A bulk read takes blocks that start small and double while every record
// qualifies, so that a record the general read must take costs about as much
// as the records before it.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{8} << 20;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kRowBuffer = std::size_t{32} << 20;

// A bulk read that takes no record leaves the next reads of its unit to the
// general read: as many as the last such read left, doubled, up to this
// many; a read that takes records again starts the count afresh. So a file
// whose records the bulk reads refuse costs little more than its general
// reads, and the plain records after a refused one are soon read in bulk.
constexpr std::size_t kLongestPassOver = 64;

// The block size a bulk read of a unit has reached: the next bulk read of
// the same unit goes on with it, unless a record stopped the last one.
struct BulkWindow {
    int unit = -1;
    std::size_t bytes = kFirstBlock;

    std::size_t start(int u) const { return u == unit ? bytes : kFirstBlock; }
    void end(int u, std::size_t reached, bool stopped) {
        unit = u;
        bytes = stopped ? kFirstBlock : reached;
    }
};

BulkWindow& bulkWindow() {
    static BulkWindow window;
    return window;
}

// The unit's whole records from its position on, about `window` bytes of
// them (at least one record). The unit reads ahead a largest block whatever
// the window, so that its buffer does not grow step by step.
std::string_view nextBlock(int unit, std::size_t window) {
    const std::string_view records = units().peekRecords(unit, kLargestBlock);
    if (records.size() <= window) return records;
    const void* lf = memrchr(records.data(), '\n', window);
    if (lf == nullptr) lf = std::memchr(records.data() + window, '\n', records.size() - window);
    return records.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - records.data()) + 1);
}

}  // namespace

std::size_t countLineFeeds(const char* p, const char* last) {
    std::size_t n = 0;
#if defined(__SSE2__)
    // Each byte of a sum counts the line feeds in its column, up to 255 blocks of 16.
    const __m128i lf = _mm_set1_epi8('\n');
    while (last - p >= 16) {
        const std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(last - p) / 16, 255);
        __m128i counts = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, p += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#else
    // Eight bytes at a time: bit 7 of each byte that is a line feed, summed by one product.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    for (; last - p >= 8; p += 8) {
        std::uint64_t u = 0;
        std::memcpy(&u, p, 8);
        u ^= ones * '\n';
        const std::uint64_t zero = ~(((u & low7) + low7) | u) & (ones << 7);
        n += static_cast<std::size_t>(((zero >> 7) * ones) >> 56);
    }
#endif
    for (; p < last; ++p) n += *p == '\n';
    return n;
}

namespace {

// The records of a block of whole records, shared out over parts of about
// equal size: part k holds the records that start within its bytes. Records
// are numbered over the whole block. The parts share about the bytes that
// `records` records like the first fill, the block's further records being
// left to the next block, and those bytes decide how many parts gain.
class BlockParts {
public:
    BlockParts(std::string_view block, std::size_t records) : block_(block) {
        const std::size_t shared = sharedBytes(records);
        const std::size_t wanted = partsFor(shared, kLeastParsedBytes, 2);
        parts_.resize(wanted);
        // One part is not counted first: it runs to the block's end.
        if (wanted == 1) {
            parts_[0].first = block.data();
            parts_[0].records = kNone;
            total_ = kNone;
            return;
        }
        cutAfter(shared);
        // Counting goes many times as fast as converting: fewer threads share it.
        const std::size_t counting = std::min(wanted, partsFor(block_.size(), kLeastCountedBytes));
        runInParallel(counting, [&](std::size_t c) {
            for (std::size_t k = wanted * c / counting; k < wanted * (c + 1) / counting; ++k) countPart(k);
        });
        std::size_t index = 0;
        for (Part& part : parts_) {
            part.firstIndex = index;
            index += part.records;
        }
        total_ = index;
    }

    std::size_t parts() const { return parts_.size(); }
    // The records of the block; kNone when they were not counted.
    std::size_t total() const { return total_; }

    // f(index, begin, end) for the records of part k from its first on (the
    // record's characters without its line end), as long as f returns true
    // and the index is below `limit`; the part notes the first record it did
    // not take, and whether f refused it. Before each record f is given,
    // run(index, p, blockEnd, most) may take a run of records from p on, at
    // most `most` of them: it moves p past those it takes and returns their number.
    template <class Run, class F>
    void walk(std::size_t k, std::size_t limit, Run run, F f) {
        Part& part = parts_[k];
        const char* const blockEnd = block_.data() + block_.size();
        const char* p = part.first;
        std::size_t index = part.firstIndex;
        for (std::size_t n = 0; n < part.records && p < blockEnd; ++n, ++index) {
            if (index < limit) {
                const std::size_t ran = run(index, p, blockEnd, std::min(part.records - n, limit - index));
                n += ran;
                index += ran;
                if (n == part.records || p == blockEnd) break;
            }
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(blockEnd - p)));
            const char* end = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
            if (index >= limit || !f(index, p, end)) {
                part.refused = index < limit;
                part.stopIndex = index;
                part.stopAt = p;
                return;
            }
            p = lf + 1;
        }
        part.walked = index;
    }

    // The records taken before the first one a part did not take, and the
    // bytes they fill; `refused` tells whether that record was refused
    // rather than left beyond the limit.
    std::size_t taken(std::size_t& bytes, bool& refused) const {
        std::size_t stop = kNone;
        bytes = block_.size();
        refused = false;
        for (const Part& part : parts_) {
            if (part.stopIndex < stop) {
                stop = part.stopIndex;
                bytes = static_cast<std::size_t>(part.stopAt - block_.data());
                refused = part.refused;
            }
        }
        if (stop == kNone) stop = total_ == kNone ? parts_.back().walked : total_;
        return stop;
    }

private:
    struct Part {
        const char* first = nullptr;  // start of its first record
        std::size_t records = 0;
        std::size_t firstIndex = 0;
        std::size_t stopIndex = kNone;
        const char* stopAt = nullptr;
        bool refused = false;
        std::size_t walked = 0;  // the index after its last record, when it took them all
    };

    // A record starts at the block's start and after each line feed but the last.
    void countPart(std::size_t k) {
        const std::size_t size = block_.size();
        const std::size_t lo = size * k / parts_.size();
        const std::size_t hi = size * (k + 1) / parts_.size();
        const char* base = block_.data();
        Part& part = parts_[k];
        std::size_t from = lo;
        if (lo > 0) {
            const void* lf = std::memchr(base + lo - 1, '\n', hi - lo + 1);
            from = lf == nullptr ? hi : static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
        }
        part.first = base + from;
        part.records = from < hi ? 1 + countLineFeeds(base + from, base + hi - 1) : 0;
    }

    // The bytes that `records` records of the first one's length fill, at most the block.
    std::size_t sharedBytes(std::size_t records) const {
        const std::size_t size = block_.size();
        const void* lf = std::memchr(block_.data(), '\n', size);
        const std::size_t first = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - block_.data()) + 1;
        return records >= size / first ? size : first * records;
    }

    // Ends the block at the line end after `bytes` and an eighth more, for
    // records longer than the first.
    void cutAfter(std::size_t bytes) {
        const std::size_t cut = bytes + bytes / 8;
        if (cut >= block_.size()) return;
        if (const void* lf = std::memchr(block_.data() + cut - 1, '\n', block_.size() - cut + 1))
            block_ = block_.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - block_.data()) + 1);
    }

    std::string_view block_;
    std::vector<Part> parts_;
    std::size_t total_ = 0;
};

// Reused from call to call: the rows of a block before they are stored.
Allocatable<float>& rowBuffer(std::size_t size) {
    static Allocatable<float> buffer;
    if (buffer.size() < static_cast<std::int64_t>(size)) {
        buffer.deallocate();
        if (buffer.allocateFilled(static_cast<std::int64_t>(size)) != 0) throw std::bad_alloc();
    }
    return buffer;
}

// A plain value of a record that ends at `end`, from p on, between blanks
// and tabs with at most one comma among them, as other tools write them: the
// place after its separator, or nullptr. A comma before a record's first
// value or another after the one between two values makes a null, which no
// number begins with. What follows a read's last value is passed over, as
// the general read passes it over.
template <class T>
const char* separatedValue(const char* p, const char* end, T& out) {
    p = skipPlainBlanks(p, end);
    const char* e = nullptr;
    if constexpr (std::is_same_v<T, float>)
        e = parsePlainReal(p, end, out);
    else
        e = parsePlainInteger(p, end, out);
    if (e == nullptr || (e < end && !endsValue(*e))) return nullptr;
    p = skipPlainBlanks(e, end);
    return p < end && *p == ',' ? p + 1 : p;
}

// The unit's note when this bulk read of it is to be made; nullptr when the
// unit is no file on disk or the read is left to the general read.
BulkNote* bulkTurn(int unit) {
    BulkNote* const note = units().bulkNote(unit);
    if (note == nullptr || note->passOver == 0) return note;
    --note->passOver;
    return nullptr;
}

// A read in blocks that takes no runs of records: each goes to take.
struct NoRuns {
    std::size_t operator()(std::size_t, std::size_t, const char*&, const char*, std::size_t) const { return 0; }
};

// Up to `count` reads of one record each, in blocks of records (at most
// `perBlock` of them taken from one block): prepare(done, n) before the
// first n records of a block are converted,
// `done` being the reads made before the block; take(part, index, begin, end)
// for each of them on every core (part the block's part that holds it, below
// twice the pool's threads; index counted in the block; false when the
// record does not qualify), unless run(part, index, p, last, most) has
// taken it in a run of records (see BlockParts::walk); keep(done, taken)
// once it is known how many were taken. The unit's `note` (see bulkTurn)
// then tells how many of the next reads are left to the general read.
template <class Prepare, class Run, class Take, class Keep>
std::size_t readInBlocks(int unit, BulkNote& note, std::size_t count, std::size_t perBlock, Prepare prepare, Run run,
                         Take take, Keep keep) {
    std::size_t done = 0;
    std::size_t window = bulkWindow().start(unit);
    bool stopped = false;
    for (; done < count; window = std::min(2 * window, kLargestBlock)) {
        const std::string_view block = nextBlock(unit, window);
        if (block.empty()) {
            stopped = true;
            break;
        }
        BlockParts parts(block, std::min(count - done, perBlock));
        const std::size_t limit = std::min({count - done, parts.total(), perBlock});
        prepare(done, limit);
        runInParallel(parts.parts(), [&](std::size_t k) {
            parts.walk(
                k, limit,
                [&](std::size_t index, const char*& p, const char* last, std::size_t most) {
                    return run(k, index, p, last, most);
                },
                [&](std::size_t index, const char* begin, const char* end) { return take(k, index, begin, end); });
        });
        std::size_t bytes = 0;
        bool refused = false;
        const std::size_t taken = std::min(limit, parts.taken(bytes, refused));
        keep(done, taken);
        units().skipPeeked(unit, bytes);
        done += taken;
        if (refused || taken == 0) {
            stopped = done < count;
            break;
        }
    }
    bulkWindow().end(unit, window, stopped);
    note.stretch = done == 0 && stopped ? std::clamp<std::size_t>(2 * note.stretch, 1, kLongestPassOver) : 0;
    note.passOver = note.stretch;
    return done;
}

}  // namespace

std::size_t readPlainRows(int unit, std::size_t rows, std::size_t cols, float* out, std::size_t rowStep,
                          std::size_t colStep) {
    BulkNote* const note = cols == 0 ? nullptr : bulkTurn(unit);
    if (note == nullptr) return 0;
    float* rowsRead = nullptr;
    // The rows of a block wait in a buffer of at most kRowBuffer bytes.
    const std::size_t perBlock = std::max<std::size_t>(1, kRowBuffer / (cols * sizeof(float)));
    return readInBlocks(
        unit, *note, rows, perBlock, [&](std::size_t, std::size_t n) { rowsRead = rowBuffer(n * cols).data(); }, NoRuns(),
        [&](std::size_t, std::size_t index, const char* begin, const char* end) {
            const std::string_view row(begin, static_cast<std::size_t>(end - begin));
            float* const to = rowsRead + index * cols;
            std::size_t used = 0;
            if (parseFixedWidthReals(row, to, cols) || parsePlainReals(row, to, 1, cols, used) == cols) return true;
            const char* p = begin;
            for (std::size_t c = 0; c < cols && p != nullptr; ++c) p = separatedValue(p, end, to[c]);
            return p != nullptr;
        },
        [&](std::size_t done, std::size_t taken) {
            // Stored a band of columns on each core, a tile of rows at a time:
            // the tile's values read for one column are at hand for the next.
            constexpr std::size_t kRowTile = 16;
            const std::size_t bands = std::min(cols, partsFor(taken * cols, kLeastStoredValues, 2));
            runInParallel(bands, [&](std::size_t b) {
                for (std::size_t r0 = 0; r0 < taken; r0 += kRowTile) {
                    const std::size_t r1 = std::min(taken, r0 + kRowTile);
                    for (std::size_t c = cols * b / bands; c < cols * (b + 1) / bands; ++c) {
                        float* to = out + (done + r0) * rowStep + c * colStep;
                        const float* from = rowsRead + r0 * cols + c;
                        for (std::size_t r = r0; r < r1; ++r, to += rowStep, from += cols) *to = *from;
                    }
                }
            });
        });
}

namespace {

// The text of a real field of the free-format writer after its first
// character (a blank in every field the field reader takes) and the value the
// field reader gave it.
struct RealText {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    float value = 0.0f;
    bool known = false;

    // The value of `field` when the field has this text.
    bool recall(const char* field, float& out) const {
        std::uint64_t l = 0;
        std::uint64_t h = 0;
        std::memcpy(&l, field + 1, 8);
        std::memcpy(&h, field + 9, 8);
        if (!known || field[0] != ' ' || l != low || h != high) return false;
        out = value;
        return true;
    }

    // The value of `field`: this one when the field has this text, else the
    // field reader's, which this then holds (false when the reader declines it).
    bool read(const char* field, float& out) {
        if (recall(field, out)) return true;
        if (!parseFreeRealField(field, out)) return false;
        std::memcpy(&low, field + 1, 8);
        std::memcpy(&high, field + 9, 8);
        value = out;
        known = true;
        return true;
    }
};

// The text of an integer field of the free-format writer and its value.
struct IntegerText {
    std::uint32_t low = 0;
    std::uint64_t high = 0;  // the last eight characters
    std::int32_t value = 0;
    bool known = false;

    // The value of `field` when the field has this text, or this text with
    // its last digit one more, which stands for this value plus one when this
    // is positive (no sign, and no digit carried) and which this then holds.
    bool recall(const char* field, std::int32_t& out) {
        std::uint32_t l = 0;
        std::uint64_t h = 0;
        std::memcpy(&l, field, 4);
        std::memcpy(&h, field + 4, 8);
        if (!known || l != low) return false;
        if (h == high) {
            out = value;
            return true;
        }
        const auto last = static_cast<unsigned char>(h >> 56);
        if (h - high != std::uint64_t{1} << 56 || last < '1' || last > '9' || value <= 0 ||
            value == std::numeric_limits<std::int32_t>::max())
            return false;
        high = h;
        out = ++value;
        return true;
    }

    // The value of `field`, as RealText::read gives it.
    bool read(const char* field, std::int32_t& out) {
        if (recall(field, out)) return true;
        if (!parseFreeIntegerField(field, out)) return false;
        std::memcpy(&low, field, 4);
        std::memcpy(&high, field + 4, 8);
        value = out;
        known = true;
        return true;
    }
};

// Periods longer than this are not remembered.
constexpr std::size_t kLongestPeriod = 1 << 14;

// The field texts of one column that one part of the blocks met last, one
// for each read of a period: slot r % period for read r.
template <class Text>
class RepeatedTexts {
public:
    explicit RepeatedTexts(std::size_t period) : texts_(period), period_(period) {}

    Text& at(std::size_t r) {
        if (period_ == 1) return texts_[0];
        const std::size_t slot = slotOf(r);
        resume(r + 1, slot + 1 == period_ ? 0 : slot + 1);
        return texts_[slot];
    }

    // For a run of reads taken one after another in slots slotOf(r),
    // slotOf(r) + 1, ... (after the last slot the first): the texts, and
    // resume(next, slot) after it, `next` being the read after the run and
    // `slot` its slot.
    std::size_t slotOf(std::size_t r) const { return r == next_ ? nextSlot_ : r % period_; }
    Text* texts() { return texts_.data(); }
    std::size_t period() const { return period_; }
    void resume(std::size_t next, std::size_t slot) {
        next_ = next;
        nextSlot_ = slot;
    }

private:
    std::vector<Text> texts_;
    std::size_t period_;
    std::size_t next_ = kNone;
    std::size_t nextSlot_ = 0;  // the slot of read next_
};

// The characters of a node record as the free-format writer lays it out:
// two reals and an integer.
constexpr std::size_t kNodeWidth = 2 * kFreeRealWidth + kFreeIntegerWidth;

// A run of node records read into the values from lon[0], lat[0] and
// number[0] on, each field read as RealText::read and IntegerText::read
// read it, with the column's repeated longitude texts, the latitude text and
// the number text met last.
struct NodeRun {
    float* lon;
    float* lat;
    std::int32_t* number;
    RepeatedTexts<RealText>& lons;
    RealText& latText;
    IntegerText& numberText;

    // Records of the laid-out length from p on, read r the first, ending in a
    // line feed (kCrLf: a carriage return and a line feed), at most `most` of
    // them and none past `last`; stops before the first record of another
    // shape or that a field reader declines. Moves p past the records taken
    // and returns their number.
    template <bool kCrLf>
    std::size_t take(std::size_t r, const char*& p, const char* last, std::size_t most) {
        constexpr std::size_t step = kNodeWidth + (kCrLf ? 2 : 1);
        // Without a carriage return that the line end would drop.
        const auto shaped = [](const char* q) {
            return q[step - 1] == '\n' && (kCrLf ? q[kNodeWidth] == '\r' : q[kNodeWidth - 1] != '\r');
        };
        const std::size_t fit = std::min(most, static_cast<std::size_t>(last - p) / step);
        RealText* const texts = lons.texts();
        const std::size_t period = lons.period();
        std::size_t slot = lons.slotOf(r);
        const char* q = p;
        std::size_t n = 0;
        for (;;) {
            // Records of texts all met before, in a loop without calls, its
            // texts in locals that stay in registers.
            RealText latNow = latText;
            IntegerText numberNow = numberText;
            for (; n < fit && shaped(q); ++n, q += step) {
                if (!texts[slot].recall(q, lon[n]) || !latNow.recall(q + kFreeRealWidth, lat[n]) ||
                    !numberNow.recall(q + 2 * kFreeRealWidth, number[n]))
                    break;
                slot = slot + 1 == period ? 0 : slot + 1;
            }
            latText = latNow;
            numberText = numberNow;
            if (n == fit || !shaped(q)) break;
            // A record with a new text.
            if (!texts[slot].read(q, lon[n]) || !latText.read(q + kFreeRealWidth, lat[n]) ||
                !numberText.read(q + 2 * kFreeRealWidth, number[n]))
                break;
            slot = slot + 1 == period ? 0 : slot + 1;
            ++n;
            q += step;
        }
        lons.resume(r + n, slot);
        p = q;
        return n;
    }
};

// How a record's field of the free-format writer's width is read.
struct FieldPlan {
    enum Kind { Real, Integer, RepeatedReal, CountedInteger } kind;
    void* values;
};

// The repeated texts of the columns that give a period, for one part, by column.
struct PartTexts {
    std::vector<RepeatedTexts<RealText>> reals;
    std::vector<RepeatedTexts<IntegerText>> integers;
};

}  // namespace

std::size_t readPlainRecords(int unit, std::span<const PlainColumn> columns, std::size_t count) {
    BulkNote* const note = bulkTurn(unit);
    if (note == nullptr) return 0;
    std::size_t first = 0;  // the read the block's first record makes
    // Records as the free-format writer writes them are read field by field.
    std::size_t laidOut = 0;
    std::vector<FieldPlan> plan;
    for (const PlainColumn& column : columns) {
        laidOut += column.integer ? kFreeIntegerWidth : kFreeRealWidth;
        const bool repeated = column.period > 0 && column.period <= kLongestPeriod && (!column.integer || column.period == 1);
        plan.push_back({column.integer ? (repeated ? FieldPlan::CountedInteger : FieldPlan::Integer)
                                       : (repeated ? FieldPlan::RepeatedReal : FieldPlan::Real),
                        column.values});
    }
    const bool nodeShaped = plan.size() == 3 && plan[0].kind == FieldPlan::RepeatedReal &&
                            plan[1].kind == FieldPlan::RepeatedReal && plan[2].kind == FieldPlan::CountedInteger;
    // Made by each part when it first needs them.
    std::vector<PartTexts> repeated(2 * parallelThreads());
    const auto partTexts = [&](std::size_t part) -> PartTexts& {
        PartTexts& texts = repeated[part];
        if (texts.reals.empty())
            for (std::size_t c = 0; c < columns.size(); ++c) {
                texts.reals.emplace_back(plan[c].kind == FieldPlan::RepeatedReal ? columns[c].period : 0);
                texts.integers.emplace_back(plan[c].kind == FieldPlan::CountedInteger ? columns[c].period : 0);
            }
        return texts;
    };
    const auto byFields = [&](std::size_t part, std::size_t at, const char* p) {
        PartTexts& texts = partTexts(part);
        // Held here, since the values stored could otherwise be taken for changes to the plan.
        const FieldPlan* const fields = plan.data();
        const std::size_t n = plan.size();
        RepeatedTexts<RealText>* const reals = texts.reals.data();
        RepeatedTexts<IntegerText>* const integers = texts.integers.data();
        // The node file's records, two repeated reals and a counted integer, without the loop.
        if (nodeShaped)
            return reals[0].at(at).read(p, static_cast<float*>(fields[0].values)[at]) &&
                   reals[1].at(at).read(p + kFreeRealWidth, static_cast<float*>(fields[1].values)[at]) &&
                   integers[2].at(at).read(p + 2 * kFreeRealWidth, static_cast<std::int32_t*>(fields[2].values)[at]);
        for (std::size_t c = 0; c < n; ++c) {
            const FieldPlan field = fields[c];
            bool read = false;
            switch (field.kind) {
                case FieldPlan::Real:
                    read = parseFreeRealField(p, static_cast<float*>(field.values)[at]);
                    break;
                case FieldPlan::RepeatedReal:
                    read = reals[c].at(at).read(p, static_cast<float*>(field.values)[at]);
                    break;
                case FieldPlan::Integer:
                    read = parseFreeIntegerField(p, static_cast<std::int32_t*>(field.values)[at]);
                    break;
                case FieldPlan::CountedInteger:
                    read = integers[c].at(at).read(p, static_cast<std::int32_t*>(field.values)[at]);
                    break;
            }
            if (!read) return false;
            p += field.kind == FieldPlan::Integer || field.kind == FieldPlan::CountedInteger ? kFreeIntegerWidth : kFreeRealWidth;
        }
        return true;
    };
    // Node records whose latitude text repeats along a row are taken in runs.
    const bool inRuns = nodeShaped && columns[1].period == 1;
    const auto byRuns = [&](std::size_t part, std::size_t index, const char*& p, const char* last,
                            std::size_t most) -> std::size_t {
        // The first record tells the line end: a line feed, or a carriage
        // return and a line feed. A record of another length takes no run,
        // and makes no texts: a call that stops at it costs little.
        if (!inRuns || static_cast<std::size_t>(last - p) <= kNodeWidth) return 0;
        // A block ends with a line feed: one follows a carriage return.
        const bool crLf = p[kNodeWidth] == '\r';
        if (p[crLf ? kNodeWidth + 1 : kNodeWidth] != '\n') return 0;
        PartTexts& texts = partTexts(part);
        const std::size_t at = first + index;
        NodeRun run{static_cast<float*>(plan[0].values) + at, static_cast<float*>(plan[1].values) + at,
                    static_cast<std::int32_t*>(plan[2].values) + at, texts.reals[0], texts.reals[1].at(0),
                    texts.integers[2].at(0)};
        return crLf ? run.take<true>(at, p, last, most) : run.take<false>(at, p, last, most);
    };
    return readInBlocks(
        unit, *note, count, count, [&](std::size_t done, std::size_t) { first = done; }, byRuns,
        [&](std::size_t part, std::size_t index, const char* p, const char* end) {
            if (static_cast<std::size_t>(end - p) == laidOut && byFields(part, first + index, p)) return true;
            for (const PlainColumn& column : columns) {
                p = column.integer ? separatedValue(p, end, static_cast<std::int32_t*>(column.values)[first + index])
                                   : separatedValue(p, end, static_cast<float*>(column.values)[first + index]);
                if (p == nullptr) return false;
            }
            return true;
        },
        [](std::size_t, std::size_t) {});
}

void readFree(std::string_view text, FreeList items) {
    if (int st = readFreeStatus(text, items); st != 0)
        throw IoError::internal(st == IOERR_END_OF_FILE_STATUS ? IOERR_END_OF_FILE : st);
}

void readFreeUnit(int unit, FreeList items) {
    if (int st = readFreeUnitStatus(unit, items); st != 0)
        throw IoError(st == IOERR_END_OF_FILE_STATUS ? IOERR_END_OF_FILE : st, unit, units().fileName(unit));
}

}  // namespace kestravo
