// The sizes of the tables, from the run parameters alone: what a run will ask for is known
// before any of it is allocated.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "angmom/look.h"
#include "records/physics_model.h"

namespace velmorin {

namespace {

constexpr float kDoubletJShift = 0.5f;  // half-integral J: J = 0.5 goes to slot 2

std::size_t product(std::initializer_list<int> dims) {
    std::size_t n = 1;
    for (int d : dims) n *= static_cast<std::size_t>(d);
    return n;
}

}  // namespace

float Look::jShiftFor(const RunParams& run) { return run.spectra.instate == 3 ? kDoubletJShift : 0.0f; }

// A model with tables sized by the run has no table limit: every table holds the J, M and
// Omega of the run.
Look::Dims Look::dimsFor(const RunParams& run) {
    Dims d;
    if (!physicsModel(run).tablesSizedByRun) return d;
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;
    const double shift = jShiftFor(run);
    // A quantum number plus its offset, truncated toward zero, and at least one slot.
    auto slots = [](double x) { return std::max(1, static_cast<int>(std::trunc(x))); };
    const double JtopD = double(sp.Jtabmax) + 1.0, Jtop = double(c.Jmax) + 1.0;
    d.DJ = slots(JtopD + shift + 1.0);
    d.DOm = slots(2.0 * sp.Omaxfin + 1.0);
    d.DM = slots(2.0 * JtopD + 1.0);
    d.DAng = std::max(run.nangdist, 1);
    d.AJ = slots(Jtop + shift + 1.0);
    d.AM = slots(2.0 * Jtop + 1.0);
    d.AOi = slots(2.0 * sp.Omaxin + 1.0);
    d.AOf = d.DOm;
    d.CJ = d.AJ;
    d.COm = std::max(d.AOi, d.AOf);
    d.PJ = slots(double(c.Jmax) + shift + 1.0);
    d.PF = kCF;
    return d;
}

std::size_t Look::Dims::dFloats() const { return product({DJ, DOm, DM, DAng}); }
std::size_t Look::Dims::aFloats() const { return product({AJ, AM, AOi, AOf, kAdJ}); }
std::size_t Look::Dims::cFloats() const { return product({CJ, kCp, kCF, COm}); }
std::size_t Look::Dims::pFloats() const { return product({PJ, kPp, PF}); }
std::size_t Look::Dims::bytes() const {
    return sizeof(float) * (dFloats() + aFloats() + 2 * cFloats() + pFloats());
}

}  // namespace velmorin
