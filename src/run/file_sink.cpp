#include "run/file_sink.h"

#include "records/grid.h"
#include "run/results.h"

namespace velmorin {

FileSink::FileSink(Console& console, const std::string& results, const std::string& angdist)
    : console_(console), results_(results), angfile_(angdist, OutputFile::Replace::whole) {}

void FileSink::begin(const RunParams& run, int count) {
    run_ = &run;
    count_ = count;
    results_.open();
    EchoDeck(run, results_, console_);
}

void progressLine(Console& console, int k, int count) {
    static const Layout kProgress("('+',' ispect=',I4,'/',I4)");
    console.write(kProgress, {k, count});
}

void FileSink::progress(int k) { progressLine(console_, k, count_); }

// angdist.dat holds the distribution before the levels above the table limit, replaced whole at
// every wavenumber; then the pause.
void FileSink::tabulated(const SpectrumPoint&, std::span<const float> angdist) {
    if (run_->spectra.icntrl != 2) return;
    angfile_.open();
    const int n = static_cast<int>(angdist.size());
    for (int i = 1; i <= n; ++i) angfile_.free({gridAngle(i, n), angdist[static_cast<std::size_t>(i - 1)]});
    angfile_.close();
    console_.pause();
}

void FileSink::point(const SpectrumPoint& p) { writeResultsRow(results_, p); }

void FileSink::end() { results_.close(); }

}  // namespace velmorin
