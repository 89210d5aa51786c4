// velmorin --check: the deck read by the run's own reader, shown field by field with its
// columns, text, value and unit; warnings for fields that read otherwise than they look, for
// values the run refuses and for values unusual for the physics; then the run's verdict: its
// summary lines, or the message lines it would stop with (deck checks, input errors and the
// stops of the table build).
#include "run/deck_check.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "angmom/look.h"
#include "levels/energy.h"
#include "levels/popul.h"
#include "records/console.h"
#include "records/fatal.h"
#include "records/record_format.h"
#include "run/readinfo.h"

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

// Shortest text that reads back as the same single-precision value ("1.5E-07", "300").
std::string number(float v) {
    if (std::isnan(v)) return "NaN";
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    std::replace(s.begin(), s.end(), 'e', 'E');
    return s;
}
std::string number(int v) { return std::to_string(v); }

// The characters of a field as they can be shown on one line (tabs and control bytes escaped).
std::string visible(std::string_view text) {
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

bool blankText(std::string_view text) { return withoutBlanks(text).empty(); }

}  // namespace

std::string remarkLine(const Remark& r) {
    switch (r.kind) {
        case Remark::Kind::reading: return "warning: " + r.text;
        case Remark::Kind::refused: return "warning: the run stops on this value: " + r.text;
        case Remark::Kind::unusual: return "warning: unusual: " + r.text;
        case Remark::Kind::note: return "note: " + r.text;
    }
    return r.text;
}

namespace {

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
    if (parseRealField(pointed, d, meant)) hint = " (write '" + pointed + "' for " + number(meant) + ")";
    f.remarks.push_back({Remark::Kind::reading, "no decimal point, so the digits are scaled by 10^-" +
                                                    std::to_string(d) + ": '" + s + "' reads " + number(value) +
                                                    hint});
}

// The fields of one record under a deck layout, read with the reader's own field conversions
// into the layout's targets; a field that cannot be read keeps 0.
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
                f.value = number(*std::get<int*>(t));
                if (!f.readable)
                    f.remarks.push_back({Remark::Kind::reading, "an I field holds a sign and digits only"});
                break;
            case Descriptor::Kind::Fixed:
            case Descriptor::Kind::Exp:
                f.readable = parseRealField(f.text, d.d, *std::get<float*>(t));
                f.value = number(*std::get<float*>(t));
                if (f.readable) scaledDigits(f, d.d, *std::get<float*>(t));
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
                                                                visible(trimmed) + "' reads " + f.value +
                                                                " (is a value off its columns?)"});
        }
        col += static_cast<std::size_t>(d.w);
        ++field;
        rec.fields.push_back(std::move(f));
    }
    if (record.size() > col && !blankText(record.substr(col)))
        rec.remarks.push_back({Remark::Kind::reading, "columns " + std::to_string(col + 1) + "-" +
                                                          std::to_string(record.size()) + " are not read: '" +
                                                          visible(record.substr(col)) + "'"});
    if (record.find('\t') != std::string::npos && layout.items().front().kind != Descriptor::Kind::Text)
        rec.remarks.push_back({Remark::Kind::reading, "a tab counts as one column, so the fields may not "
                                                      "lie where they seem to"});
    return rec;
}

// Every field of every record, read into raw (the values before the run's checks).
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

// Records that look shifted: from some record on, each holds what belongs in the next record
// (one deleted) or in the one before (one inserted). A record fits a layout when its fields read
// as written and no digits lie beyond them; the shift is taken when reading the records so
// leaves at most a quarter of the misfits of the deck as it stands, and at least two are mended.
struct Shift {
    int by = 0;               // +1: a record is missing; -1: a record is extra
    int first = 0, last = 0;  // 0-based: the first record that may hold its neighbour's content
};

std::optional<Shift> shiftOf(const std::vector<std::string>& records) {
    constexpr int kRecords = 16, kFirstNumeric = 2;  // the two titles take any text
    RunParams scratch;
    int control = 0;
    const std::vector<DeckRecord> layouts = deckRecords(scratch, control);
    bool fit[kRecords][kRecords];
    for (int n = kFirstNumeric; n < kRecords; ++n)
        for (int l = 0; l < kRecords; ++l) {
            const RecordReport r =
                readRecordFields(records[static_cast<std::size_t>(n)], layouts[static_cast<std::size_t>(l)]);
            bool clean = true;
            for (const FieldReport& f : r.fields) clean = clean && f.readable && f.remarks.empty();
            const std::size_t end = r.fields.empty() ? 0 : static_cast<std::size_t>(r.fields.back().last);
            const std::string& text = records[static_cast<std::size_t>(n)];
            if (text.size() > end && text.find_first_of("0123456789", end) != std::string::npos) clean = false;
            fit[n][l] = clean;
        }
    // Misfits when record n is read under layout layoutOf(n) (-1: not read).
    auto misfits = [&](auto layoutOf) {
        int count = 0;
        for (int n = kFirstNumeric; n < kRecords; ++n) {
            const int l = layoutOf(n);
            if (l >= kFirstNumeric && l < kRecords && !fit[n][l]) ++count;
        }
        return count;
    };
    const int asIs = misfits([](int n) { return n; });
    if (asIs < 2) return std::nullopt;
    std::optional<Shift> best;
    int fewest = asIs;
    for (const int by : {+1, -1}) {
        for (int r = 0; r < kRecords; ++r) {
            const int m = misfits([&](int n) { return n < r ? n : n == r && by < 0 ? -1 : n + by; });
            if (m < fewest) {
                fewest = m;
                best = Shift{by, r, r};
            } else if (m == fewest && best && best->by == by && best->last == r - 1) {
                best->last = r;  // layouts alike: the shift may begin at any of these records
            }
        }
    }
    if (!best || 4 * fewest > asIs || asIs - fewest < 2) return std::nullopt;
    return best;
}

