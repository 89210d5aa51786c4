// velmorin --check: the deck as a run reads it, field by field, with warnings and the run's
// own verdict.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/cancel.h"
#include "records/console.h"
#include "records/params.h"
#include "run/readinfo.h"

namespace velmorin {

// A remark on a field or a record. Reading remarks say that the text reads otherwise than it
// looks; refusals are values the run stops on; unusual values run but are suspect; notes say
// what the run makes of a value.
struct Remark {
    enum class Kind { reading, refused, unusual, note } kind;
    std::string text;
    const char* stop = nullptr;  // a refusal: the first message line the run stops with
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
// physical model. With cancel set the check leaves as RunInterrupted, from the read of the file
// (unless poll decides there) or from the table build.
CheckReport checkDeckFile(const std::string& path, Physics physics = Physics::faithful,
                          const CancelFlag* cancel = nullptr, const ReadPoll& poll = {});
CheckReport checkDeckText(std::string_view deck, const std::string& name, Physics physics = Physics::faithful);

// readinfo for the binary's run, which explains its deck on advice (standard error), one line
// each: first the warnings --check gives (fields that read otherwise than they look, unusual
// values, a shifted deck); then, for a deck the run stops on, the record, field, value and rule
// that stop it, and the pointer to --check. The console is readinfo's. With advice nullptr it
// is readinfo. With cancel set, the read of the deck leaves as RunInterrupted.
RunParams readinfoAdvised(Console& console, const std::string& deck, Physics physics, std::FILE* advice,
                          const CancelFlag* cancel = nullptr);

// The lines readinfoAdvised writes on advice (each without its line end), for a deck held in
// memory under a name: the warnings of a deck that runs, or why a refused deck stops.
std::vector<std::string> deckAdvice(std::string_view deck, const std::string& name, Physics physics = Physics::faithful);

}  // namespace velmorin
