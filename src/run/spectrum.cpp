#include "run/spectrum.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "angdist/coherent.h"
#include "angdist/fast_engine.h"
#include "angdist/fitbeta.h"
#include "angdist/highj.h"
#include "angdist/intensity.h"
#include "angmom/look.h"
#include "records/grid.h"
#include "records/output_file.h"
#include "records/parallel.h"
#include "records/parities.h"
#include "run/readinfo.h"
#include "run/results.h"

namespace velmorin {

namespace {

using Distribution = std::array<float, 100>;

// What the run writes for one wavenumber, in the order it writes it.
class SpectrumWriter {
public:
    SpectrumWriter(const RunParams& run, Console& console, OutputFile& results)
        : run_(run), console_(console), results_(results), angfile_(kAngdistName) {}

    void progress(int ispect) {
        static const Layout kProgress("('+',' ispect=',I4,'/',I4)");
        console_.write(kProgress, {ispect, run_.cmn.nspect});
    }
    // angdist.dat holds the distribution before the levels above the table limit; then the pause.
    void inspect(const Distribution& tabulated) {
        if (run_.spectra.icntrl != 2) return;
        angfile_.open();
        for (int i = 1; i <= run_.nangdist; ++i)
            angfile_.free({gridAngle(i, run_.nangdist), tabulated[static_cast<std::size_t>(i - 1)]});
        angfile_.close();
        console_.pause();
    }
    void row(float nu, float beta, float inten) { writeResultsRow(results_, nu, beta, inten); }

private:
    const RunParams& run_;
    Console& console_;
    OutputFile& results_;
    OutputFile angfile_;
};

// ---------------------------------------------------------------------------------------------
// Reference engine: the sums term by term, angle outermost.

// angdist(theta_i) = sum over Ji, Mi, parity, Fi of XPop * Coherent, in that nesting order,
// each product added into the single-precision sum.
float tabulatedLevels(const RunParams& run, const Look& look, float theta, float nu) {
    const ReadCmn& c = run.cmn;
    float sum = 0.0f;
    float Ji = c.Jmin;
    for (int nJ = tripCount(c.Jmin, run.spectra.Jtabmax); nJ > 0; --nJ, Ji += 1.0f) {
        float Mi = -Ji;
        for (int nM = tripCount(-Ji, Ji); nM > 0; --nM, Mi += 1.0f) {
            float p = 0.0f;
            int n = 0;
            Parities(run.spectra, Ji, p, n);
            for (int k = 1; k <= n; ++k) {
                if (n == 2) p = k == 1 ? 1.0f : -1.0f;
                float Fi = c.Fminin;
                for (int nF = tripCount(c.Fminin, c.Fmaxin); nF > 0; --nF, Fi += 1.0f) {
                    const float pop = XPop(look, Ji, p, Fi);
                    const float coh = Coherent(run, look, Ji, Mi, p, Fi, theta, nu);
                    sum = static_cast<float>(double(sum) + double(pop) * double(coh));
                }
            }
        }
    }
    return sum;
}

void referenceSpectrum(const RunParams& run, const Look& look, SpectrumWriter& out) {
    const Spectra& s = run.spectra;
    Distribution tabulated{}, angdist{};
    for (int ispect = 1; ispect <= run.cmn.nspect; ++ispect) {
        const float nu = gridWavenumber(run.cmn, ispect);
        out.progress(ispect);
        for (int i = 1; i <= run.nangdist; ++i)
            tabulated[static_cast<std::size_t>(i - 1)] = tabulatedLevels(run, look, gridAngle(i, run.nangdist), nu);
        angdist = tabulated;
        if (s.Jtabmax < run.cmn.Jmax) HighJ(run, look, nu, angdist.data());
        out.inspect(tabulated);
        const float beta = s.icntrl == 1 ? 0.0f : fitbeta(run.nangdist, angdist.data());
        out.row(nu, beta, intensity(run.nangdist, angdist.data()));
    }
}

// ---------------------------------------------------------------------------------------------
// Fast engine: wavenumbers, and slices of the angle grid when there are fewer wavenumbers than
// threads, computed in parallel; everything is written in wavenumber order by the caller's
// thread, so the files and the console are those of the sequential run.

class ParallelSpectrum {
public:
    ParallelSpectrum(const RunParams& run, const FastEngine& engine, int threads)
        : run_(run), engine_(engine), threads_(threads) {
        const int nspect = run.cmn.nspect, n = run.nangdist;
        // Fewer wavenumbers than threads: each is cut into slices of the angle grid, no more
        // slices in all than threads.
        slices_ = std::clamp(threads / std::max(nspect, 1), 1, std::max(n, 1));
        window_ = std::max(2 * threads, 2);
        slots_.resize(static_cast<std::size_t>(window_));
        for (Slot& s : slots_) s.remaining = slices_;
        for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }
    ~ParallelSpectrum() {
        {
            std::lock_guard<std::mutex> lock(m_);
            abort_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void write(SpectrumWriter& out) {
        for (int ispect = 1; ispect <= run_.cmn.nspect; ++ispect) {
            Slot& slot = slotOf(ispect);
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return slot.ready; });
            }
            out.progress(ispect);
            if (slot.evalError) std::rethrow_exception(slot.evalError);
            out.inspect(slot.tabulated);
            if (slot.fitError) std::rethrow_exception(slot.fitError);
            out.row(gridWavenumber(run_.cmn, ispect), slot.beta, slot.intensity);
            {
                std::lock_guard<std::mutex> lock(m_);
                slot = Slot{};
                slot.remaining = slices_;
                ++written_;
            }
            cv_.notify_all();
        }
    }

private:
    struct Slot {
        Distribution tabulated{}, total{};
        int remaining = 0;
        bool ready = false;
        float beta = 0, intensity = 0;
        std::exception_ptr evalError, fitError;
    };
    Slot& slotOf(int ispect) { return slots_[static_cast<std::size_t>((ispect - 1) % window_)]; }

