#include "run/spectrum.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "angdist/closed_engine.h"
#include "angdist/coherent.h"
#include "angdist/fast_engine.h"
#include "angdist/fitbeta.h"
#include "angdist/highj.h"
#include "angdist/intensity.h"
#include "angdist/moments.h"
#include "angmom/look.h"
#include "records/grid.h"
#include "records/parallel.h"
#include "records/parities.h"
#include "records/physics_model.h"
#include "records/thread_pool.h"
#include "run/deck_advice.h"
#include "run/readinfo.h"
#include "run/file_sink.h"

namespace velmorin {

namespace {

using Distribution = std::array<float, 100>;
// A grid engine's sums at the angles: single-precision values in the faithful model, double in
// the textbook model.
using Sums = std::array<double, 100>;

std::span<const float> firstOf(const Distribution& d, int n) { return {d.data(), static_cast<std::size_t>(n)}; }

bool projectedMoments(const RunParams& run) { return physicsModel(run).projectMoments && run.spectra.icntrl != 1; }

// What a point hands out: beta, the intensity and the distributions.
struct Point {
    Distribution tabulated{}, total{};
    float beta = 0, intensity = 0;
    std::optional<FatalStop> badFit;  // the faithful fit did not converge
};

// The textbook model's point of the moments a0, a2; in the spectrum-only mode a0 is the line
// strength at both poles.
Point momentPoint(const RunParams& run, const Moments& m) {
    Point pt;
    const int n = run.nangdist;
    if (projectedMoments(run)) {
        pt.beta = momentBeta(m);
        pt.intensity = momentIntensity(m);
        momentDistribution(m, n, pt.total.data());
    } else {
        pt.intensity = float(m.a0);
        std::fill_n(pt.total.begin(), n, pt.intensity);
    }
    pt.tabulated = pt.total;  // the textbook model has no level above the table limit
    return pt;
}

// The point of a grid engine's sums: the textbook model's projection onto P0 and P2, or the
// faithful model's fit and quadrature of the single-precision distribution.
Point gridPoint(const RunParams& run, const double* tabulated, const double* total) {
    const int n = run.nangdist;
    if (projectedMoments(run)) return momentPoint(run, projectMoments(n, total));
    Point pt;
    for (int i = 0; i < n; ++i) {
        pt.tabulated[static_cast<std::size_t>(i)] = float(tabulated[i]);
        pt.total[static_cast<std::size_t>(i)] = float(total[i]);
    }
    if (run.spectra.icntrl != 1) {
        try {
            pt.beta = fitbeta(n, pt.total.data());
        } catch (const FatalStop& stop) {
            pt.badFit = stop;
        }
    }
    pt.intensity = intensity(n, pt.total.data());
    return pt;
}

// Point k of wavenumber nu to the sink: the distribution over the tabulated levels, the fit's
// stop where it did not converge (beta is then NaN if the sink goes on), the whole point.
void handOut(SpectrumSink& sink, int k, float nu, const Point& pt, int n) {
    const float beta = pt.badFit ? std::numeric_limits<float>::quiet_NaN() : pt.beta;
    const SpectrumPoint p = spectrumPoint(k, nu, beta, pt.intensity, firstOf(pt.total, n));
    sink.tabulated(p, firstOf(pt.tabulated, n));
    if (pt.badFit) sink.badFit(p, *pt.badFit);
    sink.point(p);
}

// ---------------------------------------------------------------------------------------------
// Reference engine: the sums term by term, angle outermost.

// angdist(theta_i) = sum over Ji, Mi, parity, Fi of XPop * Coherent, in that nesting order,
// each product added into the sum: single precision (faithful) or double (textbook).
double tabulatedLevels(const RunParams& run, const Look& look, float theta, float nu, const CancelFlag* cancel) {
    const ReadCmn& c = run.cmn;
    const bool wide = physicsModel(run).wideSums;
    double sum = 0.0;
    float Ji = c.Jmin;
    for (int nJ = tripCount(c.Jmin, run.spectra.Jtabmax); nJ > 0; --nJ, Ji += 1.0f) {
        stopIfCancelled(cancel);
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
                    const double v = sum + double(pop) * double(coh);
                    sum = wide ? v : double(float(v));
                }
            }
        }
    }
    return sum;
}

