#include "run/deck_band.h"

#include <algorithm>
#include <string>

#include "levels/energy.h"
#include "levels/popul.h"
#include "run/deck_text.h"

namespace velmorin {

namespace {

constexpr double kPopulatedShare = 0.01;

double lineWidth(const Broad& b) { return b.ifano == 0 ? b.dnu : b.ifano == 1 ? std::fabs(b.g) : 0.0; }

FieldReport* findField(std::vector<RecordReport>& recs, const std::string& name) {
    for (RecordReport& r : recs)
        for (FieldReport& f : r.fields)
            if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

Band bandOf(const RunParams& run) {
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const float lowestJi = std::max(0.0f, s.Lamin - c.Sin), lowestJf = std::max(0.0f, s.Lamfin - c.Sfin);
    const bool sigmaSigma = s.instate == 1 && s.finstate == 1;
    struct Level {
        float J, F;
        double weight;
    };
    std::vector<Level> levels;
    double most = 0.0;
    for (float Ji = c.Jmin; Ji <= c.Jmax; Ji += 1.0f) {
        if (Ji < lowestJi) continue;
        for (float Fi = c.Fminin; Fi <= c.Fmaxin; Fi += 1.0f) {
            const double w = double(2.0f * Ji + 1.0f) * Popul(s, run.broad, Ji, 1.0f, Fi);
            levels.push_back({Ji, Fi, w});
            if (!std::isnan(w)) most = std::max(most, w);
        }
    }
    Band band;
    for (const Level& l : levels) {
        // With an overflowing population (a very low temperature) only the overflowing levels count.
        const bool populated = std::isinf(most) ? std::isinf(l.weight) : most > 0.0 && l.weight >= kPopulatedShare * most;
        for (float Jf = std::max(l.J - 1.0f, l.J - std::trunc(l.J)); Jf <= l.J + 1.0f; Jf += 1.0f) {
            if (Jf < lowestJf || (Jf == l.J && (l.J == 0.0f || sigmaSigma))) continue;
            for (float Ff = s.Fminfin; Ff <= s.Fmaxfin; Ff += 1.0f) {
                const double nu = float(TransNu(s, l.J, 1.0f, l.F, Jf, 1.0f, Ff));
                if (!std::isfinite(nu)) continue;
                band.lo = std::min(band.lo, nu);
                band.hi = std::max(band.hi, nu);
                if (!populated) continue;
                band.popLo = std::min(band.popLo, nu);
                band.popHi = std::max(band.popHi, nu);
            }
        }
    }
    return band;
}

void runRemarks(const RunParams& run, const Band& band, std::vector<RecordReport>& recs) {
    using K = Remark::Kind;
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const Broad& b = run.broad;

    const double width = lineWidth(b);
    const double gridLo = std::min(c.startnu, c.startnu + c.range), gridHi = std::max(c.startnu, c.startnu + c.range);
    const std::string grid = "the grid " + valueText(float(gridLo)) + " .. " + valueText(float(gridHi)) + " cm-1";
    const std::string populated =
        "the populated lines lie at " + valueText(float(band.popLo)) + " .. " + valueText(float(band.popHi)) + " cm-1";
    FieldReport* startnu = findField(recs, "startnu");
    if (band.found() && startnu && (gridHi < band.lo - 5.0 * width || gridLo > band.hi + 5.0 * width)) {
        startnu->remarks.push_back({K::unusual, grid + " misses the band: its lines lie at " + valueText(float(band.lo)) +
                                                    " .. " + valueText(float(band.hi)) + " cm-1"});
    } else if (band.populated() && startnu) {
        // A line within a line width of the grid still shows at its edge.
        const bool below = band.popLo < gridLo - width, above = band.popHi > gridHi + width;
        if (gridHi < band.popLo - width || gridLo > band.popHi + width)
            startnu->remarks.push_back({K::unusual, grid + " holds none of the populated lines: " + populated});
        else if (below || above)
            startnu->remarks.push_back(
                {K::unusual, grid + " covers only part of the band: " + populated + "; the lines " +
                                 (below ? "below " + valueText(float(gridLo)) : std::string()) +
                                 (below && above ? " and " : "") + (above ? "above " + valueText(float(gridHi)) : "") +
                                 " cm-1 are cut off"});
    }
    const double extent = band.popHi - band.popLo;
    if (band.populated() && extent > 0.0 && width > extent)
        if (FieldReport* f = findField(recs, b.ifano == 0 ? "dnu" : "g"))
            f->remarks.push_back({K::unusual, "the line width " + valueText(float(width)) +
                                                  " cm-1 is wider than the whole band (" + valueText(float(band.popLo)) +
                                                  " .. " + valueText(float(band.popHi)) + " cm-1): no line stands out"});

    float top = 0.0f, most = 0.0f;
    for (float J = c.Jmin; J <= c.Jmax; J += 1.0f)
        for (float p = -1.0f; p <= 1.0f; p += 2.0f)
            for (float F = c.Fminin; F <= c.Fmaxin; F += 1.0f) {
                const float pop = static_cast<float>(Popul(s, b, J, p, F));
                most = std::max(most, pop);
                if (J > c.Jmax - 2.0f) top = std::max(top, pop);
            }
    if (c.Jmax > c.Jmin + 1.0f && most > 0.0f && std::isfinite(most) && top > 0.1f * most)
        if (FieldReport* f = findField(recs, "Jmax"))
            f->remarks.push_back({K::unusual, "at " + valueText(b.Temperature) + " K the top levels still hold " +
                                                  std::to_string(int(std::lround(100.0 * top / most))) +
                                                  "% of the largest population: the band is cut off at Jmax"});
}

}  // namespace velmorin
