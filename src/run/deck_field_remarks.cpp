#include "run/deck_field_remarks.h"

#include <algorithm>
#include <cmath>

#include "run/deck_text.h"

namespace velmorin {

namespace {

using K = Remark::Kind;

bool whole(float x) { return x == std::trunc(x); }

// The unusual values of one state's fields: what is 'L', 'B' or 'D' (Lambda, rotational and
// distortion constant); refused says that the field breaks a rule.
void stateRemarks(char what, float L, float B, float D, int kind, bool refused, std::vector<Remark>& out) {
    switch (what) {
        case 'L':
            if ((kind == 3 || kind == 4) && L < 0.0f) out.push_back({K::unusual, "a negative Lambda"});
            else if ((kind == 3 || kind == 4) && !whole(L)) out.push_back({K::unusual, "Lambda is not a whole number"});
            break;
        case 'B':
            if (B < 0.0f) out.push_back({K::unusual, "a negative rotational constant"});
            else if (B > 100.0f)
                out.push_back({K::unusual, "B above 100 cm-1: more than any diatomic molecule has (H2 has 61 cm-1); "
                                           "is a value off its columns?"});
            else if (B == 0.0f && !refused)
                out.push_back({K::unusual, "a zero rotational constant: no rotational structure"});
            break;
        case 'D':
            if (D < 0.0f) out.push_back({K::unusual, "a negative centrifugal-distortion constant"});
            else if (B > 0.0f && D > 0.01f * B)
                out.push_back({K::unusual, "D is above B/100, far more distortion than a real molecule shows"});
            break;
        default: break;
    }
}

// The spin components a state of this kind has: a singlet one, a doublet two, a triplet three.
void componentRemarks(int code, float S, std::vector<Remark>& out) {
    float flo = 0, fhi = 0;
    if (!componentRange(code, flo, fhi)) return;
    const int lo = static_cast<int>(flo), hi = static_cast<int>(fhi);
    if (S == 0.0f && hi > lo)
        out.push_back({K::unusual, "a singlet state has one spin component: a range of " + std::to_string(hi - lo + 1) +
                                       " counts each level " + std::to_string(hi - lo + 1) + " times"});
    if (S == 0.5f && hi == 3)
        out.push_back({K::unusual, lo == 3 ? "a doublet state has no component F3: no level is summed"
                                           : "a doublet state has components F1 and F2 only: F3 adds nothing"});
}

// A singlet counted as several spin components: the run adds the initial copies and the final
// ones coherently, so the intensity grows by n_initial x n_final^2.
void singletCopies(int ifin, int iffin, std::vector<Remark>& out) {
    float ilo = 0, ihi = 0, flo = 0, fhi = 0;
    if (!componentRange(ifin, ilo, ihi) || !componentRange(iffin, flo, fhi)) return;
    const int ni = static_cast<int>(ihi - ilo) + 1, nf = static_cast<int>(fhi - flo) + 1;
    if (ni == 1 && nf == 1) return;
    out.push_back({K::unusual, "singlet states counted as " + std::to_string(ni) + " initial and " + std::to_string(nf) +
                                   " final spin components multiply the intensity by n_initial x n_final^2 = " +
                                   std::to_string(ni * nf * nf) + " (codes 1 and 1 count each level once)"});
}

void widthRemarks(const char* what, float width, const RunParams& r, std::vector<Remark>& out) {
    const float range = std::fabs(r.cmn.range);
    // Grid spacing, 0 with fewer than two wavenumbers.
    const float spacing = r.cmn.nspect > 1 ? std::fabs(r.cmn.range) / float(r.cmn.nspect - 1) : 0.0f;
    if (range > 0.0f && width > range)
        out.push_back({K::unusual, std::string("the ") + what + " " + valueText(width) +
                                       " cm-1 is larger than the whole range of " + valueText(range) + " cm-1"});
    else if (width > 0.0f && spacing > width)
        out.push_back({K::unusual, "the grid spacing " + valueText(spacing) + " cm-1 is larger than the " + what +
                                       ": lines may fall between grid points"});
}

// The unusual values and notes of the field named name; refused says that it breaks a rule.
void otherRemarks(const std::string& name, const DeckFacts& f, bool refused, std::vector<Remark>& out) {
    const RunParams& r = f.read;
    const ReadCmn& c = r.cmn;
    const Spectra& s = r.spectra;
    const Broad& b = r.broad;

    static const struct {
        const char* name;
        char what;
        bool initial;
    } kStateFields[] = {{"Lamin", 'L', true}, {"Bin", 'B', true},    {"Din", 'D', true},
                        {"Lamfin", 'L', false}, {"Bfin", 'B', false}, {"Dfin", 'D', false}};
    for (const auto& sf : kStateFields) {
        if (name != sf.name) continue;
        if (sf.initial) stateRemarks(sf.what, s.Lamin, s.Bin, s.Din, f.kin, refused, out);
        else stateRemarks(sf.what, s.Lamfin, s.Bfin, s.Dfin, f.kfin, refused, out);
    }

    if (name == "Pefin" && f.kin != 0 && f.kfin != 0) {
        if (f.kin != 1) {
            if (s.Pefin != s.Pein)
                out.push_back({K::note, "not used: the final state takes Pein (" + valueText(s.Pein) + ")"});
        } else if (s.Pein == -1.0f && f.kfin != 1) {
            if (s.Pefin != -1.0f) out.push_back({K::note, "replaced by -1 (Pein -1, final state not singlet Sigma)"});
        }
        if (f.kin == 1 && f.kfin == 2 && s.Lamfin == 1.0f && s.Pein == 1.0f && s.Pefin == -1.0f)
            out.push_back({K::unusual, "a 1Sigma+ -> 1Pi band with Pefin -1 has no line: the Omega = +1 and -1 parts "
                                       "of every final level cancel, so the spectrum is zero (Pefin +1 gives the "
                                       "band, the line list shows its P, Q and R lines)"});
    }

    if (name == "nangdist" && !refused && f.split && f.digits.icntrl == 1)
        out.push_back({K::note, "replaced by 2 (control digit 1: the angles 0 and pi)"});
    if (name == "nspect" && !refused && c.nspect == 1) out.push_back({K::note, "one wavenumber: startnu"});

    if (name == "dnu" && !refused) {
        if (b.ifano == 0) widthRemarks("line width", b.dnu, r, out);
        else if (b.ifano == 1 && b.dnu != 0.0f) out.push_back({K::note, "not used (Fano line shapes)"});
    }
    if (name == "g") {
        if (!refused && b.ifano == 1 && b.g < 0.0f) out.push_back({K::unusual, "a negative Fano width"});
        if (b.ifano == 1 && b.g != 0.0f) widthRemarks("Fano width", std::fabs(b.g), r, out);
        else if (b.ifano == 0 && b.g != 0.0f) out.push_back({K::note, "not used (Lorentzian lines)"});
    }
    if (name == "q" && b.ifano == 0 && b.q != 0.0f) out.push_back({K::note, "not used (Lorentzian lines)"});
    if (name == "Temperature" && !refused) {
        if (b.Temperature > 50000.0f)
            out.push_back({K::unusual, "a temperature above 50000 K: no molecule stays bound there; is a value off "
                                       "its columns?"});
        else if (b.Temperature > 10000.0f) out.push_back({K::unusual, "a temperature above 10000 K"});
        else if (b.Temperature < 1.0f) out.push_back({K::unusual, "below 1 K only the lowest level is populated"});
    }

    if (name == "startnu") {
        const float lo = std::min(c.startnu, c.startnu + c.range);
        if (lo <= 0.0f) out.push_back({K::unusual, "the grid reaches 0 cm-1 or below: no wavelength there"});
        else if (lo < 1.0f)
            out.push_back({K::unusual, "below 1 cm-1 the wavelength does not fit its column (asterisks)"});
    }
    if (name == "range" && c.range == 0.0f && c.nspect > 1)
        out.push_back({K::unusual, "every grid point is the same wavenumber"});

    if (name == "ifin") componentRemarks(s.ifin, c.Sin, out);
    if (name == "iffin") componentRemarks(s.iffin, c.Sfin, out);
    if (name == "iffin" && c.Sin == 0.0f && c.Sfin == 0.0f) singletCopies(s.ifin, s.iffin, out);
    if (name == "llamin" && c.Sin == 1.0f && s.Lamin == 0.0f && s.llamin > 1.9f && s.llamin < 2.05f)
        out.push_back({K::unusual, "between 1.9 and 2.05: only the odd-N initial levels are populated"});

    if (name == "control") {
        if (!f.split) {
            out.push_back({K::unusual, "outside 0 .. 999: a control value has three digits; this one is not "
                                       "split into digits, and the run goes as a normal run"});
        } else if (!refused) {
            static const char* const kRun[3] = {"a normal run", "spectrum only: two angles, beta 0",
                                                "also writes angdist.dat and pauses after every wavenumber "
                                                "until Enter"};
            const int icntrl = f.digits.icntrl;
            out.push_back({K::note, "icntrl " + std::to_string(icntrl) + ": " + kRun[icntrl]});
            out.push_back({K::note, "inuc " + std::to_string(f.digits.inuc) +
                                        (f.digits.inuc == 1 ? ": odd J weigh 3, even J 1" : ": every level weighs 1")});
            out.push_back({K::note, "ihun " + std::to_string(f.digits.ihun) + ": only echoed in results.dat"});
        }
    }
}

}  // namespace

std::vector<Remark> fieldRemarks(const std::string& name, const DeckFacts& facts) {
    std::vector<Remark> out;
    for (const DeckRule* rule : brokenRules(name.c_str(), facts)) out.push_back({K::refused, rule->text, rule});
    otherRemarks(name, facts, !out.empty(), out);
    return out;
}

}  // namespace velmorin
