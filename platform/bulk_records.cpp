#include "platform/bulk_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

// KESTRAVO_PORTABLE builds the portable code in place of the SSE2 branches,
// as a machine without SSE2 builds it, so that it can be tested here.
#if defined(__SSE2__) && !defined(KESTRAVO_PORTABLE)
#include <emmintrin.h>
#endif

#include "platform/buffers.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/parallel.h"
#include "platform/plain_decimal.h"
#include "platform/tiled_store.h"
#include "platform/units.h"

namespace kestravo {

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
#if defined(__SSE2__) && !defined(KESTRAVO_PORTABLE)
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
std::span<float> rowBuffer(std::size_t size) {
    static GrowingBuffer<float> buffer;
    return buffer.atLeast(size);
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
    if (e == nullptr || (e < end && !endsFreeValue(*e))) return nullptr;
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

}  // namespace

std::size_t readBulkRecords(int unit, std::size_t count, std::size_t perBlock, BulkRecordReader& reader) {
    BulkNote* const note = bulkTurn(unit);
    if (note == nullptr) return 0;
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
        reader.prepare(done, limit, parts.parts());
        runInParallel(parts.parts(), [&](std::size_t k) {
            parts.walk(
                k, limit,
                [&](std::size_t index, const char*& p, const char* last, std::size_t most) {
                    return reader.run(k, index, p, last, most);
                },
                [&](std::size_t index, const char* begin, const char* end) { return reader.take(k, index, begin, end); });
        });
        std::size_t bytes = 0;
        bool refused = false;
        const std::size_t taken = std::min(limit, parts.taken(bytes, refused));
        reader.keep(done, taken);
        units().skipPeeked(unit, bytes);
        done += taken;
        if (refused || taken == 0) {
            stopped = done < count;
            break;
        }
    }
    bulkWindow().end(unit, window, stopped);
    // How many of the next reads are left to the general read.
    note->stretch = done == 0 && stopped ? std::clamp<std::size_t>(2 * note->stretch, 1, kLongestPassOver) : 0;
    note->passOver = note->stretch;
    return done;
}

namespace {

// Rows read into the row buffer, then stored where the caller wants them.
class RowReader final : public BulkRecordReader {
public:
    RowReader(std::size_t cols, float* out, std::size_t rowStep, std::size_t colStep)
        : cols_(cols), out_(out), rowStep_(rowStep), colStep_(colStep) {}

    void prepare(std::size_t, std::size_t n, std::size_t) override { rows_ = rowBuffer(n * cols_).data(); }

    std::size_t run(std::size_t, std::size_t, const char*&, const char*, std::size_t) override { return 0; }

    bool take(std::size_t, std::size_t index, const char* begin, const char* end) override {
        const std::string_view row(begin, static_cast<std::size_t>(end - begin));
        float* const to = rows_ + index * cols_;
        std::size_t used = 0;
        if (parseFixedWidthReals(row, to, cols_) || parsePlainReals(row, to, 1, cols_, used) == cols_) return true;
        const char* p = begin;
        for (std::size_t c = 0; c < cols_ && p != nullptr; ++c) p = separatedValue(p, end, to[c]);
        return p != nullptr;
    }

    void keep(std::size_t done, std::size_t taken) override {
        storeTiled(0, taken * cols_, cols_, TiledCopy<float>{rows_, out_ + done * rowStep_, rowStep_, colStep_});
    }

private:
    std::size_t cols_;
    float* out_;
    std::size_t rowStep_;
    std::size_t colStep_;
    float* rows_ = nullptr;
};

// Records of one value per column, each taken as takePlainRecord takes it.
class PlainRecordReader final : public BulkRecordReader {
public:
    explicit PlainRecordReader(std::span<const PlainColumn> columns) : columns_(columns) {}

    void prepare(std::size_t done, std::size_t, std::size_t) override { first_ = done; }

    std::size_t run(std::size_t, std::size_t, const char*&, const char*, std::size_t) override { return 0; }

    bool take(std::size_t, std::size_t index, const char* begin, const char* end) override {
        return takePlainRecord(columns_, first_ + index, begin, end);
    }

    void keep(std::size_t, std::size_t) override {}

private:
    std::span<const PlainColumn> columns_;
    std::size_t first_ = 0;  // the read the block's first record makes
};

}  // namespace

std::size_t readPlainRows(int unit, std::size_t rows, std::size_t cols, float* out, std::size_t rowStep,
                          std::size_t colStep) {
    if (cols == 0) return 0;
    // The rows of a block wait in a buffer of at most kRowBuffer bytes.
    const std::size_t perBlock = std::max<std::size_t>(1, kRowBuffer / (cols * sizeof(float)));
    RowReader reader(cols, out, rowStep, colStep);
    return readBulkRecords(unit, rows, perBlock, reader);
}

bool takePlainRecord(std::span<const PlainColumn> columns, std::size_t at, const char* begin, const char* end) {
    // Records as the free-format writer writes them are read field by field.
    std::size_t laidOut = 0;
    for (const PlainColumn& column : columns) laidOut += column.integer ? kFreeIntegerWidth : kFreeRealWidth;
    if (static_cast<std::size_t>(end - begin) == laidOut) {
        const char* p = begin;
        bool read = true;
        for (std::size_t c = 0; c < columns.size() && read; ++c) {
            const PlainColumn& column = columns[c];
            read = column.integer ? parseFreeIntegerField(p, static_cast<std::int32_t*>(column.values)[at])
                                  : parseFreeRealField(p, static_cast<float*>(column.values)[at]);
            p += column.integer ? kFreeIntegerWidth : kFreeRealWidth;
        }
        if (read) return true;
    }
    const char* p = begin;
    for (const PlainColumn& column : columns) {
        p = column.integer ? separatedValue(p, end, static_cast<std::int32_t*>(column.values)[at])
                           : separatedValue(p, end, static_cast<float*>(column.values)[at]);
        if (p == nullptr) return false;
    }
    return true;
}

std::size_t readPlainRecords(int unit, std::span<const PlainColumn> columns, std::size_t count) {
    PlainRecordReader reader(columns);
    return readBulkRecords(unit, count, count, reader);
}

}  // namespace kestravo