// A deck that ends before record 16, read with blank records after its end: how its records
// look shifted (a record deleted), or nothing.
std::optional<Shift> shortDeckShift(const std::string& deck) {
    constexpr std::size_t kMaxBytes = 1 << 20;  // a deck is a few hundred bytes
    // Read a second time: a FIFO or a device would not give the same bytes again, or would wait.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(deck, ec)) return std::nullopt;
    std::ifstream in(deck, std::ios::binary);
    std::string text(kMaxBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!in.eof()) return std::nullopt;
    try {
        return shiftOf(splitDeckRecords(text + std::string(16, '\n'), deck));
    } catch (const FatalStop&) {
        return std::nullopt;
    }
}

// The one remark for a shifted deck, on the first record it may concern, in place of the
// warnings of that record and the records after it.
std::string shiftText(const Shift& shift) {
    const std::string from = std::to_string(shift.first + 1), to = std::to_string(shift.last + 1);
    std::string text = "the records look shifted: ";
    if (shift.by > 0) {
        text += "from record " + to + " on, each holds what belongs in the next record, as if " +
                (shift.first == shift.last ? "record " + from : "one of records " + from + " .. " + to) +
                " had been deleted";
    } else {
        text += "from record " + std::to_string(shift.last + 2) + " on, each holds what belongs in the record before, " +
                "as if a line had been inserted at " +
                (shift.first == shift.last ? "record " + from : "one of records " + from + " .. " + to);
    }
    return text;
}

void explainShift(const Shift& shift, std::vector<RecordReport>& recs) {
    const std::string text =
        shiftText(shift) + "; the warnings of records " + std::to_string(shift.first + 1) + " .. 16 are left out";
    auto keepNotes = [](std::vector<Remark>& remarks) {
        remarks.erase(std::remove_if(remarks.begin(), remarks.end(),
                                     [](const Remark& r) { return r.kind != Remark::Kind::note; }),
                      remarks.end());
    };
    for (std::size_t n = static_cast<std::size_t>(shift.first); n < recs.size(); ++n) {
        keepNotes(recs[n].remarks);
        for (FieldReport& f : recs[n].fields) keepNotes(f.remarks);
    }
    recs[static_cast<std::size_t>(shift.first)].remarks.push_back({Remark::Kind::reading, text});
}

// State kind from S and Lambda as the run derives it; 0 when none fits.
int kindOf(float S, float L) { return stateKind(S, L).code; }

bool whole(float x) { return x == std::trunc(x); }

// What the field rules need beyond the field's own value.
struct Facts {
    const RunParams& r;
    int kin, kfin;
    bool split;  // the control value has its three digits
    int ihun = 0, inuc = 0, icntrl = 0;
    float spacing;  // grid spacing, 0 with fewer than two wavenumbers

    Facts(const RunParams& run, int ctl)
        : r(run), kin(kindOf(run.cmn.Sin, run.spectra.Lamin)),
          kfin(kindOf(run.cmn.Sfin, run.spectra.Lamfin)), split(ctl >= 0 && ctl <= 999) {
        const ControlDigits d = splitControl(ctl);
        ihun = d.ihun;
        inuc = d.inuc;
        icntrl = split ? d.icntrl : 0;
        spacing = run.cmn.nspect > 1 ? std::fabs(run.cmn.range) / float(run.cmn.nspect - 1) : 0.0f;
    }
};

constexpr const char* kBadLabel = " Pein and Pefin must be +1 or -1";

// The rules of one state's fields: what is 'S', 'L', 'P', 'B' or 'D' (spin, Lambda, symmetry
// label, rotational and distortion constant).
void stateRules(char what, float S, float L, float Pe, float B, float D, int kind, bool initial,
                std::vector<Remark>& out) {
    using K = Remark::Kind;
    const char* noKind = initial ? " Stopped in main, bad input file" : " Stopped in readinfo, bad input file";
    const char* bigLambda = initial ? " Lamin too large in readinfo pgm" : " Lamfin too large in readinfo pgm";
    switch (what) {
        case 'S':
            if (S != 0.0f && S != 0.5f && S != 1.0f) out.push_back({K::refused, "the spin must be 0, 0.5 or 1", noKind});
            break;
        case 'L':
            if (S == 0.0f && kind == 0) out.push_back({K::refused, "a singlet state has Lambda 0, 1, 2 or 3", noKind});
            if (S == 0.5f && L > 2.0f) out.push_back({K::refused, "a doublet state has Lambda at most 2", bigLambda});
            if (S == 1.0f && L > 0.0f)
                out.push_back({K::refused, "a triplet state must be a Sigma state (Lambda 0)", bigLambda});
            if ((kind == 3 || kind == 4) && L < 0.0f) out.push_back({K::unusual, "a negative Lambda"});
            else if ((kind == 3 || kind == 4) && !whole(L)) out.push_back({K::unusual, "Lambda is not a whole number"});
            break;
        case 'P':
            if (Pe != 1.0f && Pe != -1.0f) out.push_back({K::refused, "it must be +1 or -1", kBadLabel});
            break;
        case 'B':
            if (B < 0.0f) out.push_back({K::unusual, "a negative rotational constant"});
            else if (B > 100.0f)
                out.push_back({K::unusual, "B above 100 cm-1: more than any diatomic molecule has (H2 has 61 cm-1); "
                                           "is a value off its columns?"});
            else if (B == 0.0f && kind == 3 && L > 0.0f)
                out.push_back({K::refused, "B must not be 0 for a doublet Pi or Delta state",
                               " B must not be 0 for a doublet Pi or Delta state"});
            else if (B == 0.0f) out.push_back({K::unusual, "a zero rotational constant: no rotational structure"});
            break;
        case 'D':
            if (D < 0.0f) out.push_back({K::unusual, "a negative centrifugal-distortion constant"});
            else if (B > 0.0f && D > 0.01f * B)
                out.push_back({K::unusual, "D is above B/100, far more distortion than a real molecule shows"});
            break;
        default: break;
    }
}

