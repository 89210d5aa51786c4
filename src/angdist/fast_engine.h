// The spectrum with every factor hoisted out of the loops it does not depend on: the products
// t = Cin Cfin Amp of every substate and final level once per run, the line shapes once per
// (initial level, final level) and wavenumber, the amplitude sums B once per substate and
// wavenumber, the small-d values laid out angle by angle. What remains per angle is the
// coherent sum over the final levels and the weighted sum over the initial levels, formed with
// the same operations in the same order as the term-by-term evaluation, so every result is the
// same to the last bit.
#pragma once

#include <cstdint>
#include <vector>

#include "angdist/angle_kernel.h"
#include "angdist/final_terms.h"
#include "angmom/look.h"
#include "angmom/zeroed_allocator.h"
#include "levels/lineshape.h"
#include "records/cancel.h"
#include "records/params.h"

namespace velmorin {

class FastEngine {
public:
    // Built on `threads` threads; the result depends neither on their number nor on the kernel.
    // Once cancel is set, construction and evaluation stop early and what they leave is to be
    // discarded.
    FastEngine(const RunParams& run, const Look& look, int threads = 1, const CancelFlag* cancel = nullptr,
               AngleKernel kernel = chooseAngleKernel());

    // Per-thread working storage.
    struct Scratch {
        std::vector<Complex32> L;           // line shapes of every line group at each nu of a batch
        std::vector<float> S, Are, Aim;        // per angle (scalar kernel)
        std::vector<double> P, T;              // per angle, for each nu of a batch
        std::vector<double> B;                 // the amplitudes of a chunk at the batch's nu (vector kernels)
        std::vector<Complex32> Bm;             // those of one group's members at each nu, by final level
    };
    Scratch scratch() const;

    // The work of one wavenumber, counted for the benchmarks: per grid angle, the small-d factors
    // g formed (terms), the multiply-adds into the coherent sums A divided by two (terms times the
    // substates sharing them; each adds g Re B and g Im B), the |A|^2 formed (lambda sums), and
    // the small-d table the terms read.
    struct Workload {
        std::size_t terms = 0, memberTerms = 0, lambdaSums = 0, levels = 0, tableBytes = 0;
        int stride = 0;  // angles of a small-d row, padded to whole vectors
    };
    Workload workload() const;

    // The distribution at wavenumber nu on the grid angles first .. last - 1 (0-based):
    // tabulated[i] sums the initial levels up to the table limit, total[i] adds the levels
    // above it. The sums run in the scratch storage and are copied out at the end, so threads
    // filling neighbouring angles of one distribution do not share its cache lines meanwhile.
    void evaluate(float nu, int first, int last, float* tabulated, float* total, Scratch& s) const;
    // The same sums in double precision. The textbook model keeps the sum over the initial
    // levels in double (the faithful model's sums, rounded to single precision at every step,
    // come out the same either way).
    void evaluate(float nu, int first, int last, double* tabulated, double* total, Scratch& s) const;
    // The same at count wavenumbers at once (1 .. kBatch), each with its own tabulated[w] and
    // total[w]; the vector kernels form each small-d factor once for all of them. Every
    // wavenumber's sums are those of evaluate() alone.
    static constexpr int kBatch = kAngleBatch;
    void evaluate(const float* nu, int count, int first, int last, float* const* tabulated, float* const* total,
                  Scratch& s) const;
    void evaluate(const float* nu, int count, int first, int last, double* const* tabulated, double* const* total,
                  Scratch& s) const;

private:
    // Jf = Ji - 1 .. Ji + 1 times up to three components, as the term-by-term sums take them.
    static constexpr int kMaxTerms = angdist_detail::FinalTerms::kMaxJf * angdist_detail::FinalTerms::kMaxFf;
    static constexpr int kMaxLambda = 7;  // lambda = -3 .. 3
    // Small-d rows of the terms handed to a vector kernel at once: the kernel goes over them once
    // per block of angles, so they must stay in the core's cache meanwhile.
    static constexpr std::size_t kChunkRowBytes = 128 * 1024;
    // A small-d table up to this size stays in the caches from one wavenumber to the next.
    static constexpr std::size_t kCachedTableBytes = 8 * 1024 * 1024;

    // One (Ji, p, Fi): its final levels (Jf, -p, Ff), which all of its substates share, with
    // Cfin(Jf, -p, Ff, lambda) w(J) of each, J being Jf or its proxy above the table limit.
    struct LineGroup {
        float Ji, p, Fi;
        int count;
        float Jf[kMaxTerms], Ff[kMaxTerms], Jd[kMaxTerms];
        float nu0[kMaxTerms];  // the line's wavenumber
        double cw[kMaxTerms][kMaxLambda];
    };
    // One initial substate with a population: its t for each final level in the order
    // Omega_i, Omega_f (the zeros left out), and the small-d row of each final level and lambda.
    struct Level {
        float pop;
        int group;  // within the block
        std::uint32_t tBegin, rowBegin;
        std::uint8_t tCount[kMaxTerms];
    };
    // A run of levels for the vector kernels, from levelBegin on: the groups of levels that share
    // their factors g, their terms and the small-d rows they read; amplitudes is the count of
    // the B the kernel takes with them.
    struct Chunk {
        AngleSums sums;
        std::uint32_t levelBegin = 0;
        std::size_t amplitudes = 0;
    };
    // Everything of one Ji; the levels above the table limit are summed Ji by Ji.
    struct Block {
        bool aboveTable = false;
        int groupBase = 0;  // of its first line group among all groups
        std::vector<LineGroup> groups;
        std::vector<Level> levels;
        std::vector<float> t;
        std::vector<std::int32_t> rows;  // offset of a small-d row in Dt_, or -1 where d = 0
        // The levels as the vector kernels take them, a cache-sized run of terms at a time.
        std::vector<Chunk> chunks;
    };

    Block levelBlock(float Ji, bool aboveTable) const;
    void amplitudes(const Block& b, const Level& lv, const Complex32* lines, Complex32* B) const;
    void levelTerm(const Block& b, const Level& lv, const Complex32* lines, int first, int last, Scratch& s) const;
    void chunkBlock(Block& block, const std::vector<std::uint32_t>& sharing) const;
    void sumBlock(const Block& b, int count, int first, int last, double* const* sum, Scratch& s) const;
    template <class Out>
    void evaluateInto(const float* nu, int count, int first, int last, Out* const* tabulated, Out* const* total,
                      Scratch& s) const;
    std::int32_t smallDRow(float J, float lambda, float M) const;

    const RunParams& run_;
    const Look& look_;
    const CancelFlag* cancel_;
    int n_;       // grid angles
    int stride_;  // of a small-d row: n_ padded to whole blocks of the vector kernels
    std::size_t chunkTerms_;
    std::size_t chunkAmplitudes_ = 0;  // the most B of any chunk
    bool prefetch_ = false;            // the small-d table is larger than the caches
    AngleKernel kernel_;
    bool spectrumOnly_;
    bool wide_;  // the sum over the initial levels in double (textbook model)
    int nLambda_;
    int dJ_ = 0, dOm_ = 0, dM_ = 0;
    std::vector<Block> blocks_;
    int nGroups_ = 0;
    // d^J_{lambda,M}(theta_i) with the angle index fastest, each row padded with zeros to
    // stride_; on fresh zero pages, so that the threads that fill it take its page faults side
    // by side.
    std::vector<float, ZeroedAllocator<float>> Dt_;
};

}  // namespace velmorin
