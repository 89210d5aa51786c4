// The D-element tables: index functions, the angle lookup, and FillLook against the direct
// routines over every entry of every table.

#include "angmom/look.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <initializer_list>
#include <ostream>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "angmom/amplin.h"
#include "angmom/djmn.h"
#include "levels/basis.h"
#include "levels/popul.h"
#include "look_fixtures.h"
#include "records/fatal.h"

namespace velmorin {
namespace {

// These tests check the lookup tables of Look by going in through the index functions and
// comparing each stored value with the routine it should come from. Grid angles come from
// gridAngle, run parameters from small builders that modify singletSigma, and the expected tables
// are rebuilt entry by entry with djmn, AmpLin, Ax and Popul. Several tests reuse one static Look,
// so whatever a test leaves in its tables or in Jshift, Omaxin, Omaxfin and nangdist is still
// there for the next one. The index functions depend on those fields, which must be set before an
// offset is computed.
constexpr float kPiF = 3.1415927f;

// i counts from 1. The quotient and product are formed in double and rounded to float once, so i =
// n gives a ratio of exactly 1 and returns kPiF itself; for n = 5, i = 3 gives half of it. n = 1
// would be 0/0, a NaN, so callers here use at least two angles.
float gridAngle(int i, int n) {
    return static_cast<float>(static_cast<double>(i - 1) / static_cast<double>(n - 1) * kPiF);
}

// One Look for the whole file: the tables are 20 MB.
Look& sharedLook() {
    // Built on the first call and kept until the program ends. Writes by one test stay visible to
    // later ones, which is why users reset the fields and tables they depend on.
    static Look look;
    return look;
}

TEST(Look, TablesHaveTheirDimensionsAndStartAtZero) {
    const Look look;
    // The unsigned 30u makes the whole product unsigned, matching size(). It comes to 2,310,000
    // floats.
    EXPECT_EQ(look.Dtab.size(), 30u * 11 * 70 * 100);
    EXPECT_EQ(look.Amptab.size(), 60u * 130 * 11 * 11 * 3);
    EXPECT_EQ(look.Cintab.size(), 60u * 3 * 3 * 11);
    EXPECT_EQ(look.Cfintab.size(), 60u * 3 * 3 * 11);
    EXPECT_EQ(look.Poptab.size(), 60u * 3 * 11);
    for (const Look::Table* t :
         {&look.Dtab, &look.Amptab, &look.Cintab, &look.Cfintab, &look.Poptab}) {
        // Comparing bit patterns is stricter than == 0, which would also accept -0.
        for (float v : *t) ASSERT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
    }
    // First index fastest.
    EXPECT_EQ(look.dOff(2, 1, 1, 1), 1u);
    // One step in the second index skips a full run of the first, hence 30. Together with the last
    // indices landing on size - 1, this shows 1-based subscripts packed without gaps.
    EXPECT_EQ(look.dOff(1, 2, 1, 1), 30u);
    EXPECT_EQ(look.dOff(30, 11, 70, 100), look.Dtab.size() - 1);
    EXPECT_EQ(look.aOff(60, 130, 11, 11, 3), look.Amptab.size() - 1);
    EXPECT_EQ(look.cOff(60, 3, 3, 11), look.Cintab.size() - 1);
    EXPECT_EQ(look.pOff(60, 3, 11), look.Poptab.size() - 1);
}

TEST(Look, IndexFunctions) {
    Look look;
    look.Omaxin = 1.5f;
    look.Omaxfin = 3.0f;
    struct JCase { float Jshift, J; int slot; };
    // The expected slots follow J + Jshift + 1: 2.5 with shift 0.5 gives 4. Half-integral J
    // therefore begins at slot 2 and leaves slot 1 unused.
    for (const JCase& c : std::vector<JCase>{{0, 0, 1}, {0, 2, 3}, {0, 50, 51}, {0, 26, 27},
                                             {0.5f, 0.5f, 2}, {0.5f, 2.5f, 4}, {0.5f, 51.5f, 53}}) {
        look.Jshift = c.Jshift;
        EXPECT_EQ(look.iJ(c.J), c.slot) << "J=" << c.J;
    }
    // M is counted from -J, so the slot is M + J + 1 and depends on J as well: M = 2.5 at J = 2.5
    // gives 6. The projections below work the same way from -Omaxin and -Omaxfin.
    EXPECT_EQ(look.iM(3, -3), 1);
    EXPECT_EQ(look.iM(3, 3), 7);
    EXPECT_EQ(look.iM(2.5f, -2.5f), 1);
    EXPECT_EQ(look.iM(2.5f, 2.5f), 6);
    EXPECT_EQ(look.iOi(-1.5f), 1);
    EXPECT_EQ(look.iOi(1.5f), 4);
    EXPECT_EQ(look.iOf(-3), 1);
    EXPECT_EQ(look.iOf(3), 7);
    // Parity maps as p + 2, so -1 and 1 take planes 1 and 3 and plane 2 belongs to no parity.
    EXPECT_EQ(Look::ip(-1), 1);
    EXPECT_EQ(Look::ip(1), 3);
    EXPECT_EQ(Look::iF(1), 1);
    EXPECT_EQ(Look::iF(3), 3);
    // The slot depends only on the difference J' - J, shifted by 2; J = 0 with J' = -1 is still a
    // valid index.
    for (float J : {0.0f, 0.5f, 7.0f, 50.5f}) {
        EXPECT_EQ(Look::idJ(J, J - 1), 1);
        EXPECT_EQ(Look::idJ(J, J), 2);
        EXPECT_EQ(Look::idJ(J, J + 1), 3);
    }
}

TEST(Look, EveryGridAngleReadsItsOwnSlot) {
    Look& look = sharedLook();
    look.Jshift = 0;
    look.Omaxfin = 1;
    // The sizes include ones such as 37 and 99, where i - 1 over n - 1 is mostly not exact in
    // binary, so turning theta back into an index has to absorb the rounding.
    for (int n : {2, 3, 5, 37, 99, 100}) {
        look.nangdist = n;
        for (int i = 1; i <= n; ++i) {
            const float theta = gridAngle(i, n);
            EXPECT_EQ(look.ith(theta), i) << "n=" << n << " i=" << i;
            // Each angle stores its own number as a marker, positive at J = 2 and negative at J =
            // 26, the last whole J that XD accepts. The differing signs would reveal the two J
            // blocks overlapping.
            look.Dtab[look.dOff(look.iJ(2), look.iOf(1), look.iM(2, -1), i)] =
                static_cast<float>(i);
            look.Dtab[look.dOff(look.iJ(26), look.iOf(0), look.iM(26, 26), i)] =
                static_cast<float>(-i);
        }
        // Reading starts only after all n markers are written. If two angles shared a slot, the
        // later marker would have replaced the earlier one and the read would fail.
        for (int i = 1; i <= n; ++i) {
            const float theta = gridAngle(i, n);
            EXPECT_EQ(XD(look, 2, 1, -1, theta), static_cast<float>(i)) << "n=" << n;
            EXPECT_EQ(XD(look, 26, 0, 26, theta), static_cast<float>(-i)) << "n=" << n;
        }
    }
    // Ends of the 100-angle grid.
    look.nangdist = 100;
    EXPECT_EQ(look.ith(0.0f), 1);
    EXPECT_EQ(look.ith(kPiF), 100);
    // Removes the markers, since the same Look serves the tests that follow.
    std::fill(look.Dtab.begin(), look.Dtab.end(), 0.0f);
}

TEST(Look, XDBeyondTheTable) {
    Look& look = sharedLook();
    look.nangdist = 5;
    look.Omaxfin = 3;
    EXPECT_EQ(XD(look, 3, 0, 4, 1.0f), 0.0f);  // |M| > J
    EXPECT_EQ(XD(look, 3, 4, 0, 1.0f), 0.0f);  // |Omega| > J
    EXPECT_EQ(XD(look, 0, 1, 0, 0.0f), 0.0f);
    try {
        // The stop arrives as an exception, so FAIL is reached only if XD returns. The record is
        // compared whole, including its leading blank.
        XD(look, 26.5f, 0, 0, 0.0f);
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        const std::vector<FreeRecord> expected = {{std::string(" stopped in function XD, Ji>26")}};
        EXPECT_EQ(stop.records(), expected);
    }
}

// ---- FillLook against the direct routines -------------------------------------------------

using testing_tables::singletSigma;


// A doublet Sigma pair: half-integral J, two spin components.
RunParams doubletSigma(float Jmin, float Jmax, int nangdist) {
    // The initial component range is held in cmn and the final one in spectra, so both have to be
    // widened to 1 .. 2 for two components.
    RunParams run = singletSigma(Jmin, Jmax, nangdist);
    run.cmn.Sin = run.cmn.Sfin = 0.5f;
    run.cmn.Fminin = 1;
    run.cmn.Fmaxin = 2;
    run.spectra.instate = run.spectra.finstate = 3;
    run.spectra.Omaxin = run.spectra.Omaxfin = 0.5f;
    run.spectra.gamin = 0.01f;
    run.spectra.gamfin = 0.02f;
    run.spectra.Fminfin = 1;
    run.spectra.Fmaxfin = 2;
    return run;
}

// Singlet Sigma to singlet Pi: final projections -1 .. 1.
RunParams sigmaToPi(float Jmin, float Jmax, int nangdist) {
    // Only fields of the final state change; the initial side stays as singletSigma left it.
    RunParams run = singletSigma(Jmin, Jmax, nangdist);
    run.spectra.finstate = 2;
    run.spectra.Lamfin = 1;
    run.spectra.Omaxfin = 1;
    return run;
}

// Triplet Sigma to triplet Sigma: three components, projections -1 .. 1.
RunParams tripletSigma(float Jmin, float Jmax, int nangdist) {
    // Components 1 .. 3 use the full component dimension of Cintab, Cfintab and Poptab.
    RunParams run = singletSigma(Jmin, Jmax, nangdist);
    run.cmn.Sin = run.cmn.Sfin = 1;
    run.cmn.Fminin = 1;
    run.cmn.Fmaxin = 3;
    run.spectra.instate = run.spectra.finstate = 4;
    run.spectra.Omaxin = run.spectra.Omaxfin = 1;
    run.spectra.gamin = 0.01f;
    run.spectra.gamfin = 0.02f;
    run.spectra.llamin = 0.5f;
    run.spectra.llamfin = 0.3f;
    run.spectra.Fminfin = 1;
    run.spectra.Fmaxfin = 3;
    return run;
}

// The J ranges are written out by hand for each case instead of being computed from run, so the
// test also checks how FillLook chooses them.
struct FillCase {
    const char* name;
    RunParams run;
    float jshift;
    float dFirst, dLast;  // J range of Dtab
    float first;          // first J of the other tables (up to Jmax + 1, populations Jmax)
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

// The tables as they must come out: every listed entry equals its routine, all else is +0.
struct Expected {
    std::vector<float> D, A, Ci, Cf, P;
    explicit Expected(const Look& l)
        : D(l.Dtab.size(), 0.0f), A(l.Amptab.size(), 0.0f), Ci(l.Cintab.size(), 0.0f),
          Cf(l.Cfintab.size(), 0.0f), P(l.Poptab.size(), 0.0f) {}
};

// first, first + 1, ... up to last, stepped like a loop variable (so -0 stays -0).
std::vector<float> halfSteps(float first, float last) {
    // The step is 1 whatever the name says: -1.5 to 1.5 gives -1.5, -0.5, 0.5, 1.5. The end is
    // included, and first above last gives an empty list. With a zero maximum, the range -0 to 0
    // yields the single value -0.
    std::vector<float> v;
    for (float x = first; x <= last; x += 1.0f) v.push_back(x);
    return v;
}

// Differences are counted and reported once, because a check per entry could print millions of
// failures. Bits are compared, so +0 against -0 counts as a difference. firstBad stays 0 when all
// agree, which keeps the message's indexing valid for a non-empty table.
void expectSameBits(std::span<const float> got, std::span<const float> want,
                    const char* table, const char* name) {
    std::size_t bad = 0, firstBad = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i])) {
            if (bad++ == 0) firstBad = i;
        }
    }
    EXPECT_EQ(bad, 0u) << name << ": " << table << " differs at " << bad
                       << " entries, first at offset " << firstBad << " (" << got[firstBad]
                       << " vs " << want[firstBad] << ")";
}