void referenceSpectrum(const RunParams& run, const Look& look, const std::vector<float>& nus, SpectrumSink& sink,
                       const CancelFlag* cancel) {
    const Spectra& s = run.spectra;
    const int n = run.nangdist;
    Sums tabulated{}, total{};
    for (int k = 1; k <= static_cast<int>(nus.size()); ++k) {
        stopIfCancelled(cancel);
        const float nu = nus[static_cast<std::size_t>(k - 1)];
        sink.progress(k);
        for (int i = 1; i <= n; ++i)
            tabulated[static_cast<std::size_t>(i - 1)] = tabulatedLevels(run, look, gridAngle(i, n), nu, cancel);
        total = tabulated;
        if (s.Jtabmax < run.cmn.Jmax) {
            // Faithful model only: single-precision sums.
            Distribution angdist{};
            std::copy(total.begin(), total.end(), angdist.begin());
            HighJ(run, look, nu, angdist.data());
            std::copy(angdist.begin(), angdist.end(), total.begin());
        }
        stopIfCancelled(cancel);
        const Point pt = gridPoint(run, tabulated.data(), total.data());
        handOut(sink, k, nu, pt, n);
    }
}

// ---------------------------------------------------------------------------------------------
// Fast engine on one thread: every wavenumber evaluated and written in turn by the caller's
// thread. A worker handing each point to the writer would add two thread switches a point and
// nothing else; with every core busy (many runs side by side) each switch waits for a core.

