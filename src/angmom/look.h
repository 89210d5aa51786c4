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

    // The fixed dimensions of the faithful model, first index varying fastest (all indices
    // 1-based in the formulas).
    static constexpr int kDJ = 30, kDOm = 11, kDM = 70, kDAng = 100;
    static constexpr int kAJ = 60, kAM = 130, kAOi = 11, kAOf = 11, kAdJ = 3;
    static constexpr int kCJ = 60, kCp = 3, kCF = 3, kCOm = 11;
    static constexpr int kPJ = 60, kPp = 3, kPF = 11;

    // The dimensions of this instance: the fixed ones, or those the run needs (a model whose
    // tables are sized by the run).
    struct Dims {
        int DJ = kDJ, DOm = kDOm, DM = kDM, DAng = kDAng;
        int AJ = kAJ, AM = kAM, AOi = kAOi, AOf = kAOf;
        int CJ = kCJ, COm = kCOm;
        int PJ = kPJ, PF = kPF;
        // Entries of each table.
        std::size_t dFloats() const;
        std::size_t aFloats() const;
        std::size_t cFloats() const;  // each of Cintab and Cfintab
        std::size_t pFloats() const;
        // All five tables.
        std::size_t bytes() const;
    };
    Dims dims;

    // The dimensions a run's tables take, from its checked parameters alone: the fixed ones
    // or, for a model whose tables are sized by the run, those of the run.
    static Dims dimsFor(const RunParams& run);
    // The J offset of the index functions: 0.5 for half-integral J (doublet initial state).
    static float jShiftFor(const RunParams& run);

    Table Dtab;     // (DJ, DOm, DM, DAng), (30, 11, 70, 100) in the faithful model
    // Dtab as allocated, all zero, so that the fast build need not clear it (which would touch
    // every page, the angles and projections a run never reaches too). Whoever writes into the
    // tables otherwise clears it.
    bool dtabZero = true;
    int nangdist = 0;
    Table Amptab;   // (AJ, AM, AOi, AOf, 3), (60, 130, 11, 11, 3)
    Table Cintab;   // (CJ, 3, 3, COm), (60, 3, 3, 11)
    Table Cfintab;  // (CJ, 3, 3, COm)
    float Jshift = 0;            // 0.5 for half-integral J
    Table Poptab;   // (PJ, 3, PF), (60, 3, 11)

    // Copies of the run values the index functions need.
    float Omaxin = 0, Omaxfin = 0;
    // Highest J that XD accepts: 26.1 in the faithful model, the top of Dtab otherwise.
    float JlimitD = 26.1f;

    Look();                                // the faithful dimensions, zero-filled
    // The dimensions of the run's model, zero-filled, for `threads` threads to fill.
    explicit Look(const RunParams& run, int threads = 1);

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
    std::size_t dOff(int j, int om, int m, int ang) const;
    std::size_t aOff(int j, int m, int oi, int of, int dj) const;
    std::size_t cOff(int j, int p, int f, int om) const;
    std::size_t pOff(int j, int p, int f) const;

private:
    void allocate(LargeTable large);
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
