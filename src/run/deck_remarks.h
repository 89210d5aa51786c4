// What --check says of a deck, as data: a remark on a field or a record, and each field and
// record as read with its remarks.
#pragma once

#include <string>
#include <vector>

#include "run/deck_rules.h"

namespace velmorin {

// Reading remarks say that the text reads otherwise than it looks; refusals are values the run
// stops on; unusual values run but are suspect; notes say what the run makes of a value.
struct Remark {
    enum class Kind { reading, refused, unusual, note } kind;
    std::string text;
    const DeckRule* rule = nullptr;  // a refusal: the rule it explains
};

// The line a remark shows as ("warning: ...", "note: ...").
std::string remarkLine(const Remark& r);

struct FieldReport {
    std::string name, unit;
    int first = 0, last = 0;  // columns, 1-based
    std::string text;         // the columns as the reader takes them
    bool isText = false;      // an A field
    bool readable = true;
    std::string value;
    std::vector<Remark> remarks;
};

struct RecordReport {
    std::string layout;
    std::string meaning;
    std::vector<FieldReport> fields;
    std::vector<Remark> remarks;
};

}  // namespace velmorin
