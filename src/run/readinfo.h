// The input deck: sixteen fixed-column records read into the run parameters, checked in a
// fixed order, and summarised on the console.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/console.h"
#include "records/params.h"
#include "records/record_format.h"

namespace velmorin {

inline constexpr const char* kDeckName = "velmorinin.dat";

// Highest Jmax of the textbook model.
inline constexpr float kTextbookJmax = 300.0f;

// One field of a deck record: its name and unit as a user reads them, and where it goes.
struct DeckField {
    const char* name;
    const char* unit;
    InTarget target;
};

struct DeckRecord {
    const char* layout;
    std::vector<DeckField> fields;
};

// The sixteen record layouts of the deck, bound to the fields of run and control (the
// three-digit control value of the last record).
std::vector<DeckRecord> deckRecords(RunParams& run, int& control);

// The sixteen record layouts, parsed once.
const std::vector<Layout>& deckLayouts();

// What a reader takes of a deck, however large or endless the input: the first 16 lines and
// nothing after them, each at most kMaxDeckLineBytes before its line end (a deck line holds up
// to 80 columns of fields, the rest is ignored). A longer line is a fatal input error.
inline constexpr std::size_t kMaxDeckLineBytes = std::size_t{1} << 20;

// Called before each read of a deck file, and whenever a signal interrupts one (or a wait for
// input lasts a tenth of a second): it throws to end the read, for example RunInterrupted.
using ReadPoll = std::function<void()>;

// The records of a deck file (a carriage return before the line end is not part of a record).
// Fatal input errors for a file that cannot be opened, ends before record 16 or has a line
// beyond the bound.
std::vector<std::string> readDeckRecords(const std::string& path, const ReadPoll& poll = {});

// The records of a deck held in memory, by the same rules; name stands for the deck in messages.
std::vector<std::string> splitDeckRecords(std::string_view text, const std::string& name);

// Reads the fields of the sixteen records; a field that cannot be read is a fatal input error.
RunParams parseDeck(const std::vector<std::string>& records, int& control, const std::string& path);

// The checks of the deck in their order, and the values derived from it (state kinds,
// spin-component ranges, symmetry labels, odd-N flag, control digits, table limit).
void checkDeck(RunParams& run, int control);

// Kind code (1 singlet Sigma, 2 singlet Pi .. Phi, 3 doublet, 4 triplet Sigma) and Omega_max
// of a state from its S and Lambda; code 0 when no kind fits.
struct StateKind {
    int code;
    float Omax;
};
StateKind stateKind(float S, float Lambda);

// Lowest and highest spin-component index of a deck code 1..6; false for any other code.
bool componentRange(int code, float& lo, float& hi);

// The three digits of the control value: hundreds (only echoed), nuclear statistics and run
// control. A value outside 0 .. 999 is not split and stays whole in icntrl.
struct ControlDigits {
    int ihun, inuc, icntrl;
};
ControlDigits splitControl(int value);

// Jtabmax from Jmax: J above 24 goes through the tables only up to 25 or 24.5.
float tableLimit(float Jmax);

// The run parameters of a deck's records: read, for the given physical model, and checked.
RunParams checkedDeck(const std::vector<std::string>& records, const std::string& path, Physics physics);

// The three summary lines, and a fourth naming the textbook model when it is chosen.
void printSummary(const RunParams& run, Console& console);

// All of the above on the deck file at path, for the given physical model.
RunParams readinfo(Console& console, const std::string& path = kDeckName, Physics physics = Physics::faithful);

// The same on the records of a deck; name stands for the deck in messages.
RunParams readinfo(Console& console, const std::vector<std::string>& records, const std::string& name,
                   Physics physics);

}  // namespace velmorin
