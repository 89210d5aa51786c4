// The console: records whose first character is line control (blank: new line, '+': over the
// line last written), realised on standard output as "\n" / "\r" before the next record.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "records/fatal.h"
#include "records/record_format.h"

namespace velmorin {

class Console {
public:
    explicit Console(std::FILE* out = stdout, std::FILE* in = stdin) : out_(out), in_(in) {}
    // A console kept in memory, as standard output would have received it; no input.
    explicit Console(std::string& capture) : out_(nullptr), in_(nullptr), capture_(&capture) {}

    // One record; its first character is the line control. Flushed at once.
    void record(std::string_view rec);
    void write(const Layout& layout, std::initializer_list<OutValue> values) {
        record(formatRecord(layout, values));
    }
    void free(const FreeRecord& items);

    // The pause: a prompt, then one line of standard input; end of input continues at once.
    void pause();

    // Ends an open line and writes the stop line.
    void stop();

private:
    void raw(std::string_view bytes);
    void flush();
    std::FILE* out_;
    std::FILE* in_;
    std::string* capture_ = nullptr;
    bool lineOpen_ = false;
};

}  // namespace velmorin
