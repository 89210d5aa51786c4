#include "run/deck_shift.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <system_error>
#include <variant>

#include "records/fatal.h"
#include "records/params.h"
#include "run/deck_reading.h"
#include "run/readinfo.h"

namespace velmorin {

std::optional<Shift> shiftOf(const std::vector<std::string>& records) {
    constexpr int kRecords = 16, kFirstNumeric = 2;  // the two titles take any text
    RunParams scratch;
    int control = 0;
    const std::vector<DeckRecord> layouts = deckRecords(scratch, control);
    bool fit[kRecords][kRecords];
    for (int n = kFirstNumeric; n < kRecords; ++n)
        for (int l = 0; l < kRecords; ++l) {
            const RecordReport r =
                readRecordFields(records[static_cast<std::size_t>(n)], layouts[static_cast<std::size_t>(l)]);
            bool clean = true;
            for (const FieldReport& f : r.fields) clean = clean && f.readable && f.remarks.empty();
            const std::size_t end = r.fields.empty() ? 0 : static_cast<std::size_t>(r.fields.back().last);
            const std::string& text = records[static_cast<std::size_t>(n)];
            if (text.size() > end && text.find_first_of("0123456789", end) != std::string::npos) clean = false;
            fit[n][l] = clean;
        }
    // Misfits when record n is read under layout layoutOf(n) (-1: not read).
    auto misfits = [&](auto layoutOf) {
        int count = 0;
        for (int n = kFirstNumeric; n < kRecords; ++n) {
            const int l = layoutOf(n);
            if (l >= kFirstNumeric && l < kRecords && !fit[n][l]) ++count;
        }
        return count;
    };
    const int asIs = misfits([](int n) { return n; });
    if (asIs < 2) return std::nullopt;
    std::optional<Shift> best;
    int fewest = asIs;
    for (const int by : {+1, -1}) {
        for (int r = 0; r < kRecords; ++r) {
            const int m = misfits([&](int n) { return n < r ? n : n == r && by < 0 ? -1 : n + by; });
            if (m < fewest) {
                fewest = m;
                best = Shift{by, r, r};
            } else if (m == fewest && best && best->by == by && best->last == r - 1) {
                best->last = r;  // layouts alike: the shift may begin at any of these records
            }
        }
    }
    if (!best || 4 * fewest > asIs || asIs - fewest < 2) return std::nullopt;
    return best;
}

bool endsEarly(const FatalStop& stop) {
    if (stop.records().empty() || stop.records().front().empty()) return false;
    const std::string* line = std::get_if<std::string>(&stop.records().front().front());
    return line && line->rfind(" Input error: ", 0) == 0 && line->find(" ends before record ") != std::string::npos;
}

std::optional<Shift> shortDeckShift(const std::string& deck) {
    constexpr std::size_t kMaxBytes = 1 << 20;  // a deck is a few hundred bytes
    // Read a second time: a FIFO or a device would not give the same bytes again, or would wait.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(deck, ec)) return std::nullopt;
    std::ifstream in(deck, std::ios::binary);
    std::string text(kMaxBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!in.eof()) return std::nullopt;
    try {
        return shiftOf(splitDeckRecords(text + std::string(16, '\n'), deck));
    } catch (const FatalStop&) {
        return std::nullopt;
    }
}

std::string shiftText(const Shift& shift) {
    const std::string from = std::to_string(shift.first + 1), to = std::to_string(shift.last + 1);
    std::string text = "the records look shifted: ";
    if (shift.by > 0) {
        text += "from record " + to + " on, each holds what belongs in the next record, as if " +
                (shift.first == shift.last ? "record " + from : "one of records " + from + " .. " + to) +
                " had been deleted";
    } else {
        text += "from record " + std::to_string(shift.last + 2) + " on, each holds what belongs in the record before, " +
                "as if a line had been inserted at " +
                (shift.first == shift.last ? "record " + from : "one of records " + from + " .. " + to);
    }
    return text;
}

void explainShift(const Shift& shift, std::vector<RecordReport>& recs) {
    const std::string text =
        shiftText(shift) + "; the warnings of records " + std::to_string(shift.first + 1) + " .. 16 are left out";
    auto keepNotes = [](std::vector<Remark>& remarks) {
        remarks.erase(std::remove_if(remarks.begin(), remarks.end(),
                                     [](const Remark& r) { return r.kind != Remark::Kind::note; }),
                      remarks.end());
    };
    for (std::size_t n = static_cast<std::size_t>(shift.first); n < recs.size(); ++n) {
        keepNotes(recs[n].remarks);
        for (FieldReport& f : recs[n].fields) keepNotes(f.remarks);
    }
    recs[static_cast<std::size_t>(shift.first)].remarks.push_back({Remark::Kind::reading, text});
}

}  // namespace velmorin
