// Fuzz target for the deck reader and the record model. The input is a deck file: it goes
// through the reader and the checks as a run reads it, each of its first records is read
// under every deck layout, and the values it yields (and its raw bytes taken as numbers) are
// written under the layouts of the results file and as free-form records. Besides the
// sanitizers, the properties a run relies on are checked and abort when broken:
//   - a deck with CRLF line ends reads as the same deck with LF ends;
//   - text beyond the last field of a record changes nothing;
//   - a field read is finite, and an integer field written back reads the same;
//   - a written field has exactly its width, and no text of a non-finite value ("nan", "inf");
//   - a free-form real reads back within its seven significant digits.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "records/console.h"
#include "records/fatal.h"
#include "records/output_file.h"
#include "records/record_format.h"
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

// The deck lives in a memory file; the reader opens it by its /proc name like any file.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("velmorinin.dat", 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& put(const std::string& bytes) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }
    const std::string& path() const { return path_; }
    std::string get() const {
        std::string out;
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n < 0) std::abort();
            if (n == 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_;
    std::string path_;
};

// Everything a read of a deck gives: its records (or the stop), its fields, the stop of the
// checks. Two reads that must agree are compared through this.
struct Reading {
    std::vector<std::string> records;
    std::vector<std::string> stop;  // message lines of the first stop, if any
    RunParams run;
    int control = 0;
    bool parsed = false;
};

std::vector<std::string> linesOf(const FatalStop& e) {
    std::vector<std::string> out;
    for (const FreeRecord& r : e.records())
        for (const std::string& line : freeRecords(r)) out.push_back(line);
    return out;
}

Reading readDeck(MemoryFile& file, const std::string& bytes) {
    Reading r;
    const std::string& path = file.put(bytes);
    try {
        r.records = readDeckRecords(path);
        r.run = parseDeck(r.records, r.control, "velmorinin.dat");
        r.parsed = true;
        checkDeck(r.run, r.control);
    } catch (const FatalStop& e) {
        r.stop = linesOf(e);
    }
    return r;
}

