// The record model shared by every byte of text the program reads or writes: record layouts
// (Iw, Fw.d, Ew.d, Aw, nX, 'text', r(...)), formatted input under a layout, and the
// free-form rule for messages and angdist.dat.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/fatal.h"

namespace velmorin {

struct Descriptor {
    enum class Kind { Int, Fixed, Exp, Text, Skip, Literal };
    Kind kind;
    int w = 0;  // field width (count of blanks for Skip)
    int d = 0;  // decimals / mantissa digits
    std::string literal;
};

// A parsed record layout, groups expanded. Parse once, reuse for every record.
class Layout {
public:
    explicit Layout(std::string_view source);
    const std::vector<Descriptor>& items() const { return items_; }
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::vector<Descriptor> items_;
};

// A value written under a layout: an integer (Iw), a real (Fw.d, Ew.d) or a text (Aw).
using OutValue = std::variant<int, float, std::string_view>;

// One formatted record (no line end).
std::string formatRecord(const Layout& layout, std::initializer_list<OutValue> values);

// Single fields, right-justified in w columns; asterisks when the text does not fit or the
// value is not finite.
std::string formatInt(int v, int w);
std::string formatFixed(float v, int w, int d);
std::string formatExp(float v, int w, int d);

// Free-form text of a real before right-justification ("1.000000", "5.000000E-01").
std::string freeRealText(float v);

// A free-form record (more than one when the 79-column limit is reached); each begins with
// one blank.
std::vector<std::string> freeRecords(const FreeRecord& items);

// A field that cannot be read under its descriptor; columns are 1-based and inclusive.
struct FieldError : std::runtime_error {
    FieldError(int first, int last, std::string text)
        : std::runtime_error("field error"), first_col(first), last_col(last), field(std::move(text)) {}
    int first_col, last_col;
    std::string field;
};

// Where a value read under a layout goes.
using InTarget = std::variant<int*, float*, std::string*>;

// Reads one record under a layout; a short record reads as if padded with blanks, columns
// beyond the last field are ignored. Throws FieldError for a field that is not a number.
void readRecord(const Layout& layout, std::string_view record, std::span<const InTarget> targets);
inline void readRecord(const Layout& layout, std::string_view record, std::initializer_list<InTarget> targets) {
    readRecord(layout, record, std::span<const InTarget>(targets.begin(), targets.size()));
}
// The same read, giving the field that cannot be read instead of throwing it (the fields before
// it are filled).
std::optional<FieldError> tryReadRecord(const Layout& layout, std::string_view record,
                                        std::span<const InTarget> targets);

// A numeric field's text without its blanks and tabs, which numeric input ignores.
std::string withoutBlanks(std::string_view field);

// Numeric field conversions (blanks and tabs ignored, an empty field reads 0). A real without
// a decimal point is scaled by 10^-d. Return false when the field is not a number.
bool parseIntField(std::string_view field, int& out);
bool parseRealField(std::string_view field, int d, float& out);

}  // namespace velmorin
