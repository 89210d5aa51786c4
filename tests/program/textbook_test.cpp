// The textbook model through the real binary: beta from angular-momentum theory at any J, the
// four places where it departs from the faithful model, its files and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

const std::string kTextbook = "--physics=textbook";

// One initial level (Jmin = Jmax = J) at one wavenumber on three angles: the three-angle fit is
// exact for c (1 + beta P2).
Deck oneLevel(double J) {
    Deck d;
    d.Jmin = d.Jmax = J;
    d.nangdist = 3;
    d.nspect = 1;
    d.Te = 50000;
    d.startnu = 50000;
    d.range = 0;
    d.Temperature = 1000;
    return d;
}

double betaOf(const Deck& d, const std::string& args = kTextbook) {
    const RunOutput r = runDeck(d.text(), args);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::vector<Row> rows = rowsOf(r.results);
    EXPECT_EQ(rows.size(), 1u) << r.results;
    return rows.empty() ? NAN : rows.front().beta;
}

void doublets(Deck& d, double Lin, double Lfin) {
    d.Sin = d.Sfin = 0.5;
    d.Lamin = Lin;
    d.Lamfin = Lfin;
}
void triplets(Deck& d) {
    d.Sin = d.Sfin = 1;
    d.Pein = d.Pefin = -1;
}

// A Lorentzian of 1e5 cm-1 is the broad-line limit: every final level is reached with the same
// factor, and the fragments follow the transition dipole: beta 2 for a parallel band, -1 for a
// perpendicular one, at every J. The rotational constants are small so that the lines of a
// level at J = 300 still lie within a few cm-1 of each other.
TEST(Textbook, BroadLineLimitAtEveryJ) {
    struct Band {
        const char* name;
        std::function<void(Deck&)> edit;
        double beta;
        double Jshift;  // half-integral J of a doublet
    };
    const Band bands[] = {
        {"1Sigma-1Sigma", [](Deck&) {}, 2.0, 0.0},
        {"1Sigma-1Pi", [](Deck& d) { d.Lamfin = 1; }, -1.0, 0.0},
        {"2Pi-2Pi, both components",
         [](Deck& d) { doublets(d, 1, 1); d.SOAin = 0.5; d.SOAfin = -0.2; d.ifin = d.iffin = 2; }, 2.0, 0.5},
        {"2Sigma-2Pi, both components",
         [](Deck& d) { doublets(d, 0, 1); d.SOAfin = -0.2; d.ifin = d.iffin = 2; }, -1.0, 0.5},
        {"3Sigma-3Sigma, all components",
         [](Deck& d) { triplets(d); d.llamin = 0.03; d.llamfin = 0.02; d.ifin = d.iffin = 3; }, 2.0, 0.0},
    };
    for (const Band& b : bands)
        for (double J : {26.0, 50.0, 150.0, 300.0}) {
            Deck d = oneLevel(J - b.Jshift);
            d.Bin = 0.01;
            d.Bfin = 0.008;
            d.dnu = 1e5;
            b.edit(d);
            EXPECT_NEAR(betaOf(d), b.beta, 1e-3) << b.name << ", J " << d.Jmin;
            // The grid engines, whose distributions are projected onto P0 and P2, the same.
            if (J == 26.0 || J == 150.0) {
                EXPECT_NEAR(betaOf(d, kTextbook + " --engine=fast"), b.beta, 1e-3) << b.name;
            }
            if (J == 26.0) {
                EXPECT_NEAR(betaOf(d, kTextbook + " --engine=reference"), b.beta, 1e-3) << b.name;
            }
        }
}

