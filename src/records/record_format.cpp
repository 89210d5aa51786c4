#include "records/record_format.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace velmorin {

// ---------------------------------------------------------------------------------------------
// Layout parsing

namespace {

class LayoutParser {
public:
    explicit LayoutParser(std::string_view s) : s_(s) {}

    std::vector<Descriptor> parse() {
        skipBlanks();
        std::vector<Descriptor> out;
        expect('(');
        group(out);
        skipBlanks();
        if (pos_ != s_.size()) fail();
        return out;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;

    [[noreturn]] void fail() const {
        throw std::invalid_argument("bad record layout: " + std::string(s_));
    }
    void skipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool peek(char c) {
        skipBlanks();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    void expect(char c) {
        if (!peek(c)) fail();
        ++pos_;
    }
    int number() {
        skipBlanks();
        int n = 0;
        bool any = false;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            n = n * 10 + (s_[pos_++] - '0');
            any = true;
        }
        if (!any) fail();
        return n;
    }
    bool digitNext() {
        skipBlanks();
        return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9';
    }

    // Items up to and including the closing parenthesis of the current group.
    void group(std::vector<Descriptor>& out) {
        if (peek(')')) { ++pos_; return; }
        for (;;) {
            item(out);
            if (peek(',')) { ++pos_; continue; }
            expect(')');
            return;
        }
    }

    void item(std::vector<Descriptor>& out) {
        if (peek('\'')) {
            out.push_back({Descriptor::Kind::Literal, 0, 0, quoted()});
            return;
        }
        int repeat = 1;
        bool counted = false;
        if (digitNext()) { repeat = number(); counted = true; }
        skipBlanks();
        if (pos_ >= s_.size()) fail();
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            std::vector<Descriptor> inner;
            group(inner);
            for (int r = 0; r < repeat; ++r) out.insert(out.end(), inner.begin(), inner.end());
            return;
        }
        ++pos_;
        Descriptor d{};
        switch (c) {
            case 'X': case 'x':
                if (!counted) repeat = 1;
                out.push_back({Descriptor::Kind::Skip, repeat, 0, {}});
                return;
            case 'I': case 'i': d.kind = Descriptor::Kind::Int; d.w = number(); break;
            case 'A': case 'a': d.kind = Descriptor::Kind::Text; d.w = number(); break;
            case 'F': case 'f': case 'E': case 'e':
                d.kind = (c == 'F' || c == 'f') ? Descriptor::Kind::Fixed : Descriptor::Kind::Exp;
                d.w = number();
                expect('.');
                d.d = number();
                break;
            default: fail();
        }
        for (int r = 0; r < repeat; ++r) out.push_back(d);
    }

    std::string quoted() {
        ++pos_;  // opening quote
        std::string text;
        for (;;) {
            if (pos_ >= s_.size()) fail();
            char c = s_[pos_++];
            if (c == '\'') {
                if (pos_ < s_.size() && s_[pos_] == '\'') { text += '\''; ++pos_; continue; }
                return text;
            }
            text += c;
        }
    }
};

}  // namespace

Layout::Layout(std::string_view source) : source_(source), items_(LayoutParser(source).parse()) {}

// ---------------------------------------------------------------------------------------------
// Real-number rendering.
//
// The exact binary value is expanded to 17 significant digits and that digit string is rounded
// half up at the last digit kept; at most seven significant digits of a single-precision value
// are kept, further positions are written as 0.

