// The precomputed tables of small-d values, amplitudes, basis coefficients and populations,
// and their lookups. Filled once by FillLook, read-only afterwards.
#pragma once

#include <cstddef>
#include <vector>

#include "angmom/zeroed_allocator.h"
#include "records/cancel.h"
#include "records/params.h"

namespace velmorin {

struct Look {
    using Table = std::vector<float, ZeroedAllocator<float>>;

    // Dimensions, first index varying fastest (all indices 1-based in the formulas).
    static constexpr int kDJ = 30, kDOm = 11, kDM = 70, kDAng = 100;
    static constexpr int kAJ = 60, kAM = 130, kAOi = 11, kAOf = 11, kAdJ = 3;
    static constexpr int kCJ = 60, kCp = 3, kCF = 3, kCOm = 11;
    static constexpr int kPJ = 60, kPp = 3, kPF = 11;

    Table Dtab;     // (30, 11, 70, 100)
    int nangdist = 0;
    Table Amptab;   // (60, 130, 11, 11, 3)
    Table Cintab;   // (60, 3, 3, 11)
    Table Cfintab;  // (60, 3, 3, 11)
    float Jshift = 0;            // 0.5 for half-integral J
    Table Poptab;   // (60, 3, 11)

    // Copies of the run values the index functions need.
    float Omaxin = 0, Omaxfin = 0;

    Look();  // all tables allocated once, zero-filled

    // Index functions: a quantum number plus a fixed offset, truncated toward zero (1-based).
    int iJ(float J) const;
    int iM(float J, float M) const;
    int iOi(float Omega) const;
    int iOf(float Omega) const;
    static int ip(float p);
    static int iF(float F);
    static int idJ(float J, float Jp);
    int ith(float theta) const;

    // Flat offsets (0-based) of a 1-based index tuple.
    static std::size_t dOff(int j, int om, int m, int ang);
    static std::size_t aOff(int j, int m, int oi, int of, int dj);
    static std::size_t cOff(int j, int p, int f, int om);
    static std::size_t pOff(int j, int p, int f);
};

// Fill every table for the run (small-d values on the angle grid, amplitudes, coefficients of
// both states, populations). Once cancel is set the build leaves with RunInterrupted.
void FillLook(const RunParams& run, Look& look, const CancelFlag* cancel = nullptr);

// The same tables, bit for bit, built on `threads` threads (0: all cores). Every thread writes
// its own entries, so neither the thread count nor the schedule changes a bit. A fatal stop of
// a routine reaches the caller as FillLook would raise it: the first in table order. Once
// cancel is set the build leaves with RunInterrupted.
void FillLookFast(const RunParams& run, Look& look, int threads, const CancelFlag* cancel = nullptr);

float XD(const Look& look, float J, float Omega, float M, float theta);
float XAmp(const Look& look, float J, float M, float Omegai, float Omegaf, float Jp);
float XCin(const Look& look, float J, float p, float F, float Omega);
float XCfin(const Look& look, float J, float p, float F, float Omega);
float XPop(const Look& look, float J, float p, float F);

}  // namespace velmorin
