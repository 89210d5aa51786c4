// The parallel table build against the straightforward one: the grid small-d evaluation equals
// djmn to the bit, and FillLookFast leaves every entry of every table exactly as FillLook does,
// for any thread count, including the fatal stop it raises.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "angmom/djmn.h"
#include "angmom/look.h"
#include "deck_fixture.h"
#include "look_fixtures.h"
#include "records/fatal.h"
#include "records/grid.h"
#include "run/readinfo.h"

namespace velmorin {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

std::vector<float> grid(int n) {
    std::vector<float> theta(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) theta[static_cast<std::size_t>(i - 1)] = gridAngle(i, n);
    return theta;
}

// djmnGrid on the grid against one djmn call per angle; the number of differing angles.
int gridMismatches(float J, float N, float M, const std::vector<float>& theta) {
    std::vector<float> got(theta.size(), 1234.5f);
    djmnGrid(J, N, M, theta.data(), static_cast<int>(theta.size()), got.data());
    int bad = 0;
    for (std::size_t i = 0; i < theta.size(); ++i) {
        if (bits(got[i]) != bits(djmn(J, N, M, theta[i]))) ++bad;
    }
    return bad;
}

// Projections of a few kinds for one J: both ends, their neighbours, the middle (with both
// signs of zero for integral J), a small fixed value and one just outside the range.
std::vector<float> projections(float J) {
    const bool half = J != std::trunc(J);
    std::vector<float> v = {-J, J, -J + 1.0f, J - 1.0f, J + 1.0f, -J - 1.0f};
    if (half) {
        v.insert(v.end(), {0.5f, -0.5f, 1.5f, -2.5f});
    } else {
        v.insert(v.end(), {0.0f, -0.0f, 1.0f, -1.0f, 3.0f});
    }
    return v;
}

TEST(DjmnGrid, EqualsDjmnBitForBitForEveryJ) {
    for (int n : {2, 3, 37, 100}) {
        const std::vector<float> theta = grid(n);
        for (float J = 0.0f; J <= 26.0f; J += 0.5f) {
            for (float N : projections(J)) {
                for (float M : projections(J)) {
                    EXPECT_EQ(gridMismatches(J, N, M, theta), 0)
                        << "n=" << n << " J=" << J << " N=" << N << " M=" << M;
                }
            }
        }
    }
}

TEST(DjmnGrid, EqualsDjmnForEveryProjectionAtTheModeSwitchAndTheTop) {
    // J = 16 stays in the direct form, 16.5 and 17 switch to logarithms with the outer
    // factorials; 25.5 and 26 use every power up to the highest.
    const std::vector<float> theta = grid(37);
    for (float J : {8.0f, 16.0f, 16.5f, 17.0f, 25.5f, 26.0f}) {
        for (float N = -J; N <= J; N += 1.0f) {
            for (float M = -J; M <= J; M += 1.0f) {
                ASSERT_EQ(gridMismatches(J, N, M, theta), 0)
                    << "J=" << J << " N=" << N << " M=" << M;
            }
        }
    }
}

TEST(DjmnGrid, EqualsDjmnOnEveryGridTheProgramCanUse) {
    // Every angle of every grid size, with even and odd exponents up to the highest.
    for (int n = 2; n <= 100; ++n) {
        const std::vector<float> theta = grid(n);
        for (const auto& [J, N, M] : std::vector<std::array<float, 3>>{
                 {26, 0, 0}, {26, 0, 1}, {26, -3, 2}, {25.5f, 0.5f, -0.5f}, {25.5f, 0.5f, 0.5f}}) {
            ASSERT_EQ(gridMismatches(J, N, M, theta), 0)
                << "n=" << n << " J=" << J << " N=" << N << " M=" << M;
        }
    }
}

TEST(DjmnGrid, EqualsDjmnOffTheGridAndOffTheHalfIntegers) {
    // Arbitrary angles, and values no deck produces: a J between half-integers (exponents that
    // are no whole numbers, NaN powers for a negative cos(theta/2)), projections with a
    // fractional difference, a grid of one angle (0/0).
    const std::vector<float> theta = {0.0f, 1e-30f, 0.3f, 1.5707964f, 2.9f, 3.1415927f, 3.2f,
                                      -0.7f, 6.0f};
    for (const auto& [J, N, M] : std::vector<std::array<float, 3>>{{26.4f, 0.4f, 0.4f},
                                                                   {26.4f, 0.0f, 0.0f},
                                                                   {3.0f, 0.5f, 0.0f},
                                                                   {2.2f, 1.0f, -1.0f},
                                                                   {10.0f, 2.0f, -7.0f},
                                                                   {0.0f, -0.0f, -0.0f}}) {
        EXPECT_EQ(gridMismatches(J, N, M, theta), 0) << "J=" << J << " N=" << N << " M=" << M;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(gridMismatches(5.0f, 1.0f, 2.0f, {nan}), 0);
    EXPECT_EQ(gridMismatches(5.0f, 1.0f, 2.0f, grid(1)), 0);
}

TEST(DjmnGrid, PreparedGridWritesWithAStrideAndNothingElse) {
    const std::vector<float> theta = grid(11);
    const DjmnPowers powers(theta.data(), 11, 10);  // smaller than J = 12 needs: the rest direct
    std::vector<float> out(11 * 3, -9.0f);
    djmnGrid(12.0f, 2.0f, -5.0f, powers, out.data() + 1, 3);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(bits(out[3 * i + 1]), bits(djmn(12.0f, 2.0f, -5.0f, theta[i]))) << i;
        EXPECT_EQ(out[3 * i], -9.0f);
        EXPECT_EQ(out[3 * i + 2], -9.0f);
    }
}

TEST(DjmnGrid, StopsAboveTheTableLimitAsDjmn) {
    const std::vector<float> theta = {0.25f, 1.0f, 2.0f};
    std::vector<float> out(3);
    for (float J : {26.5f, 27.0f, 40.0f}) {
        std::vector<FreeRecord> want;
        try {
            djmn(J, -1.0f, 0.5f, theta[0]);
        } catch (const FatalStop& stop) {
            want = stop.records();
        }
        ASSERT_EQ(want.size(), 2u);
        try {
            djmnGrid(J, -1.0f, 0.5f, theta.data(), 3, out.data());
            FAIL() << "no stop at J=" << J;
        } catch (const FatalStop& stop) {
            EXPECT_EQ(stop.records(), want);
        }
        const DjmnPowers powers(theta.data(), 3, kDjmnMaxExponent);
        try {
            djmnGrid(J, -1.0f, 0.5f, powers, out.data());
            FAIL() << "no stop at J=" << J;
        } catch (const FatalStop& stop) {
            EXPECT_EQ(stop.records(), want);
        }
    }
    // 26.4 is still accepted; with no angles there is no call and no stop.
    EXPECT_NO_THROW(djmnGrid(26.4f, 0.0f, 0.0f, theta.data(), 3, out.data()));
    EXPECT_NO_THROW(djmnGrid(30.0f, 0.0f, 0.0f, theta.data(), 0, out.data()));
}

// ---- FillLookFast against FillLook ----------------------------------------------------------

// A deck through the reader, as a run gets it.
RunParams readDeck(const velmorin_test::Deck& deck) {
    std::vector<std::string> records;
    std::istringstream in(deck.text());
    for (std::string line; std::getline(in, line);) records.push_back(line);
    int control = 0;
    RunParams run = parseDeck(records, control, "velmorinin.dat");
    checkDeck(run, control);
    return run;
}

velmorin_test::Deck singletSigmaDeck(double Jmin, double Jmax, long long nangdist) {
    velmorin_test::Deck d;
    d.Jmin = Jmin;
    d.Jmax = Jmax;
    d.nangdist = nangdist;
    return d;
}

velmorin_test::Deck singletLambdaDeck(double Lamfin, double Jmin, double Jmax,
                                      long long nangdist) {
    velmorin_test::Deck d = singletSigmaDeck(Jmin, Jmax, nangdist);
    d.title1 = "Test deck: singlet Sigma to singlet Lambda";
    d.Lamfin = Lamfin;
    return d;
}

velmorin_test::Deck doubletPiDeck(double Jmin, double Jmax, long long nangdist) {
    velmorin_test::Deck d = singletSigmaDeck(Jmin, Jmax, nangdist);
    d.title1 = "Test deck: doublet Pi to doublet Pi";
    d.Sin = d.Sfin = 0.5;
    d.Lamin = d.Lamfin = 1;
    d.SOAin = 30;
    d.SOAfin = -12;
    d.ifin = d.iffin = 2;
    d.gamin = 0.01;
    d.gamfin = 0.02;
    return d;
}

velmorin_test::Deck tripletSigmaDeck(double Jmin, double Jmax, long long nangdist) {
    velmorin_test::Deck d = singletSigmaDeck(Jmin, Jmax, nangdist);
    d.title1 = "Test deck: triplet Sigma to triplet Sigma";
    d.Sin = d.Sfin = 1;
    d.ifin = d.iffin = 3;
    d.gamin = 0.01;
    d.gamfin = 0.02;
    d.llamin = 0.5;
    d.llamfin = 0.3;
    return d;
}

struct FastCase {
    const char* name;
    RunParams run;
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

// Two tables for the whole file (20 MB each).
Look& referenceLook() {
    static Look look;
    return look;
}
Look& fastLook() {
    static Look look;
    return look;
}

// Every table entry in a state no build produces, the same in both: entries the build does not
// write must keep it, Dtab must come out cleared.
void scribble(Look& look) {
    for (Look::Table* t : {&look.Dtab, &look.Amptab, &look.Cintab, &look.Cfintab,
                                  &look.Poptab}) {
        for (std::size_t i = 0; i < t->size(); ++i) (*t)[i] = -static_cast<float>(i % 977) - 0.25f;
    }
    look.dtabZero = false;
}

void expectSameBits(std::span<const float> got, std::span<const float> want,
                    const char* table, const std::string& where) {
    ASSERT_EQ(got.size(), want.size());
    std::size_t bad = 0, firstBad = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // A NaN (the 0/0 angle of a one-angle grid) carries no value; its payload bits follow
        // the operand order the compiler picks.
        const bool bothNaN = std::isnan(got[i]) && std::isnan(want[i]);
        if (!bothNaN && bits(got[i]) != bits(want[i]) && bad++ == 0) firstBad = i;
    }
    EXPECT_EQ(bad, 0u) << where << ": " << table << " differs at " << bad
                       << " entries, first at offset " << firstBad;
}

void expectSameLook(const Look& got, const Look& want, const std::string& where) {
    EXPECT_EQ(got.nangdist, want.nangdist) << where;
    EXPECT_EQ(bits(got.Jshift), bits(want.Jshift)) << where;
    EXPECT_EQ(bits(got.Omaxin), bits(want.Omaxin)) << where;
    EXPECT_EQ(bits(got.Omaxfin), bits(want.Omaxfin)) << where;
    expectSameBits(got.Dtab, want.Dtab, "Dtab", where);
    expectSameBits(got.Amptab, want.Amptab, "Amptab", where);
    expectSameBits(got.Cintab, want.Cintab, "Cintab", where);
    expectSameBits(got.Cfintab, want.Cfintab, "Cfintab", where);
    expectSameBits(got.Poptab, want.Poptab, "Poptab", where);
}

class FillLookFastCase : public ::testing::TestWithParam<FastCase> {};

TEST_P(FillLookFastCase, EveryEntryEqualsTheReferenceOnAnyThreadCount) {
    const RunParams& run = GetParam().run;
    Look& ref = referenceLook();
    scribble(ref);
    FillLook(run, ref);
    Look& fast = fastLook();
    for (int threads : {1, 2, 7, 0}) {
        scribble(fast);
        fast.nangdist = -1;
        fast.Jshift = fast.Omaxin = fast.Omaxfin = -1.0f;
        FillLookFast(run, fast, threads);
        expectSameLook(fast, ref, std::string(GetParam().name) + ", " +
                                      std::to_string(threads) + " threads");
    }
}

// A table as allocated is all zero: the fast build leaves it uncleared and must still give the
// reference's bytes.
TEST_P(FillLookFastCase, AFreshLookNeedsNoClearing) {
    const RunParams& run = GetParam().run;
    auto ref = std::make_unique<Look>();
    FillLook(run, *ref);
    for (int threads : {1, 3}) {
        auto fast = std::make_unique<Look>();
        ASSERT_TRUE(fast->dtabZero);
        FillLookFast(run, *fast, threads);
        EXPECT_FALSE(fast->dtabZero);
        expectSameLook(*fast, *ref, std::string(GetParam().name) + ", fresh, " + std::to_string(threads) + " threads");
    }
}

// Hand-built parameters for what the reader would refuse.
RunParams handBuilt(float Jmin, float Jmax, int nangdist) { return testing_tables::singletSigma(Jmin, Jmax, nangdist); }

INSTANTIATE_TEST_SUITE_P(
    Decks, FillLookFastCase,
    ::testing::Values(
        FastCase{"singlet_sigma_0_10", readDeck(singletSigmaDeck(0, 10, 7))},
        FastCase{"singlet_sigma_to_pi", readDeck(singletLambdaDeck(1, 1, 12, 13))},
        // Jmax above 24: Dtab from Jtabmax - 1 = 23.5, below Jstart = Jmin.
        FastCase{"doublet_pi_0.5_30.5", readDeck(doubletPiDeck(0.5, 30.5, 19))},
        FastCase{"triplet_sigma_0_50_100_angles", readDeck(tripletSigmaDeck(0, 50, 100))},
        FastCase{"triplet_sigma_26_40", readDeck(tripletSigmaDeck(26, 40, 37))},
        FastCase{"singlet_sigma_to_phi_0_50", readDeck(singletLambdaDeck(3, 0, 50, 11))},
        FastCase{"doublet_pi_24.5_27.5_three_angles", readDeck(doubletPiDeck(24.5, 27.5, 3))},
        // Spectrum only (icntrl 1): the two poles.
        FastCase{"two_angles",
                 [] {
                     velmorin_test::Deck d = tripletSigmaDeck(2, 9, 30);
                     d.control = 1;
                     return readDeck(d);
                 }()},
        // No angle at all, and one (0/0): Dtab only cleared, or filled at a NaN angle.
        FastCase{"no_angles", handBuilt(0, 4, 0)},
        FastCase{"one_angle", handBuilt(1, 3, 1)}),
    [](const ::testing::TestParamInfo<FastCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == '.') c = '_';
        }
        return name;
    });

