#include "driver/deck_check.h"

namespace velmorin {

int checkDeckCommand(const std::string&, std::FILE*) { return 1; }

}  // namespace velmorin
