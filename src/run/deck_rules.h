// The rules a deck's values must obey, each written once: the field it refuses, the words
// --check explains it with, the console lines the run stops with, and the condition. The run
// tests them in their order and stops on the first one broken; --check shows every broken one
// on its field; the run's advice names the field of the one it stopped on.
#pragma once

#include <vector>

#include "records/fatal.h"
#include "records/params.h"
#include "run/readinfo.h"

namespace velmorin {

// What the conditions read: the values as read (before the run derives anything from them),
// the chosen model, and what follows from the values alone.
struct DeckFacts {
    const RunParams& read;
    int kin, kfin;          // state kinds of stateKind (0 when none fits)
    ControlDigits digits;   // of the control value (whole in icntrl outside 0 .. 999)
    bool split;             // the control value lies in 0 .. 999 and has its three digits

    DeckFacts(const RunParams& values, int control);
};

struct DeckRule {
    const char* field;               // the deck field whose value is refused
    const char* text;                // --check's words for the rule
    std::vector<const char*> lines;  // the console lines the run stops with
    bool (*broken)(const DeckFacts&);
};

// Every rule, in the order the run tests them.
const std::vector<DeckRule>& deckRules();

// The first rule the values break, or nullptr.
const DeckRule* firstBroken(const DeckFacts& facts);

// The rules of one field the values break, in the run's order.
std::vector<const DeckRule*> brokenRules(const char* field, const DeckFacts& facts);

// The run's stop on a broken rule: its console lines, and the rule.
class DeckRefusal : public FatalStop {
public:
    explicit DeckRefusal(const DeckRule& rule);
    const DeckRule& rule() const { return *rule_; }

private:
    const DeckRule* rule_;
};

}  // namespace velmorin