// beta of a single line J -> Jp with final projection lambda, the initial M isotropic and the
// fragments along the axis: I(theta) = sum over M of <J M 1 0 | Jp M>^2 d^Jp_{lambda,M}(theta)^2,
// whose P2 and P0 parts follow from the Clebsch-Gordan series of d^2 and the closed forms of
// <j m j -m | L 0> for L = 0, 2:
//   beta = 20 (2j + 1) (3 lambda^2 - j (j + 1)) sum_M w(M) (3 M^2 - j (j + 1)) / (D sum_M w(M)),
// j = Jp, w(M) = <J M 1 0 | Jp M>^2, D = (2j - 1) 2j (2j + 1) (2j + 2) (2j + 3).
double singleLineBeta(double J, double Jp, double lambda) {
    auto cg = [&](double M) {
        if (Jp == J + 1) return std::sqrt((J - M + 1) * (J + M + 1) / ((2 * J + 1) * (J + 1)));
        if (Jp == J) return M / std::sqrt(J * (J + 1));
        return -std::sqrt((J - M) * (J + M) / (J * (2 * J + 1)));
    };
    const double j = Jp, jj = j * (j + 1);
    double num = 0, den = 0;
    for (double M = -J; M <= J; M += 1) {
        if (std::fabs(M) > Jp) continue;
        const double w = cg(M) * cg(M);
        num += w * (3 * M * M - jj);
        den += w;
    }
    const double D = (2 * j - 1) * 2 * j * (2 * j + 1) * (2 * j + 2) * (2 * j + 3);
    return 20 * (2 * j + 1) * (3 * lambda * lambda - jj) * num / (D * den);
}

// P, Q and R lines of parallel and perpendicular singlet bands, each alone at its centre, on the
// closed engine and the fast one, against the closed form above (printed to four decimals).
// Singlet term values are B (J (J + 1) - 3 Lambda^2); B = 1/64 keeps every centre exact.
TEST(Textbook, IsolatedPQRLinesOnEveryEngine) {
    const double B = 1.0 / 64.0;
    struct Line {
        const char* name;
        double Lin, Lfin, dJ;
    };
    const Line lines[] = {{"1Sigma-1Pi R", 0, 1, 1},  {"1Sigma-1Pi Q", 0, 1, 0}, {"1Sigma-1Pi P", 0, 1, -1},
                          {"1Pi-1Pi Q", 1, 1, 0},      {"1Sigma-1Sigma R", 0, 0, 1}};
    for (const Line& l : lines)
        for (double J : {26.0, 150.0}) {
            const double Jp = J + l.dJ;
            Deck d = oneLevel(J);
            d.Lamin = l.Lin;
            d.Lamfin = l.Lfin;
            d.Bin = d.Bfin = B;
            d.dnu = 1e-4;
            d.startnu = 50000 + B * (Jp * (Jp + 1) - 3 * l.Lfin * l.Lfin) - B * (J * (J + 1) - 3 * l.Lin * l.Lin);
            const double expected = singleLineBeta(J, Jp, l.Lfin);
            EXPECT_NEAR(betaOf(d), expected, 1e-4) << l.name << "(" << J << ")";
            EXPECT_NEAR(betaOf(d, kTextbook + " --engine=fast"), expected, 1e-4) << l.name << "(" << J << ") fast";
        }
}

// The closed engine is the textbook model's own; the faithful model refuses it on the command
// line (status 2) with a message that names the textbook model.
TEST(Textbook, ClosedEngineIsTheTextbookModelsOwn) {
    Deck d = oneLevel(20);
    d.Jmin = 0;
    d.nangdist = 7;
    d.nspect = 5;
    d.range = 40;
    d.startnu = 49980;
    d.control = 2;
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const RunOutput byDefault = w.run(kTextbook), closed = w.run(kTextbook + " --engine=closed --threads 3");
    ASSERT_EQ(byDefault.status, 0) << byDefault.console;
    EXPECT_EQ(closed.results, byDefault.results);
    EXPECT_EQ(closed.angdist, byDefault.angdist);
    EXPECT_EQ(closed.console, byDefault.console);
    for (const char* args : {"--engine=closed", "--physics=faithful --engine=closed"}) {
        const RunOutput refused = w.run(args);
        EXPECT_EQ(refused.status, 2) << args;
        EXPECT_NE(refused.errors.find("textbook model"), std::string::npos) << refused.errors;
        EXPECT_NE(refused.errors.find("--physics=textbook"), std::string::npos) << refused.errors;
    }
}

