// Direction-cosine amplitudes for linearly polarised light (Z polarisation, M conserved).
#pragma once

namespace velmorin {

// Amplitude between |J, Omega, M> and |J', Omega', M>, J' = J - 1, J, J + 1.
float AmpLin(float J, float M, float Omega, float Omegap, float Jp);

}  // namespace velmorin
