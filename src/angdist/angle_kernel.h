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

// A run of consecutive substates, the angle-independent parts of their sums laid out in the
// order of the scalar sums: every substate's terms g = cw * d(theta) grouped by lambda, each
// term with the small-d row it reads and the final level whose amplitude B it takes. The layout
// is the same at every wavenumber; only the B change. Consecutive substates whose final levels
// have the same small-d rows and coefficients (the spin components Fi of one Mi and parity)
// form a group and share each g; each member has its own B. A member whose B is zero at a
// wavenumber adds a signed zero to A; only |A|^2 is kept, so that changes no bit (nor does a
// lambda group whose B are all 0: it adds +0 to S).
struct AngleSums {
    static constexpr int kMaxMembers = 3;
    struct Term {
        std::int32_t row;  // offset of the small-d row in the angle-fastest table
        std::uint8_t k;    // the final level, whose B it multiplies
        std::uint8_t cw;   // its coefficient in the group's cw[]
    };
    struct Group {
        std::uint32_t lambdaEnd;  // end of its lambda groups in termEnd[]
        int members;
        double pop[kMaxMembers];
        const double* cw;  // Cfin w(J) of its final levels and lambdas, exact in double
    };
    std::vector<Term> terms;
    std::vector<std::uint32_t> termEnd;  // end of each lambda group in terms[]
    std::vector<Group> groups;
};

// Lanes a kernel reads at once from each small-d row: rows are padded to a multiple of this,
// and a block of lanes starts at a multiple of it.
constexpr int kAngleLanes = 8;

// Wavenumbers that the vector kernels take at once.
constexpr int kAngleBatch = 4;

// sum[w][i] += the population-weighted coherent terms of the substates at wavenumber w (of
// 1 .. kAngleBatch), substate by substate, for first <= i < last (grid angle i + 1). B holds,
// term by term, Re B and Im B of each member at each wavenumber (wavenumber outer); D is the
// small-d table with rows padded to kAngleLanes. Each sum has room for whole blocks (first and
// last rounded out to multiples of kAngleLanes); the entries outside first .. last - 1 are left
// undefined. With wide the weighted sums are kept in double; otherwise each is rounded to single
// precision as the scalar sums round it (and sum holds single-precision values).
void sumAngleBlocks(AngleKernel k, const AngleSums& sums, const double* B, int wavenumbers, const float* D,
                    int first, int last, double* const* sum, bool wide);

}  // namespace velmorin
