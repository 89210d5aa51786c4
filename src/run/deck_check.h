// velmorin --check: the deck as a run reads it, field by field, with warnings and the run's
// own verdict.
#pragma once

#include <cstdio>
#include <string>

#include "records/params.h"

namespace velmorin {

// Writes the report, for the given physical model, to out; returns 0 when the deck would run, 1 when the run would stop.
int checkDeckCommand(const std::string& deck, std::FILE* out, Physics physics = Physics::faithful);

}  // namespace velmorin
