#include "records/console.h"

namespace velmorin {

// Faults of the console itself are ignored: the run's product is in the files.
void Console::raw(std::string_view bytes) {
    if (capture_ != nullptr) capture_->append(bytes);
    else if (!bytes.empty()) (void)std::fwrite(bytes.data(), 1, bytes.size(), out_);
}

void Console::flush() {
    if (out_ != nullptr) (void)std::fflush(out_);
}

void Console::record(std::string_view rec) {
    if (rec.empty()) rec = " ";
    if (lineOpen_) raw(rec[0] == '+' ? "\r" : "\n");
    raw(rec.substr(1));
    lineOpen_ = true;
    flush();
}

void Console::free(const FreeRecord& items) {
    for (const std::string& r : freeRecords(items)) record(r);
}

void Console::pause() {
    free({std::string(" Press Enter to continue")});
    if (in_ == nullptr) return;
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
    }
}

void Console::stop() {
    if (lineOpen_) raw("\n");
    raw("Stop - Program terminated.\n");
    lineOpen_ = false;
    flush();
}

}  // namespace velmorin