// The spin components a state of this kind has: a singlet one, a doublet two, a triplet three.
void componentRules(int code, float S, const char* stop, std::vector<Remark>& out) {
    using K = Remark::Kind;
    float flo = 0, fhi = 0;
    if (!componentRange(code, flo, fhi)) {
        out.push_back({K::refused, "the code must be 1 .. 6", stop});
        return;
    }
    const int lo = static_cast<int>(flo), hi = static_cast<int>(fhi);
    if (S == 0.0f && hi > lo)
        out.push_back({K::unusual, "a singlet state has one spin component: a range of " + std::to_string(hi - lo + 1) +
                                       " counts each level " + std::to_string(hi - lo + 1) + " times"});
    if (S == 0.5f && hi == 3)
        out.push_back({K::unusual, lo == 3 ? "a doublet state has no component F3: no level is summed"
                                           : "a doublet state has components F1 and F2 only: F3 adds nothing"});
}

// A singlet counted as several spin components: the run adds the initial copies and the final
// ones coherently, so the intensity grows by n_initial x n_final^2.
void singletCopies(int ifin, int iffin, std::vector<Remark>& out) {
    float ilo = 0, ihi = 0, flo = 0, fhi = 0;
    if (!componentRange(ifin, ilo, ihi) || !componentRange(iffin, flo, fhi)) return;
    const int ni = static_cast<int>(ihi - ilo) + 1, nf = static_cast<int>(fhi - flo) + 1;
    if (ni == 1 && nf == 1) return;
    out.push_back({Remark::Kind::unusual,
                   "singlet states counted as " + std::to_string(ni) + " initial and " + std::to_string(nf) +
                       " final spin components multiply the intensity by n_initial x n_final^2 = " +
                       std::to_string(ni * nf * nf) + " (codes 1 and 1 count each level once)"});
}

void widthRules(const char* what, float width, const Facts& f, std::vector<Remark>& out) {
    using K = Remark::Kind;
    const float range = std::fabs(f.r.cmn.range);
    if (range > 0.0f && width > range)
        out.push_back({K::unusual, std::string("the ") + what + " " + number(width) +
                                       " cm-1 is larger than the whole range of " + number(range) + " cm-1"});
    else if (width > 0.0f && f.spacing > width)
        out.push_back({K::unusual, "the grid spacing " + number(f.spacing) + " cm-1 is larger than the " + what +
                                       ": lines may fall between grid points"});
}

