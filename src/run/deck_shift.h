// Records that look shifted: from some record on, each holds what belongs in the next record
// (one deleted) or in the one before (one inserted).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/fatal.h"
#include "run/deck_remarks.h"

namespace velmorin {

struct Shift {
    int by = 0;               // +1: a record is missing; -1: a record is extra
    int first = 0, last = 0;  // 0-based: the first record that may hold its neighbour's content
};

// The shift of a deck's sixteen records, or nothing. A record fits a layout when its fields
// read as written and no digits lie beyond them; the shift is taken when reading the records
// so leaves at most a quarter of the misfits of the deck as it stands, and at least two are
// mended.
std::optional<Shift> shiftOf(const std::vector<std::string>& records);

// The read of a deck stopped because it has fewer than sixteen records.
bool endsEarly(const FatalStop& stop);

// A deck file that ends before record 16, read with blank records after its end: how its
// records look shifted (a record deleted), or nothing.
std::optional<Shift> shortDeckShift(const std::string& deck);

// What the shift looks like, in words.
std::string shiftText(const Shift& shift);

// The one remark for a shifted deck, on the first record it may concern, in place of the
// warnings of that record and the records after it.
void explainShift(const Shift& shift, std::vector<RecordReport>& recs);

}  // namespace velmorin
