// How --check and the run's advice write a deck's values and texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmorin {

// Shortest text that reads back as the same single-precision value ("1.5E-07", "300").
std::string valueText(float v);
std::string valueText(int v);

// The characters of a field as they can be shown on one line (tabs and control bytes escaped).
std::string visibleText(std::string_view text);

// s with blanks after it up to w characters.
std::string padded(std::string s, std::size_t w);

}  // namespace velmorin