// The remarks the values as read earn, field by field.
std::vector<Remark> fieldRules(const std::string& name, const Facts& f) {
    using K = Remark::Kind;
    const RunParams& r = f.r;
    const ReadCmn& c = r.cmn;
    const Spectra& s = r.spectra;
    const Broad& b = r.broad;
    std::vector<Remark> out;

    static const struct {
        const char* name;
        char what;
        bool initial;
    } kStateFields[] = {{"Sin", 'S', true},   {"Lamin", 'L', true},   {"Pein", 'P', true}, {"Bin", 'B', true},
                        {"Din", 'D', true},   {"Sfin", 'S', false},   {"Lamfin", 'L', false},
                        {"Bfin", 'B', false}, {"Dfin", 'D', false}};
    for (const auto& sf : kStateFields) {
        if (name != sf.name) continue;
        if (sf.initial) stateRules(sf.what, c.Sin, s.Lamin, s.Pein, s.Bin, s.Din, f.kin, true, out);
        else stateRules(sf.what, c.Sfin, s.Lamfin, s.Pefin, s.Bfin, s.Dfin, f.kfin, false, out);
    }
    if (name == "Sfin" && c.Sfin != c.Sin)
        out.push_back({K::refused, "Sfin must equal Sin (spin conservation)", " Violates spin conservation"});

    if (name == "Pefin" && f.kin != 0 && f.kfin != 0) {
        const bool pm = s.Pefin == 1.0f || s.Pefin == -1.0f;
        if (f.kin != 1) {
            if (s.Pefin != s.Pein)
                out.push_back({K::note, "not used: the final state takes Pein (" + number(s.Pein) + ")"});
        } else if (s.Pein == 1.0f && f.kfin == 1 && s.Pefin != 1.0f) {
            out.push_back({K::refused, "a singlet Sigma pair with Pein +1 needs Pefin +1", "bad combo of Pein&Pefin"});
        } else if (s.Pein == -1.0f && f.kfin == 1 && s.Pefin != -1.0f) {
            out.push_back({K::refused, "a singlet Sigma pair with Pein -1 needs Pefin -1", "bad combo of Pein&Pefin"});
        } else if (s.Pein == -1.0f && f.kfin != 1) {
            if (s.Pefin != -1.0f) out.push_back({K::note, "replaced by -1 (Pein -1, final state not singlet Sigma)"});
        } else if (!pm) {
            out.push_back({K::refused, "it must be +1 or -1", kBadLabel});
        }
        if (f.kin == 1 && f.kfin == 2 && s.Lamfin == 1.0f && s.Pein == 1.0f && s.Pefin == -1.0f)
            out.push_back({K::unusual, "a 1Sigma+ -> 1Pi band with Pefin -1 has no line: the Omega = +1 and -1 parts "
                                       "of every final level cancel, so the spectrum is zero (Pefin +1 gives the "
                                       "band, the line list shows its P, Q and R lines)"});
    }

    if (name == "Jmin" || name == "Jmax") {
        const float J = name == "Jmin" ? c.Jmin : c.Jmax;
        if (name == "Jmax" && r.physics == Physics::faithful && J > 50.0f)
            out.push_back({K::refused,
                           "the tables hold J up to 50; the textbook model goes up to J = 300 "
                           "(--physics=textbook; physics=\"textbook\" in Python)",
                           " Jmax above 50 not implemented"});
        if (name == "Jmax" && r.physics == Physics::textbook && J > kTextbookJmax)
            out.push_back({K::refused, "the textbook model goes up to J = 300", " Jmax above 300 not implemented"});
        if ((f.kin == 1 || f.kin == 2 || f.kin == 4) && !whole(J))
            out.push_back({K::refused, "J must be a whole number for a singlet or triplet state",
                           " values for Jmin,Jmax should be integral"});
        if (f.kin == 3 && !whole(J - 0.5f))
            out.push_back({K::refused, "J must be half-integral (0.5, 1.5, ...) for a doublet state",
                           name == "Jmin" ? " Jmin,Jmax values should be half integral"
                                          : " Jmin,Jmax vlaues should be half integral"});
        if (name == "Jmin" && c.Jmin > c.Jmax) out.push_back({K::refused, "Jmin is above Jmax", " Jmin above Jmax"});
        if (name == "Jmin" && c.Jmin < 0.0f) out.push_back({K::refused, "J below 0", " Jmin below 0 not allowed"});
    }

    if (name == "nangdist") {
        if (r.nangdist > 100)
            out.push_back({K::refused, "more than 100 angles", " nangdist above 100 not implemented"});
        else if (f.icntrl == 1) out.push_back({K::note, "replaced by 2 (control digit 1: the angles 0 and pi)"});
        else if (r.nangdist < 3)
            out.push_back({K::refused, "fewer than 3 angles cannot determine beta", " nangdist below 3 not allowed"});
    }
    if (name == "nspect") {
        if (c.nspect < 1) out.push_back({K::refused, "no wavenumber", " nspect below 1 not allowed"});
        else if (c.nspect == 1) out.push_back({K::note, "one wavenumber: startnu"});
    }

    if (name == "ifano" && b.ifano != 0 && b.ifano != 1)
        out.push_back({K::refused, "it must be 0 (Lorentzian) or 1 (Fano)", " ifano must be 0 (Lorentzian) or 1 (Fano)"});
    if (name == "dnu") {
        if (b.ifano == 0 && !(b.dnu > 0.0f))
            out.push_back({K::refused, "the Lorentzian width must be above 0", " Lorentzian width dnu must be above 0"});
        else if (b.ifano == 0) widthRules("line width", b.dnu, f, out);
        else if (b.ifano == 1 && b.dnu != 0.0f) out.push_back({K::note, "not used (Fano line shapes)"});
    }
    if (name == "g") {
        if (b.ifano == 1 && b.g == 0.0f)
            out.push_back({K::refused, "the Fano width must not be 0", " Fano width g must not be 0"});
        else if (b.ifano == 1 && b.g < 0.0f) out.push_back({K::unusual, "a negative Fano width"});
        if (b.ifano == 1 && b.g != 0.0f) widthRules("Fano width", std::fabs(b.g), f, out);
        else if (b.ifano == 0 && b.g != 0.0f) out.push_back({K::note, "not used (Lorentzian lines)"});
    }
    if (name == "q" && b.ifano == 0 && b.q != 0.0f) out.push_back({K::note, "not used (Lorentzian lines)"});
    if (name == "Temperature") {
        if (!(b.Temperature > 0.0f))
            out.push_back({K::refused, "the temperature must be above 0 K", " Temperature must be above 0 K"});
        else if (b.Temperature > 50000.0f)
            out.push_back({K::unusual, "a temperature above 50000 K: no molecule stays bound there; is a value off "
                                       "its columns?"});
        else if (b.Temperature > 10000.0f) out.push_back({K::unusual, "a temperature above 10000 K"});
        else if (b.Temperature < 1.0f) out.push_back({K::unusual, "below 1 K only the lowest level is populated"});
    }

    if (name == "startnu") {
        const float lo = std::min(c.startnu, c.startnu + c.range);
        if (lo <= 0.0f) out.push_back({K::unusual, "the grid reaches 0 cm-1 or below: no wavelength there"});
        else if (lo < 1.0f)
            out.push_back({K::unusual, "below 1 cm-1 the wavelength does not fit its column (asterisks)"});
    }
    if (name == "range" && c.range == 0.0f && c.nspect > 1)
        out.push_back({K::unusual, "every grid point is the same wavenumber"});

    if (name == "ifin") componentRules(s.ifin, c.Sin, " Problem with ifin in input file", out);
    if (name == "iffin") componentRules(s.iffin, c.Sfin, " Problem with iffin in input file", out);
    if (name == "iffin" && c.Sin == 0.0f && c.Sfin == 0.0f) singletCopies(s.ifin, s.iffin, out);
    if (name == "llamin" && c.Sin == 1.0f && s.Lamin == 0.0f && s.llamin > 1.9f && s.llamin < 2.05f)
        out.push_back({K::unusual, "between 1.9 and 2.05: only the odd-N initial levels are populated"});

    if (name == "control") {
        if (!f.split) {
            out.push_back({K::note, "outside 0 .. 999: not split into digits, the run goes as a normal run"});
        } else if (f.icntrl > 2) {
            out.push_back({K::refused, "the last digit (run control) must be 0, 1 or 2", " bad input for icntrl"});
        } else {
            static const char* const kRun[3] = {"a normal run", "spectrum only: two angles, beta 0",
                                                "also writes angdist.dat and pauses after every wavenumber "
                                                "until Enter"};
            out.push_back({K::note, "icntrl " + std::to_string(f.icntrl) + ": " + kRun[f.icntrl]});
            out.push_back({K::note, "inuc " + std::to_string(f.inuc) +
                                        (f.inuc == 1 ? ": odd J weigh 3, even J 1" : ": every level weighs 1")});
            out.push_back({K::note, "ihun " + std::to_string(f.ihun) + ": only echoed in results.dat"});
        }
    }
    return out;
}

