// Coherent terms, the spectrum-only term, the proxy small-d of the high levels and HighJ, on
// hand-made tables whose answers are known in closed form.
//
// The main fixture is a parallel singlet Sigma - singlet Sigma transition with degenerate
// levels (B = D = 0, so every line sits at Te and all line-shape factors are equal), the
// direction-cosine amplitudes <Jf M| cos theta |Ji M> and exact small-d values. Closure over
// Jf = Ji - 1 .. Ji + 1 then gives the axial-recoil distribution of each substate:
//   Coherent(Ji, Mi, theta) = |L|^2 (2 Ji + 1) / 2 cos^2(theta) d^Ji_{0,Mi}(theta)^2.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "angdist/coherent.h"
#include "angdist/highj.h"
#include "angmom/look.h"
#include "levels/lineshape.h"
#include "records/params.h"

namespace velmorin {
namespace {

constexpr float kPiF = 3.1415927f;

double fact(int n) { return std::tgamma(n + 1.0); }

// Wigner small-d d^j_{m1,m2}(beta) from its finite sum, for integral or half-integral j.
double small_d(double j, double m1, double m2, double beta) {
    if (std::fabs(m1) > j || std::fabs(m2) > j) return 0.0;
    const int jpm2 = int(std::lround(j + m2)), jmm2 = int(std::lround(j - m2));
    const int jpm1 = int(std::lround(j + m1)), jmm1 = int(std::lround(j - m1));
    const double pre = std::sqrt(fact(jpm2) * fact(jmm2) * fact(jpm1) * fact(jmm1));
    const int dm = int(std::lround(m1 - m2));
    const double c = std::cos(beta / 2), s = std::sin(beta / 2);
    double sum = 0;
    for (int k = 0; k <= 2 * int(std::lround(j)) + 1; ++k) {
        if (jpm2 - k < 0 || jmm1 - k < 0 || k + dm < 0) continue;
        const double den = fact(jpm2 - k) * fact(k) * fact(jmm1 - k) * fact(k + dm);
        const double sign = ((k + dm) % 2 == 0) ? 1.0 : -1.0;
        sum += sign / den * std::pow(c, 2 * j - 2 * k - dm) * std::pow(s, 2 * k + dm);
    }
    return pre * sum;
}

// <j m 1 0 | J m>.
double cg10(double j, double m, double J) {
    if (std::fabs(m) > J || J < 0) return 0.0;
    if (J == j + 1) return std::sqrt((j - m + 1) * (j + m + 1) / ((2 * j + 1) * (j + 1)));
    if (J == j) return j == 0 ? 0.0 : m / std::sqrt(j * (j + 1));
    if (J == j - 1) return -std::sqrt((j - m) * (j + m) / (j * (2 * j + 1)));
    return 0.0;
}

// <Jf M| cos theta |Ji M> between Omega = 0 rotor states.
double cos_element(double Ji, double M, double Jf) {
    return std::sqrt((2 * Ji + 1) / (2 * Jf + 1)) * cg10(Ji, M, Jf) * cg10(Ji, 0, Jf);
}

// <Ji M| cos^2 theta |Ji M>, Omega = 0.
double mean_cos2(double J, double M) {
    if (J == 0) return 1.0 / 3.0;
    return 1.0 / 3.0 - 2.0 / 3.0 * (3 * M * M - J * (J + 1)) / ((2 * J - 1) * (2 * J + 3));
}

float grid_angle(int i, int n) { return float(double(i - 1) / double(n - 1) * double(kPiF)); }

struct Tables {
    RunParams run;
    std::unique_ptr<Look> look = std::make_unique<Look>();

