// velmorin DECK --lines FILE.
#include <string>

#include "run/deck_advice.h"
#include "run/lines.h"

namespace velmorin {

void linesCommand(Console& console, const std::string& deck, Physics physics, LinesFormat format,
                  const std::string& file, std::FILE* advice, const CancelFlag* cancel) {
    const RunParams run = readinfoAdvised(console, deck, physics, advice, cancel);
    const LineList list = computeLines(run, cancel);
    stopIfCancelled(cancel);
    const std::size_t n = writeLines(list, format, file);
    const std::string where = format == LinesFormat::csv ? file : file + ".states, " + file + ".trans, " + file + ".def";
    console.free({" " + std::to_string(n) + " lines written to " + where});
}

}  // namespace velmorin