FieldReport* findField(std::vector<RecordReport>& recs, const std::string& name) {
    for (RecordReport& r : recs)
        for (FieldReport& f : r.fields)
            if (f.name == name) return &f;
    return nullptr;
}

// The extent of the band: the lines Ji -> Jf = Ji - 1 .. Ji + 1 between the summed components
// of the levels that exist (J at least Lambda - S), leaving out the Q lines no photon drives
// (J = 0 -> 0, and every Q line of a singlet Sigma - Sigma band); all of them, and those whose
// initial level holds at least 1% of the largest population, the 2J + 1 substates counted.
// Populations are the run's own (Popul); the lines are those of TransNu.
struct Band {
    double lo = INFINITY, hi = -INFINITY;        // every line of the J range
    double popLo = INFINITY, popHi = -INFINITY;  // the lines of the populated levels
    bool found() const { return std::isfinite(lo) && std::isfinite(hi); }
    bool populated() const { return std::isfinite(popLo) && std::isfinite(popHi); }
};

constexpr double kPopulatedShare = 0.01;

Band bandOf(const RunParams& run) {
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const float lowestJi = std::max(0.0f, s.Lamin - c.Sin), lowestJf = std::max(0.0f, s.Lamfin - c.Sfin);
    const bool sigmaSigma = s.instate == 1 && s.finstate == 1;
    struct Level {
        float J, F;
        double weight;
    };
    std::vector<Level> levels;
    double most = 0.0;
    for (float Ji = c.Jmin; Ji <= c.Jmax; Ji += 1.0f) {
        if (Ji < lowestJi) continue;
        for (float Fi = c.Fminin; Fi <= c.Fmaxin; Fi += 1.0f) {
            const double w = double(2.0f * Ji + 1.0f) * Popul(s, run.broad, Ji, 1.0f, Fi);
            levels.push_back({Ji, Fi, w});
            if (!std::isnan(w)) most = std::max(most, w);
        }
    }
    Band band;
    for (const Level& l : levels) {
        // With an overflowing population (a very low temperature) only the overflowing levels count.
        const bool populated = std::isinf(most) ? std::isinf(l.weight) : most > 0.0 && l.weight >= kPopulatedShare * most;
        for (float Jf = std::max(l.J - 1.0f, l.J - std::trunc(l.J)); Jf <= l.J + 1.0f; Jf += 1.0f) {
            if (Jf < lowestJf || (Jf == l.J && (l.J == 0.0f || sigmaSigma))) continue;
            for (float Ff = s.Fminfin; Ff <= s.Fmaxfin; Ff += 1.0f) {
                const double nu = float(TransNu(s, l.J, 1.0f, l.F, Jf, 1.0f, Ff));
                if (!std::isfinite(nu)) continue;
                band.lo = std::min(band.lo, nu);
                band.hi = std::max(band.hi, nu);
                if (!populated) continue;
                band.popLo = std::min(band.popLo, nu);
                band.popHi = std::max(band.popHi, nu);
            }
        }
    }
    return band;
}

double lineWidth(const Broad& b) { return b.ifano == 0 ? b.dnu : b.ifano == 1 ? std::fabs(b.g) : 0.0; }

// Remarks that need the checked run: where its lines lie against the grid, whether the line
// width exceeds the band, and how much population the top level still holds.
void runRemarks(const RunParams& run, const Band& band, std::vector<RecordReport>& recs) {
    using K = Remark::Kind;
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const Broad& b = run.broad;

    const double width = lineWidth(b);
    const double gridLo = std::min(c.startnu, c.startnu + c.range), gridHi = std::max(c.startnu, c.startnu + c.range);
    const std::string grid = "the grid " + number(float(gridLo)) + " .. " + number(float(gridHi)) + " cm-1";
    const std::string populated =
        "the populated lines lie at " + number(float(band.popLo)) + " .. " + number(float(band.popHi)) + " cm-1";
    FieldReport* startnu = findField(recs, "startnu");
    if (band.found() && startnu && (gridHi < band.lo - 5.0 * width || gridLo > band.hi + 5.0 * width)) {
        startnu->remarks.push_back({K::unusual, grid + " misses the band: its lines lie at " + number(float(band.lo)) +
                                                    " .. " + number(float(band.hi)) + " cm-1"});
    } else if (band.populated() && startnu) {
        // A line within a line width of the grid still shows at its edge.
        const bool below = band.popLo < gridLo - width, above = band.popHi > gridHi + width;
        if (gridHi < band.popLo - width || gridLo > band.popHi + width)
            startnu->remarks.push_back({K::unusual, grid + " holds none of the populated lines: " + populated});
        else if (below || above)
            startnu->remarks.push_back(
                {K::unusual, grid + " covers only part of the band: " + populated + "; the lines " +
                                 (below ? "below " + number(float(gridLo)) : std::string()) +
                                 (below && above ? " and " : "") + (above ? "above " + number(float(gridHi)) : "") +
                                 " cm-1 are cut off"});
    }
    const double extent = band.popHi - band.popLo;
    if (band.populated() && extent > 0.0 && width > extent)
        if (FieldReport* f = findField(recs, b.ifano == 0 ? "dnu" : "g"))
            f->remarks.push_back({K::unusual, "the line width " + number(float(width)) +
                                                  " cm-1 is wider than the whole band (" + number(float(band.popLo)) +
                                                  " .. " + number(float(band.popHi)) + " cm-1): no line stands out"});

    float top = 0.0f, most = 0.0f;
    for (float J = c.Jmin; J <= c.Jmax; J += 1.0f)
        for (float p = -1.0f; p <= 1.0f; p += 2.0f)
            for (float F = c.Fminin; F <= c.Fmaxin; F += 1.0f) {
                const float pop = static_cast<float>(Popul(s, b, J, p, F));
                most = std::max(most, pop);
                if (J > c.Jmax - 2.0f) top = std::max(top, pop);
            }
    if (c.Jmax > c.Jmin + 1.0f && most > 0.0f && std::isfinite(most) && top > 0.1f * most)
        if (FieldReport* f = findField(recs, "Jmax"))
            f->remarks.push_back({K::unusual, "at " + number(b.Temperature) + " K the top levels still hold " +
                                                  std::to_string(int(std::lround(100.0 * top / most))) +
                                                  "% of the largest population: the band is cut off at Jmax"});
}