    void set_D(float J, float Om, float M, int i, float v) {
        look->Dtab[look->dOff(look->iJ(J), look->iOf(Om), look->iM(J, M), i)] = v;
    }
    void set_amp(float J, float M, float Oi, float Of, float Jp, float v) {
        look->Amptab[look->aOff(look->iJ(J), look->iM(J, M), look->iOi(Oi), look->iOf(Of),
                                Look::idJ(J, Jp))] = v;
    }
    void set_cin(float J, float p, float F, float Om, float v) {
        look->Cintab[look->cOff(look->iJ(J), Look::ip(p), Look::iF(F), look->iOi(Om))] = v;
    }
    void set_cfin(float J, float p, float F, float Om, float v) {
        look->Cfintab[look->cOff(look->iJ(J), Look::ip(p), Look::iF(F), look->iOf(Om))] = v;
    }
    void set_pop(float J, float p, float F, float v) {
        look->Poptab[look->pOff(look->iJ(J), Look::ip(p), Look::iF(F))] = v;
    }
    void set_angles(int n) {
        run.nangdist = n;
        look->nangdist = n;
    }
    // Exact d^J_{0,M} on the grid for J = 0 .. Jtop.
    void fill_small_d(int Jtop) {
        for (int J = 0; J <= Jtop; ++J)
            for (int M = -J; M <= J; ++M)
                for (int i = 1; i <= run.nangdist; ++i)
                    set_D(J, 0, M, i, float(small_d(J, 0, M, grid_angle(i, run.nangdist))));
    }
};

// Singlet Sigma -> singlet Sigma, parallel, degenerate levels, Lorentzian of FWHM 2 probed at
// line centre: L = i / sqrt(pi), |L|^2 = 1 / pi.
Tables sigma_sigma(int n_angles, int Jtop_small_d, int Jtop = 8) {
    Tables t;
    Spectra& sp = t.run.spectra;
    sp.instate = sp.finstate = 1;
    sp.Te = 20000.0f;
    sp.Pein = sp.Pefin = 1.0f;
    sp.Fminfin = sp.Fmaxfin = 1.0f;
    sp.Jtabmax = 24.0f;
    t.run.cmn.Fminin = t.run.cmn.Fmaxin = 1.0f;
    t.run.broad.ifano = 0;
    t.run.broad.dnu = 2.0f;
    t.set_angles(n_angles);
    for (int J = 0; J <= Jtop; ++J) {
        for (float p : {-1.0f, 1.0f}) {
            t.set_cin(J, p, 1, 0, 1.0f);
            t.set_cfin(J, p, 1, 0, 1.0f);
        }
        for (int M = -J; M <= J; ++M)
            for (int Jf = std::max(J - 1, 0); Jf <= J + 1; ++Jf)
                t.set_amp(J, M, 0, 0, Jf, float(cos_element(J, M, Jf)));
    }
    t.fill_small_d(Jtop_small_d);
    return t;
}

constexpr double kL2 = 1.0 / 3.14159265358979323846;  // |L|^2 at line centre, dnu = 2
constexpr float kCentre = 20000.0f;

TEST(Coherent, ParallelSubstatesFollowCosSquaredTimesTheirRotorDensity) {
    Tables t = sigma_sigma(19, 5);
    for (int Ji = 0; Ji <= 3; ++Ji) {
        for (int i = 1; i <= 19; ++i) {
            const double theta = grid_angle(i, 19);
            const double axial = kL2 * (2 * Ji + 1) / 2.0 * std::cos(theta) * std::cos(theta);
            double sum_m = 0;
            for (int Mi = -Ji; Mi <= Ji; ++Mi) {
                const double d = small_d(Ji, 0, Mi, theta);
                const float c =
                    Coherent(t.run, *t.look, Ji, Mi, 1.0f, 1.0f, grid_angle(i, 19), kCentre);
                EXPECT_NEAR(c, axial * d * d, 2e-6) << "Ji=" << Ji << " Mi=" << Mi << " i=" << i;
                sum_m += c;
            }
            EXPECT_NEAR(sum_m, axial, 4e-6) << "Ji=" << Ji << " i=" << i;
        }
    }
}

TEST(Coherent, FinalLevelBelowTheProjectionAddsNothing) {
    // Give Ji = 3, Mi = 3 an amplitude to Jf = 2 and a small-d value in the slot iM(2, 3)
    // would read: only the small-d lookup's |M| > J test keeps it out of the coherent sum.
    Tables t = sigma_sigma(19, 5);
    const float clean = Coherent(t.run, *t.look, 3, 3, 1, 1, grid_angle(7, 19), kCentre);
    const float spect_clean = Spect(t.run, *t.look, 3, 3, 1, 1, 0, kCentre);
    t.set_amp(3, 3, 0, 0, 2, 0.8f);
    for (int i = 1; i <= 19; ++i)
        t.look->Dtab[t.look->dOff(t.look->iJ(2), t.look->iOf(0), 6, i)] = 0.5f;
    EXPECT_EQ(Coherent(t.run, *t.look, 3, 3, 1, 1, grid_angle(7, 19), kCentre), clean);
    EXPECT_NEAR(Spect(t.run, *t.look, 3, 3, 1, 1, 0, kCentre), spect_clean + kL2 * 0.64, 1e-6);
}

TEST(Spect, IsTheSquaredAmplitudeTimesTheSquaredLineShape) {
    Tables t = sigma_sigma(2, 0);
    for (int Ji = 0; Ji <= 4; ++Ji)
        for (int Mi = -Ji; Mi <= Ji; ++Mi)
            EXPECT_NEAR(Spect(t.run, *t.look, Ji, Mi, -1, 1, 0, kCentre), kL2 * mean_cos2(Ji, Mi),
                        1e-6)
                << Ji << " " << Mi;
}

TEST(Coherent, SpectrumOnlyModeHandsOverAndIgnoresTheAngle) {
    Tables t = sigma_sigma(2, 3);
    t.run.spectra.icntrl = 1;
    for (int Ji = 0; Ji <= 3; ++Ji)
        for (int Mi = -Ji; Mi <= Ji; ++Mi) {
            const float s = Spect(t.run, *t.look, Ji, Mi, 1, 1, 0, kCentre);
            EXPECT_EQ(Coherent(t.run, *t.look, Ji, Mi, 1, 1, 0.0f, kCentre), s);
            EXPECT_EQ(Coherent(t.run, *t.look, Ji, Mi, 1, 1, kPiF, kCentre), s);
            EXPECT_EQ(CohHiJ(t.run, *t.look, Ji, Mi, 1, 1, kPiF, kCentre), s);
        }
}

TEST(Coherent, UnknownLineShapeModelGivesNoDistribution) {
    Tables t = sigma_sigma(19, 5);
    t.run.broad.ifano = 2;
    EXPECT_EQ(Coherent(t.run, *t.look, 2, 1, 1, 1, grid_angle(5, 19), kCentre), 0.0f);
    EXPECT_EQ(Spect(t.run, *t.look, 2, 1, 1, 1, 0, kCentre), 0.0f);
}

TEST(Spect, LowestHalfIntegralLevelStartsAtItself) {
    // Ji = 0.5 reaches Jf = 0.5 and 1.5 only; the slots a Jf = -0.5 would read hold junk.
    Tables t;
    Spectra& sp = t.run.spectra;
    sp.instate = sp.finstate = 3;
    sp.Omaxin = sp.Omaxfin = 0.5f;
    sp.Te = 15000.0f;
    sp.Fminfin = sp.Fmaxfin = 1.0f;
    t.run.broad.ifano = 0;
    t.run.broad.dnu = 2.0f;
    t.look->Omaxin = t.look->Omaxfin = 0.5f;
    t.look->Jshift = 0.5f;
    t.set_angles(2);
    for (float J : {0.5f, 1.5f}) t.set_cfin(J, -1, 1, 0.5f, 1.0f);
    t.set_cin(0.5f, 1, 1, 0.5f, 1.0f);
    t.set_amp(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f);
    t.set_amp(0.5f, 0.5f, 0.5f, 0.5f, 1.5f, 0.4f);
    t.set_cfin(-0.5f, -1, 1, 0.5f, 1.0f);
    t.set_amp(0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 5.0f);
    EXPECT_NEAR(Spect(t.run, *t.look, 0.5f, 0.5f, 1, 1, 0, 15000.0f), kL2 * 0.25, 1e-7);
}

// Arbitrary distinct table values, so that any exchange of indices changes the result.
float junk(int a, int b, int c, int d) {
    return float(0.3 + 0.7 * std::sin(1.3 * a + 2.1 * b + 0.7 * c + 3.3 * d + 0.4));
}

TEST(Coherent, ProjectionsAndComponentsCombineAsAmplitudeSums) {
    // Omega = -1 .. 1 in both states, two final components, distinct term values (so each
    // line has its own complex factor), Fano profile; compared with the formula in double:
    // S = sum_l | sum_{Jf,Ff} w(Jf) Cfin(Jf,-p,Ff,l) d^Jf_{l,Mi} L sum_{Oi,Of} Cin Cfin Amp |^2.
    Tables t;
    Spectra& sp = t.run.spectra;
    sp.instate = sp.finstate = 2;
    sp.Lamin = sp.Lamfin = 1.0f;
    sp.Omaxin = sp.Omaxfin = 1.0f;
    sp.Bin = 1.9f;
    sp.Bfin = 1.4f;
    sp.Te = 30000.0f;
    sp.Fminfin = 1.0f;
    sp.Fmaxfin = 2.0f;
    t.run.broad.ifano = 1;
    t.run.broad.q = 1.5f;
    t.run.broad.g = 4.0f;
    t.look->Omaxin = t.look->Omaxfin = 1.0f;
    const int n = 13;
    t.set_angles(n);
    const float Ji = 2, Mi = -1, p = -1, Fi = 1;
    const float nu = 30003.0f;
    for (int J = 1; J <= 3; ++J)
        for (int Om = -1; Om <= 1; ++Om) {
            for (int Ff = 1; Ff <= 2; ++Ff) t.set_cfin(J, -p, Ff, Om, junk(J, Ff, Om, 1));
            for (int M = -J; M <= J; ++M)
                for (int i = 1; i <= n; ++i)
                    t.set_D(J, Om, M, i, float(small_d(J, Om, M, grid_angle(i, n))));
        }
    for (int Oi = -1; Oi <= 1; ++Oi) {
        t.set_cin(Ji, p, Fi, Oi, junk(Oi, 2, 5, 7));
        for (int Of = -1; Of <= 1; ++Of)
            for (int Jf = 1; Jf <= 3; ++Jf) t.set_amp(Ji, Mi, Oi, Of, Jf, junk(Oi, Of, Jf, 3) - 0.5f);
    }

    for (int i = 1; i <= n; ++i) {
        const float theta = grid_angle(i, n);
        double S = 0;
        for (int l = -1; l <= 1; ++l) {
            std::complex<double> A = 0;
            for (int Jf = 1; Jf <= 3; ++Jf)
                for (int Ff = 1; Ff <= 2; ++Ff) {
                    Complex32 L;
                    LineShape(sp, t.run.broad, nu, Ji, p, Fi, Jf, -p, Ff, L);
                    double tsum = 0;
                    for (int Oi = -1; Oi <= 1; ++Oi)
                        for (int Of = -1; Of <= 1; ++Of)
                            tsum += double(junk(Oi, 2, 5, 7)) * junk(Jf, Ff, Of, 1) *
                                    (junk(Oi, Of, Jf, 3) - 0.5f);
                    const std::complex<double> B = tsum * std::complex<double>(L.re, L.im);
                    A += std::sqrt((2.0 * Jf + 1) / 2) * double(junk(Jf, Ff, l, 1)) *
                         small_d(Jf, l, Mi, theta) * B;
                }
            S += std::norm(A);
        }
        ASSERT_GT(S, 1e-3) << i;
        EXPECT_NEAR(Coherent(t.run, *t.look, Ji, Mi, p, Fi, theta, nu), S, 2e-6 * S + 1e-7) << i;
    }
}

TEST(Spect, SingleTermLinesAddTheirOwnProfiles) {
    // One projection and one component: each B is t L, so Spect = sum_Jf t^2 |L(Jf)|^2 with
    // the lines at their own centres.
    Tables t = sigma_sigma(2, 0);
    t.run.spectra.Bin = 1.875f;  // binary fractions: every line centre is exact
    t.run.spectra.Bfin = 1.25f;
    t.run.broad.ifano = 1;
    t.run.broad.q = 2.0f;
    t.run.broad.g = 3.0f;
    for (int J = 0; J <= 4; ++J)
        for (float p : {-1.0f, 1.0f}) {
            t.set_cin(J, p, 1, 0, 0.9f);
            t.set_cfin(J, p, 1, 0, 0.8f);
        }
    const float nu = 19990.0f;
    for (int Ji = 0; Ji <= 3; ++Ji) {
        const int Mi = Ji / 2;
        double expected = 0;
        for (int Jf = std::max(Ji - 1, 0); Jf <= Ji + 1; ++Jf) {
            // Fano: |F|^2 = (eps + q)^2 / (eps^2 + 1), eps = (nu - nu0) / g.
            const double nu0 = 1.25 * Jf * (Jf + 1.0) - 1.875 * Ji * (Ji + 1.0) + 20000.0;
            const double eps = (nu - nu0) / 3.0;
            const double amp = 0.9 * 0.8 * cos_element(Ji, Mi, Jf);
            expected += amp * amp * (eps + 2.0) * (eps + 2.0) / (eps * eps + 1.0);
        }
        EXPECT_NEAR(Spect(t.run, *t.look, Ji, Mi, 1, 1, 0, nu), expected, 2e-6 * expected) << Ji;
    }
}

// Levels above the table limit: with Jtabmax = 2 the small-d table stops at J = 3, and the
// levels Jf = Ji - 1, Ji, Ji + 1 take the shape of J' = 1, 2, 3.
TEST(CohHiJ, TakesTheSmallDAtTheTopOfTheTable) {
    Tables t = sigma_sigma(19, 3);
    t.run.spectra.Jtabmax = 2.0f;
    const int Ji = 5;
    for (int i = 1; i <= 19; ++i) {
        const float theta = grid_angle(i, 19);
        for (int Mi = -Ji; Mi <= Ji; ++Mi) {
            double A = 0;
            for (int Jf = Ji - 1; Jf <= Ji + 1; ++Jf) {
                const int Jp = 2 + (Jf - Ji);
                A += std::sqrt((2.0 * Jp + 1) / 2) * small_d(Jp, 0, Mi, theta) *
                     cos_element(Ji, Mi, Jf);
            }
            const double expected = kL2 * A * A;
            const float c = CohHiJ(t.run, *t.look, Ji, Mi, 1, 1, theta, kCentre);
            EXPECT_NEAR(c, expected, 2e-6) << "Mi=" << Mi << " i=" << i;
            if (std::abs(Mi) > 3) {
                EXPECT_EQ(c, 0.0f);
            }
        }
    }
    // |Mi| = Jtabmax + 1 goes through Jf = Ji + 1 alone.
    const float theta = grid_angle(6, 19);
    const double one = std::sqrt(3.5) * small_d(3, 0, 3, theta) * cos_element(5, 3, 6);
    EXPECT_NEAR(CohHiJ(t.run, *t.look, 5, 3, 1, 1, theta, kCentre), kL2 * one * one, 1e-7);
}

// icntrl 1: the high levels add their whole line strength, sum_Mi <cos^2> = (2J + 1) / 3.
TEST(HighJ, SpectrumOnlyAddsLevelsFromTheLaterOfTableTopAndJmin) {
    struct Case {
        int instate;
        float Jmin, Jmax;
        float Fmaxin;
    };
    for (const Case& k : {Case{1, 4, 6, 1}, Case{1, 0, 5, 1}, Case{2, 0, 5, 2}, Case{2, 4, 4, 2}}) {
        Tables t = sigma_sigma(2, 0);
        Spectra& sp = t.run.spectra;
        sp.icntrl = 1;
        sp.instate = k.instate;
        sp.Jtabmax = 2.0f;
        t.run.cmn.Jmin = k.Jmin;
        t.run.cmn.Jmax = k.Jmax;
        t.run.cmn.Fmaxin = k.Fmaxin;
        for (int J = 0; J <= 8; ++J)
            for (float p : {-1.0f, 1.0f}) t.set_cin(J, p, 2, 0, 1.0f);
        double expected = 0;
        for (int J = 0; J <= 6; ++J)
            for (float p : {-1.0f, 1.0f})
                for (int F = 1; F <= 2; ++F) {
                    const float pop = 0.01f * J + 0.1f * F + (p > 0 ? 0.5f : 0.25f);
                    t.set_pop(J, p, F, pop);
                    const bool added = J >= std::max(3.0f, k.Jmin) && J <= k.Jmax &&
                                       F <= k.Fmaxin &&
                                       (k.instate != 1 || p == (J % 2 == 0 ? 1.0f : -1.0f));
                    if (added) expected += double(pop) * kL2 * (2 * J + 1) / 3.0;
                }
        float angdist[2] = {0.5f, 0.25f};
        HighJ(t.run, *t.look, kCentre, angdist);
        EXPECT_NEAR(angdist[0], 0.5 + expected, 2e-6 * expected) << k.instate << " " << k.Jmin;
        EXPECT_NEAR(angdist[1], 0.25 + expected, 2e-6 * expected) << k.instate << " " << k.Jmin;
    }
}

TEST(HighJ, SingletParityFollowsPeinTimesMinusOneToTheJ) {
    Tables t = sigma_sigma(2, 0);
    t.run.spectra.icntrl = 1;
    t.run.spectra.Jtabmax = 2.0f;
    t.run.spectra.Pein = -1.0f;
    t.run.cmn.Jmin = 0;
    t.run.cmn.Jmax = 4;
    t.set_pop(3, 1.0f, 1, 1.0f);   // Pein (-1)^3 = +1: the level's label
    t.set_pop(3, -1.0f, 1, 7.0f);  // not a level of this state
    t.set_pop(4, -1.0f, 1, 2.0f);
    t.set_pop(4, 1.0f, 1, 7.0f);
    float angdist[2] = {0, 0};
    HighJ(t.run, *t.look, kCentre, angdist);
    const double expected = kL2 * (1.0 * 7 / 3.0 + 2.0 * 9 / 3.0);
    EXPECT_NEAR(angdist[0], expected, 1e-6);
    EXPECT_EQ(angdist[1], angdist[0]);
}

TEST(HighJ, AddsTheProxyDistributionAtEachGridAngle) {
    Tables t = sigma_sigma(19, 3);
    t.run.spectra.Jtabmax = 2.0f;
    t.run.cmn.Jmin = 1;
    t.run.cmn.Jmax = 5;
    for (int J = 0; J <= 6; ++J) t.set_pop(J, J % 2 == 0 ? 1.0f : -1.0f, 1, 1.0f + J);
    std::vector<float> angdist(19, 1.0f);
    HighJ(t.run, *t.look, kCentre, angdist.data());
    for (int i = 1; i <= 19; ++i) {
        const float theta = grid_angle(i, 19);
        double expected = 1.0;
        for (int Ji = 3; Ji <= 5; ++Ji)
            for (int Mi = -Ji; Mi <= Ji; ++Mi) {
                double A = 0;
                for (int Jf = Ji - 1; Jf <= Ji + 1; ++Jf) {
                    const int Jp = 2 + (Jf - Ji);
                    A += std::sqrt((2.0 * Jp + 1) / 2) * small_d(Jp, 0, Mi, theta) *
                         cos_element(Ji, Mi, Jf);
                }
                expected += (1.0 + Ji) * kL2 * A * A;
            }
        EXPECT_NEAR(angdist[i - 1], expected, 4e-6 * expected) << i;
    }
}

TEST(HighJ, NothingAboveTheTable) {
    Tables t = sigma_sigma(2, 0);
    t.run.spectra.icntrl = 1;
    t.run.spectra.Jtabmax = 5.0f;
    t.run.cmn.Jmax = 5.0f;
    for (int J = 0; J <= 6; ++J) t.set_pop(J, 1.0f, 1, 1.0f);
    float angdist[2] = {0.5f, 0.5f};
    HighJ(t.run, *t.look, kCentre, angdist);
    EXPECT_EQ(angdist[0], 0.5f);
    EXPECT_EQ(angdist[1], 0.5f);
}

}  // namespace
}  // namespace velmorin
