// Run parameters: filled once by readinfo from the input deck, read-only afterwards.
#pragma once

#include <string>

namespace velmorin {

// The physical model of a run, by id; what each model is: records/physics_model.h.
enum class Physics { faithful, textbook };

// Which electronic state a level routine works on.
enum class State { initial = 0, final = 1 };

// Run control.
struct ReadCmn {
    int nspect = 0;
    std::string title1;  // 80 characters as read, trailing blanks kept
    std::string title2;
    float range = 0, startnu = 0;  // cm-1
    float Jmin = 0, Jmax = 0;
    float Sin = 0, Sfin = 0;
    float Fminin = 0, Fmaxin = 0;  // initial spin-component range, 1.0 .. 3.0
};

// State descriptors and spectroscopic constants (cm-1).
struct Spectra {
    int instate = 0, finstate = 0;  // kinds 1..4: 1Sigma, 1Lambda, doublet, 3Sigma
    float Te = 0;
    float Bin = 0, Din = 0, SOAin = 0;
    float Bfin = 0, SOAfin = 0, Dfin = 0;
    float Omaxin = 0, Omaxfin = 0;  // Lambda + S
    int ifin = 0, iffin = 0;        // deck codes of the spin-component ranges
    float gamin = 0, gamfin = 0;    // spin-rotation
    float llamin = 0, llamfin = 0;  // lambda (spin-spin for a triplet)
    float Pein = 0, Pefin = 0;      // reflection symmetry, +1 or -1
    float Lamin = 0, Lamfin = 0;
    int ioddN = 0;
    int icntrl = 0, inuc = 0, ihun = 0;
    float Fminfin = 0, Fmaxfin = 0;
    float Jtabmax = 0;  // highest initial J that goes through the tables
};

// Line shape and temperature.
struct Broad {
    int ifano = 0;  // 0 Lorentzian, 1 Fano
    float dnu = 0;  // Lorentzian FWHM, cm-1
    float q = 0;    // Fano shape parameter
    float g = 0;    // Fano width, cm-1
    float Temperature = 0;  // K
};

struct RunParams {
    ReadCmn cmn;
    Spectra spectra;
    Broad broad;
    int nangdist = 0;  // number of fragment angles (at most 100)
    Physics physics = Physics::faithful;
};

}  // namespace velmorin
