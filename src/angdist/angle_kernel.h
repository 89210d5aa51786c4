// The innermost sums of the fast engine over a block of grid angles at once: for every initial
// substate the coherent sum over lambda and the final levels, and the population-weighted sum
// over the substates, each angle's running sums held in vector registers from the first
// substate to the last. Every lane does the scalar sums' operations in their order, each value
// rounded to single precision where the scalar sums round it, so the results are the same to
// the last bit for every vector width.
#pragma once

#include <cstdint>
#include <vector>

namespace velmorin {

// The vector width of the angle sums, chosen once per run.
enum class AngleKernel { scalar, sse2, avx2 };

// The widest kernel this processor runs; VELMORIN_KERNEL=scalar|sse2|avx2 narrows the choice
// (a width the processor lacks falls back to the widest it has).
AngleKernel chooseAngleKernel();
const char* angleKernelName(AngleKernel k);

// The angle-independent structure of the sums, fixed for the run: every substate's terms
// g = cw * d(theta), grouped by lambda, in the order of the scalar sums. Consecutive substates
// whose final levels have the same small-d rows and coefficients (the spin components Fi of one
// Mi and parity) form a group and share each g; each member has its own B, given per
// wavenumber. A member without a term that another member has gets it with B = 0, which adds
// a signed zero to A; only |A|^2 is kept, so that changes no bit (nor does a lambda group whose
// B are all 0 at some wavenumber: it adds +0 to S).
struct AngleSums {
    static constexpr int kMaxMembers = 3;
    struct Term {
        double cw;         // Cfin w(J), exact in double
        std::int32_t row;  // offset of the small-d row in the angle-fastest table
        int k;             // the final level among the substate's
    };
    struct Group {
        std::uint32_t lambdaEnd;         // end of its lambda groups in termEnd[]
        std::uint32_t firstTerm, endTerm;  // its terms in terms[]
        std::uint32_t level;             // its first member among the substates of its level block
        int members;
        double pop[kMaxMembers];
    };
    struct LevelBlock {
        std::uint32_t groupEnd;
        bool aboveTable;  // summed on its own, then added
    };
    std::vector<Term> terms;
    std::vector<std::uint32_t> termEnd;  // end of each lambda group in terms[]
    std::vector<Group> groups;
    std::vector<LevelBlock> blocks;
    std::size_t amplitudes = 0;          // entries of B: per term, Re B and Im B of each member
};

// Lanes a kernel reads at once from each small-d row: rows are padded to a multiple of this,
// and a block of lanes starts at a multiple of it.
constexpr int kAngleLanes = 8;

// tabulated[i] and total[i] for first <= i < last (grid angle i + 1), as FastEngine::evaluate
// defines them; B holds the amplitudes at the current wavenumber in the order of the terms,
// D is the small-d table with rows padded to kAngleLanes.
void sumAngleBlocks(AngleKernel k, const AngleSums& sums, const double* B, const float* D, int first, int last,
                    float* tabulated, float* total);

}  // namespace velmorin
