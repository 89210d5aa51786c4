// The spectroscopy under a spectrum: the levels of both states, their populations, the
// partition function and the line list with its assignments, all from the level routines and
// amplitudes the spectrum itself is summed from.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "records/cancel.h"
#include "records/console.h"
#include "records/params.h"

namespace velmorin {

// One rotational level (J, p, F) of a state as the model has it.
struct Level {
    State state = State::initial;
    float J = 0, p = 0, F = 0;
    char ef = 'e';        // p = +(-1)^(J - s) is e, with s = 0 for whole J, 1/2 otherwise
    bool hasN = false;    // N is a good quantum number where Lambda is 0
    float N = 0;
    float Omega = 0;      // |Omega| of the basis functions that carry most of the level
    float term = 0;       // term value, cm-1, on the model's zero
    float weight = 0;     // nuclear-spin weight (initial state)
    float population = 0; // weight times the Boltzmann factor, per substate (initial state)
};

// One transition lo -> up: its assignment, position and strength.
struct Line {
    Level lo, up;
    char branch = 'Q';       // P, Q, R for J' - J'' = -1, 0, +1
    std::string sub_branch;  // branch, F' (and F'' where it differs); the branch alone for singlets
    std::string N_branch;    // letter of N' - N'' then sub_branch, where both N exist and S > 0
    std::string label;       // sub_branch(J'')
    double wavenumber = 0;   // F'(J') - F''(J'') + Te, cm-1
    double strength = 0;     // Hoenl-London factor
    double population = 0;   // lower level, per substate
    double intensity = 0;    // population x strength
    double beta = 0;         // anisotropy of the line alone
};

struct LineList {
    RunParams run;
    double Qrun = 0;
    std::vector<Line> lines;
};

// Every line between the levels within the deck's ranges (initial J from Jmin to Jmax, the
// run's spin components) whose strength is above 1e-12 (2J'' + 1), in the order of the run's
// loops: J'', p'' (+1 before -1), F'', J', F'.
LineList computeLines(const RunParams& run, const CancelFlag* cancel = nullptr);

// The existing levels of a state within the run: initial J from Jmin to Jmax, final J from
// max(Jmin - 1, lowest) to Jmax + 1, the run's spin components, parity +1 before -1. Initial
// levels without nuclear-spin weight do not exist.
std::vector<Level> stateLevels(const RunParams& run, State s);

// Q_run = sum of (2J + 1) x population over the run's initial levels; Q_state the same over
// every level of the initial state (all its spin components, every J), summed until it has
// converged. Both at the run's temperature.
struct PartitionFunction {
    double Qrun = 0, Qstate = 0;
};
PartitionFunction partitionFunction(const RunParams& run);

// A state's term symbol: 2S+1, Lambda as Sigma, Pi, Delta or Phi, and + or - for Sigma.
std::string stateSymbol(const RunParams& run, State s);

// The formats of the line list.
enum class LinesFormat { csv, exomol };

// The CSV line list: '#' lines (title, model, temperature, Te, Q_run, states, units), the header
// row and one row per line.
std::string linesCsv(const LineList& list);

// The same lines as the .states and .trans files of the ExoMol format, and its .def header.
struct ExomolFiles {
    std::string states, trans, def;
};
ExomolFiles linesExomol(const LineList& list, const std::string& name);

// Writes the line list of the deck file named in path: FILE in CSV, or FILE.states, FILE.trans
// and FILE.def. An output fault is the fatal output error; returns the number of lines.
std::size_t writeLines(const LineList& list, LinesFormat format, const std::string& file);

// velmorin DECK --lines FILE: the deck read and checked as a run reads it (the summary on the
// console, the advice on standard error), then its line list written and counted on the console.
// A deck the run refuses stops as the run would (FatalStop). With cancel set, the command leaves
// as RunInterrupted from the read of the deck or the computation of the lines, before any file is
// written.
void linesCommand(Console& console, const std::string& deck, Physics physics, LinesFormat format,
                  const std::string& file, std::FILE* advice, const CancelFlag* cancel = nullptr);

}  // namespace velmorin