// --check's reading of a deck: every record and field with its remarks, with those that need
// the run's checked parameters when the deck passes its checks (checked), and the band.
struct DeckAnalysis {
    std::vector<RecordReport> recs;
    Band band;
    bool shifted = false;  // the deck looks shifted: the last remark of record shiftRecord says so
    std::size_t shiftRecord = 0;
};

DeckAnalysis analyseDeck(const std::vector<std::string>& records, const RunParams* checked, Physics physics) {
    DeckAnalysis a;
    RunParams raw;
    int rawControl = 0;
    a.recs = readFields(records, raw, rawControl);
    raw.physics = physics;
    const Facts facts(raw, rawControl);
    for (RecordReport& rec : a.recs)
        for (FieldReport& f : rec.fields) {
            if (!f.readable) continue;
            std::vector<Remark> more = fieldRules(f.name, facts);
            f.remarks.insert(f.remarks.end(), more.begin(), more.end());
        }
    if (checked) {
        try {
            a.band = bandOf(*checked);
            runRemarks(*checked, a.band, a.recs);
        } catch (const FatalStop&) {
            a.band = Band{};  // a level routine stops: only advice is lost
        }
    }
    if (const std::optional<Shift> shift = shiftOf(records)) {
        explainShift(*shift, a.recs);
        a.shifted = true;
        a.shiftRecord = static_cast<std::size_t>(shift->first);
    }
    return a;
}

// The report's text, with the console records of the verdict in it as the console shows them.
class Report {
public:
    explicit Report(std::string& text) : text_(text) {}
    void line(const std::string& text = "") { text_ += text + "\n"; }

private:
    std::string& text_;
};

std::string padded(std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
}

int showRecords(Report& rep, const std::vector<RecordReport>& recs, int& notes) {
    int warnings = 0;
    auto remark = [&](const Remark& r, const char* indent) {
        rep.line(indent + remarkLine(r));
        if (r.kind == Remark::Kind::note) ++notes;
        else ++warnings;
    };
    for (std::size_t n = 0; n < recs.size(); ++n) {
        const RecordReport& rec = recs[n];
        rep.line();
        rep.line("Record " + std::to_string(n + 1) + "  " + rec.layout + "  " + rec.meaning);
        for (const FieldReport& f : rec.fields) {
            const std::string cols = std::to_string(f.first) + "-" + std::to_string(f.last);
            std::string l = "  " + padded(f.name, 12) + padded(cols, 7);
            if (f.isText) {
                std::string t = f.text;
                t.erase(t.find_last_not_of(' ') + 1);
                l += "'" + visible(t) + "'";
            } else {
                l += padded("'" + visible(f.text) + "'  ", 16);
                l += f.readable ? f.value + (f.unit.empty() ? "" : " " + f.unit) : "cannot be read as a number";
            }
            rep.line(l);
            for (const Remark& r : f.remarks) remark(r, "      ");
        }
        for (const Remark& r : rec.remarks) remark(r, "    ");
    }
    return warnings;
}

const char* stateName(int kind, float L, float Pe) {
    static const char* const kSigma[2] = {"Sigma-", "Sigma+"};
    if (L == 0.0f && (Pe == 1.0f || Pe == -1.0f)) return kSigma[Pe > 0.0f];
    if (L == 0.0f) return "Sigma";
    if (L == 1.0f) return "Pi";
    if (L == 2.0f) return "Delta";
    if (L == 3.0f && kind == 2) return "Phi";
    return "state";
}

// The deck as the run takes it, one line each.
std::vector<std::string> runLines(const RunParams& run, const Band& band) {
    std::vector<std::string> lines;
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const Broad& b = run.broad;
    static const char* const kMult[5] = {"", "singlet", "singlet", "doublet", "triplet"};
    static const char* const kComp[4] = {"", "F1", "F2", "F3"};
    auto state = [&](const char* which, int kind, float S, float L, float Pe, float Omax, float lo, float hi) {
        std::string l = std::string("  ") + which + " state: " + kMult[kind] + " " + stateName(kind, L, Pe) +
                        " (S " + number(S) + ", Lambda " + number(L) + ", Omega up to " + number(Omax) +
                        "), components " + kComp[int(lo)];
        if (hi > lo) l += std::string("..") + kComp[int(hi)];
        lines.push_back(l);
    };
    state("initial", s.instate, c.Sin, s.Lamin, s.Pein, s.Omaxin, c.Fminin, c.Fmaxin);
    state("final", s.finstate, c.Sfin, s.Lamfin, s.Pefin, s.Omaxfin, s.Fminfin, s.Fmaxfin);
    std::string levels = "  initial levels J " + number(c.Jmin) + " .. " + number(c.Jmax) + " at " +
                         number(b.Temperature) + " K";
    if (s.Jtabmax < c.Jmax)
        levels += "; above J " + number(s.Jtabmax) + " (the table limit) added with the values near the limit";
    lines.push_back(levels);
    if (run.physics == Physics::textbook)
        lines.push_back("  textbook model: exact small-d values and level structure at every J");
    const int nspect = c.nspect;
    std::string grid = "  " + std::to_string(nspect) + (nspect == 1 ? " wavenumber: " : " wavenumbers from ") +
                       number(c.startnu) + (nspect == 1 ? "" : " to " + number(c.startnu + c.range)) + " cm-1";
    if (nspect > 1) grid += ", spacing " + number(std::fabs(c.range) / float(nspect - 1)) + " cm-1";
    lines.push_back(grid);
    if (band.populated())
        lines.push_back("  band: the lines of the populated levels (above 1% of the largest population) lie at " +
                 number(float(band.popLo)) + " .. " + number(float(band.popHi)) + " cm-1");
    std::string shape = "  " + std::to_string(run.nangdist) + " angles from 0 to pi; ";
    shape += b.ifano == 0 ? "Lorentzian lines, width " + number(b.dnu) + " cm-1"
                          : "Fano lines, width g " + number(b.g) + " cm-1, q " + number(b.q);
    lines.push_back(shape);
    return lines;
}