// Narrow lines at their exact centres against the closed Clebsch-Gordan forms of a single line:
// 1Sigma-1Sigma R(J) (J + 2)/(2J + 1), P(J) (J - 1)/(2J + 1). For 3Sigma with no spin
// splitting the final levels J' = J, J + 1 of N' = J + 1 coincide and the spin is a spectator:
// the R line of F2 (N = J) has the singlet value. B = 1/64 keeps every line centre exact.
TEST(Textbook, IsolatedLinesGiveTheClosedForms) {
    const double B = 1.0 / 64.0;
    auto line = [&](double J, double Jf) {
        Deck d = oneLevel(J);
        d.Bin = d.Bfin = B;
        d.dnu = 1e-4;
        d.startnu = 50000 + B * (Jf * (Jf + 1) - J * (J + 1));
        return d;
    };
    for (double J : {26.0, 150.0, 300.0}) {
        EXPECT_NEAR(betaOf(line(J, J + 1)), (J + 2) / (2 * J + 1), 2e-4) << "R(" << J << ")";
        EXPECT_NEAR(betaOf(line(J, J - 1)), (J - 1) / (2 * J + 1), 2e-4) << "P(" << J << ")";
    }
    for (double J : {40.0, 300.0}) {
        Deck d = line(J, J + 1);
        triplets(d);
        d.ifin = 4;   // F2
        d.iffin = 3;  // F1 .. F3
        EXPECT_NEAR(betaOf(d), (J + 2) / (2 * J + 1), 2e-4) << "3Sigma R(" << J << ") F2";
    }
    // The faithful model's proxy small-d values miss it already at J = 40 (14/27 = 0.5185).
    Deck d = line(40, 41);
    triplets(d);
    d.ifin = 4;
    d.iffin = 3;
    EXPECT_GT(std::fabs(betaOf(d, "") - 14.0 / 27.0), 0.1);
}

// Term value of a doublet level as the program defines it (Hill and Van Vleck with the state's
// Lambda), for the line centres of the isolated-line cases; A = 0, gamma = 0.
double doubletTerm(double B, double L, double J, int k) {
    const double Q = (J + 0.5) * (J + 0.5);
    if (L == 0) return k == 1 ? B * (J + 0.5) * (J - 0.5) : B * (J + 0.5) * (J + 1.5);
    const double Z = 2.0 * (J + 0.5);  // A = 0
    return B * (Q - L * L + (k == 1 ? -Z / 2 : Z / 2));
}

