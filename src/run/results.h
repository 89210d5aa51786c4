// results.dat: the echo of the deck, the column header and one row per grid wavenumber.
#pragma once

#include "records/console.h"
#include "records/record_sink.h"
#include "records/params.h"
#include "records/spectrum_point.h"

namespace velmorin {

inline constexpr const char* kResultsName = "results.dat";
inline constexpr const char* kAngdistName = "angdist.dat";

// Header records of results.dat, then a console record holding one blank.
void EchoDeck(const RunParams& run, RecordSink& results, Console& console);

// One row of a point: wavelength in nm, beta, intensity, wavenumber.
void writeResultsRow(RecordSink& results, const SpectrumPoint& p);

}  // namespace velmorin
