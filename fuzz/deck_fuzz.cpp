// Fuzz target for the deck reader and the record model. The input is a deck held in memory: it
// is cut into records by the rules of the deck file and goes through the reader and the checks
// as a run reads it, each of its first records is read under every deck layout, and the values
// it yields (and its raw bytes taken as numbers) are written under the layouts of the results
// file, into memory through the sink the run writes results.dat through, and as free-form
// records. No file is touched: the file layer under the reader and the sink has tests of its
// own. Besides the sanitizers, the properties a run relies on are checked and abort when broken:
//   - a deck with CRLF line ends reads as the same deck with LF ends;
//   - text beyond the last field of a record changes nothing;
//   - a field read is finite, and an integer field written back reads the same;
//   - a written field has exactly its width, and no text of a non-finite value ("nan", "inf");
//   - a free-form real reads back within its seven significant digits;
//   - a deck that passes the checks of either physical model asks for no more table storage
//     than that model's largest deck (Jmax 50 or 300, 100 angles, Omega up to 3 in both
//     states, three components).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "angdist/table_sizes.h"
#include "records/console.h"
#include "records/fatal.h"
#include "records/physics_model.h"
#include "records/record_format.h"
#include "records/record_sink.h"
#include "run/readinfo.h"
#include "run/results.h"

using namespace velmorin;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}
void require(bool ok, const char* what) {
    if (!ok) broken(what);
}

// A console whose bytes go nowhere, without a system call.
std::FILE* discardStream() {
    static cookie_io_functions_t io{nullptr, [](void*, const char*, std::size_t n) -> ssize_t {
                                        return static_cast<ssize_t>(n);
                                    },
                                    nullptr, nullptr};
    static std::FILE* f = fopencookie(nullptr, "w", io);
    if (f == nullptr) std::abort();
    return f;
}

// Everything a read of a deck gives: its records (or the stop), its fields, the stop of the
// checks. Two reads that must agree are compared through this. Each stage is a function of
// the one before: reads whose records agree agree in everything after them, reads whose
// fields agree agree in their checks, so a comparison can end at the first stage that agrees.
enum class Stage { split, parse, check };

struct Reading {
    std::vector<std::string> records;
    std::vector<std::string> stop;  // message lines of the first stop, if any
    RunParams read;  // the fields as read
    RunParams run;   // after the checks
    bool textbookRuns = false;
    RunParams textbook;  // after the checks of the textbook model
    int control = 0;
    bool split = false, parsed = false;
};

std::vector<std::string> linesOf(const FatalStop& e) {
    std::vector<std::string> out;
    for (const FreeRecord& r : e.records())
        for (const std::string& line : freeRecords(r)) out.push_back(line);
    return out;
}

Reading readDeck(const std::string& bytes, Stage last = Stage::check) {
    Reading r;
    try {
        r.records = splitDeckRecords(bytes, "velmorinin.dat");
        r.split = true;
        if (last == Stage::split) return r;
        r.read = parseDeck(r.records, r.control, "velmorinin.dat");
        r.parsed = true;
        if (last == Stage::parse) return r;
        r.textbook = r.read;
        r.textbook.physics = Physics::textbook;
        try {
            checkDeck(r.textbook, r.control);
            r.textbookRuns = true;
        } catch (const FatalStop&) {
        }
        r.run = r.read;
        checkDeck(r.run, r.control);
    } catch (const FatalStop& e) {
        r.stop = linesOf(e);
    }
    return r;
}

// The largest deck of a model: singlet Phi to singlet Phi (Omega up to 3, the most
// projections any state has), all three components, 100 angles, Jmax at the model's limit.
std::size_t largestTableBytes(Physics physics) {
    char jmax[32];
    std::snprintf(jmax, sizeof jmax, "%12.1f", double(physicsModel(physics).largestJ));
    const std::string deck =
        "Largest deck\nsinglet Phi to singlet Phi\n"
        "         0.0         3.0         1.0\n         0.0         3.0         1.0\n"
        "         3.0" + std::string(jmax) + "\n  100    2\n    0         0.5         0.0         0.0      1000.0\n"
        "       0.037        0.03\n         0.0         0.0\n         0.0         0.0\n     20000.0\n"
        "     19990.0        20.0\n    3    3\n         0.0         0.0\n         0.0         0.0\n    0\n";
    int control = 0;
    RunParams run = parseDeck(splitDeckRecords(deck, "largest"), control, "largest");
    run.physics = physics;
    checkDeck(run, control);
    return tableBytes(run);
}

