// velmorin --check: the deck as a run reads it, field by field, with warnings and the run's
// own verdict.
#pragma once

#include <cstdio>
#include <string>

namespace velmorin {

// Writes the report to out; returns 0 when the deck would run, 1 when the run would stop.
int checkDeckCommand(const std::string& deck, std::FILE* out);

}  // namespace velmorin
