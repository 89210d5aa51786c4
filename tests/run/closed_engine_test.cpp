// The textbook model's three engines against each other on a table of decks that covers every
// pairing of states, both line shapes, Jmax 10 to 300 and 10 K to 6000 K: the closed form
// without an angle grid, and the two grid engines whose distributions are projected onto P0 and
// P2. They agree within single-precision rounding; the closed form is bit-identical for any
// number of threads; a band whose moments vanish (2Sigma-2Delta) gives intensity 0 and no beta.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "run/readinfo.h"
#include "run/spectrum.h"

using namespace velmorin;
using velmorin_test::Deck;

namespace {

struct Captured : SpectrumSink {
    std::vector<float> beta, intensity, dist;
    void begin(const RunParams&, int) override {}
    void progress(int) override {}
    void tabulated(const SpectrumPoint&, std::span<const float>) override {}
    void point(const SpectrumPoint& p) override {
        beta.push_back(p.beta);
        intensity.push_back(p.intensity);
        dist.insert(dist.end(), p.distribution.begin(), p.distribution.end());
    }
};

Captured spectrum(const Deck& d, Engine engine, int threads) {
    const RunParams run = checkedDeck(splitDeckRecords(d.text(), "velmorinin.dat"), "velmorinin.dat", Physics::textbook);
    std::string discard;
    Console console(discard);
    RunOptions options;
    options.engine = engine;
    options.threads = threads;
    options.physics = Physics::textbook;
    Captured c;
    runSpectrum(run, console, options, c);
    return c;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float largest(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// beta within 1e-5, intensities and distributions within 1e-5 of the largest; no beta exactly
// where the other has none.
void expectAgree(const Captured& a, const Captured& b, const std::string& what) {
    ASSERT_EQ(a.beta.size(), b.beta.size()) << what;
    const float top = largest(a.intensity), dtop = largest(a.dist);
    for (std::size_t k = 0; k < a.beta.size(); ++k) {
        EXPECT_EQ(std::isnan(a.beta[k]), std::isnan(b.beta[k])) << what << " point " << k;
        if (!std::isnan(a.beta[k])) {
            EXPECT_NEAR(a.beta[k], b.beta[k], 1e-5) << what << " point " << k;
        }
        EXPECT_NEAR(a.intensity[k], b.intensity[k], 1e-5 * top) << what << " point " << k;
    }
    ASSERT_EQ(a.dist.size(), b.dist.size()) << what;
    for (std::size_t i = 0; i < a.dist.size(); ++i) EXPECT_NEAR(a.dist[i], b.dist[i], 1e-5 * dtop) << what << " " << i;
}

void doublets(Deck& d, double Lin, double Lfin) {
    d.Sin = d.Sfin = 0.5;
    d.Lamin = Lin;
    d.Lamfin = Lfin;
    d.Jmin = 0.5;
    d.ifin = d.iffin = 2;
}
void fano(Deck& d, double q, double g) {
    d.ifano = 1;
    d.q = q;
    d.g = g;
}

struct Case {
    const char* name;
    std::function<void(Deck&)> edit;
    bool reference;  // small enough for the term-by-term engine
};

TEST(ClosedEngine, AgreesWithBothGridEnginesOnEveryPairing) {
    const std::vector<Case> cases = {
        {"1Sigma-1Sigma, 10 K, Jmax 10", [](Deck& d) { d.Jmax = 10; d.Temperature = 10; }, true},
        {"1Sigma-1Sigma, ortho/para weights, Fano", [](Deck& d) { d.Jmax = 12; d.control = 10; fano(d, 2.0, 1.5); }, true},
        {"1Sigma-1Pi, Fano, 6000 K, Jmax 60",
         [](Deck& d) { d.Lamfin = 1; d.Jmax = 60; d.Temperature = 6000; d.Bin = 0.5; d.Bfin = 0.4; fano(d, -1.5, 3.0); }, false},
        {"1Pi-1Delta", [](Deck& d) { d.Lamin = 1; d.Lamfin = 2; d.Jmin = 1; d.Jmax = 8; d.ifin = d.iffin = 3; }, true},
        {"1Pi-1Sigma", [](Deck& d) { d.Lamin = 1; d.Jmin = 1; d.Jmax = 12; d.ifin = d.iffin = 3; d.dnu = 0.3; }, true},
        {"2Sigma-2Sigma, spin-rotation, Fano",
         [](Deck& d) { doublets(d, 0, 0); d.Jmax = 14.5; d.gamin = 0.3; d.gamfin = -0.2; fano(d, 0.7, 1.0); }, true},
        {"2Pi-2Pi, both components, 3000 K",
         [](Deck& d) { doublets(d, 1, 1); d.Jmax = 30.5; d.SOAin = 60; d.SOAfin = 25; d.Temperature = 3000; }, false},
        {"2Sigma-2Pi, narrow lines",
         [](Deck& d) { doublets(d, 0, 1); d.Jmax = 8.5; d.SOAfin = -8; d.dnu = 0.05; d.nspect = 11; }, true},
        {"2Pi-2Delta, inverted, Fano",
         [](Deck& d) { doublets(d, 1, 2); d.Jmax = 8.5; d.SOAin = -3; d.SOAfin = 4; fano(d, 1.2, 0.8); }, true},
        {"2Delta-2Delta", [](Deck& d) { doublets(d, 2, 2); d.Jmin = 1.5; d.Jmax = 7.5; d.SOAin = 5; d.SOAfin = 3; }, true},
        {"3Sigma-3Sigma, lambda above B",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.Bin = d.Bfin = 1.5; d.llamin = 3; d.llamfin = 2.5;
             d.ifin = d.iffin = 3; d.Jmax = 8;
         }, true},
        {"3Sigma-3Sigma, odd N only",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.llamin = 2.0; d.llamfin = 0.5; d.ifin = d.iffin = 3; d.Jmax = 7;
         }, true},
        {"spectrum only", [](Deck& d) { d.Lamfin = 1; d.Jmax = 20; d.control = 1; d.nangdist = 2; }, true},
        {"3Sigma-3Sigma, Jmax 300, 6000 K",
         [](Deck& d) {
             d = velmorin_test::heavyTriplet(300, 2); d.nangdist = 3; d.Temperature = 6000; d.dnu = 0.3;
         }, false},
        {"2Pi-2Pi, Fano, Jmax 299.5, 3000 K",
         [](Deck& d) {
             doublets(d, 1, 1); d.Jmax = 299.5; d.Jmin = 280.5; d.Bin = 0.05; d.Bfin = 0.04; d.SOAin = 10; d.SOAfin = 8;
             d.Temperature = 3000; d.nangdist = 4; d.nspect = 3; d.startnu = 49990; d.range = 20; fano(d, 2.0, 2.0);
         }, false},
    };
    for (const Case& c : cases) {
        Deck d;
        d.nangdist = 7;
        d.nspect = 5;
        c.edit(d);
        SCOPED_TRACE(c.name);
        const Captured closed = spectrum(d, Engine::closed, 1);
        ASSERT_FALSE(closed.beta.empty());
        EXPECT_GT(largest(closed.intensity), 0.0f);
        const Captured threaded = spectrum(d, Engine::closed, 3);
        EXPECT_TRUE(sameBits(closed.beta, threaded.beta) && sameBits(closed.intensity, threaded.intensity) &&
                    sameBits(closed.dist, threaded.dist));
        expectAgree(closed, spectrum(d, Engine::fast, 2), std::string(c.name) + ", fast");
        if (c.reference) expectAgree(closed, spectrum(d, Engine::reference, 1), std::string(c.name) + ", reference");
    }
}

// 2Sigma to 2Delta changes Lambda by 2: the parity combinations cancel every amplitude exactly,
// so every engine gives intensity 0 and no beta, with either line shape and in either direction.
TEST(ClosedEngine, ForbiddenBandsAreExactlyZero) {
    for (const auto& [Lin, Lfin] : {std::pair{0.0, 2.0}, std::pair{2.0, 0.0}})
        for (int ifano : {0, 1}) {
            Deck d;
            doublets(d, Lin, Lfin);
            d.Jmin = 2.5;
            d.Jmax = 9.5;
            d.nspect = 3;
            d.SOAin = Lin > 0 ? 5 : 0;
            d.SOAfin = Lfin > 0 ? 5 : 0;
            d.Temperature = 3000;
            if (ifano == 1) fano(d, 1.5, 2.0);
            for (Engine e : {Engine::closed, Engine::fast, Engine::reference}) {
                const Captured c = spectrum(d, e, 2);
                ASSERT_EQ(c.beta.size(), static_cast<std::size_t>(d.nspect));
                for (std::size_t k = 0; k < c.beta.size(); ++k) {
                    EXPECT_TRUE(std::isnan(c.beta[k])) << Lin << " " << Lfin << " " << ifano << " " << int(e);
                    EXPECT_EQ(c.intensity[k], 0.0f);
                }
                for (float x : c.dist) EXPECT_EQ(x, 0.0f);
            }
        }
}

}  // namespace
