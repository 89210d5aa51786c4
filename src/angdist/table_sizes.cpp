#include "angdist/table_sizes.h"

#include <algorithm>
#include <cmath>

#include "angdist/angle_kernel.h"
#include "angdist/final_terms.h"

namespace velmorin {

std::size_t SmallDRows::floats() const {
    return static_cast<std::size_t>(J) * static_cast<std::size_t>(lambda) * static_cast<std::size_t>(M) *
           static_cast<std::size_t>(stride);
}

// The counts are the table indices of the highest J and lambda, as Look's index functions give
// them; a state whose Omega_max is negative (a negative Lambda) has no projection, and no row.
SmallDRows smallDRows(const RunParams& run, const Look::Dims& dims) {
    SmallDRows r;
    r.stride = (run.nangdist + kAngleLanes - 1) / kAngleLanes * kAngleLanes;
    if (angdist_detail::spectrum_only(run)) return r;
    const Spectra& sp = run.spectra;
    const double jTop = static_cast<double>(sp.Jtabmax + 1.0f) + Look::jShiftFor(run) + 1.0;
    const double omTop = static_cast<double>(sp.Omaxfin) + sp.Omaxfin + 1.0;
    r.J = std::clamp(static_cast<int>(std::trunc(jTop)), 0, dims.DJ);
    r.lambda = std::clamp(static_cast<int>(std::trunc(omTop)), 0, dims.DOm);
    r.M = std::min(2 * r.J + 1, dims.DM);
    return r;
}

std::size_t tableBytes(const RunParams& run) {
    const Look::Dims dims = Look::dimsFor(run);
    return dims.bytes() + sizeof(float) * smallDRows(run, dims).floats();
}

}  // namespace velmorin
