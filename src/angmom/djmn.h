// Wigner small-d function d^J_{N,M}(theta).
#pragma once

namespace velmorin {

// d^J_{N,M}(theta) for 0 <= J <= 26 (J above 26.4 is a fatal stop); 0 for |N| > J or |M| > J.
float djmn(float J, float N, float M, float theta);

}  // namespace velmorin
