#include "run/deck_reading.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <variant>

#include "records/record_format.h"
#include "run/deck_text.h"

namespace velmorin {

namespace {

const char* const kRecordMeaning[16] = {
    "first title",
    "second title",
    "initial state: spin S, Lambda, reflection symmetry (+1 or -1)",
    "final state: spin S, Lambda, reflection symmetry (+1 or -1)",
    "J range of the initial levels",
    "numbers of angles and of wavenumbers",
    "line shape (0 Lorentzian, 1 Fano), its widths, Fano q, temperature",
    "rotational constants B",
    "centrifugal-distortion constants D",
    "spin-orbit constants A",
    "term energy of the final state",
    "first wavenumber and width of the range",
    "spin components summed (1 F1, 2 F1..F2, 3 F1..F3, 4 F2, 5 F2..F3, 6 F3)",
    "spin-rotation constants gamma",
    "lambda constants (the spin-spin constant of a triplet)",
    "control value: hundreds echoed, tens nuclear statistics, units run control",
};

bool blankText(std::string_view text) { return withoutBlanks(text).empty(); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text (without blanks) has the form of a real: a sign, digits with one point at most, and
// an exponent (E, D, e or d, a sign, digits). A real of this form that cannot be read lies
// beyond single precision.
bool realForm(std::string_view s) {
    std::size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    for (bool point = false; i < s.size(); ++i) {
        if (isDigit(s[i])) ++digits;
        else if (s[i] == '.' && !point) point = true;
        else break;
    }
    if (digits == 0) return false;
    if (i == s.size()) return true;
    if (std::string_view("EeDd").find(s[i]) == std::string_view::npos) return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t from = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > from && i == s.size();
}

// A real field without a decimal point reads its digits scaled by 10^-d.
void scaledDigits(FieldReport& f, int d, float value) {
    const std::string s = withoutBlanks(f.text);
    if (s.empty() || s.find('.') != std::string::npos) return;
    const std::size_t expAt = s.find_first_of("EeDd");
    const std::string mantissa = s.substr(0, expAt);
    if (mantissa.find_first_of("123456789") == std::string::npos) return;  // zero either way
    std::string pointed = s;
    pointed.insert(expAt == std::string::npos ? s.size() : expAt, ".");
    float meant = 0.0f;
    std::string hint;
    if (parseRealField(pointed, d, meant)) hint = " (write '" + pointed + "' for " + valueText(meant) + ")";
    f.remarks.push_back({Remark::Kind::reading, "no decimal point, so the digits are scaled by 10^-" +
                                                    std::to_string(d) + ": '" + s + "' reads " + valueText(value) +
                                                    hint});
}

}  // namespace

RecordReport readRecordFields(const std::string& record, const DeckRecord& deckRecord) {
    const Layout layout(deckRecord.layout);
    RecordReport rec{deckRecord.layout, "", {}, {}};
    std::size_t col = 0;
    auto field = deckRecord.fields.begin();
    for (const Descriptor& d : layout.items()) {
        if (d.kind == Descriptor::Kind::Skip) { col += static_cast<std::size_t>(d.w); continue; }
        if (d.kind == Descriptor::Kind::Literal || field == deckRecord.fields.end()) continue;
        FieldReport f;
        f.name = field->name;
        f.unit = field->unit;
        f.first = static_cast<int>(col) + 1;
        f.last = static_cast<int>(col) + d.w;
        if (col < record.size()) f.text = record.substr(col, static_cast<std::size_t>(d.w));
        f.text.resize(static_cast<std::size_t>(d.w), ' ');
        const InTarget& t = field->target;
        switch (d.kind) {
            case Descriptor::Kind::Int:
                f.readable = parseIntField(f.text, *std::get<int*>(t));
                f.value = valueText(*std::get<int*>(t));
                if (!f.readable)
                    f.remarks.push_back({Remark::Kind::reading, "an I field holds a sign and digits only"});
                break;
            case Descriptor::Kind::Fixed:
            case Descriptor::Kind::Exp:
                f.readable = parseRealField(f.text, d.d, *std::get<float*>(t));
                f.value = valueText(*std::get<float*>(t));
                if (f.readable) scaledDigits(f, d.d, *std::get<float*>(t));
                else if (realForm(withoutBlanks(f.text)))
                    f.remarks.push_back({Remark::Kind::reading,
                                         "out of range: beyond single precision, in which the run reads its "
                                         "values (" + valueText(std::numeric_limits<float>::max()) +
                                             " at most in size)"});
                else
                    f.remarks.push_back({Remark::Kind::reading, "a real field holds a sign, digits with one "
                                                                "decimal point at most, and an exponent (E or D, "
                                                                "digits)"});
                break;
            default:
                *std::get<std::string*>(t) = f.text;
                f.isText = true;
                break;
        }
        if (!f.isText) {
            std::string trimmed = f.text;
            trimmed.erase(0, trimmed.find_first_not_of(" \t"));
            trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
            if (trimmed.find_first_of(" \t") != std::string::npos && f.readable)
                f.remarks.push_back({Remark::Kind::reading, "blanks inside the field are ignored: '" +
                                                                visibleText(trimmed) + "' reads " + f.value +
                                                                " (is a value off its columns?)"});
        }
        col += static_cast<std::size_t>(d.w);
        ++field;
        rec.fields.push_back(std::move(f));
    }
    if (record.size() > col && !blankText(record.substr(col)))
        rec.remarks.push_back({Remark::Kind::reading, "columns " + std::to_string(col + 1) + "-" +
                                                          std::to_string(record.size()) + " are not read: '" +
                                                          visibleText(record.substr(col)) + "'"});
    if (record.find('\t') != std::string::npos && layout.items().front().kind != Descriptor::Kind::Text)
        rec.remarks.push_back({Remark::Kind::reading, "a tab counts as one column, so the fields may not "
                                                      "lie where they seem to"});
    return rec;
}

std::vector<RecordReport> readFields(const std::vector<std::string>& records, RunParams& raw, int& control) {
    raw = RunParams{};
    control = 0;
    std::vector<RecordReport> out;
    const std::vector<DeckRecord> deck = deckRecords(raw, control);
    for (std::size_t n = 0; n < deck.size(); ++n) {
        out.push_back(readRecordFields(records[n], deck[n]));
        out.back().meaning = kRecordMeaning[n];
    }
    return out;
}

}  // namespace velmorin
