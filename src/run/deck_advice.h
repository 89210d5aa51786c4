// The run's advice on its deck (standard error): the warnings --check gives, and for a deck the
// run refuses, the record, field, value and rule that stop it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/cancel.h"
#include "records/console.h"
#include "records/params.h"

namespace velmorin {

// readinfo for the binary's run, which explains its deck on advice, one line each: first the
// warnings --check gives (fields that read otherwise than they look, unusual values, a shifted
// deck); then, for a deck the run stops on, the record, field, value and rule that stop it, and
// the pointer to --check. The console is readinfo's. With advice nullptr it is readinfo. With
// cancel set, the read of the deck leaves as RunInterrupted.
RunParams readinfoAdvised(Console& console, const std::string& deck, Physics physics, std::FILE* advice,
                          const CancelFlag* cancel = nullptr);

// The lines readinfoAdvised writes on advice (each without its line end), for a deck held in
// memory under a name: the warnings of a deck that runs, or why a refused deck stops.
std::vector<std::string> deckAdvice(std::string_view deck, const std::string& name, Physics physics = Physics::faithful);

}  // namespace velmorin