// The levels the faithful model loses or misweights: the lowest J of doublet Pi and Delta when
// A/B < 2, the doublet Delta mixing, and J = 0 of triplet Sigma when lambda > B. Expected values
// from the exact level structure; "faithful" is what the default model writes for the same deck
// (NAN: it finds no level at all; kDiffers: only that it misses the textbook value).
TEST(Textbook, LevelsTheFaithfulModelMisses) {
    struct Case {
        const char* name;
        std::function<void(Deck&)> edit;
        double textbook, faithful;
    };
    const double kDiffers = INFINITY;
    auto broad = [](Deck& d) { d.dnu = 1e5; };
    auto isolated = [](Deck& d, double nu) {
        d.dnu = 1e-4;
        d.startnu = nu;
    };
    const double B = 1.0;
    const std::vector<Case> cases = {
        {"2Pi (A = 0) J = 1/2, both components -> 2Sigma",
         [&](Deck& d) { doublets(d, 1, 0); d.Jmin = d.Jmax = 0.5; d.ifin = d.iffin = 2; broad(d); }, -1.0, NAN},
        {"inverted 2Pi (A = -5B) J = 1/2 -> 2Sigma",
         [&](Deck& d) { doublets(d, 1, 0); d.SOAin = -5; d.Jmin = d.Jmax = 0.5; d.ifin = d.iffin = 2; broad(d); }, -1.0,
         NAN},
        {"2Sigma J = 1/2 F1 -> 2Pi",
         [&](Deck& d) { doublets(d, 0, 1); d.Jmin = d.Jmax = 0.5; d.ifin = 1; d.iffin = 2; broad(d); }, -1.0, -0.5},
        {"2Pi J = 3/2 F1 -> 2Pi",
         [&](Deck& d) { doublets(d, 1, 1); d.Jmin = d.Jmax = 1.5; d.ifin = 1; d.iffin = 2; broad(d); }, 2.0, 1.8182},
        {"inverted 2Pi J = 3/2 F1 -> inverted 2Pi",
         [&](Deck& d) {
             doublets(d, 1, 1); d.SOAin = d.SOAfin = -5; d.Jmin = d.Jmax = 1.5; d.ifin = 1; d.iffin = 2; broad(d);
         }, 2.0, kDiffers},
        {"2Sigma J = 3/2 F1 -> 2Pi J' = 3/2 F1 (with J' = 1/2 F2 at the same centre)",
         [&](Deck& d) {
             doublets(d, 0, 1); d.Jmin = d.Jmax = 1.5; d.ifin = 1; d.iffin = 2;
             isolated(d, 50000 + doubletTerm(B, 1, 1.5, 1) - doubletTerm(B, 0, 1.5, 1));
         }, 0.5, 0.4},
        {"2Pi J = 5/2 F1 -> 2Delta J' = 7/2 F1",
         [&](Deck& d) {
             doublets(d, 1, 2); d.Jmin = d.Jmax = 2.5; d.ifin = 1; d.iffin = 2;
             isolated(d, 50000 + doubletTerm(B, 2, 3.5, 1) - doubletTerm(B, 1, 2.5, 1));
         }, 0.0, 0.0883},
        {"2Delta J = 7/2 F1 -> 2Delta J' = 9/2 F1",
         [&](Deck& d) {
             doublets(d, 2, 2); d.Jmin = d.Jmax = 3.5; d.ifin = 1; d.iffin = 2;
             isolated(d, 50000 + doubletTerm(B, 2, 4.5, 1) - doubletTerm(B, 2, 3.5, 1));
         }, 2.0 / 7.0, 0.3373},
        {"2Pi J = 5/2 -> 2Delta, the 2Delta J = 3/2 level included",
         [&](Deck& d) { doublets(d, 1, 2); d.Jmin = d.Jmax = 2.5; d.ifin = d.iffin = 2; broad(d); }, -1.0, kDiffers},
        {"3Sigma J = 0 -> 3Sigma, lambda = 2B",
         [&](Deck& d) {
             triplets(d); d.Bin = d.Bfin = 1.5; d.llamin = d.llamfin = 3; d.Jmin = d.Jmax = 0; d.ifin = d.iffin = 3;
             broad(d);
         }, 2.0, NAN},
        {"3Sigma J = 1 F1 -> 3Sigma, lambda = 2B (J' = 0 included)",
         [&](Deck& d) {
             triplets(d); d.Bin = d.Bfin = 1.5; d.llamin = d.llamfin = 3; d.Jmin = d.Jmax = 1; d.ifin = 1; d.iffin = 3;
             broad(d);
         }, 2.0, 1.4286},
    };
    for (const Case& c : cases) {
        Deck d = oneLevel(0);
        d.Bin = d.Bfin = B;
        d.Temperature = 300;
        c.edit(d);
        EXPECT_NEAR(betaOf(d), c.textbook, 2e-4) << c.name;
        const RunOutput f = runDeck(d.text());
        ASSERT_EQ(f.status, 0) << c.name;
        const std::vector<Row> rows = rowsOf(f.results);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        if (std::isnan(c.faithful)) {
            EXPECT_NE(f.results.find("**********"), std::string::npos) << c.name << ": no level, no beta";
        } else if (std::isinf(c.faithful)) {
            EXPECT_GT(std::fabs(rows.front().beta - c.textbook), 3e-3) << c.name;
        } else {
            EXPECT_NEAR(rows.front().beta, c.faithful, 2e-4) << c.name;
        }
    }
}

