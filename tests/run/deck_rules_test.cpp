// The deck rules: the run stops on a broken rule with the rule's own lines, and --check
// explains the same rule object on the rule's field.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bad_decks.h"
#include "deck_fixture.h"
#include "run/deck_check.h"
#include "run/deck_rules.h"
#include "run/readinfo.h"

using namespace velmorin;
using velmorin_test::BadDeck;
using velmorin_test::badDecks;
using velmorin_test::Deck;

namespace {

struct Probe {
    std::string what;
    Deck deck;
    Physics physics = Physics::faithful;
};

// Every refused deck of the reader's table, and the rules it does not reach.
std::vector<Probe> probes() {
    std::vector<Probe> out;
    for (const BadDeck& c : badDecks()) {
        Deck d;
        c.edit(d);
        out.push_back({c.what, d});
    }
    Deck d;
    d.Jmax = 301;
    out.push_back({"textbook Jmax 301", d, Physics::textbook});
    d = Deck{};
    d.Sfin = 1.5;
    out.push_back({"final spin 1.5", d});
    d = Deck{};
    d.Lamfin = 1;
    d.Pefin = 0;
    out.push_back({"singlet Sigma+ to Pi with Pefin 0", d});
    d = Deck{};
    d.Sin = d.Sfin = 0.5;
    d.Lamfin = 2;
    d.Jmin = 0.5;
    d.Jmax = 5.5;
    d.Bfin = 0;
    out.push_back({"doublet Delta final state with B = 0", d});
    return out;
}

const DeckRule* refusedBy(const Deck& deck, Physics physics) {
    int control = 0;
    RunParams run = parseDeck(splitDeckRecords(deck.text(), "deck.dat"), control, "deck.dat");
    run.physics = physics;
    try {
        checkDeck(run, control);
    } catch (const DeckRefusal& refusal) {
        return &refusal.rule();
    }
    return nullptr;
}

bool isDeckField(const char* name) {
    RunParams run;
    int control = 0;
    for (const DeckRecord& r : deckRecords(run, control))
        for (const DeckField& f : r.fields)
            if (std::strcmp(f.name, name) == 0) return true;
    return false;
}

}  // namespace

TEST(DeckRules, EachNamesAFieldOfTheDeckWithWordsAndLines) {
    for (const DeckRule& rule : deckRules()) {
        EXPECT_TRUE(isDeckField(rule.field)) << rule.field;
        EXPECT_GT(std::strlen(rule.text), 0u) << rule.field;
        EXPECT_FALSE(rule.lines.empty()) << rule.field;
    }
}

TEST(DeckRules, TheRunAndTheCheckRefuseByTheSameRule) {
    std::set<const DeckRule*> reached;
    for (const Probe& p : probes()) {
        const DeckRule* rule = refusedBy(p.deck, p.physics);
        ASSERT_NE(rule, nullptr) << p.what;
        reached.insert(rule);
        const CheckReport report = checkDeckText(p.deck.text(), "deck.dat", p.physics);
        EXPECT_EQ(report.verdict, CheckReport::Verdict::stops) << p.what;
        // The console the check shows holds the rule's lines (their first character is line control).
        for (const char* line : rule->lines)
            EXPECT_NE(report.console.find(std::string(line).substr(1)), std::string::npos) << p.what;
        bool explained = false;
        for (const RecordReport& rec : report.records)
            for (const FieldReport& f : rec.fields)
                for (const Remark& r : f.remarks)
                    if (r.rule == rule) {
                        EXPECT_EQ(f.name, rule->field) << p.what;
                        EXPECT_EQ(r.kind, Remark::Kind::refused) << p.what;
                        EXPECT_EQ(r.text, rule->text) << p.what;
                        explained = true;
                    }
        EXPECT_TRUE(explained) << p.what;
    }
    // Every rule is reached by some deck: a new rule comes with its deck.
    EXPECT_EQ(reached.size(), deckRules().size());
    for (const DeckRule& rule : deckRules())
        EXPECT_TRUE(reached.count(&rule)) << rule.field << ": " << rule.text;
}
