// Run parameters built by hand for the table tests, including ones the deck reader refuses.
#pragma once

#include "records/params.h"

namespace velmorin::testing_tables {

// Singlet Sigma to singlet Sigma, B = 2 cm-1, 300 K, one component.
inline RunParams singletSigma(float Jmin, float Jmax, int nangdist) {
    RunParams run;
    run.cmn.Jmin = Jmin;
    run.cmn.Jmax = Jmax;
    run.cmn.Fminin = run.cmn.Fmaxin = 1;
    run.spectra.instate = run.spectra.finstate = 1;
    run.spectra.Bin = run.spectra.Bfin = 2;
    run.spectra.Pein = run.spectra.Pefin = 1;
    run.spectra.Fminfin = run.spectra.Fmaxfin = 1;
    run.spectra.Te = 30000;
    run.spectra.Jtabmax = Jmax > 24 ? 25.0f : Jmax;
    run.broad.Temperature = 300;
    run.nangdist = nangdist;
    return run;
}

}  // namespace velmorin::testing_tables
