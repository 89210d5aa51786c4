// The line list as CSV, and the writing of either format.
#include <cstdio>
#include <string>

#include "records/output_file.h"
#include "records/physics_model.h"
#include "run/lines.h"

namespace velmorin {

namespace {

std::string g9(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", x == 0.0 ? 0.0 : x);  // no negative zero
    return buf;
}

std::string sign(float p) { return p < 0.0f ? "-1" : "+1"; }

std::string trimmed(const std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

void levelColumns(std::string& row, const Level& l) {
    row += g9(l.J) + ',' + sign(l.p) + ',' + l.ef + ',' + std::to_string(static_cast<int>(l.F)) + ',';
    if (l.hasN) row += g9(l.N);
    row += ',';
}

}  // namespace

std::string linesCsv(const LineList& list) {
    const RunParams& run = list.run;
    std::string title = trimmed(run.cmn.title1);
    const std::string t2 = trimmed(run.cmn.title2);
    if (!t2.empty()) title += (title.empty() ? "" : " / ") + t2;
    std::string out;
    out += "# title: " + title + '\n';
    out += std::string("# physics: ") + std::string(physicsModel(run).name) + '\n';
    out += "# Temperature_K: " + g9(run.broad.Temperature) + '\n';
    out += "# Te_cm-1: " + g9(run.spectra.Te) + '\n';
    out += "# Q_run: " + g9(list.Qrun) + '\n';
    out += "# lower_state: " + stateSymbol(run, State::initial) + '\n';
    out += "# upper_state: " + stateSymbol(run, State::final) + '\n';
    out += "# units: J, F, N quantum numbers; wavenumber, term_lo, term_up cm-1; strength Hoenl-London factor "
           "(2J_lo+1 summed over J_up per projection change); population per substate, nuclear-spin weight x "
           "exp(-hc term_lo/kT), not divided by Q_run; intensity = population x strength; beta dimensionless\n";
    out += "J_lo,p_lo,ef_lo,F_lo,N_lo,J_up,p_up,ef_up,F_up,N_up,branch,sub_branch,N_branch,label,wavenumber,"
           "term_lo,term_up,strength,population,intensity,beta\n";
    for (const Line& l : list.lines) {
        std::string row;
        levelColumns(row, l.lo);
        levelColumns(row, l.up);
        row += std::string(1, l.branch) + ',' + l.sub_branch + ',' + l.N_branch + ',' + l.label + ',';
        row += g9(l.wavenumber) + ',' + g9(l.lo.term) + ',' + g9(l.up.term) + ',' + g9(l.strength) + ',' +
               g9(l.population) + ',' + g9(l.intensity) + ',' + g9(l.beta) + '\n';
        out += row;
    }
    return out;
}

namespace {

// A text into a new file, record by record, so that a fault names the file.
void writeText(const std::string& path, const std::string& text) {
    OutputFile file(path);
    file.open();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        file.record(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    file.close();
}

}  // namespace

std::size_t writeLines(const LineList& list, LinesFormat format, const std::string& file) {
    if (format == LinesFormat::csv) {
        writeText(file, linesCsv(list));
    } else {
        const ExomolFiles f = linesExomol(list, file);
        writeText(file + ".def", f.def);
        writeText(file + ".states", f.states);
        writeText(file + ".trans", f.trans);
    }
    return list.lines.size();
}

}  // namespace velmorin