class FillLookCase : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillLookCase, EveryEntryIsItsRoutineOrZero) {
    const FillCase& c = GetParam();
    const RunParams& run = c.run;
    const Spectra& sp = run.spectra;
    Look& look = sharedLook();
    // These four are cleared here because the shared Look may still hold another case's values,
    // which would break the check that unlisted entries are zero.
    std::fill(look.Amptab.begin(), look.Amptab.end(), 0.0f);
    std::fill(look.Cintab.begin(), look.Cintab.end(), 0.0f);
    std::fill(look.Cfintab.begin(), look.Cfintab.end(), 0.0f);
    std::fill(look.Poptab.begin(), look.Poptab.end(), 0.0f);
    look.Dtab.assign(look.Dtab.size(), 7.0f);  // FillLook clears Dtab itself
    FillLook(run, look);

    // The expected offsets below are computed through look's own index functions, so these fields
    // must be right for the comparison to mean anything.
    EXPECT_EQ(look.nangdist, run.nangdist);
    EXPECT_EQ(look.Omaxin, sp.Omaxin);
    EXPECT_EQ(look.Omaxfin, sp.Omaxfin);
    EXPECT_EQ(look.Jshift, c.jshift);

    auto unit = std::make_unique<Expected>(look);
    Expected& e = *unit;
    const int n = run.nangdist;
    const float Jmax = run.cmn.Jmax;
    // For singlet_sigma_0_3, J = 0 .. 4 gives 1 + 3 + 5 + 7 + 9 = 25 pairs of J and M, times five
    // angles: 125 entries for each projection.
    for (float J : halfSteps(c.dFirst, c.dLast))
        for (float Om : halfSteps(-sp.Omaxfin, sp.Omaxfin))
            for (float M : halfSteps(-J, J))
                for (int i = 1; i <= n; ++i)
                    e.D[look.dOff(look.iJ(J), look.iOf(Om), look.iM(J, M), i)] =
                        djmn(J, Om, M, gridAngle(i, n));
    // Amplitudes and basis coefficients go one J past Jmax, while populations stop at Jmax, hence
    // the test on J further down.
    for (float J : halfSteps(c.first, Jmax + 1)) {
        for (float M : halfSteps(-J, J))
            for (float Oi : halfSteps(-sp.Omaxin, sp.Omaxin))
                for (float Of : halfSteps(-sp.Omaxfin, sp.Omaxfin))
                    for (float dJ : {-1.0f, 0.0f, 1.0f})
                        e.A[look.aOff(look.iJ(J), look.iM(J, M), look.iOi(Oi), look.iOf(Of),
                                       Look::idJ(J, J + dJ))] = AmpLin(J, M, Oi, Of, J + dJ);
        for (float p : {-1.0f, 1.0f}) {
            for (float F : halfSteps(run.cmn.Fminin, run.cmn.Fmaxin))
                for (float Om : halfSteps(-sp.Omaxin, sp.Omaxin))
                    e.Ci[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOi(Om))] =
                        Ax(sp, J, p, F, Om, State::initial);
            for (float F : halfSteps(sp.Fminfin, sp.Fmaxfin))
                for (float Om : halfSteps(-sp.Omaxfin, sp.Omaxfin))
                    e.Cf[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOf(Om))] =
                        Ax(sp, J, p, F, Om, State::final);
            if (J <= Jmax)
                for (float F : halfSteps(run.cmn.Fminin, run.cmn.Fmaxin))
                    e.P[look.pOff(look.iJ(J), Look::ip(p), Look::iF(F))] =
                        static_cast<float>(Popul(sp, run.broad, J, p, F));
        }
    }
    expectSameBits(look.Dtab, e.D, "Dtab", c.name);
    expectSameBits(look.Amptab, e.A, "Amptab", c.name);
    expectSameBits(look.Cintab, e.Ci, "Cintab", c.name);
    expectSameBits(look.Cfintab, e.Cf, "Cfintab", c.name);
    expectSameBits(look.Poptab, e.P, "Poptab", c.name);

    // The lookups read what was stored; the middle parity plane is never written.
    const float J = c.first + 1;
    // c.first + 1 lies within Dtab in each case; for above_table_limit it is 26, the last row
    // there. Angle 2 exists because no case has fewer than three angles.
    EXPECT_EQ(XD(look, J, sp.Omaxfin, J, gridAngle(2, n)),
              djmn(J, sp.Omaxfin, J, gridAngle(2, n)));
    EXPECT_EQ(XAmp(look, J, -J, sp.Omaxin, sp.Omaxfin, J + 1),
              AmpLin(J, -J, sp.Omaxin, sp.Omaxfin, J + 1));
    EXPECT_EQ(XCin(look, J, 1, run.cmn.Fminin, sp.Omaxin),
              Ax(sp, J, 1, run.cmn.Fminin, sp.Omaxin, State::initial));
    EXPECT_EQ(XCfin(look, J, -1, sp.Fmaxfin, -sp.Omaxfin),
              Ax(sp, J, -1, sp.Fmaxfin, -sp.Omaxfin, State::final));
    EXPECT_EQ(XPop(look, J, 1, run.cmn.Fmaxin),
              static_cast<float>(Popul(sp, run.broad, J, 1, run.cmn.Fmaxin)));
    for (float F : {1.0f, 2.0f, 3.0f}) {
        EXPECT_EQ(look.Poptab[look.pOff(look.iJ(J), 2, Look::iF(F))], 0.0f);
        for (int om = 1; om <= Look::kCOm; ++om) {
            EXPECT_EQ(look.Cintab[look.cOff(look.iJ(J), 2, Look::iF(F), om)], 0.0f);
            EXPECT_EQ(look.Cfintab[look.cOff(look.iJ(J), 2, Look::iF(F), om)], 0.0f);
        }
    }
}

