#include "run/deck_rules.h"
#include "records/physics_model.h"

#include <cmath>
#include <cstring>
#include <string>

namespace velmorin {

namespace {

bool isZero(float x) { return x == 0.0f; }  // true for -0 as well
bool whole(float x) { return x == std::trunc(x); }
bool label(float Pe) { return Pe == 1.0f || Pe == -1.0f; }
bool spin(float S) { return S == 0.0f || S == 0.5f || S == 1.0f; }

using F = const DeckFacts&;

// Pefin reaches the label rule as it stands: the initial state is a singlet Sigma (every other
// takes Pein for the final label), and neither a singlet Sigma pair (checked by parity) nor
// Pein -1 (which replaces the label by -1) decides it.
bool pefinRead(F f) {
    return f.kin == 1 && f.kfin != 0 && f.read.spectra.Pein != -1.0f &&
           !(f.read.spectra.Pein == 1.0f && f.kfin == 1);
}

constexpr const char* kStop = " stopped in readinfo";
constexpr const char* kStopSub = " stopped in subroutine readinfo";
constexpr const char* kLook = " dimensions of Look need to be increased";

}  // namespace

DeckFacts::DeckFacts(const RunParams& values, int control)
    : read(values), kin(stateKind(values.cmn.Sin, values.spectra.Lamin).code),
      kfin(stateKind(values.cmn.Sfin, values.spectra.Lamfin).code), digits(splitControl(control)),
      split(control >= 0 && control <= 999) {}

const std::vector<DeckRule>& deckRules() {
    static const std::vector<DeckRule> rules = {
        // Capacity of the tables; the textbook model sizes them by the run.
        {"Jmax", "the textbook model goes up to J = 300", {" Jmax above 300 not implemented", kStop},
         [](F f) { return physicsModel(f.read).tablesSizedByRun && f.read.cmn.Jmax > physicsModel(f.read).largestJ; }},
        {"Jmax",
         "the tables hold J up to 50; the textbook model goes up to J = 300 (--physics=textbook; "
         "physics=\"textbook\" in Python)",
         {" Jmax above 50 not implemented", kLook, kStop},
         [](F f) { return !physicsModel(f.read).tablesSizedByRun && f.read.cmn.Jmax > physicsModel(f.read).largestJ; }},
        {"nangdist", "more than 100 angles",
         {" nangdist above 100 not implemented", kLook, " dimension of angdist in main may need to be increased", kStop},
         [](F f) { return f.read.nangdist > 100; }},

        // Kinds of the two states: S and Lambda.
        {"Sin", "the spin must be 0, 0.5 or 1", {" Stopped in main, bad input file"},
         [](F f) { return !spin(f.read.cmn.Sin); }},
        {"Lamin", "a singlet state has Lambda 0, 1, 2 or 3", {" Stopped in main, bad input file"},
         [](F f) { return isZero(f.read.cmn.Sin) && f.kin == 0; }},
        {"Lamin", "a doublet state has Lambda at most 2", {" Lamin too large in readinfo pgm"},
         [](F f) { return f.read.cmn.Sin == 0.5f && f.read.spectra.Lamin > 2.0f; }},
        {"Lamin", "a triplet state must be a Sigma state (Lambda 0)", {" Lamin too large in readinfo pgm"},
         [](F f) { return f.read.cmn.Sin == 1.0f && f.read.spectra.Lamin > 0.0f; }},
        {"Sfin", "the spin must be 0, 0.5 or 1", {" Stopped in readinfo, bad input file"},
         [](F f) { return !spin(f.read.cmn.Sfin); }},
        {"Lamfin", "a singlet state has Lambda 0, 1, 2 or 3", {" Stopped in readinfo, bad input file"},
         [](F f) { return isZero(f.read.cmn.Sfin) && f.kfin == 0; }},
        {"Lamfin", "a doublet state has Lambda at most 2", {" Lamfin too large in readinfo pgm"},
         [](F f) { return f.read.cmn.Sfin == 0.5f && f.read.spectra.Lamfin > 2.0f; }},
        {"Lamfin", "a triplet state must be a Sigma state (Lambda 0)", {" Lamfin too large in readinfo pgm"},
         [](F f) { return f.read.cmn.Sfin == 1.0f && f.read.spectra.Lamfin > 0.0f; }},

        // Spin-component codes.
        {"ifin", "the code must be 1 .. 6", {" Problem with ifin in input file", kStop},
         [](F f) { return f.read.spectra.ifin < 1 || f.read.spectra.ifin > 6; }},
        {"iffin", "the code must be 1 .. 6", {" Problem with iffin in input file", kStop},
         [](F f) { return f.read.spectra.iffin < 1 || f.read.spectra.iffin > 6; }},

        // Symmetry labels of a singlet Sigma pair.
        {"Pefin", "a singlet Sigma pair with Pein +1 needs Pefin +1", {"bad combo of Pein&Pefin", kStopSub},
         [](F f) { return f.kin == 1 && f.kfin == 1 && f.read.spectra.Pein == 1.0f && f.read.spectra.Pefin != 1.0f; }},
        {"Pefin", "a singlet Sigma pair with Pein -1 needs Pefin -1", {"bad combo of Pein&Pefin", kStopSub},
         [](F f) {
             return f.kin == 1 && f.kfin == 1 && f.read.spectra.Pein == -1.0f && f.read.spectra.Pefin != -1.0f;
         }},

        {"Sfin", "Sfin must equal Sin (spin conservation)", {" Violates spin conservation", kStopSub},
         [](F f) { return f.read.cmn.Sin != f.read.cmn.Sfin; }},

        // The last digit of the control value; a value outside 0 .. 999 is not split.
        {"control", "the last digit (run control) must be 0, 1 or 2", {" bad input for icntrl", kStop},
         [](F f) { return f.digits.icntrl >= 3 && f.digits.icntrl <= 9; }},

        // J values: integral for kinds 1, 2, 4, half-integral for doublets.
        {"Jmin", "J must be a whole number for a singlet or triplet state",
         {" values for Jmin,Jmax should be integral", kStop},
         [](F f) { return (f.kin == 1 || f.kin == 2 || f.kin == 4) && !whole(f.read.cmn.Jmin); }},
        {"Jmax", "J must be a whole number for a singlet or triplet state",
         {" values for Jmin,Jmax should be integral", kStop},
         [](F f) { return (f.kin == 1 || f.kin == 2 || f.kin == 4) && !whole(f.read.cmn.Jmax); }},
        {"Jmin", "J must be half-integral (0.5, 1.5, ...) for a doublet state",
         {" Jmin,Jmax values should be half integral", kStop},
         [](F f) { return f.kin == 3 && !whole(f.read.cmn.Jmin - 0.5f); }},
        {"Jmax", "J must be half-integral (0.5, 1.5, ...) for a doublet state",
         {" Jmin,Jmax vlaues should be half integral", kStop},
         [](F f) { return f.kin == 3 && !whole(f.read.cmn.Jmax - 0.5f); }},

        // Decks the run cannot compute sensibly.
        {"nspect", "no wavenumber", {" nspect below 1 not allowed", kStop}, [](F f) { return f.read.cmn.nspect < 1; }},
        // Control digit 1 replaces nangdist by 2, the two poles.
        {"nangdist", "fewer than 3 angles cannot determine beta", {" nangdist below 3 not allowed", kStop},
         [](F f) { return f.read.nangdist < 3 && f.digits.icntrl != 1; }},
        {"Temperature", "the temperature must be above 0 K", {" Temperature must be above 0 K", kStop},
         [](F f) { return !(f.read.broad.Temperature > 0.0f); }},
        {"ifano", "it must be 0 (Lorentzian) or 1 (Fano)", {" ifano must be 0 (Lorentzian) or 1 (Fano)", kStop},
         [](F f) { return f.read.broad.ifano != 0 && f.read.broad.ifano != 1; }},
        {"dnu", "the Lorentzian width must be above 0", {" Lorentzian width dnu must be above 0", kStop},
         [](F f) { return f.read.broad.ifano == 0 && !(f.read.broad.dnu > 0.0f); }},
        {"g", "the Fano width must not be 0", {" Fano width g must not be 0", kStop},
         [](F f) { return f.read.broad.ifano == 1 && isZero(f.read.broad.g); }},
        {"Jmin", "Jmin is above Jmax", {" Jmin above Jmax", kStop},
         [](F f) { return f.read.cmn.Jmin > f.read.cmn.Jmax; }},
        {"Jmin", "J below 0", {" Jmin below 0 not allowed", kStop}, [](F f) { return f.read.cmn.Jmin < 0.0f; }},
        {"Pein", "it must be +1 or -1", {" Pein and Pefin must be +1 or -1", kStop},
         [](F f) { return !label(f.read.spectra.Pein); }},
        {"Pefin", "it must be +1 or -1", {" Pein and Pefin must be +1 or -1", kStop},
         [](F f) { return pefinRead(f) && !label(f.read.spectra.Pefin); }},
        // The mixing of a doublet Pi or Delta state divides by B.
        {"Bin", "B must not be 0 for a doublet Pi or Delta state", {" B must not be 0 for a doublet Pi or Delta state", kStop},
         [](F f) { return f.kin == 3 && f.read.spectra.Lamin > 0.0f && isZero(f.read.spectra.Bin); }},
        {"Bfin", "B must not be 0 for a doublet Pi or Delta state", {" B must not be 0 for a doublet Pi or Delta state", kStop},
         [](F f) { return f.kfin == 3 && f.read.spectra.Lamfin > 0.0f && isZero(f.read.spectra.Bfin); }},
    };
    return rules;
}

const DeckRule* firstBroken(const DeckFacts& facts) {
    for (const DeckRule& rule : deckRules())
        if (rule.broken(facts)) return &rule;
    return nullptr;
}

std::vector<const DeckRule*> brokenRules(const char* field, const DeckFacts& facts) {
    std::vector<const DeckRule*> out;
    for (const DeckRule& rule : deckRules())
        if (std::strcmp(rule.field, field) == 0 && rule.broken(facts)) out.push_back(&rule);
    return out;
}

namespace {

std::vector<FreeRecord> linesOf(const DeckRule& rule) {
    std::vector<FreeRecord> lines;
    for (const char* l : rule.lines) lines.push_back(FreeRecord{std::string(l)});
    return lines;
}

}  // namespace

DeckRefusal::DeckRefusal(const DeckRule& rule) : FatalStop(linesOf(rule)), rule_(&rule) {}

}  // namespace velmorin