// Where the models agree in physics (J up to 15, no level of the cases above) their beta agrees
// to the accuracy of the faithful small-d values.
TEST(Textbook, AgreesWithTheFaithfulModelAtLowJ) {
    struct Band {
        const char* name;
        std::function<void(Deck&)> edit;
    };
    const Band bands[] = {
        {"1Sigma-1Pi", [](Deck& d) { d.Lamfin = 1; }},
        {"2Sigma-2Sigma", [](Deck& d) { doublets(d, 0, 0); d.Jmin = 0.5; d.Jmax = 15.5; d.gamin = 0.3; d.ifin = d.iffin = 2; }},
        {"2Pi-2Pi, A/B above 2",
         [](Deck& d) { doublets(d, 1, 1); d.Jmin = 0.5; d.Jmax = 15.5; d.SOAin = 60; d.SOAfin = 25; d.ifin = d.iffin = 2; }},
        {"3Sigma-3Sigma, lambda below B",
         [](Deck& d) { triplets(d); d.llamin = 0.4; d.llamfin = 0.3; d.gamin = 0.01; d.ifin = d.iffin = 3; }},
    };
    for (const Band& b : bands) {
        Deck d;
        d.Jmax = 15;
        d.nangdist = 19;
        d.nspect = 9;
        d.dnu = 3;
        d.startnu = 49900;
        d.range = 200;
        d.Temperature = 300;
        b.edit(d);
        const RunOutput f = runDeck(d.text()), t = runDeck(d.text(), kTextbook);
        ASSERT_EQ(f.status, 0) << b.name << f.console;
        ASSERT_EQ(t.status, 0) << b.name << t.console;
        const std::vector<Row> rf = rowsOf(f.results), rt = rowsOf(t.results);
        ASSERT_EQ(rf.size(), rt.size());
        // The faithful intensity is the rectangle rule pi/n sum sin(theta_i) I(theta_i) of
        // I = a0 (1 + beta P2), the textbook one the sphere average a0; both are printed to three
        // digits, rounded apart (up to half a unit each). The faithful beta is a step-halving
        // fit, good to 1e-4, printed to four decimals.
        const int n = static_cast<int>(d.nangdist);
        for (std::size_t k = 0; k < rf.size(); ++k) {
            EXPECT_NEAR(rt[k].beta, rf[k].beta, 1.5e-4) << b.name << " at " << rf[k].nu;
            double rule = 0.0;
            for (int i = 0; i < n; ++i) {
                const double theta = M_PI * i / (n - 1), x = std::cos(theta);
                rule += M_PI / n * std::sin(theta) * (1.0 + rt[k].beta * (1.5 * x * x - 0.5));
            }
            EXPECT_NEAR(rt[k].intensity * rule, rf[k].intensity, 6e-3 * rf[k].intensity + 1e-30) << b.name;
        }
    }
}

