// The storage a run's tables ask for, known from its checked parameters before any of it is
// allocated.
#pragma once

#include <cstddef>

#include "angmom/look.h"
#include "records/params.h"

namespace velmorin {

// The fast engine's copy of the small-d table: one row of angles for every J, lambda and M it
// can reach, each row padded to whole blocks of the vector kernels' lanes.
struct SmallDRows {
    int J = 0, lambda = 0, M = 0;
    int stride = 0;  // floats of a row
    std::size_t floats() const;
};
SmallDRows smallDRows(const RunParams& run, const Look::Dims& dims);

// Bytes of the tables a run on the fast engine allocates before its first wavenumber: those of
// Look and the small-d copy. The terms of the levels come on top (a fifth more at Jmax 300).
std::size_t tableBytes(const RunParams& run);

}  // namespace velmorin
