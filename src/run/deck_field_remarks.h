// The remarks the values of a deck earn, field by field: the deck rules a value breaks, values
// that run but are unusual for the physics, and notes on what the run makes of a value.
#pragma once

#include <string>
#include <vector>

#include "run/deck_remarks.h"
#include "run/deck_rules.h"

namespace velmorin {

// The remarks of the field named name: first the rules it breaks, in the run's order, then the
// unusual values and the notes.
std::vector<Remark> fieldRemarks(const std::string& name, const DeckFacts& facts);

}  // namespace velmorin
