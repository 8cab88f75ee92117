#include "platform/free_input.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/io_error.h"
#include "platform/plain_decimal.h"
#include "platform/units.h"

namespace kestravo {

namespace {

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
        while (pos_ < rec_.size() && !endsFreeValue(rec_[pos_])) ++pos_;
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
            while (pos_ < rec_.size() && isFreeBlank(rec_[pos_])) ++pos_;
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
        while (pos_ < rec_.size() && isFreeBlank(rec_[pos_])) ++pos_;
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

void readFree(std::string_view text, FreeList items) {
    if (int st = readFreeStatus(text, items); st != 0)
        throw IoError::internal(st == IOERR_END_OF_FILE_STATUS ? IOERR_END_OF_FILE : st);
}

void readFreeUnit(int unit, FreeList items) {
    if (int st = readFreeUnitStatus(unit, items); st != 0)
        throw IoError(st == IOERR_END_OF_FILE_STATUS ? IOERR_END_OF_FILE : st, unit, units().fileName(unit));
}

}  // namespace kestravo