// The files say which model made them; Jmax goes to 300 and no further; --check follows the
// model it is given.
TEST(Textbook, FilesLimitsAndCheck) {
    Deck d = oneLevel(60);
    d.Jmin = 0;
    d.dnu = 2;
    const RunOutput f = runDeck(d.text()), t = runDeck(d.text(), kTextbook);
    ASSERT_EQ(t.status, 0) << t.console;
    const std::string control = "/* icntrl =   0 inuc =   0 ihun=   0\n";
    const std::string columns = "/* Lambda(nm)   Beta     Intensity  wavenum\n";
    EXPECT_NE(t.results.find(control + "/* physics: textbook\n" + columns), std::string::npos) << t.results;
    EXPECT_NE(t.console.find("\nbroadening=      2.000 cm-1\nphysics   = textbook\n  Calculating D elements"),
              std::string::npos)
        << t.console;
    EXPECT_EQ(f.results.find("physics"), std::string::npos);
    EXPECT_EQ(f.status, 1) << "the faithful model stops above Jmax 50";
    EXPECT_EQ(f.console, " Jmax above 50 not implemented\n dimensions of Look need to be increased\n stopped in readinfo\n"
                         "Stop - Program terminated.\n");
    EXPECT_EQ(runDeck(d.text(), "--physics=faithful").console, f.console);

    Deck top = oneLevel(300);
    top.Jmin = 298;
    EXPECT_EQ(runDeck(top.text(), kTextbook).status, 0);
    top.Jmax = 301;
    const RunOutput over = runDeck(top.text(), kTextbook);
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.console, " Jmax above 300 not implemented\n stopped in readinfo\nStop - Program terminated.\n");
    EXPECT_FALSE(over.hasResults);

    const RunOutput checkF = runDeck(d.text(), "--check"), checkT = runDeck(d.text(), "--check " + kTextbook);
    EXPECT_EQ(checkF.status, 1);
    EXPECT_NE(checkF.console.find("the tables hold J up to 50"), std::string::npos);
    EXPECT_EQ(checkT.status, 0) << checkT.console;
    EXPECT_NE(checkT.console.find("Verdict: the deck would run"), std::string::npos);
    EXPECT_NE(checkT.console.find("\nphysics   = textbook\n"), std::string::npos) << checkT.console;
    const RunOutput checkOver = runDeck(top.text(), kTextbook + " --check");
    EXPECT_EQ(checkOver.status, 1);
    EXPECT_NE(checkOver.console.find("the textbook model goes up to J = 300"), std::string::npos);
    EXPECT_NE(checkOver.console.find(" Jmax above 300 not implemented\n stopped in readinfo\n"), std::string::npos);

    // The heavy-molecule example is a textbook deck.
    const std::string example =
        slurp(std::filesystem::path(VELMORIN_SOURCE_DIR) / "examples" / "textbook" / "heavy_sigma_pi.dat");
    EXPECT_EQ(runDeck(example, "--check " + kTextbook).status, 0);
    EXPECT_EQ(runDeck(example, "--check").status, 1);
}

// Both grid engines serve the textbook model with the same bytes for any number of threads.
TEST(Textbook, FastEngineWritesTheReferenceBytes) {
    struct Case {
        const char* name;
        std::function<void(Deck&)> edit;
    };
    const Case cases[] = {
        {"1Sigma-1Sigma to J 40, pauses", [](Deck& d) { d.Jmax = 40; d.Temperature = 3000; d.control = 12; }},
        {"2Pi-2Delta, both components",
         [](Deck& d) { doublets(d, 1, 2); d.Jmin = 0.5; d.Jmax = 12.5; d.SOAin = -3; d.SOAfin = 4; d.ifin = d.iffin = 2; }},
        {"3Sigma, lambda above B",
         [](Deck& d) { triplets(d); d.Bin = d.Bfin = 1.5; d.llamin = 3; d.llamfin = 2.5; d.ifin = d.iffin = 3; }},
        {"spectrum only", [](Deck& d) { d.Jmax = 30; d.control = 1; }},
    };
    for (const Case& c : cases) {
        Deck d;
        d.Jmax = 10;
        d.nangdist = 9;
        d.nspect = 5;
        c.edit(d);
        Workdir w;
        w.write("velmorinin.dat", d.text());
        const RunOutput ref = w.run(kTextbook + " --engine=reference");
        ASSERT_EQ(ref.status, 0) << c.name << "\n" << ref.console;
        for (const char* args : {" --engine=fast --threads 1", " --engine=fast --threads=3", " --engine=fast --threads 16"}) {
            const RunOutput fast = w.run(kTextbook + args);
            EXPECT_EQ(fast.console, ref.console) << c.name << args;
            EXPECT_EQ(fast.results, ref.results) << c.name << args;
            EXPECT_EQ(fast.angdist, ref.angdist) << c.name << args;
        }
    }
}

}  // namespace
