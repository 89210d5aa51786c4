// velmorin --check: the deck as a run reads it, field by field, with warnings and the run's
// own verdict.
#pragma once

#include <cstdio>
#include <string>

#include "records/console.h"
#include "records/params.h"

namespace velmorin {

// Writes the report, for the given physical model, to out; returns 0 when the deck would run, 1 when the run would stop.
int checkDeckCommand(const std::string& deck, std::FILE* out, Physics physics = Physics::faithful);

// readinfo for the binary's run, which explains its deck on advice (standard error), one line
// each: first the warnings --check gives (fields that read otherwise than they look, unusual
// values, a shifted deck); then, for a deck the run stops on, the record, field, value and rule
// that stop it, and the pointer to --check. The console is readinfo's. With advice nullptr it
// is readinfo.
RunParams readinfoAdvised(Console& console, const std::string& deck, Physics physics, std::FILE* advice);

}  // namespace velmorin
