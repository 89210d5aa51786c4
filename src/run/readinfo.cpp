#include "run/readinfo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "records/fatal.h"
#include "records/physics_model.h"
#include "run/deck_rules.h"

namespace velmorin {

std::vector<DeckRecord> deckRecords(RunParams& r, int& control) {
    ReadCmn& c = r.cmn;
    Spectra& s = r.spectra;
    Broad& b = r.broad;
    return {
        {"(A80)", {{"title1", "", &c.title1}}},
        {"(A80)", {{"title2", "", &c.title2}}},
        {"(3(F12.8))", {{"Sin", "", &c.Sin}, {"Lamin", "", &s.Lamin}, {"Pein", "", &s.Pein}}},
        {"(3(F12.8))", {{"Sfin", "", &c.Sfin}, {"Lamfin", "", &s.Lamfin}, {"Pefin", "", &s.Pefin}}},
        {"(2(F12.8))", {{"Jmin", "", &c.Jmin}, {"Jmax", "", &c.Jmax}}},
        {"(2(I5))", {{"nangdist", "", &r.nangdist}, {"nspect", "", &c.nspect}}},
        {"(I5,4(F12.5))",
         {{"ifano", "", &b.ifano}, {"dnu", "cm-1", &b.dnu}, {"g", "cm-1", &b.g}, {"q", "", &b.q},
          {"Temperature", "K", &b.Temperature}}},
        {"(2(F12.8))", {{"Bin", "cm-1", &s.Bin}, {"Bfin", "cm-1", &s.Bfin}}},
        {"(2(F12.8))", {{"Din", "cm-1", &s.Din}, {"Dfin", "cm-1", &s.Dfin}}},
        {"(2(F12.8))", {{"SOAin", "cm-1", &s.SOAin}, {"SOAfin", "cm-1", &s.SOAfin}}},
        {"(F12.8)", {{"Te", "cm-1", &s.Te}}},
        {"(2(F12.8))", {{"startnu", "cm-1", &c.startnu}, {"range", "cm-1", &c.range}}},
        {"(2(I5))", {{"ifin", "", &s.ifin}, {"iffin", "", &s.iffin}}},
        {"(2(F12.8))", {{"gamin", "cm-1", &s.gamin}, {"gamfin", "cm-1", &s.gamfin}}},
        {"(2(F12.8))", {{"llamin", "cm-1", &s.llamin}, {"llamfin", "cm-1", &s.llamfin}}},
        {"(I5)", {{"control", "", &control}}},
    };
}

namespace {

// Columns kept of a deck record. Every field lies within the first 80; the rest of a line is
// read past without being stored, so a huge or binary file cannot exhaust memory.
constexpr std::size_t kRecordColumns = 4096;
constexpr std::size_t kDeckRecords = 16;

[[noreturn]] void cannotOpen(const std::string& path, int err) {
    throw FatalStop({FreeRecord{" Input error: cannot open " + path + ": " + std::strerror(err)}});
}

}  // namespace

namespace {

// Cuts a byte stream into deck records: one per line end, at most kRecordColumns columns each, a
// carriage return that ends a record (CRLF line ends) not part of it, a last record without a
// line end counted, a line beyond kMaxDeckLineBytes refused.
class RecordSplitter {
public:
    explicit RecordSplitter(const std::string& name) : name_(name) {}
    bool full() const { return records_.size() >= kDeckRecords; }
    void feed(std::string_view bytes) {
        while (!bytes.empty() && !full()) {
            const std::size_t end = std::min(bytes.find('\n'), bytes.size());
            const std::string_view part = bytes.substr(0, end);
            if (!part.empty()) {
                inRecord_ = true;
                const std::size_t room = kRecordColumns - rec_.size();
                rec_.append(part.substr(0, room));
                if (part.size() > room) cut_ = true;
                lineBytes_ += part.size();
                if (lineBytes_ > kMaxDeckLineBytes)
                    throw FatalStop({FreeRecord{" Input error: " + name_ + ", record " +
                                                std::to_string(records_.size() + 1) + " has no line end in its first " +
                                                std::to_string(kMaxDeckLineBytes) +
                                                " bytes (a deck has 16 short records)"}});
            }
            if (end == bytes.size()) return;
            finish();
            bytes.remove_prefix(end + 1);
        }
    }
    std::vector<std::string> records() {
        if (inRecord_ && !full()) finish();
        if (!full())
            throw FatalStop({FreeRecord{" Input error: " + name_ + " ends before record " +
                                        std::to_string(records_.size() + 1) + " (a deck has 16 records)"}});
        return std::move(records_);
    }

private:
    void finish() {
        if (!cut_ && !rec_.empty() && rec_.back() == '\r') rec_.pop_back();
        records_.push_back(std::move(rec_));
        rec_.clear();
        inRecord_ = cut_ = false;
        lineBytes_ = 0;
    }
    const std::string& name_;
    std::vector<std::string> records_;
    std::string rec_;
    bool inRecord_ = false;      // bytes of a record not yet ended by a line end
    bool cut_ = false;           // columns beyond kRecordColumns were dropped
    std::size_t lineBytes_ = 0;  // bytes of the line so far, kept or not
};

// A descriptor closed on every way out.
struct OpenFile {
    int fd;
    ~OpenFile() { ::close(fd); }
};

// Waits until fd has input (at once for a file), calling poll every tenth of a second meanwhile
// and when a signal interrupts the wait.
void awaitInput(int fd, const ReadPoll& poll) {
    for (;;) {
        poll();
        pollfd p{fd, POLLIN, 0};
        const int k = ::poll(&p, 1, 100);
        if (k > 0 || (k < 0 && errno != EINTR)) return;  // input, its end, or a fault read() reports
    }
}

}  // namespace

std::vector<std::string> splitDeckRecords(std::string_view text, const std::string& name) {
    RecordSplitter splitter(name);
    splitter.feed(text);
    return splitter.records();
}

std::vector<std::string> readDeckRecords(const std::string& path, const ReadPoll& poll) {
    // Opening a FIFO waits for its writer; a signal that does not stop the read lets it wait on.
    int fd;
    for (;;) {
        if (poll) poll();
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EINTR) cannotOpen(path, errno);
    }
    const OpenFile file{fd};
    RecordSplitter splitter(path);
    char buf[65536];
    while (!splitter.full()) {
        if (poll) awaitInput(file.fd, poll);
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannotOpen(path, errno);  // a directory, or a device that fails: the deck cannot be read
        if (n == 0) break;
        splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return splitter.records();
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

RunParams parseDeck(const std::vector<std::string>& records, int& control, const std::string& path) {
    RunParams run;
    control = 0;
    const std::vector<DeckRecord> layout = deckRecords(run, control);
    const std::vector<Layout>& layouts = deckLayouts();
    for (std::size_t n = 0; n < layout.size(); ++n) {
        const Layout& lay = layouts[n];
        std::vector<InTarget> targets;
        for (const DeckField& f : layout[n].fields) targets.push_back(f.target);
        if (const std::optional<FieldError> e = tryReadRecord(lay, records[n], targets)) {
            throw FatalStop({FreeRecord{" Input error: " + path + ", record " + std::to_string(n + 1) + ", columns " +
                                        std::to_string(e->first_col) + "-" + std::to_string(e->last_col)},
                             FreeRecord{" cannot read '" + e->field + "' under " + lay.source()}});
        }
    }
    return run;
}

namespace {

bool isZero(float x) { return x == 0.0f; }  // true for -0 as well
}  // namespace

StateKind stateKind(float S, float Lambda) {
    if (isZero(S) && isZero(Lambda)) return {1, 0.0f};
    if (isZero(S) && (Lambda == 1.0f || Lambda == 2.0f || Lambda == 3.0f)) return {2, Lambda};
    if (S == 0.5f) return {3, Lambda + S};
    if (S == 1.0f) return {4, Lambda + S};
    return {0, 0.0f};
}

bool componentRange(int code, float& lo, float& hi) {
    static const float kLo[6] = {1, 1, 1, 2, 2, 3}, kHi[6] = {1, 2, 3, 2, 3, 3};
    if (code < 1 || code > 6) return false;
    lo = kLo[code - 1];
    hi = kHi[code - 1];
    return true;
}

ControlDigits splitControl(int value) {
    ControlDigits d{0, 0, value};
    if (value >= 100 && value <= 999) {
        d.ihun = value / 100;
        value -= 100 * d.ihun;
    }
    if (value >= 10 && value <= 99) {
        d.inuc = value / 10;
        value -= 10 * d.inuc;
    }
    d.icntrl = value;
    return d;
}

float tableLimit(float Jmax) {
    if (!(Jmax > 24.0f)) return Jmax;
    if (Jmax == std::trunc(Jmax)) return 25.0f;
    if (std::trunc(Jmax - 0.5f) == std::trunc(Jmax)) return 24.5f;
    throw FatalStop({" stopped in readinfo"});
}

void checkDeck(RunParams& run, int control) {
    // The rules in their order, on the values as read: the first one broken stops the run.
    if (const DeckRule* rule = firstBroken(DeckFacts(run, control))) throw DeckRefusal(*rule);

    ReadCmn& c = run.cmn;
    Spectra& s = run.spectra;

    // Kinds of the two states.
    StateKind k = stateKind(c.Sin, s.Lamin);
    s.instate = k.code;
    s.Omaxin = k.Omax;
    k = stateKind(c.Sfin, s.Lamfin);
    s.finstate = k.code;
    s.Omaxfin = k.Omax;

    // Spin-component ranges.
    componentRange(s.ifin, c.Fminin, c.Fmaxin);
    componentRange(s.iffin, s.Fminfin, s.Fmaxfin);

    // Symmetry labels: a singlet Sigma initial state fixes the final label by parity.
    if (s.instate != 1) s.Pefin = s.Pein;
    else if (s.Pein == -1.0f && s.finstate != 1) s.Pefin = -1.0f;

    // Only the odd-N levels of a 3Sigma state with lambda near 2 exist (ioddN).
    s.ioddN = (c.Sin == 1.0f && isZero(s.Lamin) && s.llamin > 1.9f && s.llamin < 2.05f) ? 1 : 0;

    // The control value's three digits: hundreds (echoed), nuclear statistics, run control.
    const ControlDigits digits = splitControl(control);
    s.ihun = digits.ihun;
    s.inuc = digits.inuc;
    s.icntrl = digits.icntrl;
    if (digits.icntrl == 1) run.nangdist = 2;

    s.Jtabmax = physicsModel(run).proxiesAboveTableLimit ? tableLimit(c.Jmax) : c.Jmax;
}

void printSummary(const RunParams& run, Console& console) {
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;

    // Elementary evaluations: (2J + 1) substates of every initial level, times the grids,
    // components, branches and projections.
    long long N = 0;
    float J = c.Jmin;
    for (double n = std::max(0.0, std::trunc(double(c.Jmax - c.Jmin + 1.0f))); n > 0; --n, J += 1.0f) {
        const double m = std::trunc(double(2.0f * J + 1.0f));
        if (m > 0) N += static_cast<long long>(m);
    }
    float C = static_cast<float>(double(c.nspect) * double(run.nangdist) * double(N) * 2.0);
    C = static_cast<float>(double(C) * double(s.Fmaxfin - s.Fminfin + 1.0f) * double(c.Fmaxin - c.Fminin + 1.0f) * 3.0);
    C = static_cast<float>(double(C) * double(2.0f * s.Omaxfin + 1.0f) * double(2.0f * s.Omaxin + 1.0f));
    static const Layout kCount("(' ',E9.2,' calculations will be performed')");
    console.write(kCount, {C});

    const float step = static_cast<float>(std::fabs(double(c.range) / double(c.nspect)));
    const float nmstep =
        static_cast<float>(std::fabs(1.0e7 / double(c.startnu) - 1.0e7 / (double(c.startnu) + double(step))));
    static const Layout kStep("(' step      = ',F10.3,' cm-1 (',F10.3,' nm)')");
    console.write(kStep, {step, nmstep});

    const Broad& b = run.broad;
    const float broadening = b.ifano == 0 ? b.dnu : b.ifano == 1 ? b.g : 0.0f;
    static const Layout kBroad("(' broadening= ',F10.3,' cm-1')");
    console.write(kBroad, {broadening});
    const std::string_view model = physicsModel(run).consoleLine;
    if (!model.empty()) console.write(Layout("('" + std::string(model) + "')"), {});
}

RunParams checkedDeck(const std::vector<std::string>& records, const std::string& path, Physics physics) {
    int control = 0;
    RunParams run = parseDeck(records, control, path);
    run.physics = physics;
    checkDeck(run, control);
    return run;
}

RunParams readinfo(Console& console, const std::string& path, Physics physics) {
    return readinfo(console, readDeckRecords(path), path, physics);
}

RunParams readinfo(Console& console, const std::vector<std::string>& records, const std::string& name,
                   Physics physics) {
    RunParams run = checkedDeck(records, name, physics);
    printSummary(run, console);
    return run;
}

}  // namespace velmorin
