// The line list in the ExoMol format: a .states file (one row per level: ID, energy, total
// degeneracy, J and the quantum numbers), a .trans file (upper ID, lower ID, Einstein A,
// wavenumber) and the .def file that describes both.
//
// The model gives relative line strengths, not a transition moment: A is written for a
// transition moment of 1 debye, A = 3.1361891e-7 nu^3 S / (2J' + 1) s-1 with nu in cm-1, so
// that A scales with the square of the moment a user assumes. Energies are the term values of
// the initial state and Te plus those of the final state, on the model's zero. The nuclear-spin
// weight of a final level is that of the initial levels it is reached from (dipole steps keep
// the nuclear-spin symmetry).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "run/lines.h"

namespace velmorin {

namespace {

constexpr double kAPerDebye2 = 3.1361891e-7;

struct StateRow {
    Level level;
    double energy = 0;
    int g = 0;
    int id = 0;
};

using Key = std::tuple<int, float, float, float>;

Key keyOf(const Level& l) { return {static_cast<int>(l.state), l.J, l.p, l.F}; }

std::string fmt(const char* f, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, x == 0.0 ? 0.0 : x);
    return buf;
}

std::string defLine(const std::string& value, const std::string& what) {
    std::string v = value;
    if (v.size() < 40) v.resize(40, ' ');
    return v + " # " + what + '\n';
}

}  // namespace

ExomolFiles linesExomol(const LineList& list, const std::string& name) {
    const RunParams& run = list.run;
    const bool half = run.spectra.instate == 3;
    std::map<Key, StateRow> rows;
    for (const Line& l : list.lines) {
        for (const Level* lv : {&l.lo, &l.up}) {
            auto [it, added] = rows.try_emplace(keyOf(*lv));
            if (!added) continue;
            it->second.level = *lv;
            it->second.energy = double(lv->term) + (lv->state == State::final ? double(run.spectra.Te) : 0.0);
            const float w = l.lo.weight;
            it->second.g = static_cast<int>(std::lround(double(w) * (2.0 * double(lv->J) + 1.0)));
        }
    }
    std::vector<StateRow*> order;
    for (auto& [k, r] : rows) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const StateRow* a, const StateRow* b) {
        return std::tie(a->energy, a->level.state, a->level.J) < std::tie(b->energy, b->level.state, b->level.J);
    });
    ExomolFiles f;
    const std::string lowName = "X" + stateSymbol(run, State::initial);
    const std::string upName = "A" + stateSymbol(run, State::final);
    int id = 0;
    for (StateRow* r : order) {
        r->id = ++id;
        const Level& l = r->level;
        const bool up = l.state == State::final;
        std::string row = fmt("%12.0f", r->id) + ' ' + fmt("%12.6f", r->energy) + ' ' + fmt("%6.0f", r->g) + ' ' +
                          fmt(half ? "%7.1f" : "%7.0f", l.J) + ' ' + (l.p < 0.0f ? '-' : '+') + ' ' + l.ef + ' ';
        std::string state = up ? upName : lowName;
        state.resize(std::max<std::size_t>(state.size(), 10), ' ');
        row += state + ' ' + fmt("%3.0f", 0.0) + ' ' +
               fmt("%3.0f", up ? run.spectra.Lamfin : run.spectra.Lamin) + ' ' + fmt("%5.1f", l.Omega) + ' ' +
               fmt("%2.0f", l.F) + ' ' + (l.hasN ? fmt(half ? "%5.1f" : "%5.0f", l.N) : std::string("  NaN"));
        f.states += row + '\n';
    }
    double numax = 0;
    for (const Line& l : list.lines) {
        const double nu = l.wavenumber;
        const double A = nu > 0.0 ? kAPerDebye2 * nu * nu * nu * l.strength / (2.0 * double(l.up.J) + 1.0) : 0.0;
        numax = std::max(numax, nu);
        f.trans += fmt("%12.0f", rows.at(keyOf(l.up)).id) + ' ' + fmt("%12.0f", rows.at(keyOf(l.lo)).id) + ' ' +
                   fmt("%10.4e", A) + ' ' + fmt("%15.6f", nu) + '\n';
    }

    std::string base = name;
    const std::size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    std::string& d = f.def;
    d += defLine("EXOMOL.def", "ID");
    d += defLine(lowName + "-" + upName, "IsoFormula");
    d += defLine(base, "Iso-slug");
    d += defLine(base, "Dataset name");
    d += defLine(VELMORIN_VERSION, "Version number (of the program that wrote it)");
    d += defLine("", "Inchi key of molecule");
    d += defLine("2", "Number of atoms");
    d += defLine(run.spectra.inuc == 1 ? "D(inf)h" : "C(inf)v", "Symmetry group");
    d += defLine(fmt("%.6g", run.broad.Temperature), "Temperature of the line list (K)");
    d += defLine("0", "No. of pressure broadeners defined");
    d += defLine("0", "Dipole availability (1=yes, 0=no)");
    d += defLine("0", "No. of cross section files available");
    d += defLine("0", "No. of k-coefficient files available");
    d += defLine("0", "Lifetime availability (1=yes, 0=no)");
    d += defLine("0", "Lande g-factor availability (1=yes, 0=no)");
    d += defLine(std::to_string(order.size()), "No. of states in .states file");
    d += defLine("1", "No. of quanta cases");
    d += defLine("dcs", "Quantum case label");
    static const char* const kQuanta[][3] = {
        {"+/-", "%1s", "Total parity"},
        {"e/f", "%1s", "Rotationless parity"},
        {"State", "%10s", "Electronic state"},
        {"v", "%3d", "Vibrational quantum number (the model has one vibrational level)"},
        {"Lambda", "%3d", "Projection of the electronic orbital angular momentum"},
        {"Omega", "%5.1f", "|Omega| of the basis functions that carry most of the level"},
        {"F", "%2d", "Spin component F1, F2, F3"},
        {"N", "%5s", "Rotational angular momentum without spin (NaN where Lambda > 0)"},
    };
    d += defLine(std::to_string(std::size(kQuanta)), "No. of quanta defined");
    for (const auto& q : kQuanta) {
        d += defLine(q[0], "Quantum label");
        d += defLine(q[1], "Format quantum label");
        d += defLine(q[2], "Description quantum label");
    }
    d += defLine(std::to_string(list.lines.size()), "Total number of transitions");
    d += defLine("1", "No. of transition files");
    d += defLine(fmt("%.6f", numax), "Maximum wavenumber (in cm-1)");
    d += defLine("0", "Uncertainty availability (1=yes, 0=no)");
    d += defLine(fmt("%.9g", list.Qrun), "Partition function of the run's levels at the temperature above");
    d += defLine("Einstein A for a transition moment of 1 debye; J in column 4", "Note");
    return f;
}

}  // namespace velmorin