namespace {

struct Decimal {
    bool negative = false;
    char digits[17];  // 17 significant digits, d0 d1 ... d16
    int exp10 = 0;    // value = d0.d1d2... * 10^exp10
    bool zero = true;
};

Decimal expand17(float v) {
    Decimal x;
    x.negative = std::signbit(v);
    double a = std::fabs(static_cast<double>(v));
    if (a == 0.0) {
        std::fill(std::begin(x.digits), std::end(x.digits), '0');
        return x;
    }
    // d.dddddddddddddddde+XX, the exact value correctly rounded, as printf's %.16e writes it.
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    x.digits[0] = buf[0];
    std::copy(buf + 2, buf + 18, x.digits + 1);
    int e = 0;
    std::from_chars(buf + 20, r.ptr, e);
    x.exp10 = buf[19] == '-' ? -e : e;
    x.zero = false;
    return x;
}

// Rounds x half up so that the last kept digit has place value 10^p. Returns the kept digits
// as a decimal integer string K (no leading zeros, "0" for zero): the rounded value is K * 10^p.
std::string roundAtPlace(const Decimal& x, int p) {
    if (x.zero) return "0";
    const int n = x.exp10 - p + 1;  // number of significant digits kept
    if (n <= 0) {
        // Only a first dropped digit right at the place of 10^(p-1) can carry in.
        if (n == 0 && x.digits[0] >= '5') return "1";
        return "0";
    }
    if (n >= 17) {
        std::string k(x.digits, 17);
        k.append(static_cast<std::size_t>(n - 17), '0');
        return k;
    }
    std::string k(x.digits, static_cast<std::size_t>(n));
    if (x.digits[n] >= '5') {
        int i = n - 1;
        while (i >= 0 && k[static_cast<std::size_t>(i)] == '9') k[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) k.insert(k.begin(), '1');
        else ++k[static_cast<std::size_t>(i)];
    }
    return k;
}

bool allZero(const std::string& k) { return k.find_first_not_of('0') == std::string::npos; }

std::string fit(const std::string& text, int w) {
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

constexpr int kSignificant = 7;

// Fixed-point text with d decimals, without the leading zero of a pure fraction.
std::string fixedText(float v, int d, bool leadingZero) {
    Decimal x = expand17(v);
    int p = -d;
    if (!x.zero) p = std::max(p, x.exp10 - (kSignificant - 1));
    std::string k = roundAtPlace(x, p);
    const bool isZero = allZero(k);
    std::string s = isZero ? std::string("0") : k;
    s.append(static_cast<std::size_t>(p + d), '0');  // now the value * 10^d as an integer
    if (static_cast<int>(s.size()) <= d) s = std::string(static_cast<std::size_t>(d) + 1 - s.size(), '0') + s;
    std::string ip = s.substr(0, s.size() - static_cast<std::size_t>(d));
    std::string fp = s.substr(s.size() - static_cast<std::size_t>(d));
    ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
    if (ip.empty() && (leadingZero || d == 0)) ip = "0";
    std::string out;
    if (x.negative && !isZero) out += '-';
    out += ip;
    out += '.';
    out += fp;
    return out;
}

// The exponent's sign and at least two digits.
std::string exponentText(int e) {
    const int a = e < 0 ? -e : e;
    std::string t(1, e < 0 ? '-' : '+');
    if (a < 10) t += '0';
    t += std::to_string(a);
    return t;
}

}  // namespace

std::string formatInt(int v, int w) { return fit(std::to_string(v), w); }

std::string formatFixed(float v, int w, int d) {
    if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(w), '*');
    // At least w digits before the point (rounding only adds digits) and the point cannot fit.
    double limit = 1.0;
    for (int k = 1; k < w && k <= 22; ++k) limit *= 10.0;  // 10^(w-1), exact
    if (w >= 1 && w <= 23 && std::fabs(double(v)) >= limit) return std::string(static_cast<std::size_t>(w), '*');
    return fit(fixedText(v, d, false), w);
}

std::string formatExp(float v, int w, int d) {
    if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(w), '*');
    Decimal x = expand17(v);
    const int n = std::max(1, std::min(d, kSignificant));
    std::string mant;
    int e = 0;
    bool isZero = x.zero;
    if (!x.zero) {
        std::string k = roundAtPlace(x, x.exp10 - n + 1);
        e = x.exp10 + 1;
        if (static_cast<int>(k.size()) > n) {  // carry into a new digit
            k.pop_back();
            ++e;
        }
        mant = k;
    }
    if (isZero) mant.clear();
    mant.resize(static_cast<std::size_t>(d), '0');
    std::string out;
    if (x.negative && !isZero) out += '-';
    out += '.';
    out += mant;
    out += 'E';
    out += exponentText(isZero ? 0 : e);
    return fit(out, w);
}

