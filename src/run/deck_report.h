// The text of --check's report: the records field by field with their remarks, and the deck
// as the run takes it.
#pragma once

#include <string>
#include <vector>

#include "records/params.h"
#include "run/deck_band.h"
#include "run/deck_remarks.h"

namespace velmorin {

// Appends every record, its fields and their remarks to text, a blank line before each record;
// returns the number of warnings and counts the notes into notes.
int appendRecords(std::string& text, const std::vector<RecordReport>& recs, int& notes);

// The deck as the run takes it, one line each: the states, the levels, the model, the grid,
// the band, the angles and the line shape.
std::vector<std::string> runLines(const RunParams& run, const Band& band);

}  // namespace velmorin
