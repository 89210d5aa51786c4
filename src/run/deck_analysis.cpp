#include "run/deck_analysis.h"

#include <optional>

#include "records/fatal.h"
#include "run/deck_field_remarks.h"
#include "run/deck_reading.h"
#include "run/deck_rules.h"
#include "run/deck_shift.h"

namespace velmorin {

DeckAnalysis analyseDeck(const std::vector<std::string>& records, const RunParams* checked, Physics physics) {
    DeckAnalysis a;
    RunParams raw;
    int rawControl = 0;
    a.recs = readFields(records, raw, rawControl);
    raw.physics = physics;
    const DeckFacts facts(raw, rawControl);
    for (RecordReport& rec : a.recs)
        for (FieldReport& f : rec.fields) {
            if (!f.readable) continue;
            std::vector<Remark> more = fieldRemarks(f.name, facts);
            f.remarks.insert(f.remarks.end(), more.begin(), more.end());
        }
    if (checked) {
        try {
            a.band = bandOf(*checked);
            runRemarks(*checked, a.band, a.recs);
        } catch (const FatalStop&) {
            a.band = Band{};  // a level routine stops: only advice is lost
        }
    }
    if (const std::optional<Shift> shift = shiftOf(records)) {
        explainShift(*shift, a.recs);
        a.shifted = true;
        a.shiftRecord = static_cast<std::size_t>(shift->first);
    }
    return a;
}

}  // namespace velmorin
