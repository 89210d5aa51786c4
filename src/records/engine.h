// The engines that compute a spectrum.
#pragma once

namespace velmorin {

// The straightforward evaluation, term by term; the fast engine with its per-run factors; the
// closed form of the moments a0, a2 (no angle grid). automatic: the model's own engine.
enum class Engine { automatic, reference, fast, closed };

}  // namespace velmorin