// No deck that passes its checks asks for more than the largest one.
void checkTableSizes(const Reading& r) {
    static const std::size_t faithful = largestTableBytes(Physics::faithful);
    static const std::size_t textbook = largestTableBytes(Physics::textbook);
    if (r.stop.empty()) require(tableBytes(r.run) <= faithful, "tables beyond the largest faithful deck");
    if (r.textbookRuns) require(tableBytes(r.textbook) <= textbook, "tables beyond the largest textbook deck");
}

// The fields of two readings as read, compared value by value (bits, so -0 and 0 differ).
bool sameFields(Reading& a, Reading& b) {
    int ca = 0, cb = 0;
    const std::vector<DeckRecord> fa = deckRecords(a.read, ca), fb = deckRecords(b.read, cb);
    if (a.control != b.control) return false;
    for (std::size_t n = 0; n < fa.size(); ++n)
        for (std::size_t k = 0; k < fa[n].fields.size(); ++k) {
            const InTarget& x = fa[n].fields[k].target;
            const InTarget& y = fb[n].fields[k].target;
            if (const auto* s = std::get_if<std::string*>(&x)) {
                if (**s != *std::get<std::string*>(y)) return false;
            } else if (const auto* i = std::get_if<int*>(&x)) {
                if (**i != *std::get<int*>(y)) return false;
            } else if (std::memcmp(std::get<float*>(x), std::get<float*>(y), sizeof(float)) != 0) {
                return false;
            }
        }
    return true;
}

std::string withLineEnds(const std::string& bytes, const std::string& end) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t nl = std::min(bytes.find('\n', at), bytes.size());
        out.append(bytes, at, nl - at);
        if (nl < bytes.size()) out += end;
        at = nl + 1;
    }
    return out;
}

// Columns a layout reads.
std::size_t widthOf(const Layout& layout) {
    std::size_t w = 0;
    for (const Descriptor& d : layout.items())
        if (d.kind != Descriptor::Kind::Literal) w += static_cast<std::size_t>(d.w);
    return w;
}

// The distinct layouts of the deck's records (several records share one).
const std::vector<const Layout*>& distinctLayouts() {
    static const std::vector<const Layout*> layouts = [] {
        std::vector<const Layout*> out;
        for (const Layout& l : deckLayouts()) {
            bool seen = false;
            for (const Layout* o : out) seen = seen || o->source() == l.source();
            if (!seen) out.push_back(&l);
        }
        return out;
    }();
    return layouts;
}

// What one record read under one layout gives: the failing field, or every value (reals by
// their bits, texts as they are).
struct FieldsRead {
    bool failed = false;
    int first = 0, last = 0;
    std::string text;  // the failing field, or the texts read
    std::vector<std::uint32_t> bits;
    bool operator==(const FieldsRead&) const = default;
};

// Working storage for one layout's targets, reused from input to input.
struct Targets {
    std::vector<int> ints;
    std::vector<float> reals;
    std::vector<std::string> texts;
    std::vector<InTarget> targets;
    explicit Targets(const Layout& layout)
        : ints(layout.items().size()), reals(layout.items().size()), texts(layout.items().size()) {
        for (std::size_t k = 0; k < layout.items().size(); ++k) {
            switch (layout.items()[k].kind) {
                case Descriptor::Kind::Int: targets.push_back(&ints[k]); break;
                case Descriptor::Kind::Fixed:
                case Descriptor::Kind::Exp: targets.push_back(&reals[k]); break;
                case Descriptor::Kind::Text: targets.push_back(&texts[k]); break;
                default: break;
            }
        }
    }
};

FieldsRead readUnder(const Layout& layout, Targets& t, std::string_view record, std::vector<float>& reals,
                     std::vector<int>& ints) {
    FieldsRead got;
    if (std::optional<FieldError> e = tryReadRecord(layout, record, t.targets)) {
        require(e->first_col >= 1 && e->last_col >= e->first_col, "field error columns");
        require(e->field.size() == static_cast<std::size_t>(e->last_col - e->first_col + 1), "field error text");
        got.failed = true;
        got.first = e->first_col;
        got.last = e->last_col;
        got.text = std::move(e->field);
        return got;
    }
    for (std::size_t k = 0; k < layout.items().size(); ++k) {
        const Descriptor& d = layout.items()[k];
        if (d.kind == Descriptor::Kind::Int) {
            ints.push_back(t.ints[k]);
            got.bits.push_back(static_cast<std::uint32_t>(t.ints[k]));
        } else if (d.kind == Descriptor::Kind::Fixed || d.kind == Descriptor::Kind::Exp) {
            require(std::isfinite(t.reals[k]), "a real field read as a non-finite value");
            reals.push_back(t.reals[k]);
            std::uint32_t b;
            std::memcpy(&b, &t.reals[k], sizeof b);
            got.bits.push_back(b);
        } else if (d.kind == Descriptor::Kind::Text) {
            require(t.texts[k].size() == static_cast<std::size_t>(d.w), "a text field is its width");
            got.text += t.texts[k];
        }
    }
    return got;
}

