// The binary's sink: the progress line on the console, one row of results.dat per point, and
// with control digit 2 angdist.dat and the pause.
#pragma once

#include <string>

#include "records/console.h"
#include "records/output_file.h"
#include "run/spectrum.h"

namespace velmorin {

// The progress line of point k of count, which overwrites the line before it.
void progressLine(Console& console, int k, int count);

class FileSink : public SpectrumSink {
public:
    // results and angdist name the files (replaced if they exist).
    FileSink(Console& console, const std::string& results, const std::string& angdist);

    void begin(const RunParams& run, int count) override;
    void progress(int k) override;
    void tabulated(const SpectrumPoint& p, std::span<const float> angdist) override;
    void point(const SpectrumPoint& p) override;
    void end() override;

private:
    Console& console_;
    const RunParams* run_ = nullptr;
    int count_ = 0;
    OutputFile results_, angfile_;
};

}  // namespace velmorin
