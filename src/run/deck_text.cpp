#include "run/deck_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmorin {

std::string valueText(float v) {
    if (std::isnan(v)) return "NaN";
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    std::replace(s.begin(), s.end(), 'e', 'E');
    return s;
}

std::string valueText(int v) { return std::to_string(v); }

std::string visibleText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') s += "\\t";
        else if (c < 0x20 || c == 0x7f) s += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else s += ch;
    }
    return s;
}

std::string padded(std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
}

}  // namespace velmorin