void sequentialSpectrum(const RunParams& run, const FastEngine& engine, const std::vector<float>& nus,
                        SpectrumSink& sink, const CancelFlag* cancel) {
    const int n = run.nangdist;
    constexpr int kBatch = FastEngine::kBatch;
    FastEngine::Scratch scratch = engine.scratch();
    std::array<Sums, kBatch> tabulated{}, total{};
    const int count = static_cast<int>(nus.size());
    // A few wavenumbers at once, so that the vector kernels form each small-d factor once for
    // them all; each is then written as the parallel run's writer does.
    for (int k0 = 1; k0 <= count; k0 += kBatch) {
        const int batch = std::min(kBatch, count - k0 + 1);
        float nu[kBatch];
        double* tab[kBatch];
        double* tot[kBatch];
        for (int w = 0; w < batch; ++w) {
            nu[w] = nus[static_cast<std::size_t>(k0 - 1 + w)];
            tab[w] = tabulated[static_cast<std::size_t>(w)].data();
            tot[w] = total[static_cast<std::size_t>(w)].data();
        }
        std::exception_ptr error;
        try {
            engine.evaluate(nu, batch, 0, n, tab, tot, scratch);
        } catch (...) {
            error = std::current_exception();
        }
        for (int w = 0; w < batch; ++w) {
            const int k = k0 + w;
            Point pt;
            if (!error && !cancelRequested(cancel)) {
                try {
                    pt = gridPoint(run, tab[w], tot[w]);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            // What the writer of the parallel run does with a finished point, in the same order.
            stopIfCancelled(cancel);
            sink.progress(k);
            if (error) std::rethrow_exception(error);
            handOut(sink, k, nu[w], pt, n);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fast engine on the pool: tasks of wavenumbers, or of slices of the angle grid, computed by a
// team of the caller and the pool's idle workers; everything is written in wavenumber order by
// the caller's thread, which computes too whenever the next point is not ready, so the files and
// the console are those of the sequential run.

// How the spectrum is cut into tasks: batches of wavenumbers (the vector kernels form each
// small-d factor once for the batch and read the table once for it) and slices of the angle grid
// (angles are independent: no sum changes its order). Chosen to finish soonest by a model of the
// costs, in units of one wavenumber on one block of angles: a batch of b costs b (0.85 + 0.15 / b)
// a block, and every slice repeats a tenth of a wavenumber (its line shapes and amplitude sums);
// the tasks run in rounds on the threads, and half a task more stands for the one that a thread
// held up finishes late. So a short spectrum is cut into slices that fill the last round, and a
// long one runs in batches whose many rounds balance the threads.
struct TaskSplit {
    int batch = 1, slices = 1;
};

TaskSplit splitTasks(int count, int threads, int blocks) {
    TaskSplit best;
    double bestCost = -1;
    for (int b = 1; b <= std::min(FastEngine::kBatch, std::max(count, 1)); ++b) {
        const long long batches = (static_cast<long long>(count) + b - 1) / b;
        for (int s = 1; s <= blocks; ++s) {
            const long long rounds = (batches * s + threads - 1) / threads;
            const double task = b * (double(blocks) / s * (0.85 + 0.15 / b) + 0.1 * blocks);
            const double cost = (double(rounds) + 0.5) * task;
            if (bestCost < 0 || cost < bestCost * 0.999) {
                best = {b, s};
                bestCost = cost;
            }
        }
    }
    return best;
}

class ParallelSpectrum {
public:
    ParallelSpectrum(const RunParams& run, const FastEngine& engine, const std::vector<float>& nus, int threads,
                     const CancelFlag* cancel)
        : run_(run), engine_(engine), nus_(nus), threads_(threads), cancel_(cancel) {
        const int nspect = count(), n = run.nangdist;
        blocks_ = std::max((n + kAngleLanes - 1) / kAngleLanes, 1);
        const TaskSplit split = splitTasks(nspect, threads, blocks_);
        batch_ = split.batch;
        slices_ = split.slices;
        batches_ = (nspect + batch_ - 1) / batch_;
        // Points computed ahead of the writer: enough that a thread held up (by the writer's
        // files, or on a busy machine by other processes) does not soon stop the others.
        window_ = std::max(8 * threads, 64) * batch_;
        slots_.resize(static_cast<std::size_t>(window_));
        for (Slot& s : slots_) s.remaining = slices_;
    }

    void write(SpectrumSink& sink) {
        const std::thread::id writer = std::this_thread::get_id();
        ThreadPool::shared().team(threads_ - 1, [&] {
            if (std::this_thread::get_id() != writer) {
                work();
                return;
            }
            try {
                writeAll(sink);
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    abort_ = true;
                }
                cv_.notify_all();
                throw;
            }
        });
    }

private:
    struct Slot {
        Sums tabulated{}, total{};
        int remaining = 0;
        bool ready = false;
        Point point;
        std::exception_ptr evalError;
    };
    Slot& slotOf(int ispect) { return slots_[static_cast<std::size_t>((ispect - 1) % window_)]; }
    int count() const { return static_cast<int>(nus_.size()); }
    float wavenumber(int ispect) const { return nus_[static_cast<std::size_t>(ispect - 1)]; }
    long long tasks() const { return static_cast<long long>(batches_) * slices_; }
    // Under m_: the next task may start (the slots of all its wavenumbers are free).
    bool mayStart() const {
        const long long end = std::min<long long>((next_ / slices_ + 1) * batch_, count());
        return next_ < tasks() && end <= static_cast<long long>(written_) + window_;
    }

    // The caller: each point in order as soon as it is ready; meanwhile the tasks it may start.
    void writeAll(SpectrumSink& sink) {
        const int n = run_.nangdist;
        std::optional<FastEngine::Scratch> scratch;
        for (int ispect = 1; ispect <= count(); ++ispect) {
            Slot& slot = slotOf(ispect);
            for (;;) {
                long long task = -1;
                {
                    // A signal handler cannot notify: the flag is looked at every few milliseconds.
                    std::unique_lock<std::mutex> lock(m_);
                    if (slot.ready) break;
                    if (mayStart()) {
                        task = next_++;
                    } else {
                        cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return slot.ready || mayStart(); });
                        if (!slot.ready && !mayStart()) {
                            lock.unlock();
                            stopIfCancelled(cancel_);
                            continue;
                        }
                    }
                }
                if (task >= 0) {
                    if (!scratch) scratch.emplace(engine_.scratch());
                    compute(task, *scratch);
                }
                stopIfCancelled(cancel_);
            }
            // The points handed out are those before the first one not handed out, in order.
            stopIfCancelled(cancel_);
            const float nu = wavenumber(ispect);
            sink.progress(ispect);
            if (slot.evalError) std::rethrow_exception(slot.evalError);
            handOut(sink, ispect, nu, slot.point, n);
            {
                std::lock_guard<std::mutex> lock(m_);
                slot = Slot{};
                slot.remaining = slices_;
                ++written_;
            }
            cv_.notify_all();
        }
    }

    // A helper: tasks until none is left or the caller stops. Storage it cannot have for its
    // scratch only means one helper fewer.
    void work() {
        std::optional<FastEngine::Scratch> scratch;
        try {
            scratch.emplace(engine_.scratch());
        } catch (const std::bad_alloc&) {
            return;
        }
        for (;;) {
            long long task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return abort_ || next_ >= tasks() || mayStart(); });
                if (abort_ || next_ >= tasks()) return;
                task = next_++;
            }
            compute(task, *scratch);
        }
    }

    // One slice of a batch of wavenumbers; the last slice of a wavenumber fits beta and marks its
    // slot ready.
    void compute(long long task, FastEngine::Scratch& scratch) {
        const int first_ispect = static_cast<int>(task / slices_) * batch_ + 1;
        const int wavenumbers = std::min(batch_, count() - first_ispect + 1);
        const int slice = static_cast<int>(task % slices_);
        const int n = run_.nangdist;
        const int first = slice * blocks_ / slices_ * kAngleLanes;
        const int last = std::min((slice + 1) * blocks_ / slices_ * kAngleLanes, n);
        float nu[FastEngine::kBatch];
        double* tabulated[FastEngine::kBatch];
        double* total[FastEngine::kBatch];
        for (int w = 0; w < wavenumbers; ++w) {
            Slot& slot = slotOf(first_ispect + w);
            nu[w] = wavenumber(first_ispect + w);
            tabulated[w] = slot.tabulated.data();
            total[w] = slot.total.data();
        }
        std::exception_ptr error;
        try {
            engine_.evaluate(nu, wavenumbers, first, last, tabulated, total, scratch);
        } catch (...) {
            error = std::current_exception();
        }
        bool done[FastEngine::kBatch];
        {
            std::lock_guard<std::mutex> lock(m_);
            for (int w = 0; w < wavenumbers; ++w) {
                Slot& slot = slotOf(first_ispect + w);
                if (error && !slot.evalError) slot.evalError = error;
                done[w] = --slot.remaining == 0;
            }
        }
        bool any = false;
        for (int w = 0; w < wavenumbers; ++w) {
            if (!done[w]) continue;
            any = true;
            Slot& slot = slotOf(first_ispect + w);
            if (!slot.evalError && !cancelRequested(cancel_)) {
                try {
                    slot.point = gridPoint(run_, slot.tabulated.data(), slot.total.data());
                } catch (...) {
                    slot.evalError = std::current_exception();
                }
            }
        }
        if (!any) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (int w = 0; w < wavenumbers; ++w)
                if (done[w]) slotOf(first_ispect + w).ready = true;
        }
        cv_.notify_all();
    }

    const RunParams& run_;
    const FastEngine& engine_;
    const std::vector<float>& nus_;
    int threads_;
    const CancelFlag* cancel_;
    int blocks_ = 1;  // of kAngleLanes angles
    int slices_ = 1, window_ = 2;
    int batch_ = 1, batches_ = 0;  // wavenumbers a task, tasks of each slice
    std::vector<Slot> slots_;
    std::mutex m_;
    std::condition_variable cv_;
    long long next_ = 0;
    int written_ = 0;
    bool abort_ = false;
};