std::string freeRealText(float v) {
    const float a = std::fabs(v);
    if (a >= 1.0f && a < 1.0e7f) return fixedText(v, 6, true);
    Decimal x = expand17(v);
    if (x.zero) return "0.000000E+00";
    std::string k = roundAtPlace(x, x.exp10 - (kSignificant - 1));
    int e = x.exp10;
    if (static_cast<int>(k.size()) > kSignificant) {
        k.pop_back();
        ++e;
    }
    std::string out;
    if (x.negative) out += '-';
    out += k[0];
    out += '.';
    out += k.substr(1);
    out += 'E';
    out += exponentText(e);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Formatted output

std::string formatRecord(const Layout& layout, std::initializer_list<OutValue> values) {
    std::string out;
    int pendingBlanks = 0;  // an nX that nothing follows is not written
    auto value = values.begin();
    auto next = [&]() -> const OutValue& {
        if (value == values.end()) throw std::invalid_argument("too few values for " + layout.source());
        return *value++;
    };
    auto put = [&](const std::string& text) {
        out.append(static_cast<std::size_t>(pendingBlanks), ' ');
        pendingBlanks = 0;
        out += text;
    };
    for (const Descriptor& d : layout.items()) {
        switch (d.kind) {
            case Descriptor::Kind::Skip: pendingBlanks += d.w; break;
            case Descriptor::Kind::Literal: put(d.literal); break;
            case Descriptor::Kind::Int: put(formatInt(std::get<int>(next()), d.w)); break;
            case Descriptor::Kind::Fixed: put(formatFixed(std::get<float>(next()), d.w, d.d)); break;
            case Descriptor::Kind::Exp: put(formatExp(std::get<float>(next()), d.w, d.d)); break;
            case Descriptor::Kind::Text: {
                std::string_view t = std::get<std::string_view>(next());
                if (static_cast<int>(t.size()) >= d.w) put(std::string(t.substr(0, static_cast<std::size_t>(d.w))));
                else put(std::string(static_cast<std::size_t>(d.w) - t.size(), ' ') + std::string(t));
                break;
            }
        }
    }
    if (value != values.end()) throw std::invalid_argument("too many values for " + layout.source());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Free-form output

std::vector<std::string> freeRecords(const FreeRecord& items) {
    constexpr std::size_t kLimit = 79;
    std::vector<std::string> records;
    std::string cur = " ";
    bool lastWasNumber = false;
    auto append = [&](const std::string& text) {
        if (cur.size() > 1 && cur.size() + text.size() > kLimit) {
            records.push_back(cur);
            cur = " ";
            return false;
        }
        cur += text;
        return true;
    };
    for (const FreeItem& item : items) {
        if (const auto* s = std::get_if<std::string>(&item)) {
            if (!append(*s)) cur += *s;
            lastWasNumber = false;
        } else {
            const float v = std::get<float>(item);
            std::string text = std::isfinite(v) ? freeRealText(v) : std::string();
            auto justified = [&](int w) {
                return std::isfinite(v) ? fit(text, w) : std::string(static_cast<std::size_t>(w), '*');
            };
            if (!append(justified(lastWasNumber ? 16 : 15))) cur += justified(15);
            lastWasNumber = true;
        }
    }
    records.push_back(cur);
    return records;
}

// ---------------------------------------------------------------------------------------------
// Formatted input

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string withoutBlanks(std::string_view field) {
    std::string s;
    for (char c : field)
        if (c != ' ' && c != '\t') s += c;
    return s;
}

bool parseIntField(std::string_view field, int& out) {
    const std::string s = withoutBlanks(field);
    if (s.empty()) { out = 0; return true; }
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') { neg = s[0] == '-'; ++i; }
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseRealField(std::string_view field, int d, float& out) {
    const std::string s = withoutBlanks(field);
    if (s.empty()) { out = 0.0f; return true; }
    std::size_t i = 0;
    std::string norm;
    if (s[i] == '+' || s[i] == '-') norm += s[i++];
    std::string mantissa;
    bool point = false, digits = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) { mantissa += c; digits = true; }
        else if (c == '.' && !point) { mantissa += c; point = true; }
        else break;
    }
    if (!digits) return false;
    long long exponent = 0;
    if (i < s.size()) {
        const char c = s[i];
        if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) { eneg = s[i] == '-'; ++i; }
        if (i == s.size()) return false;
        for (; i < s.size(); ++i) {
            if (!isDigit(s[i])) return false;
            // Beyond this magnitude the value is 0 or out of range whatever the mantissa.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (eneg) exponent = -exponent;
    }
    if (!point) exponent -= d;  // implicit decimal point
    norm += mantissa;
    norm += 'e';
    norm += std::to_string(exponent);
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(norm.c_str(), &end);
    if (end != norm.c_str() + norm.size()) return false;
    if (std::isinf(v)) return false;  // beyond the single-precision range
    out = v;
    return true;
}

void readRecord(const Layout& layout, std::string_view record, std::span<const InTarget> targets) {
    if (std::optional<FieldError> error = tryReadRecord(layout, record, targets)) throw *error;
}

std::optional<FieldError> tryReadRecord(const Layout& layout, std::string_view record,
                                        std::span<const InTarget> targets) {
    std::size_t col = 0;  // 0-based start of the next field
    auto target = targets.begin();
    auto take = [&](int w) {
        std::string f;
        if (col < record.size()) f = std::string(record.substr(col, static_cast<std::size_t>(w)));
        f.resize(static_cast<std::size_t>(w), ' ');
        return f;
    };
    for (const Descriptor& d : layout.items()) {
        if (d.kind == Descriptor::Kind::Skip) { col += static_cast<std::size_t>(d.w); continue; }
        if (d.kind == Descriptor::Kind::Literal) continue;
        if (target == targets.end()) throw std::invalid_argument("too few targets for " + layout.source());
        const std::string field = take(d.w);
        const int first = static_cast<int>(col) + 1, last = static_cast<int>(col) + d.w;
        const InTarget& t = *target++;
        switch (d.kind) {
            case Descriptor::Kind::Int:
                if (!parseIntField(field, *std::get<int*>(t))) return FieldError(first, last, field);
                break;
            case Descriptor::Kind::Fixed:
            case Descriptor::Kind::Exp:
                if (!parseRealField(field, d.d, *std::get<float*>(t))) return FieldError(first, last, field);
                break;
            case Descriptor::Kind::Text: *std::get<std::string*>(t) = field; break;
            default: break;
        }
        col += static_cast<std::size_t>(d.w);
    }
    return std::nullopt;
}

}  // namespace velmorin