// The fields of two readings, compared value by value (bits, so -0 and 0 differ).
bool sameFields(Reading& a, Reading& b) {
    int ca = 0, cb = 0;
    const std::vector<DeckRecord> fa = deckRecords(a.run, ca), fb = deckRecords(b.run, cb);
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
    for (char c : bytes) {
        if (c == '\n') out += end;
        else out += c;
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

const std::vector<Layout>& deckLayouts() {
    static const std::vector<Layout> layouts = [] {
        RunParams run;
        int control = 0;
        std::vector<Layout> out;
        for (const DeckRecord& r : deckRecords(run, control)) out.emplace_back(r.layout);
        return out;
    }();
    return layouts;
}

// One record under one layout: the values read (as text) or the failing columns.
std::string readUnder(const Layout& layout, std::string_view record, std::vector<float>& reals,
                      std::vector<int>& ints) {
    std::vector<int> iv(layout.items().size());
    std::vector<float> fv(layout.items().size());
    std::vector<std::string> tv(layout.items().size());
    std::vector<InTarget> targets;
    for (std::size_t k = 0; k < layout.items().size(); ++k) {
        switch (layout.items()[k].kind) {
            case Descriptor::Kind::Int: targets.push_back(&iv[k]); break;
            case Descriptor::Kind::Fixed:
            case Descriptor::Kind::Exp: targets.push_back(&fv[k]); break;
            case Descriptor::Kind::Text: targets.push_back(&tv[k]); break;
            default: break;
        }
    }
    std::string got;
    try {
        readRecord(layout, record, targets);
    } catch (const FieldError& e) {
        require(e.first_col >= 1 && e.last_col >= e.first_col, "field error columns");
        require(e.field.size() == static_cast<std::size_t>(e.last_col - e.first_col + 1), "field error text");
        return "error " + std::to_string(e.first_col) + "-" + std::to_string(e.last_col) + " '" + e.field + "'";
    }
    for (std::size_t k = 0; k < layout.items().size(); ++k) {
        const Descriptor& d = layout.items()[k];
        if (d.kind == Descriptor::Kind::Int) {
            ints.push_back(iv[k]);
            got += std::to_string(iv[k]) + ",";
        } else if (d.kind == Descriptor::Kind::Fixed || d.kind == Descriptor::Kind::Exp) {
            require(std::isfinite(fv[k]), "a real field read as a non-finite value");
            reals.push_back(fv[k]);
            char b[32];
            std::snprintf(b, sizeof b, "%a,", static_cast<double>(fv[k]));
            got += b;
        } else if (d.kind == Descriptor::Kind::Text) {
            require(tv[k].size() == static_cast<std::size_t>(d.w), "a text field is its width");
            got += tv[k] + ",";
        }
    }
    return got;
}

bool readableText(const std::string& s) {
    for (char c : s)
        if (c == 'n' || c == 'N' || c == 'i' || c == 'I' || c == 'a' || c == 'A') return false;
    return true;
}

void checkField(const std::string& s, int w) {
    require(s.size() == static_cast<std::size_t>(w), "a written field is its width");
    require(readableText(s), "a written field holds letters of nan/inf");
}

void writeValues(std::vector<float> reals, std::vector<int> ints) {
    // Distinct values only, and a few of them: the fuzzer's time goes into new inputs.
    auto distinct = [](auto& v, std::size_t most) {
        std::vector<std::decay_t<decltype(v[0])>> out;
        for (const auto& x : v) {
            bool seen = false;
            for (const auto& y : out) seen = seen || std::memcmp(&x, &y, sizeof x) == 0;
            if (!seen) out.push_back(x);
            if (out.size() == most) break;
        }
        v = out;
    };
    distinct(reals, 24);
    distinct(ints, 24);
    static const int widths[][2] = {{12, 4}, {10, 4}, {12, 3}, {12, 8}, {12, 2}, {10, 2}, {10, 3}, {1, 0}, {3, 1}};
    static const int expWidths[][2] = {{9, 3}, {14, 6}, {9, 2}, {6, 1}};
    for (float v : reals) {
        for (const auto& wd : widths) checkField(formatFixed(v, wd[0], wd[1]), wd[0]);
        for (const auto& wd : expWidths) checkField(formatExp(v, wd[0], wd[1]), wd[0]);
        // A free-form real reads back within its seven significant digits.
        const std::string t = freeRealText(v);
        require(readableText(t), "free-form text of a finite real");
        if (std::isfinite(v)) {
            float back = 0.0f;
            require(parseRealField(t, 0, back), "free-form text reads back");
            const double tol = std::max(std::fabs(double(v)) * 1e-6, 1e-44);
            require(std::fabs(double(back) - double(v)) <= tol, "free-form text reads back as the value");
        }
    }
    for (int i : ints) {
        checkField(formatInt(i, 5), 5);
        int back = 0;
        require(parseIntField(formatInt(i, 11), back) && back == i, "an integer reads back");
    }
    // Free-form records of the values, two at a time as angdist.dat writes them, and with text.
    for (std::size_t k = 0; k < reals.size(); ++k) {
        FreeRecord rec{reals[k]};
        if (k + 1 < reals.size()) rec.push_back(reals[k + 1]);
        for (const std::string& r : freeRecords(rec)) {
            require(!r.empty() && r[0] == ' ' && r.size() <= 79, "a free-form record of reals");
            require(readableText(r), "a free-form record holds letters of nan/inf");
        }
        const FreeRecord msg{std::string("  beta= "), reals[k], std::string(" sold = "),
                             k + 1 < reals.size() ? reals[k + 1] : 0.0f};
        for (const std::string& r : freeRecords(msg)) require(!r.empty() && r[0] == ' ', "a free-form message");
    }
}

// Raw bytes taken as floats and integers: every bit pattern, NaN and infinities included.
void writeRawValues(const uint8_t* data, std::size_t size) {
    std::vector<float> reals;
    std::vector<int> ints;
    for (std::size_t i = 0; i + 4 <= size && reals.size() < 16; i += 4) {
        float f;
        int n;
        std::memcpy(&f, data + i, 4);
        std::memcpy(&n, data + i, 4);
        reals.push_back(f);
        ints.push_back(n);
    }
    for (float v : reals) {
        for (int w : {1, 12})
            for (int d : {0, 3, 8}) {
                checkField(formatFixed(v, w, d), w);
                checkField(formatExp(v, w, d), w);
            }
        for (const std::string& r : freeRecords({v, v}))
            require(readableText(r), "a free-form record of a raw value");
    }
    writeValues({}, ints);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static MemoryFile deckFile;
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    Reading plain = readDeck(deckFile, bytes);

    // CRLF line ends read exactly as LF line ends.
    if (bytes.find('\r') == std::string::npos && bytes.find('\n') != std::string::npos) {
        Reading crlf = readDeck(deckFile, withLineEnds(bytes, "\r\n"));
        require(crlf.records == plain.records, "CRLF records");
        require(crlf.stop == plain.stop, "CRLF stop");
        require(crlf.parsed == plain.parsed && (!plain.parsed || sameFields(crlf, plain)), "CRLF fields");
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
        Reading beyond = readDeck(deckFile, padded);
        require(beyond.stop == plain.stop, "trailing text: stop");
        require(beyond.parsed == plain.parsed && (!plain.parsed || sameFields(beyond, plain)), "trailing text: fields");
    }

    // The results header and a row on whatever values were read; the summary of a deck that
    // passes its checks (only then are its loops bounded).
    if (plain.parsed) {
        Console console(devnull, nullptr);
        if (plain.stop.empty()) printSummary(plain.run, console);
        static MemoryFile resultsFile;
        OutputFile results(resultsFile.path());
        results.open();
        EchoDeck(plain.run, results, console);
        writeResultsRow(results, plain.run.cmn.startnu, plain.run.spectra.Te, plain.run.broad.q);
        writeResultsRow(results, plain.run.cmn.range, plain.run.spectra.Bin, plain.run.spectra.SOAin);
        results.close();
        std::string text = resultsFile.get();
        require(!text.empty() && text.back() == '\n', "results records end with a line end");
        // The two rows are 52 characters each.
        const std::size_t rows = text.rfind('\n', text.rfind('\n', text.size() - 2) - 1);
        require(text.size() - rows - 1 == 2 * 53, "results rows are 52 characters");
        text.erase(0, 2 * 84);  // the titles, which hold whatever the deck held
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at; (at = text.find("nangdist")) != std::string::npos;) text.erase(at, 8);
        require(text.find("nan") == std::string::npos && text.find("inf") == std::string::npos,
                "results text of a non-finite value");
    }

    // The first lines of the input under every deck layout, each with and without text beyond.
    std::vector<float> reals;
    std::vector<int> ints;
    std::size_t start = 0;
    for (int line = 0; line < 4 && start <= bytes.size(); ++line) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view record(bytes.data() + start, end - start);
        for (const Layout& layout : deckLayouts()) {
            std::vector<float> r2;
            std::vector<int> i2;
            const std::string got = readUnder(layout, record, reals, ints);
            std::string longer(record.substr(0, std::min(record.size(), widthOf(layout))));
            longer.resize(widthOf(layout), ' ');
            longer += "0123456789.E+-";
            require(readUnder(layout, longer, r2, i2) == got, "columns beyond the layout are ignored");
        }
        start = end + 1;
    }
    writeValues(reals, ints);
    writeRawValues(data, size);
    return 0;
}