// The place of a field in the lines of a run's advice: "DECK, record N, NAME (columns a-b)
// 'TEXT' reads VALUE", or of a record: "DECK, record N".
std::string place(const std::string& deck, std::size_t n, const FieldReport* f) {
    std::string s = deck + ", record " + std::to_string(n + 1);
    if (!f) return s;
    s += ", " + f->name + " (columns " + std::to_string(f->first) + "-" + std::to_string(f->last) + ") '" +
         visible(f->text) + "'";
    return s + (f->readable ? " reads " + f->value : " cannot be read");
}

// The refused remark that explains a stop of the run: for an unreadable field the first one (the
// reader stops there), for a deck check the first remark that names the check's message.
struct Refusal {
    std::size_t record = 0;
    const FieldReport* field = nullptr;
    const Remark* remark = nullptr;
};

// The first message line of a stop ("" when it does not start with a text).
std::string firstLine(const FatalStop& stop) {
    if (stop.records().empty() || stop.records().front().empty()) return "";
    const std::string* s = std::get_if<std::string>(&stop.records().front().front());
    return s ? *s : "";
}

// The deck has fewer than sixteen records.
bool endsEarly(const FatalStop& stop) {
    const std::string line = firstLine(stop);
    return line.rfind(" Input error: ", 0) == 0 && line.find(" ends before record ") != std::string::npos;
}

Refusal refusalOf(const DeckAnalysis& a, const FatalStop& stop) {
    const std::string line = firstLine(stop);
    const bool inputError = line.rfind(" Input error: ", 0) == 0;
    for (std::size_t n = 0; n < a.recs.size(); ++n)
        for (const FieldReport& f : a.recs[n].fields)
            for (const Remark& r : f.remarks)
                if ((inputError && !f.readable && r.kind == Remark::Kind::reading) ||
                    (!inputError && r.kind == Remark::Kind::refused && r.stop && line == r.stop))
                    return {n, &f, &r};
    return {};
}

class Advice {
public:
    explicit Advice(const std::string& deck) : deck_(deck) {}
    void line(const std::string& text) { lines_.push_back("velmorin: " + text); }
    const std::vector<std::string>& lines() const { return lines_; }
    void writeTo(std::FILE* out) const {
        for (const std::string& l : lines_) {
            (void)std::fwrite(l.data(), 1, l.size(), out);
            (void)std::fputc('\n', out);
        }
        (void)std::fflush(out);
    }
    // Every warning of the analysis.
    void warnings(const DeckAnalysis& a) {
        for (std::size_t n = 0; n < a.recs.size(); ++n) {
            for (const FieldReport& f : a.recs[n].fields)
                for (const Remark& r : f.remarks)
                    if (r.kind != Remark::Kind::note) line(place(deck_, n, &f) + ": " + remarkLine(r));
            for (const Remark& r : a.recs[n].remarks)
                if (r.kind != Remark::Kind::note) line(place(deck_, n, nullptr) + ": " + remarkLine(r));
        }
    }
    // The line that says why the run stops (for a shifted deck, that it looks shifted), and
    // where to look further.
    void refusal(const DeckAnalysis* a, const FatalStop& stop) {
        const Refusal why = a ? refusalOf(*a, stop) : Refusal{};
        if (!why.remark && a && a->shifted)
            line(place(deck_, a->shiftRecord, nullptr) + ": " + remarkLine(a->recs[a->shiftRecord].remarks.back()));
        if (!a && endsEarly(stop))
            if (const std::optional<Shift> shift = shortDeckShift(deck_))
                line(deck_ + ", read with blank records after its end: warning: " + shiftText(*shift));
        if (why.remark) {
            std::string rule = remarkLine(*why.remark);
            if (rule.rfind("warning: ", 0) == 0) rule.erase(0, 9);
            line(place(deck_, why.record, why.field) + ": " + rule);
        } else {
            std::string messages;
            for (const FreeRecord& r : stop.records())
                for (const FreeItem& item : r)
                    if (const std::string* s = std::get_if<std::string>(&item)) {
                        const std::size_t from = s->find_first_not_of(' ');
                        if (from == std::string::npos) continue;
                        messages += (messages.empty() ? "" : "; ") + s->substr(from);
                    }
            line(deck_ + " is refused: " + messages);
        }
        // A deck that cannot be opened has nothing to check.
        if (a || firstLine(stop).rfind(" Input error: cannot open ", 0) != 0)
            line("run 'velmorin --check' for the whole deck" +
                 (deck_ == kDeckName ? std::string() : " (velmorin --check " + deck_ + ")"));
    }

private:
    const std::string& deck_;
    std::vector<std::string> lines_;
};

