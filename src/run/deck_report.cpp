#include "run/deck_report.h"

#include <cmath>

#include "records/physics_model.h"
#include "run/deck_text.h"

namespace velmorin {

namespace {

void line(std::string& text, const std::string& l = "") { text += l + "\n"; }

const char* stateName(int kind, float L, float Pe) {
    static const char* const kSigma[2] = {"Sigma-", "Sigma+"};
    if (L == 0.0f && (Pe == 1.0f || Pe == -1.0f)) return kSigma[Pe > 0.0f];
    if (L == 0.0f) return "Sigma";
    if (L == 1.0f) return "Pi";
    if (L == 2.0f) return "Delta";
    if (L == 3.0f && kind == 2) return "Phi";
    return "state";
}

}  // namespace

int appendRecords(std::string& text, const std::vector<RecordReport>& recs, int& notes) {
    int warnings = 0;
    auto remark = [&](const Remark& r, const char* indent) {
        line(text, indent + remarkLine(r));
        if (r.kind == Remark::Kind::note) ++notes;
        else ++warnings;
    };
    for (std::size_t n = 0; n < recs.size(); ++n) {
        const RecordReport& rec = recs[n];
        line(text);
        line(text, "Record " + std::to_string(n + 1) + "  " + rec.layout + "  " + rec.meaning);
        for (const FieldReport& f : rec.fields) {
            const std::string cols = std::to_string(f.first) + "-" + std::to_string(f.last);
            std::string l = "  " + padded(f.name, 12) + padded(cols, 7);
            if (f.isText) {
                std::string t = f.text;
                t.erase(t.find_last_not_of(' ') + 1);
                l += "'" + visibleText(t) + "'";
            } else {
                l += padded("'" + visibleText(f.text) + "'  ", 16);
                l += f.readable ? f.value + (f.unit.empty() ? "" : " " + f.unit) : "cannot be read as a number";
            }
            line(text, l);
            for (const Remark& r : f.remarks) remark(r, "      ");
        }
        for (const Remark& r : rec.remarks) remark(r, "    ");
    }
    return warnings;
}

std::vector<std::string> runLines(const RunParams& run, const Band& band) {
    std::vector<std::string> lines;
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const Broad& b = run.broad;
    static const char* const kMult[5] = {"", "singlet", "singlet", "doublet", "triplet"};
    static const char* const kComp[4] = {"", "F1", "F2", "F3"};
    auto state = [&](const char* which, int kind, float S, float L, float Pe, float Omax, float lo, float hi) {
        std::string l = std::string("  ") + which + " state: " + kMult[kind] + " " + stateName(kind, L, Pe) +
                        " (S " + valueText(S) + ", Lambda " + valueText(L) + ", Omega up to " + valueText(Omax) +
                        "), components " + kComp[int(lo)];
        if (hi > lo) l += std::string("..") + kComp[int(hi)];
        lines.push_back(l);
    };
    state("initial", s.instate, c.Sin, s.Lamin, s.Pein, s.Omaxin, c.Fminin, c.Fmaxin);
    state("final", s.finstate, c.Sfin, s.Lamfin, s.Pefin, s.Omaxfin, s.Fminfin, s.Fmaxfin);
    std::string levels = "  initial levels J " + valueText(c.Jmin) + " .. " + valueText(c.Jmax) + " at " +
                         valueText(b.Temperature) + " K";
    if (s.Jtabmax < c.Jmax)
        levels += "; above J " + valueText(s.Jtabmax) + " (the table limit) added with the values near the limit";
    lines.push_back(levels);
    if (const std::string_view model = physicsModel(run).checkLine; !model.empty()) lines.emplace_back(model);
    const int nspect = c.nspect;
    std::string grid = "  " + std::to_string(nspect) + (nspect == 1 ? " wavenumber: " : " wavenumbers from ") +
                       valueText(c.startnu) + (nspect == 1 ? "" : " to " + valueText(c.startnu + c.range)) + " cm-1";
    if (nspect > 1) grid += ", spacing " + valueText(std::fabs(c.range) / float(nspect - 1)) + " cm-1";
    lines.push_back(grid);
    if (band.populated())
        lines.push_back("  band: the lines of the populated levels (above 1% of the largest population) lie at " +
                        valueText(float(band.popLo)) + " .. " + valueText(float(band.popHi)) + " cm-1");
    std::string shape = "  " + std::to_string(run.nangdist) + " angles from 0 to pi; ";
    shape += b.ifano == 0 ? "Lorentzian lines, width " + valueText(b.dnu) + " cm-1"
                          : "Fano lines, width g " + valueText(b.g) + " cm-1, q " + valueText(b.q);
    lines.push_back(shape);
    return lines;
}

}  // namespace velmorin
