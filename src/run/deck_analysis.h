// --check's reading of a deck: every record and field with its remarks, those that need the
// run's checked parameters when the deck passes its checks, the band, and a shift of records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/params.h"
#include "run/deck_band.h"
#include "run/deck_remarks.h"

namespace velmorin {

struct DeckAnalysis {
    std::vector<RecordReport> recs;
    Band band;
    bool shifted = false;  // the deck looks shifted: the last remark of record shiftRecord says so
    std::size_t shiftRecord = 0;
};

// The analysis of a deck's sixteen records for the given model; checked is the run's
// parameters when its checks pass, nullptr otherwise.
DeckAnalysis analyseDeck(const std::vector<std::string>& records, const RunParams* checked, Physics physics);

}  // namespace velmorin
