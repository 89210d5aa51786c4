// The physical models of a run, as data. Everything in which the models differ is a field of
// PhysicsModel: the level formulas, the tables, the sums over the levels, beta and the intensity,
// the engine and what the outputs say read these fields and never ask which model runs. The
// command line, the Python package and the deck check find a model by its name here alone.
//
// A new model: its id in Physics, a row in kPhysicsModels, and golden runs of its own; the rows
// before it, and so the order of operations of every model there, do not change.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/engine.h"
#include "records/params.h"

namespace velmorin {

// How the small-d functions d^J_{N,M}(theta) of the tables are computed.
enum class SmallD {
    wignerSum,     // Wigner's sum over powers of cos(theta/2), sin(theta/2), single precision
    recursionInJ,  // the three-term recursion in J, double precision, exact at every J up to 301
};

struct PhysicsModel {
    Physics id;
    std::string_view name;  // as --physics= and physics= spell it

    // Levels.
    bool hillVanVleckDoublets;  // doublet Pi, Delta: Hill and Van Vleck's mixing with the state's own constants
    bool tripletJ0Level;        // triplet Sigma, J = 0: the one level N = 1, on Omega = 0

    // Tables.
    SmallD smallD;
    float largestJ;               // the highest Jmax a deck may have
    bool tablesSizedByRun;        // the tables hold every J, M and Omega of the run, not fixed dimensions
    bool proxiesAboveTableLimit;  // levels above the table limit take the values near the limit

    // Sums, beta and intensity.
    bool wideSums;        // sums over the initial levels and final amplitudes in double, rounded once
    bool projectMoments;  // beta and intensity by exact projection onto P0 and P2, not fit and quadrature

    // Engines.
    Engine defaultEngine;  // what --engine and engine= mean when not given
    bool closedEngine;     // the closed engine computes this model

    // What the outputs say of the model; empty: nothing.
    std::string_view consoleLine;  // after the run's summary
    std::string_view resultsLine;  // in the header of results.dat
    std::string_view checkLine;    // in --check's account of the deck
};

// faithful keeps the program's established results to the last byte: the level formulas and
// small-d values of the fixed tables (J up to 50), the levels above the table limit by proxy,
// single-precision sums, the beta fit and the quadrature of the intensity.
// textbook is angular-momentum theory at every J up to 300: exact small-d values and level
// structure, tables sized by the run, sums in double and the exact moments a0, a2.
inline constexpr PhysicsModel kPhysicsModels[] = {
    {
        .id = Physics::faithful,
        .name = "faithful",
        .hillVanVleckDoublets = false,
        .tripletJ0Level = false,
        .smallD = SmallD::wignerSum,
        .largestJ = 50.0f,
        .tablesSizedByRun = false,
        .proxiesAboveTableLimit = true,
        .wideSums = false,
        .projectMoments = false,
        .defaultEngine = Engine::fast,
        .closedEngine = false,
        .consoleLine = "",
        .resultsLine = "",
        .checkLine = "",
    },
    {
        .id = Physics::textbook,
        .name = "textbook",
        .hillVanVleckDoublets = true,
        .tripletJ0Level = true,
        .smallD = SmallD::recursionInJ,
        .largestJ = 300.0f,
        .tablesSizedByRun = true,
        .proxiesAboveTableLimit = false,
        .wideSums = true,
        .projectMoments = true,
        .defaultEngine = Engine::closed,
        .closedEngine = true,
        .consoleLine = " physics   = textbook",
        .resultsLine = "/* physics: textbook",
        .checkLine = "  textbook model: exact small-d values and level structure at every J",
    },
};

// The model of the line list (--lines, velmorin.lines) unless one is named: every level, at
// every J.
inline constexpr Physics kLineListPhysics = Physics::textbook;

// The model of an id.
constexpr const PhysicsModel& physicsModel(Physics id) {
    for (const PhysicsModel& m : kPhysicsModels)
        if (m.id == id) return m;
    return kPhysicsModels[0];
}

// The model a run computes.
constexpr const PhysicsModel& physicsModel(const RunParams& run) { return physicsModel(run.physics); }

// The model of a name, or nullptr when no model has it.
constexpr const PhysicsModel* findPhysicsModel(std::string_view name) {
    for (const PhysicsModel& m : kPhysicsModels)
        if (m.name == name) return &m;
    return nullptr;
}

// The names for a message, each between before and after: "'faithful' or 'textbook'"; with
// closedOnly those of the models the closed engine computes.
inline std::string physicsModelNames(std::string_view before, std::string_view after, bool closedOnly = false) {
    std::vector<std::string_view> names;
    for (const PhysicsModel& m : std::span<const PhysicsModel>(kPhysicsModels))
        if (!closedOnly || m.closedEngine) names.push_back(m.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text.append(before).append(names[i]).append(after);
    }
    return text;
}

// Why the closed engine refuses a model, naming the models it computes as a physics option
// spells them (before and after each name): "the closed engine computes the textbook model
// only: give --physics=textbook, or another engine".
inline std::string closedEngineRefusal(std::string_view lead, std::string_view before, std::string_view after) {
    return std::string(lead) + " computes the " + physicsModelNames("", "", true) + " model only: give " +
           physicsModelNames(before, after, true) + ", or another engine";
}

}  // namespace velmorin
