#include "run/deck_advice.h"

#include <optional>
#include <variant>
#include <vector>

#include "records/fatal.h"
#include "run/deck_analysis.h"
#include "run/deck_rules.h"
#include "run/deck_shift.h"
#include "run/deck_text.h"
#include "run/readinfo.h"

namespace velmorin {

namespace {

// The place of a field in the lines of a run's advice: "DECK, record N, NAME (columns a-b)
// 'TEXT' reads VALUE", or of a record: "DECK, record N".
std::string place(const std::string& deck, std::size_t n, const FieldReport* f) {
    std::string s = deck + ", record " + std::to_string(n + 1);
    if (!f) return s;
    s += ", " + f->name + " (columns " + std::to_string(f->first) + "-" + std::to_string(f->last) + ") '" +
         visibleText(f->text) + "'";
    return s + (f->readable ? " reads " + f->value : " cannot be read");
}

// The remark that explains a stop of the run: for an unreadable field the first one (the
// reader stops there), for a broken deck rule the remark of that rule.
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

Refusal refusalOf(const DeckAnalysis& a, const FatalStop& stop) {
    const auto* refusal = dynamic_cast<const DeckRefusal*>(&stop);
    const bool inputError = firstLine(stop).rfind(" Input error: ", 0) == 0;
    for (std::size_t n = 0; n < a.recs.size(); ++n)
        for (const FieldReport& f : a.recs[n].fields)
            for (const Remark& r : f.remarks)
                if ((inputError && !f.readable && r.kind == Remark::Kind::reading) ||
                    (refusal && r.kind == Remark::Kind::refused && r.rule == &refusal->rule()))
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

}  // namespace velmorin
