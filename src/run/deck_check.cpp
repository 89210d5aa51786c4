// velmorin --check: the deck read by the run's own reader, shown field by field with its
// columns, text, value and unit; warnings for fields that read otherwise than they look, for
// values the run refuses and for values unusual for the physics; then the run's verdict: its
// summary lines, or the message lines it would stop with (deck checks, input errors and the
// stops of the table build).
#include "run/deck_check.h"

#include <memory>
#include <new>
#include <optional>

#include "angdist/closed_engine.h"
#include "angmom/look.h"
#include "records/console.h"
#include "records/fatal.h"
#include "records/physics_model.h"
#include "run/deck_analysis.h"
#include "run/deck_report.h"
#include "run/deck_shift.h"
#include "run/spectrum.h"

namespace velmorin {

namespace {

// The stop of the run's table build for a checked deck, if any: what the engine builds, as the
// run builds it (the tables sized and filled, or the closed engine's lines and forms, which need
// no table), a lack of memory stopping as the run stops.
std::optional<FatalStop> tableStop(const RunParams& run, Engine requested, const CancelFlag* cancel) {
    try {
        if (engineFor(requested, run.physics) == Engine::closed && physicsModel(run).closedEngine) {
            const ClosedEngine engine(run, cancel);
            stopIfCancelled(cancel);
        } else {
            auto look = std::make_unique<Look>(run);
            FillLook(run, *look, cancel);
        }
    } catch (const FatalStop& stop) {
        return stop;
    } catch (const std::bad_alloc&) {
        // The tables do not fit the memory the process may have: the run stops here too.
        return FatalStop({FreeRecord{std::string(" Not enough memory for this deck")}});
    }
    return std::nullopt;
}

// The check of the deck named deck whose records readRecords gives (or stops with an input error).
template <class ReadRecords>
CheckReport checkRecords(const std::string& deck, Physics physics, Engine engine, const CancelFlag* cancel,
                         const ReadRecords& readRecords) {
    CheckReport report;
    auto line = [&](const std::string& text = "") { report.text += text + "\n"; };
    line("velmorin --check " + deck + ": the deck as a run reads it");
    Console console(report.text);
    std::size_t consoleAt = 0;
    auto verdict = [&](CheckReport::Verdict v, const char* text) {
        report.verdict = v;
        line();
        line(text);
        consoleAt = report.text.size();
    };
    auto stopped = [&](const FatalStop& stop) {
        verdict(CheckReport::Verdict::stops, "Verdict: the run would stop. Its console would show:");
        for (const FreeRecord& r : stop.records()) console.free(r);
        console.stop();
        report.console = report.text.substr(consoleAt);
        return report;
    };

    std::vector<std::string> records;
    try {
        records = readRecords();
    } catch (const FatalStop& stop) {
        if (const std::optional<Shift> shift = endsEarly(stop) ? shortDeckShift(deck) : std::nullopt) {
            line();
            line("The deck ends before record 16. Read with blank records after its end:");
            line("    warning: " + shiftText(*shift));
        }
        return stopped(stop);
    }

    // The run's own reader and checks, then the table build.
    RunParams run;
    std::optional<FatalStop> deckStop, tablesStop;
    try {
        run = checkedDeck(records, deck, physics);
    } catch (const FatalStop& stop) {
        deckStop = stop;
    }
    if (!deckStop) tablesStop = tableStop(run, engine, cancel);
    DeckAnalysis analysis = analyseDeck(records, deckStop ? nullptr : &run, physics);
    report.records = std::move(analysis.recs);

    report.warnings = appendRecords(report.text, report.records, report.notes);
    if (!deckStop) {
        report.run = runLines(run, analysis.band);
        line();
        line("As the run takes it:");
        for (const std::string& l : report.run) line(l);
    }
    const int warnings = report.warnings, notes = report.notes;
    line();
    line(std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") + std::to_string(notes) +
         (notes == 1 ? " note." : " notes."));

    if (deckStop) return stopped(*deckStop);
    if (tablesStop) {
        verdict(CheckReport::Verdict::stopsInTables,
                "Verdict: the run would stop while it builds its tables. Its console would show:");
        printSummary(run, console);
        console.free({std::string("  Calculating D elements,etc., Please wait ...")});
        for (const FreeRecord& r : tablesStop->records()) console.free(r);
        console.stop();
        report.console = report.text.substr(consoleAt);
        return report;
    }
    verdict(CheckReport::Verdict::runs, "Verdict: the deck would run. The run's summary:");
    printSummary(run, console);
    report.console = report.text.substr(consoleAt);
    line();
    line();
    line("The tables build without a stop.");
    if (run.spectra.icntrl == 1)
        line("Control digit 1: no beta is fitted (beta is 0 in every row).");
    else if (physicsModel(run).projectMoments)
        line("Beta and the intensity are the exact projections of the distribution onto P0 and P2: no\n"
             "fit, so no convergence to check.");
    else
        line("Not checked: the convergence of the beta fit at each wavenumber. Where it fails, a run\n"
             "stops with \"Bad convergence in fitbeta\" and keeps the rows written before it.");
    return report;
}

}  // namespace

CheckReport checkDeckFile(const std::string& path, Physics physics, const CancelFlag* cancel, const ReadPoll& poll,
                          Engine engine) {
    const ReadPoll read = poll ? poll : ReadPoll([cancel] { stopIfCancelled(cancel); });
    return checkRecords(path, physics, engine, cancel, [&] { return readDeckRecords(path, read); });
}

CheckReport checkDeckText(std::string_view deck, const std::string& name, Physics physics, Engine engine) {
    return checkRecords(name, physics, engine, nullptr, [&] { return splitDeckRecords(deck, name); });
}

}  // namespace velmorin