// The run's reading and checks of the deck named deck whose records readRecords gives, with what
// they say on say; the stop of a refused deck is rethrown.
template <class ReadRecords>
RunParams advisedDeck(Advice& say, const std::string& deck, Physics physics, const ReadRecords& readRecords) {
    std::vector<std::string> records;
    try {
        records = readRecords();
    } catch (const FatalStop& stop) {
        say.refusal(nullptr, stop);
        throw;
    }
    RunParams run;
    try {
        run = checkedDeck(records, deck, physics);
    } catch (const FatalStop& stop) {
        const DeckAnalysis a = analyseDeck(records, nullptr, physics);
        say.refusal(&a, stop);
        throw;
    }
    say.warnings(analyseDeck(records, &run, physics));
    return run;
}

}  // namespace

RunParams readinfoAdvised(Console& console, const std::string& deck, Physics physics, std::FILE* advice,
                          const CancelFlag* cancel) {
    const ReadPoll poll = [cancel] { stopIfCancelled(cancel); };
    if (!advice) return readinfo(console, readDeckRecords(deck, poll), deck, physics);
    Advice say(deck);
    RunParams run;
    try {
        run = advisedDeck(say, deck, physics, [&] { return readDeckRecords(deck, poll); });
    } catch (const FatalStop&) {
        say.writeTo(advice);
        throw;
    }
    say.writeTo(advice);
    printSummary(run, console);
    return run;
}

std::vector<std::string> deckAdvice(std::string_view deck, const std::string& name, Physics physics) {
    Advice say(name);
    try {
        (void)advisedDeck(say, name, physics, [&] { return splitDeckRecords(deck, name); });
    } catch (const FatalStop&) {
        // a refused deck: its lines say why
    }
    return say.lines();
}

namespace {

// The check of the deck named deck whose records readRecords gives (or stops with an input error).
template <class ReadRecords>
CheckReport checkRecords(const std::string& deck, Physics physics, const CancelFlag* cancel,
                         const ReadRecords& readRecords) {
    CheckReport report;
    Report rep(report.text);
    rep.line("velmorin --check " + deck + ": the deck as a run reads it");
    Console console(report.text);
    std::size_t consoleAt = 0;
    auto verdict = [&](CheckReport::Verdict v, const char* line) {
        report.verdict = v;
        rep.line();
        rep.line(line);
        consoleAt = report.text.size();
    };
    auto stopped = [&](const FatalStop& stop) {
        verdict(CheckReport::Verdict::stops, "Verdict: the run would stop. Its console would show:");
        for (const FreeRecord& r : stop.records()) console.free(r);
        console.stop();
        report.console = report.text.substr(consoleAt);
        return report;
    };

    std::vector<std::string> records;
    try {
        records = readRecords();
    } catch (const FatalStop& stop) {
        if (const std::optional<Shift> shift = endsEarly(stop) ? shortDeckShift(deck) : std::nullopt) {
            rep.line();
            rep.line("The deck ends before record 16. Read with blank records after its end:");
            rep.line("    warning: " + shiftText(*shift));
        }
        return stopped(stop);
    }

    // The run's own reader and checks, then the table build.
    RunParams run;
    std::optional<FatalStop> deckStop, tableStop;
    try {
        run = checkedDeck(records, deck, physics);
    } catch (const FatalStop& stop) {
        deckStop = stop;
    }
    if (!deckStop) {
        try {
            auto look = std::make_unique<Look>(run);
            FillLook(run, *look, cancel);
        } catch (const FatalStop& stop) {
            tableStop = stop;
        } catch (const std::bad_alloc&) {
            // The tables do not fit the memory the process may have: the run stops here too.
            tableStop = FatalStop({FreeRecord{std::string(" Not enough memory for this deck")}});
        }
    }
    DeckAnalysis analysis = analyseDeck(records, deckStop ? nullptr : &run, physics);
    report.records = std::move(analysis.recs);

    report.warnings = showRecords(rep, report.records, report.notes);
    if (!deckStop) {
        report.run = runLines(run, analysis.band);
        rep.line();
        rep.line("As the run takes it:");
        for (const std::string& l : report.run) rep.line(l);
    }
    const int warnings = report.warnings, notes = report.notes;
    rep.line();
    rep.line(std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") + std::to_string(notes) +
             (notes == 1 ? " note." : " notes."));

    if (deckStop) return stopped(*deckStop);
    if (tableStop) {
        verdict(CheckReport::Verdict::stopsInTables,
                "Verdict: the run would stop while it builds its tables. Its console would show:");
        printSummary(run, console);
        console.free({std::string("  Calculating D elements,etc., Please wait ...")});
        for (const FreeRecord& r : tableStop->records()) console.free(r);
        console.stop();
        report.console = report.text.substr(consoleAt);
        return report;
    }
    verdict(CheckReport::Verdict::runs, "Verdict: the deck would run. The run's summary:");
    printSummary(run, console);
    report.console = report.text.substr(consoleAt);
    rep.line();
    rep.line();
    rep.line("The tables build without a stop.");
    if (run.spectra.icntrl == 1)
        rep.line("Control digit 1: no beta is fitted (beta is 0 in every row).");
    else
        rep.line("Not checked: the convergence of the beta fit at each wavenumber. Where it fails, a run\n"
                 "stops with \"Bad convergence in fitbeta\" and keeps the rows written before it.");
    return report;
}

}  // namespace

CheckReport checkDeckFile(const std::string& path, Physics physics, const CancelFlag* cancel, const ReadPoll& poll) {
    const ReadPoll read = poll ? poll : ReadPoll([cancel] { stopIfCancelled(cancel); });
    return checkRecords(path, physics, cancel, [&] { return readDeckRecords(path, read); });
}

CheckReport checkDeckText(std::string_view deck, const std::string& name, Physics physics) {
    return checkRecords(name, physics, nullptr, [&] { return splitDeckRecords(deck, name); });
}

}  // namespace velmorin
