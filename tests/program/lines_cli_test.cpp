// velmorin DECK --lines FILE on the example decks: the CSV's comment lines and columns, its rows
// against the closed forms of a 1Sigma-1Pi band, no results file, and the ExoMol files.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace velmorin_test;

namespace {

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep)) out.push_back(cell);
    if (!line.empty() && line.back() == sep) out.push_back("");
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

const std::string kExamples = std::string(VELMORIN_SOURCE_DIR) + "/examples/";

TEST(LinesCommand, SigmaPiCsvHeaderColumnsAndClosedForms) {
    Workdir w;
    const RunOutput r = w.run("'" + kExamples + "sigma_pi.dat' --lines lines.csv");
    ASSERT_EQ(r.status, 0) << r.console << r.errors;
    EXPECT_FALSE(r.hasResults);
    const std::vector<std::string> console = linesOf(r.console);
    ASSERT_GE(console.size(), 3u);
    EXPECT_EQ(console[console.size() - 2], " 60 lines written to lines.csv");
    EXPECT_EQ(console.back(), "Stop - Program terminated.");
    EXPECT_NE(r.console.find("physics   = textbook"), std::string::npos);

    const std::vector<std::string> csv = linesOf(slurp(w.path() / "lines.csv"));
    ASSERT_EQ(csv.size(), 9u + 60u);
    EXPECT_EQ(csv[0], "# title: Singlet Sigma+ to singlet Pi (perpendicular band), Lorentzian lines / B = 1.93 / 1.62 "
                      "cm-1, Te = 54000 cm-1, 300 K");
    EXPECT_EQ(csv[1], "# physics: textbook");
    EXPECT_EQ(csv[2], "# Temperature_K: 300");
    EXPECT_EQ(csv[3], "# Te_cm-1: 54000");
    EXPECT_EQ(csv[4].rfind("# Q_run: 106.6098", 0), 0u) << csv[4];
    EXPECT_EQ(csv[5], "# lower_state: 1Sigma+");
    EXPECT_EQ(csv[6], "# upper_state: 1Pi");
    EXPECT_EQ(csv[7].rfind("# units: ", 0), 0u);
    EXPECT_EQ(csv[8], "J_lo,p_lo,ef_lo,F_lo,N_lo,J_up,p_up,ef_up,F_up,N_up,branch,sub_branch,N_branch,label,wavenumber,"
                      "term_lo,term_up,strength,population,intensity,beta");
    // J'' = 0 .. 20: R(0..20), Q(1..20), P(2..20); a Sigma+ level reaches e levels by P and R,
    // f levels by Q. Strengths J + 2, 2J + 1, J - 1.
    const double B0 = 1.93f, B1 = 1.62f, D0 = 6.4e-6f, D1 = 6.0e-6f;
    for (std::size_t i = 9; i < csv.size(); ++i) {
        const std::vector<std::string> c = split(csv[i], ',');
        ASSERT_EQ(c.size(), 21u) << csv[i];
        const double J = std::stod(c[0]), Jp = std::stod(c[5]);
        const std::string branch = c[10];
        EXPECT_EQ(c[4], std::to_string(int(J)));  // N'' = J'' for a Sigma state
        EXPECT_EQ(c[9], "");                      // no N in a Pi state
        EXPECT_EQ(c[2], "e");
        EXPECT_EQ(c[7], branch == "Q" ? "f" : "e");
        EXPECT_EQ(branch, Jp > J ? "R" : Jp < J ? "P" : "Q");
        EXPECT_EQ(c[11], branch);
        EXPECT_EQ(c[13], branch + "(" + c[0] + ")");
        const double S = std::stod(c[17]);
        EXPECT_NEAR(S, branch == "R" ? J + 2 : branch == "Q" ? 2 * J + 1 : J - 1, 3e-6 * (2 * J + 1)) << csv[i];
        const double x = J * (J + 1), xp = Jp * (Jp + 1);
        const double nu = 54000 + B1 * (xp - 3) - D1 * xp * xp - (B0 * x - D0 * x * x);
        EXPECT_NEAR(std::stod(c[14]), nu, 2e-3) << csv[i];
        EXPECT_NEAR(std::stod(c[19]), std::stod(c[18]) * S, 1e-6 * std::stod(c[19]));
    }
}

// A doublet band: the sub-branches carry the components (R1, Q12, P21); the model named wins.
TEST(LinesCommand, DoubletSubBranchesAndTheFaithfulModel) {
    Workdir w;
    const RunOutput r = w.run("'" + kExamples + "doublet_pi.dat' --lines=d.csv --physics=faithful");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<std::string> csv = linesOf(slurp(w.path() / "d.csv"));
    EXPECT_EQ(csv[1], "# physics: faithful");
    EXPECT_EQ(csv[5], "# lower_state: 2Pi");
    bool satellite = false;
    for (std::size_t i = 9; i < csv.size(); ++i) {
        const std::vector<std::string> c = split(csv[i], ',');
        const std::string sub = c[10] + c[8] + (c[8] != c[3] ? c[3] : "");
        EXPECT_EQ(c[11], sub);
        EXPECT_EQ(c[13], sub + "(" + c[0] + ")");
        satellite = satellite || c[8] != c[3];
    }
    EXPECT_TRUE(satellite);
}

TEST(LinesCommand, ExomolStatesTransAndDef) {
    Workdir w;
    const RunOutput r = w.run("'" + kExamples + "sigma_sigma.dat' --lines ss --lines-format exomol");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<std::string> states = linesOf(slurp(w.path() / "ss.states"));
    const std::vector<std::string> trans = linesOf(slurp(w.path() / "ss.trans"));
    const std::string def = slurp(w.path() / "ss.def");
    // J'' = 0 .. 20 and J' = 0 .. 21; R(0..20), P(1..20).
    EXPECT_EQ(states.size(), 21u + 22u);
    EXPECT_EQ(trans.size(), 41u);
    EXPECT_NE(def.find("EXOMOL.def"), std::string::npos);
    EXPECT_NE(def.find("43                                       # No. of states in .states file"), std::string::npos);
    EXPECT_NE(def.find("41                                       # Total number of transitions"), std::string::npos);
    // IDs 1.. by energy; every transition's wavenumber is E(upper) - E(lower).
    std::vector<double> E;
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::istringstream in(states[i]);
        int id = 0, g = 0;
        double e = 0, J = 0;
        in >> id >> e >> g >> J;
        EXPECT_EQ(id, int(i) + 1);
        EXPECT_EQ(g, int(2 * J + 1));
        if (i > 0) {
            EXPECT_GE(e, E.back());
        }
        E.push_back(e);
    }
    for (const std::string& t : trans) {
        std::istringstream in(t);
        int up = 0, lo = 0;
        double A = 0, nu = 0;
        in >> up >> lo >> A >> nu;
        EXPECT_NEAR(nu, E[std::size_t(up - 1)] - E[std::size_t(lo - 1)], 2e-6);
        EXPECT_GT(A, 0.0);
    }
}

TEST(LinesCommand, UsageErrors) {
    Workdir w;
    EXPECT_EQ(w.run("'" + kExamples + "sigma_sigma.dat' --lines-format hitran --lines x").status, 2);
    EXPECT_EQ(w.run("'" + kExamples + "sigma_sigma.dat' --lines").status, 2);
}

}  // namespace