    void work() {
        FastEngine::Scratch scratch = engine_.scratch();
        const long long tasks = static_cast<long long>(run_.cmn.nspect) * slices_;
        for (;;) {
            long long task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] {
                    return abort_ || next_ >= tasks || next_ / slices_ < static_cast<long long>(written_) + window_;
                });
                if (abort_ || next_ >= tasks) return;
                task = next_++;
            }
            const int ispect = static_cast<int>(task / slices_) + 1;
            const int slice = static_cast<int>(task % slices_);
            const int n = run_.nangdist;
            const int first = slice * n / slices_, last = (slice + 1) * n / slices_;
            Slot& slot = slotOf(ispect);
            std::exception_ptr error;
            try {
                engine_.evaluate(gridWavenumber(run_.cmn, ispect), first, last, slot.tabulated.data(),
                                 slot.total.data(), scratch);
            } catch (...) {
                error = std::current_exception();
            }
            bool last_slice;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (error && !slot.evalError) slot.evalError = error;
                last_slice = --slot.remaining == 0;
            }
            if (!last_slice) continue;
            if (!slot.evalError) {
                try {
                    slot.beta = run_.spectra.icntrl == 1 ? 0.0f : fitbeta(n, slot.total.data());
                } catch (...) {
                    slot.fitError = std::current_exception();
                }
                slot.intensity = intensity(n, slot.total.data());
            }
            {
                std::lock_guard<std::mutex> lock(m_);
                slot.ready = true;
            }
            cv_.notify_all();
        }
    }

    const RunParams& run_;
    const FastEngine& engine_;
    int threads_;
    int slices_ = 1, window_ = 2;
    std::vector<Slot> slots_;
    std::mutex m_;
    std::condition_variable cv_;
    long long next_ = 0;
    int written_ = 0;
    bool abort_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

void runSpectrum(Console& console, const RunOptions& options) {
    const RunParams run = readinfo(console, options.deck, options.physics);
    const int threads = threadCount(options.threads);

    console.free({std::string("  Calculating D elements,etc., Please wait ...")});
    auto look = std::make_unique<Look>(run);
    if (options.engine == Engine::reference) FillLook(run, *look);
    else FillLookFast(run, *look, threads);
    console.free({std::string("  Done D elements, etc., Starting Spectrum")});

    OutputFile results(kResultsName);
    results.open();
    EchoDeck(run, results, console);

    SpectrumWriter out(run, console, results);
    if (options.engine == Engine::reference) {
        referenceSpectrum(run, *look, out);
    } else {
        const FastEngine engine(run, *look, threads);
        ParallelSpectrum(run, engine, threads).write(out);
    }
    results.close();
}

}  // namespace velmorin