// After the run come jshift, dFirst, dLast and first. first is Jmin - 1, or Jmin where that would
// be negative. dLast is Jtabmax + 1, and singletSigma caps Jtabmax at 25 once Jmax passes 24,
// hence 26. For Jmin 20 and Jmax 27, Dtab covers 19 .. 26 and the amplitudes 19 .. 28. The names
// become test names, so they use underscores and no dots.
INSTANTIATE_TEST_SUITE_P(
    Runs, FillLookCase,
    ::testing::Values(
        // Jstart = Jmin = 0: J = 0 in slot 1, nothing above Jtabmax + 1 = 4 in Dtab.
        FillCase{"singlet_sigma_0_3", singletSigma(0, 3, 5), 0.0f, 0, 4, 0},
        // Jmin = 3: Jstart = 2 in slot 3, slots 1 and 2 stay 0.
        FillCase{"singlet_sigma_3_4", singletSigma(3, 4, 3), 0.0f, 2, 5, 2},
        // Jmin = 1: Jstart = 0, the J' = -1 amplitudes of J = 0 are 0.
        FillCase{"sigma_to_pi_1_4", sigmaToPi(1, 4, 7), 0.0f, 0, 5, 0},
        // Half-integral J: Jstart = Jmin = 0.5 in slot 2, slot 1 stays 0.
        FillCase{"doublet_sigma", doubletSigma(0.5f, 2.5f, 4), 0.5f, 0.5f, 3.5f, 0.5f},
        FillCase{"doublet_sigma_jmin_2_5", doubletSigma(2.5f, 3.5f, 3), 0.5f, 1.5f, 4.5f, 1.5f},
        FillCase{"triplet_sigma", tripletSigma(0, 2, 3), 0.0f, 0, 3, 0},
        // Jmax above 24: the small-d values start at Jtabmax - 1 = 24, below Jstart = 25.
        FillCase{"above_table_limit", singletSigma(26, 30, 3), 0.0f, 24, 26, 25},
        // ... and from Jstart when that is lower.
        FillCase{"above_table_limit_low_jmin", singletSigma(20, 27, 3), 0.0f, 19, 26, 19}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(FillLook, SingletSigmaValues) {
    // Physical spot checks: the ground level carries the full weight, the amplitude of
    // J = 0 -> 1 is 1/sqrt(3), J = 0 -> -1 is 0 and parity -1 of J = 0 has no coefficient.
    Look& look = sharedLook();
    FillLook(singletSigma(1, 4, 5), look);
    EXPECT_EQ(XPop(look, 0, 1, 1), 1.0f);
    // With B = 2 the rotational energies B J(J+1) are 40 and 4, so J = 4 is less populated. This
    // holds for the population without a 2J + 1 factor; weights of 9 against 3 would reverse the
    // order at 300 K.
    EXPECT_LT(XPop(look, 4, 1, 1), XPop(look, 1, 1, 1));
    // Jmax is 4, so J = 5 has amplitudes and coefficients but no population.
    EXPECT_EQ(XPop(look, 5, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(XAmp(look, 0, 0, 0, 0, 1), 1 / std::sqrt(3.0f));
    EXPECT_EQ(XAmp(look, 0, 0, 0, 0, -1), 0.0f);
    EXPECT_EQ(XCin(look, 0, 1, 1, 0), 1.0f);
    EXPECT_EQ(XCin(look, 0, -1, 1, 0), 0.0f);
    EXPECT_EQ(XCin(look, 1, -1, 1, 0), 1.0f);
    EXPECT_EQ(XD(look, 2, 0, 0, 0.0f), 1.0f);
    // The value is 1.5 cos^2(theta) - 0.5, which is 1 at both poles. The tolerance is needed here
    // because kPiF is only the float nearest to pi.
    EXPECT_NEAR(XD(look, 2, 0, 0, kPiF), 1.0f, 1e-6);
}

}  // namespace
}  // namespace velmorin