// ---------------------------------------------------------------------------------------------
// Closed-form engine (textbook model): a block of wavenumbers at a time on the threads, each
// wavenumber on its own, then handed out in order by the caller's thread.

void closedSpectrum(const RunParams& run, const ClosedEngine& engine, const std::vector<float>& nus, int threads,
                    SpectrumSink& sink, const CancelFlag* cancel) {
    const int n = run.nangdist;
    const int count = static_cast<int>(nus.size());
    constexpr int kBlock = 512;
    std::vector<Moments> m(static_cast<std::size_t>(std::min(count, kBlock)));
    for (int k0 = 0; k0 < count; k0 += kBlock) {
        const int block = std::min(kBlock, count - k0);
        parallelFor(block, threads, [&](int j) {
            m[static_cast<std::size_t>(j)] = engine.evaluate(nus[static_cast<std::size_t>(k0 + j)]);
        }, cancel);
        for (int j = 0; j < block; ++j) {
            stopIfCancelled(cancel);
            const int k = k0 + j + 1;
            const float nu = nus[static_cast<std::size_t>(k - 1)];
            const Point pt = momentPoint(run, m[static_cast<std::size_t>(j)]);
            sink.progress(k);
            handOut(sink, k, nu, pt, n);
        }
    }
}

}  // namespace