// The stop FillLook raises for run, and what FillLookFast raises on each thread count.
void expectSameStop(const RunParams& run, const char* what) {
    std::vector<FreeRecord> want;
    try {
        FillLook(run, referenceLook());
        FAIL() << what << ": the reference build does not stop";
    } catch (const FatalStop& stop) {
        want = stop.records();
    }
    for (int threads : {1, 2, 7, 0}) {
        try {
            FillLookFast(run, fastLook(), threads);
            ADD_FAILURE() << what << ": no stop on " << threads << " threads";
        } catch (const FatalStop& stop) {
            EXPECT_EQ(stop.records(), want) << what << ", " << threads << " threads";
        }
    }
}

TEST(FillLookFast, RaisesTheFirstStopInTableOrder) {
    // Dtab above J = 26.4 (the first J there is 27) and, later in table order, the initial
    // basis coefficients of an illegal state kind: the small-d stop comes first.
    RunParams both = handBuilt(20, 30, 9);
    both.spectra.Jtabmax = 26.0f;  // Dtab runs to Jtabmax + 1 = 27
    both.spectra.instate = 9;
    expectSameStop(both, "Dtab and Cintab");

    RunParams dtab = both;
    dtab.spectra.instate = 1;
    expectSameStop(dtab, "Dtab");

    // The initial coefficients stop before the final ones.
    RunParams coefficients = handBuilt(0, 6, 5);
    coefficients.spectra.instate = 2;
    coefficients.spectra.Omaxin = 4;  // higher than singlet Phi
    coefficients.spectra.finstate = 9;
    expectSameStop(coefficients, "Cintab and Cfintab");

    RunParams finalOnly = handBuilt(0, 6, 5);
    finalOnly.spectra.finstate = 9;
    expectSameStop(finalOnly, "Cfintab");
}

TEST(FillLookFast, ProjectionsOfNoStateKind) {
    // Omega_max 1.3: fractional projections, powers of no whole exponent in Dtab.
    RunParams run = handBuilt(0, 5, 4);
    run.spectra.Omaxfin = 1.3f;
    Look& ref = referenceLook();
    scribble(ref);
    FillLook(run, ref);
    Look& fast = fastLook();
    scribble(fast);
    FillLookFast(run, fast, 3);
    expectSameLook(fast, ref, "Omaxfin 1.3");
}

TEST(FillLookFast, ParametersBeyondTheTablesTakeTheReferenceBuild) {
    // J from 35 in Dtab, beyond its slots: the reference build stops in the small-d function
    // before it stores the first value, and so does the fast one.
    RunParams run = handBuilt(36, 40, 5);
    run.spectra.Jtabmax = 40;
    expectSameStop(run, "J beyond the Dtab slots");
}

}  // namespace
}  // namespace velmorin
