// A deck's records read field by field as the run's reader reads them, with what each record
// means and the remarks on text that reads otherwise than it looks.
#pragma once

#include <string>
#include <vector>

#include "records/params.h"
#include "run/deck_remarks.h"
#include "run/readinfo.h"

namespace velmorin {

// The fields of one record under a deck layout, read with the reader's own field conversions
// into the layout's targets; a field that cannot be read keeps 0.
RecordReport readRecordFields(const std::string& record, const DeckRecord& deckRecord);

// Every field of every record, read into raw (the values before the run's checks) and control.
std::vector<RecordReport> readFields(const std::vector<std::string>& records, RunParams& raw, int& control);

}  // namespace velmorin
