// velmorin --check: the deck as a run reads it, field by field, with warnings and the run's
// own verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/cancel.h"
#include "records/engine.h"
#include "records/params.h"
#include "run/deck_remarks.h"
#include "run/readinfo.h"

namespace velmorin {

// The whole check: every record (none when the deck cannot be read), the deck as the run takes
// it (when its checks pass), the counts, the verdict with the console lines behind it, and the
// report as the command prints it.
struct CheckReport {
    enum class Verdict { runs, stops, stopsInTables } verdict = Verdict::runs;
    std::vector<RecordReport> records;
    std::vector<std::string> run;
    int warnings = 0, notes = 0;
    std::string console;  // the run's summary, or the console it would stop with
    std::string text;
};

// The check of the deck file at path, or of a deck held in memory under a name, for the given
// physical model, building what the engine the run would take needs (the model's own for
// automatic). With cancel set the check leaves as RunInterrupted, from the read of the file
// (unless poll decides there) or from the table build.
CheckReport checkDeckFile(const std::string& path, Physics physics = Physics::faithful,
                          const CancelFlag* cancel = nullptr, const ReadPoll& poll = {},
                          Engine engine = Engine::automatic);
CheckReport checkDeckText(std::string_view deck, const std::string& name, Physics physics = Physics::faithful,
                          Engine engine = Engine::automatic);

}  // namespace velmorin
