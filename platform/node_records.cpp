#include "platform/node_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/bulk_records.h"
#include "platform/free_output.h"
#include "platform/plain_decimal.h"

namespace kestravo {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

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

// Rows longer than this keep only the longitude text met last.
constexpr std::size_t kLongestRow = 1 << 14;

// The longitude texts that one part of the blocks met last, one for each
// column of a row: slot r % period for read r.
class RowTexts {
public:
    explicit RowTexts(std::size_t period) : texts_(period), period_(period) {}

    // For a run of reads taken one after another in slots slotOf(r),
    // slotOf(r) + 1, ... (after the last slot the first): the texts, and
    // resume(next, slot) after it, `next` being the read after the run and
    // `slot` its slot.
    std::size_t slotOf(std::size_t r) const { return r == next_ ? nextSlot_ : r % period_; }
    RealText* texts() { return texts_.data(); }
    std::size_t period() const { return period_; }
    void resume(std::size_t next, std::size_t slot) {
        next_ = next;
        nextSlot_ = slot;
    }

private:
    std::vector<RealText> texts_;
    std::size_t period_;
    std::size_t next_ = kNone;
    std::size_t nextSlot_ = 0;  // the slot of read next_
};

// The characters of a node record as the free-format writer lays it out:
// two reals and an integer.
constexpr std::size_t kNodeWidth = 2 * kFreeRealWidth + kFreeIntegerWidth;

// A run of node records read into the values from lon[0], lat[0] and
// number[0] on, each field read as RealText::read and IntegerText::read
// read it, with the row's longitude texts, the latitude text and the number
// text met last.
struct NodeRun {
    float* lon;
    float* lat;
    std::int32_t* number;
    RowTexts& lons;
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

// The texts one part of the blocks met last.
struct PartTexts {
    RowTexts lons;
    RealText lat;
    IntegerText number;
};

// Node records taken in runs of the laid-out length; every other record is
// taken as readPlainRecords takes it.
class NodeRecordReader final : public BulkRecordReader {
public:
    NodeRecordReader(std::size_t columns, float* lon, float* lat, std::int32_t* number)
        : period_(columns == 0 || columns > kLongestRow ? 1 : columns),
          columns_{{false, lon}, {false, lat}, {true, number}} {}

    void prepare(std::size_t done, std::size_t, std::size_t parts) override {
        first_ = done;
        // Made once a read goes ahead: a call left to the general read
        // allocates nothing. A later block may have more parts than the
        // first (the pool may start with more threads than were planned);
        // the texts made so far go on.
        if (parts_.size() < parts) parts_.resize(parts);
    }

    std::size_t run(std::size_t part, std::size_t index, const char*& p, const char* last, std::size_t most) override {
        // The first record tells the line end: a line feed, or a carriage
        // return and a line feed. A record of another length takes no run,
        // and makes no texts: a call that stops at it costs little.
        if (static_cast<std::size_t>(last - p) <= kNodeWidth) return 0;
        // A block ends with a line feed: one follows a carriage return.
        const bool crLf = p[kNodeWidth] == '\r';
        if (p[crLf ? kNodeWidth + 1 : kNodeWidth] != '\n') return 0;
        // Made by each part when it first needs them.
        std::optional<PartTexts>& texts = parts_[part];
        if (!texts) texts.emplace(PartTexts{RowTexts(period_), {}, {}});
        PartTexts& t = *texts;
        const std::size_t at = first_ + index;
        NodeRun nodes{static_cast<float*>(columns_[0].values) + at, static_cast<float*>(columns_[1].values) + at,
                      static_cast<std::int32_t*>(columns_[2].values) + at, t.lons, t.lat, t.number};
        return crLf ? nodes.take<true>(at, p, last, most) : nodes.take<false>(at, p, last, most);
    }

    bool take(std::size_t, std::size_t index, const char* begin, const char* end) override {
        return takePlainRecord(columns_, first_ + index, begin, end);
    }

    void keep(std::size_t, std::size_t) override {}

private:
    std::size_t period_;
    PlainColumn columns_[3];
    std::vector<std::optional<PartTexts>> parts_;
    std::size_t first_ = 0;  // the read the block's first record makes
};

}  // namespace

std::size_t readNodeRecords(int unit, std::size_t columns, float* longitudes, float* latitudes, std::int32_t* numbers,
                            std::size_t count) {
    NodeRecordReader reader(columns, longitudes, latitudes, numbers);
    return readBulkRecords(unit, count, count, reader);
}

}  // namespace kestravo