bool readableText(std::string_view s) {
    for (char c : s)
        if (c == 'n' || c == 'N' || c == 'i' || c == 'I' || c == 'a' || c == 'A') return false;
    return true;
}

void checkField(const std::string& s, int w) {
    require(s.size() == static_cast<std::size_t>(w), "a written field is its width");
    require(readableText(s), "a written field holds letters of nan/inf");
}

// The fixed and exponent descriptors of the results file and the messages, and a few
// narrower ones where asterisks are the rule. Each value is written under one of each, in turn,
// so that every pair of value and descriptor comes up over the inputs.
struct Width {
    int w, d;
};
constexpr Width kFixed[] = {{12, 4}, {10, 4}, {12, 3}, {12, 8}, {12, 2}, {10, 2}, {10, 3}, {1, 0}, {3, 1}, {12, 0}};
constexpr Width kExp[] = {{9, 3}, {14, 6}, {9, 2}, {6, 1}, {12, 8}, {1, 0}};

void writeUnderSome(float v, std::size_t turn) {
    const Width f = kFixed[turn % std::size(kFixed)];
    const Width e = kExp[turn % std::size(kExp)];
    checkField(formatFixed(v, f.w, f.d), f.w);
    checkField(formatExp(v, e.w, e.d), e.w);
}

template <class T>
std::vector<T> distinct(const std::vector<T>& v, std::size_t most) {
    std::vector<T> out;
    for (const T& x : v) {
        bool seen = false;
        for (const T& y : out) seen = seen || std::memcmp(&x, &y, sizeof x) == 0;
        if (!seen) out.push_back(x);
        if (out.size() == most) break;
    }
    return out;
}

void writeValues(const std::vector<float>& readReals, const std::vector<int>& readInts, std::size_t turn) {
    // Distinct values only, and a few of them: the fuzzer's time goes into new inputs.
    const std::vector<float> reals = distinct(readReals, 6);
    const std::vector<int> ints = distinct(readInts, 6);
    for (std::size_t k = 0; k < reals.size(); ++k) {
        const float v = reals[k];
        writeUnderSome(v, turn + k);
        // A free-form real reads back within its seven significant digits.
        const std::string t = freeRealText(v);
        require(readableText(t), "free-form text of a finite real");
        float back = 0.0f;
        require(parseRealField(t, 0, back), "free-form text reads back");
        const double tol = std::max(std::fabs(double(v)) * 1e-6, 1e-44);
        require(std::fabs(double(back) - double(v)) <= tol, "free-form text reads back as the value");
    }
    for (int i : ints) {
        checkField(formatInt(i, 5), 5);
        int back = 0;
        require(parseIntField(formatInt(i, 11), back) && back == i, "an integer reads back");
    }
    // Free-form records of the values, two at a time as angdist.dat writes them, and with text.
    for (std::size_t k = 0; k < reals.size(); k += 2) {
        FreeRecord rec{reals[k]};
        if (k + 1 < reals.size()) rec.push_back(reals[k + 1]);
        for (const std::string& r : freeRecords(rec)) {
            require(!r.empty() && r[0] == ' ' && r.size() <= 79, "a free-form record of reals");
            require(readableText(r), "a free-form record holds letters of nan/inf");
        }
    }
    if (!reals.empty()) {
        const FreeRecord msg{std::string("  beta= "), reals[0], std::string(" sold = "), reals.back()};
        for (const std::string& r : freeRecords(msg)) require(!r.empty() && r[0] == ' ', "a free-form message");
    }
}

// Raw bytes taken as floats and integers: every bit pattern, NaN and infinities included.
void writeRawValues(const uint8_t* data, std::size_t size, std::size_t turn) {
    std::vector<float> reals;
    std::vector<int> ints;
    for (std::size_t i = 0; i + 4 <= size && reals.size() < 4; i += 4) {
        float f;
        int n;
        std::memcpy(&f, data + i, 4);
        std::memcpy(&n, data + i, 4);
        reals.push_back(f);
        ints.push_back(n);
    }
    FreeRecord rec;
    for (std::size_t k = 0; k < reals.size(); ++k) {
        writeUnderSome(reals[k], turn + k);
        rec.push_back(reals[k]);
    }
    for (const std::string& r : freeRecords(rec)) require(readableText(r), "a free-form record of raw values");
    writeValues({}, ints, turn);
}

