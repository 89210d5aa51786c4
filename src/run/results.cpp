#include "run/results.h"

#include "records/physics_model.h"

namespace velmorin {

void EchoDeck(const RunParams& run, RecordSink& out, Console& console) {
    const ReadCmn& c = run.cmn;
    const Spectra& s = run.spectra;
    const Broad& b = run.broad;
    static const Layout kTitle("('/* ',A80)");
    static const Layout kIn("('/* ','Sin,Lamin,Pein = ',3(F12.8,3X))");
    static const Layout kFin("('/* ','Sfin,Lamfin,Pefin = ',3(F12.8,3X))");
    static const Layout kJ("('/* ','Jmin,Jmax = ',2(F12.8,3X))");
    static const Layout kCounts("('/* ','nangdist,nspect = ',2(I5,3X))");
    static const Layout kFano("('/* ','ifano = ',(I5,3X))");
    static const Layout kB("('/* ','Bin,Bfin = ',2(F12.8,3X))");
    static const Layout kD("('/* ','Din,Dfin = ',2(F12.8,3X))");
    static const Layout kSOA("('/* ','SOAin,SOAfin = ',2(E14.6,3X))");
    static const Layout kTe("('/* ','Te = ',(F12.2,3X))");
    static const Layout kRange("('/* ','startnu,range = ',2(F12.4,3X))");
    static const Layout kCodes("('/* ','ifin,iffin = ',2(I5,3X))");
    static const Layout kGam("('/* ','gamin,gamfin = ',2(F12.2,3X))");
    static const Layout kLam("('/* ','llamin,llamfin = ',2(F12.8,3X))");
    static const Layout kTemp("('/* ','Temperature=',F10.2)");
    static const Layout kLorentz("('/* ','Lorentzian width dnu  =',(F12.8,3X))");
    static const Layout kFanoLine("('/* ','Fano Lineshape ')");
    static const Layout kFanoPar("('/* ','q,  g   = ',2(F12.8,3X))");
    static const Layout kControl("('/* ','icntrl = ',I3,' inuc = ',I3,' ihun= ',I3)");
    static const Layout kColumns("('/* ','Lambda(nm)',2X,' Beta   ',2X,'Intensity',2X,'wavenum')");

    out.write(kTitle, {std::string_view(c.title1)});
    out.write(kTitle, {std::string_view(c.title2)});
    out.write(kIn, {c.Sin, s.Lamin, s.Pein});
    out.write(kFin, {c.Sfin, s.Lamfin, s.Pefin});
    out.write(kJ, {c.Jmin, c.Jmax});
    out.write(kCounts, {run.nangdist, c.nspect});
    out.write(kFano, {b.ifano});
    out.write(kB, {s.Bin, s.Bfin});
    out.write(kD, {s.Din, s.Dfin});
    out.write(kSOA, {s.SOAin, s.SOAfin});
    out.write(kTe, {s.Te});
    out.write(kRange, {c.startnu, c.range});
    out.write(kCodes, {s.ifin, s.iffin});
    out.write(kGam, {s.gamin, s.gamfin});
    out.write(kLam, {s.llamin, s.llamfin});
    out.write(kTemp, {b.Temperature});
    if (b.ifano == 0) out.write(kLorentz, {b.dnu});
    if (b.ifano == 1) {
        out.write(kFanoLine, {});
        out.write(kFanoPar, {b.q, b.g});
    }
    out.write(kControl, {s.icntrl, s.inuc, s.ihun});
    // A file always says which model made it; the faithful one writes no line.
    const std::string_view model = physicsModel(run).resultsLine;
    if (!model.empty()) out.write(Layout("('" + std::string(model) + "')"), {});
    out.write(kColumns, {});
    console.free({std::string(" ")});
}

void writeResultsRow(RecordSink& out, const SpectrumPoint& p) {
    static const Layout kRow("(3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3)");
    out.write(kRow, {p.wavelength, p.beta, p.intensity, p.wavenumber});
}

}  // namespace velmorin
