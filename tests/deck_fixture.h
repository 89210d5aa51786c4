// A deck written field by field in the deck's fixed columns, for tests.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmorin_test {

// Shortest text of a real with an explicit decimal point, right-justified in w columns.
inline std::string realField(double v, int w) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    std::string s(buf, res.ptr);
    // A point in the mantissa: digits without one would be scaled by the field's decimals.
    if (s.find('.') == std::string::npos) s.insert(std::min(s.find('e'), s.size()), ".");
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<std::size_t>(w) - s.size(), ' ');
    return s;
}
inline std::string intField(long long v, int w) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<std::size_t>(w) - s.size(), ' ');
    return s;
}

// The lines of a text (a deck, a console), without their line ends, and back.
inline std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}
inline std::string linesText(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

struct Deck {
    std::string title1 = "Test deck: singlet Sigma to singlet Sigma";
    std::string title2 = "Lorentzian, room temperature";
    double Sin = 0, Lamin = 0, Pein = 1;
    double Sfin = 0, Lamfin = 0, Pefin = 1;
    double Jmin = 0, Jmax = 6;
    long long nangdist = 7, nspect = 5;
    long long ifano = 0;
    double dnu = 2.0, g = 0, q = 0, Temperature = 300;
    double Bin = 1.9, Bfin = 1.7;
    double Din = 0, Dfin = 0;
    double SOAin = 0, SOAfin = 0;
    double Te = 50000;
    double startnu = 49980, range = 40;
    long long ifin = 1, iffin = 1;
    double gamin = 0, gamfin = 0;
    double llamin = 0, llamfin = 0;
    long long control = 0;

    // The sixteen records, each ended by "\n".
    std::string text() const {
        auto f = [](double v) { return realField(v, 12); };
        auto f5 = [](double v) { return realField(v, 12); };
        std::string t;
        t += title1 + "\n" + title2 + "\n";
        t += f(Sin) + f(Lamin) + f(Pein) + "\n";
        t += f(Sfin) + f(Lamfin) + f(Pefin) + "\n";
        t += f(Jmin) + f(Jmax) + "\n";
        t += intField(nangdist, 5) + intField(nspect, 5) + "\n";
        t += intField(ifano, 5) + f5(dnu) + f5(g) + f5(q) + f5(Temperature) + "\n";
        t += f(Bin) + f(Bfin) + "\n";
        t += f(Din) + f(Dfin) + "\n";
        t += f(SOAin) + f(SOAfin) + "\n";
        t += f(Te) + "\n";
        t += f(startnu) + f(range) + "\n";
        t += intField(ifin, 5) + intField(iffin, 5) + "\n";
        t += f(gamin) + f(gamfin) + "\n";
        t += f(llamin) + f(llamfin) + "\n";
        t += intField(control, 5) + "\n";
        return t;
    }

    void write(const std::string& path) const {
        std::ofstream(path, std::ios::binary) << text();
    }
};

// The largest triplet deck the faithful model accepts: triplet Sigma, J 0 .. 50, 100 angles, all
// three components in both states, three wavenumbers.
inline Deck largestFaithfulTriplet() {
    Deck d;
    d.title1 = "Largest deck: triplet Sigma, J 0 .. 50, 100 angles, all components";
    d.Sin = d.Sfin = 1;
    d.Pein = d.Pefin = -1;
    d.Jmin = 0;
    d.Jmax = 50;
    d.nangdist = 100;
    d.nspect = 3;
    d.Temperature = 1500;
    d.Bin = 1.4377;
    d.Bfin = 0.819;
    d.gamin = -0.0084;
    d.gamfin = -0.03;
    d.llamin = 0.5;
    d.llamfin = 1.5;
    d.ifin = d.iffin = 3;
    d.Te = 49800;
    d.startnu = 49600;
    d.range = 240;
    return d;
}

// A heavy molecule's triplet Sigma to triplet Sigma (B = 0.037 / 0.030 cm-1, 1000 K) with all
// three components in both states and 100 angles, for the textbook model's high J.
inline Deck heavyTriplet(double Jmax, long long nspect) {
    Deck d;
    d.title1 = "Heavy triplet Sigma, all components, 100 angles";
    d.Sin = d.Sfin = 1;
    d.Pein = d.Pefin = -1;
    d.Jmax = Jmax;
    d.nangdist = 100;
    d.nspect = nspect;
    d.dnu = 0.5;
    d.Temperature = 1000;
    d.Bin = 0.037;
    d.Bfin = 0.03;
    d.gamin = d.gamfin = 0.001;
    d.llamin = 0.2;
    d.llamfin = 0.15;
    d.ifin = d.iffin = 3;
    d.Te = 20000;
    d.startnu = 19990;
    d.range = 20;
    return d;
}

}  // namespace velmorin_test