// The results header and two rows on whatever values were read, into memory through the sink
// results.dat is written through; the summary of a deck that passes its checks (only then are
// its loops bounded).
void writeResults(const Reading& plain) {
    Console console(discardStream(), nullptr);
    if (plain.stop.empty()) printSummary(plain.run, console);
    MemoryRecords results;
    EchoDeck(plain.run, results, console);
    writeResultsRow(results, spectrumPoint(1, plain.run.cmn.startnu, plain.run.spectra.Te, plain.run.broad.q));
    writeResultsRow(results, spectrumPoint(2, plain.run.cmn.range, plain.run.spectra.Bin, plain.run.spectra.SOAin));
    const std::string& text = results.text();
    require(!text.empty() && text.back() == '\n', "results records end with a line end");
    // The two rows are 52 characters each.
    const std::size_t rows = text.rfind('\n', text.rfind('\n', text.size() - 2) - 1);
    require(text.size() - rows - 1 == 2 * 53, "results rows are 52 characters");
    // No text of a non-finite value past the titles, which hold whatever the deck held.
    const std::string_view numbers = std::string_view(text).substr(2 * 84);
    for (std::size_t at = 0; at + 3 <= numbers.size(); ++at) {
        const char a = static_cast<char>(numbers[at] | 0x20), b = static_cast<char>(numbers[at + 1] | 0x20),
                   c = static_cast<char>(numbers[at + 2] | 0x20);
        const bool nan = a == 'n' && b == 'a' && c == 'n' && numbers.substr(at, 8) != "nangdist";
        require(!nan && !(a == 'i' && b == 'n' && c == 'f'), "results text of a non-finite value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Which descriptors this input's values meet; a plain hash of the input keeps it the same
    // from run to run.
    std::size_t turn = size;
    for (std::size_t i = 0; i < size && i < 64; ++i) turn = turn * 31 + data[i];

    Reading plain = readDeck(bytes);
    checkTableSizes(plain);

    // CRLF line ends read exactly as LF line ends.
    if (bytes.find('\r') == std::string::npos && bytes.find('\n') != std::string::npos) {
        // The same records: all the rest follows from them.
        Reading crlf = readDeck(withLineEnds(bytes, "\r\n"), Stage::split);
        require(crlf.split == plain.split && crlf.records == plain.records, "CRLF records");
        require(plain.split || crlf.stop == plain.stop, "CRLF stop");
    }

    // Text beyond the last field of each of the sixteen records changes nothing.
    if (plain.records.size() == 16) {
        std::string padded;
        const std::vector<Layout>& layouts = deckLayouts();
        for (std::size_t n = 0; n < 16; ++n) {
            std::string r = plain.records[n];
            const std::size_t w = widthOf(layouts[n]);
            if (r.size() < w) r.resize(w, ' ');
            padded += r + " beyond the last field\n";
        }
        // The same fields: the checks follow from them.
        Reading beyond = readDeck(padded, Stage::parse);
        require(beyond.parsed == plain.parsed, "trailing text: fields read");
        require(plain.parsed ? sameFields(beyond, plain) : beyond.stop == plain.stop, "trailing text: fields");
    }

    if (plain.parsed) writeResults(plain);

    // The first lines of the input under every deck layout, and under one of them, in turn,
    // with text beyond its last field.
    static std::vector<Targets> targets = [] {
        std::vector<Targets> t;
        for (const Layout* l : distinctLayouts()) t.emplace_back(*l);
        return t;
    }();
    const std::size_t nLayouts = distinctLayouts().size();
    std::vector<float> reals, unused;
    std::vector<int> ints, unusedInts;
    std::size_t start = 0;
    for (std::size_t line = 0; line < 2 && start <= bytes.size(); ++line) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view record(bytes.data() + start, end - start);
        for (std::size_t k = 0; k < nLayouts; ++k) {
            const Layout& layout = *distinctLayouts()[k];
            const FieldsRead got = readUnder(layout, targets[k], record, reals, ints);
            if (k != (turn + line) % nLayouts) continue;
            std::string longer(record.substr(0, std::min(record.size(), widthOf(layout))));
            longer.resize(widthOf(layout), ' ');
            longer += "0123456789.E+-";
            require(readUnder(layout, targets[k], longer, unused, unusedInts) == got,
                    "columns beyond the layout are ignored");
        }
        start = end + 1;
    }
    writeValues(reals, ints, turn);
    writeRawValues(data, size, turn);
    return 0;
}
