// Decks that every check of the reader refuses, each with the message lines it stops with
// (as the console shows them), in the order the checks run.
#pragma once

#include <string>
#include <vector>

#include "deck_fixture.h"

namespace velmorin_test {

// Pairs small edits of a default Deck with the console lines that refusing the edited deck must
// produce. badDecks() builds the table once and shares it read-only, so a caller starts each row
// from a fresh Deck, applies edit to it, writes it out and compares the messages with lines. An
// edit sets only the fields it names and leans on the fixture's defaults for the rest: Jmin = 7
// lies above Jmax only because Jmax defaults to 6. Changing a default in Deck can therefore change
// which check a row reaches.
struct BadDeck {
    // Points to a string literal, so it needs no freeing and stays valid for the whole run.
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It changes
    // the deck in place, and applying two rows to one deck would mix their faults.
    void (*edit)(Deck&);
    // Blanks and spelling are part of the expected text: most lines start with a blank, but "bad
    // combo of Pein&Pefin" does not, and the Jmax half-integral line reads "vlaues" where the Jmin
    // one reads "values".
    std::vector<std::string> lines;
};

// Being inline, the function has one table for the whole program even when several test sources
// include this header.
inline const std::vector<BadDeck>& badDecks() {
    // Some rows carry a second fault to pin the order of checks: Jmax = 50.5 with nangdist = 150
    // expects only the Jmax message. Others set extra fields so that earlier checks pass: "doublet
    // Jmin 2.7" makes both spins 0.5 and Jmax 6.5, leaving Jmin as the one value that is not half
    // integral.
    static const std::vector<BadDeck> cases = {
        {"Jmax above 50", [](Deck& d) { d.Jmax = 50.5; d.nangdist = 150; },
         {" Jmax above 50 not implemented", " dimensions of Look need to be increased", " stopped in readinfo"}},
        {"nangdist above 100, checked before the control digit", [](Deck& d) { d.nangdist = 150; d.control = 1; },
         {" nangdist above 100 not implemented", " dimensions of Look need to be increased",
          " dimension of angdist in main may need to be increased", " stopped in readinfo"}},
        {"singlet with Lambda 4", [](Deck& d) { d.Lamin = 4; }, {" Stopped in main, bad input file"}},
        {"spin 1.5", [](Deck& d) { d.Sin = 1.5; }, {" Stopped in main, bad input file"}},
        {"doublet Phi", [](Deck& d) { d.Sin = 0.5; d.Lamin = 3; }, {" Lamin too large in readinfo pgm"}},
        {"triplet Pi", [](Deck& d) { d.Sin = 1; d.Lamin = 1; }, {" Lamin too large in readinfo pgm"}},
        {"final singlet Lambda 5", [](Deck& d) { d.Lamfin = 5; }, {" Stopped in readinfo, bad input file"}},
        {"final doublet Phi", [](Deck& d) { d.Sin = 0.5; d.Sfin = 0.5; d.Lamfin = 3; },
         {" Lamfin too large in readinfo pgm"}},
        {"final triplet Pi", [](Deck& d) { d.Sfin = 1; d.Lamfin = 1; }, {" Lamfin too large in readinfo pgm"}},
        {"ifin 7", [](Deck& d) { d.ifin = 7; }, {" Problem with ifin in input file", " stopped in readinfo"}},
        {"iffin 0", [](Deck& d) { d.iffin = 0; }, {" Problem with iffin in input file", " stopped in readinfo"}},
        {"singlet Sigma + to -", [](Deck& d) { d.Pefin = -1; },
         {"bad combo of Pein&Pefin", " stopped in subroutine readinfo"}},
        {"singlet Sigma - to +", [](Deck& d) { d.Pein = -1; d.Pefin = 1; },
         {"bad combo of Pein&Pefin", " stopped in subroutine readinfo"}},
        {"spin not conserved", [](Deck& d) { d.Sfin = 1; },
         {" Violates spin conservation", " stopped in subroutine readinfo"}},
        {"control digit 5", [](Deck& d) { d.control = 5; }, {" bad input for icntrl", " stopped in readinfo"}},
        {"control 219", [](Deck& d) { d.control = 219; }, {" bad input for icntrl", " stopped in readinfo"}},
        {"Jmin not integral", [](Deck& d) { d.Jmin = 0.5; },
         {" values for Jmin,Jmax should be integral", " stopped in readinfo"}},
        {"Jmax not integral", [](Deck& d) { d.Jmax = 6.5; },
         {" values for Jmin,Jmax should be integral", " stopped in readinfo"}},
        {"doublet Jmin 3.0", [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 3; d.Jmax = 6.5; },
         {" Jmin,Jmax values should be half integral", " stopped in readinfo"}},
        {"doublet Jmin 2.7", [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 2.7; d.Jmax = 6.5; },
         {" Jmin,Jmax values should be half integral", " stopped in readinfo"}},
        {"doublet Jmin 0.3", [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 0.3; d.Jmax = 6.5; },
         {" Jmin,Jmax values should be half integral", " stopped in readinfo"}},
        {"doublet Jmax 3.2", [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 0.5; d.Jmax = 3.2; },
         {" Jmin,Jmax vlaues should be half integral", " stopped in readinfo"}},
        {"nspect 0", [](Deck& d) { d.nspect = 0; }, {" nspect below 1 not allowed", " stopped in readinfo"}},
        {"two angles without the spectrum-only digit", [](Deck& d) { d.nangdist = 2; },
         {" nangdist below 3 not allowed", " stopped in readinfo"}},
        {"control 1000 counts as a normal run", [](Deck& d) { d.nangdist = 1; d.control = 1000; },
         {" nangdist below 3 not allowed", " stopped in readinfo"}},
        {"zero temperature", [](Deck& d) { d.Temperature = 0; },
         {" Temperature must be above 0 K", " stopped in readinfo"}},
        {"ifano 2", [](Deck& d) { d.ifano = 2; },
         {" ifano must be 0 (Lorentzian) or 1 (Fano)", " stopped in readinfo"}},
        {"zero Lorentzian width", [](Deck& d) { d.dnu = 0; },
         {" Lorentzian width dnu must be above 0", " stopped in readinfo"}},
        {"zero Fano width", [](Deck& d) { d.ifano = 1; d.g = 0; d.q = 2; },
         {" Fano width g must not be 0", " stopped in readinfo"}},
        {"Jmin above Jmax", [](Deck& d) { d.Jmin = 7; }, {" Jmin above Jmax", " stopped in readinfo"}},
        {"negative Jmin", [](Deck& d) { d.Jmin = -1; }, {" Jmin below 0 not allowed", " stopped in readinfo"}},
        {"Pein 0 for a Pi state", [](Deck& d) { d.Lamin = d.Lamfin = 1; d.Pein = 0; d.Jmin = 1; },
         {" Pein and Pefin must be +1 or -1", " stopped in readinfo"}},
        {"doublet Pi with B = 0", [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Lamin = 1; d.Jmin = 0.5; d.Jmax = 5.5; d.Bin = 0; },
         {" B must not be 0 for a doublet Pi or Delta state", " stopped in readinfo"}},
    };
    // The reference stays valid after the return because the table is static.
    return cases;
}

}  // namespace velmorin_test
