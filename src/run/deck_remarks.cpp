#include "run/deck_remarks.h"

namespace velmorin {

std::string remarkLine(const Remark& r) {
    switch (r.kind) {
        case Remark::Kind::reading: return "warning: " + r.text;
        case Remark::Kind::refused: return "warning: the run stops on this value: " + r.text;
        case Remark::Kind::unusual: return "warning: unusual: " + r.text;
        case Remark::Kind::note: return "note: " + r.text;
    }
    return r.text;
}

}  // namespace velmorin