Engine engineFor(Engine requested, Physics physics) {
    if (requested != Engine::automatic) return requested;
    return physicsModel(physics).defaultEngine;
}

void runSpectrum(const RunParams& run, Console& console, const RunOptions& options, SpectrumSink& sink,
                 const std::optional<std::vector<float>>& wavenumbers) {
    const int threads = threadCount(options.threads);
    const Engine chosen = engineFor(options.engine, run.physics);
    if (chosen == Engine::closed && !physicsModel(run).closedEngine)
        throw std::invalid_argument(closedEngineRefusal());

    std::vector<float> nus = wavenumbers.value_or(std::vector<float>{});
    if (!wavenumbers)
        for (int ispect = 1; ispect <= run.cmn.nspect; ++ispect) nus.push_back(gridWavenumber(run.cmn, ispect));

    console.free({std::string("  Calculating D elements,etc., Please wait ...")});
    if (chosen == Engine::closed) {
        const ClosedEngine engine(run, options.cancel);
        stopIfCancelled(options.cancel);
        console.free({std::string("  Done D elements, etc., Starting Spectrum")});
        sink.begin(run, static_cast<int>(nus.size()));
        closedSpectrum(run, engine, nus, threads, sink, options.cancel);
        sink.end();
        return;
    }
    auto look = std::make_unique<Look>(run, chosen == Engine::reference ? 1 : threads);
    if (chosen == Engine::reference) FillLook(run, *look, options.cancel);
    else FillLookFast(run, *look, threads, options.cancel);
    stopIfCancelled(options.cancel);
    console.free({std::string("  Done D elements, etc., Starting Spectrum")});

    sink.begin(run, static_cast<int>(nus.size()));
    if (chosen == Engine::reference) {
        referenceSpectrum(run, *look, nus, sink, options.cancel);
    } else {
        const FastEngine engine(run, *look, threads, options.cancel);
        stopIfCancelled(options.cancel);
        if (threads == 1) sequentialSpectrum(run, engine, nus, sink, options.cancel);
        else ParallelSpectrum(run, engine, nus, threads, options.cancel).write(sink);
    }
    sink.end();
}

void runSpectrum(Console& console, const RunOptions& options) {
    const RunParams run = readinfoAdvised(console, options.deck, options.physics, options.advice, options.cancel);
    FileSink sink(console, options.results, options.angdist);
    runSpectrum(run, console, options, sink);
}

}  // namespace velmorin
