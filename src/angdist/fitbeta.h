// Fit of the anisotropy parameter beta of c (1 + beta P2(cos theta)).
#pragma once

namespace velmorin {

// beta by step-halving over -1 .. 2 (explicit formula for three angles); a final residual
// above 0.1 is a fatal stop with the "Bad convergence" block.
float fitbeta(int nangdist, const float* angdist);

// Residual sqrt(sum (y - c (1 + b P2))^2) / n with c matching the grid sums.
float fiterror(int n, const float* y, float b);

}  // namespace velmorin
