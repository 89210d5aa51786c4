// Shared helpers of the level tests: state descriptions and the console lines of a fatal stop.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "records/fatal.h"
#include "records/params.h"

namespace velmorin::testing {

struct StateDesc {
    int kind = 1;
    float Omax = 0, Lambda = 0;
    float B = 0, D = 0, A = 0, gamma = 0, lambda = 0;
    float Pe = 1;
};

inline StateDesc singlet_sigma(float B, float D = 0, float Pe = 1) {
    return {1, 0, 0, B, D, 0, 0, 0, Pe};
}
inline StateDesc singlet_lambda(float L, float B, float D = 0, float Pe = 1) {
    return {2, L, L, B, D, 0, 0, 0, Pe};
}
inline StateDesc doublet(float L, float B, float A = 0, float gamma = 0, float D = 0) {
    return {3, L + 0.5f, L, B, D, A, gamma, 0, 1};
}
inline StateDesc triplet_sigma(float B, float gamma = 0, float lambda = 0, float Pe = 1) {
    return {4, 1, 0, B, 0, 0, gamma, lambda, Pe};
}

inline void set_state(Spectra& sp, State s, const StateDesc& d) {
    if (s == State::initial) {
        sp.instate = d.kind, sp.Omaxin = d.Omax, sp.Lamin = d.Lambda, sp.Bin = d.B;
        sp.Din = d.D, sp.SOAin = d.A, sp.gamin = d.gamma, sp.llamin = d.lambda, sp.Pein = d.Pe;
    } else {
        sp.finstate = d.kind, sp.Omaxfin = d.Omax, sp.Lamfin = d.Lambda, sp.Bfin = d.B;
        sp.Dfin = d.D, sp.SOAfin = d.A, sp.gamfin = d.gamma, sp.llamfin = d.lambda;
        sp.Pefin = d.Pe;
    }
}

inline Spectra make_spectra(const StateDesc& in, const StateDesc& fin, float Te = 0) {
    Spectra sp;
    set_state(sp, State::initial, in);
    set_state(sp, State::final, fin);
    sp.Te = Te;
    return sp;
}

inline Spectra both_states(const StateDesc& d, float Te = 0) { return make_spectra(d, d, Te); }

inline std::vector<std::string> message_lines(const FatalStop& stop) {
    std::vector<std::string> lines;
    for (const FreeRecord& rec : stop.records()) {
        EXPECT_EQ(rec.size(), 1u) << "a message line is one text item";
        lines.push_back(rec.empty() ? std::string() : std::get<std::string>(rec.front()));
    }
    return lines;
}

// Runs f, which must stop with exactly these console lines.
template <class F>
void expect_fatal(F&& f, const std::vector<std::string>& lines) {
    try {
        f();
        ADD_FAILURE() << "no fatal stop, expected \"" << lines.front() << "\"";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(message_lines(stop), lines);
    }
}

}  // namespace velmorin::testing
