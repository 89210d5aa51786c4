// Where the records of a text go: a file, or memory. The record model formats them, the sink
// keeps them; each record arrives whole and gets its line end where it is kept.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "records/fatal.h"
#include "records/record_format.h"

namespace velmorin {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void record(std::string_view rec) = 0;
    void write(const Layout& layout, std::initializer_list<OutValue> values) {
        record(formatRecord(layout, values));
    }
    void free(const FreeRecord& items) {
        for (const std::string& r : freeRecords(items)) record(r);
    }
};

// The records in memory, each followed by its line end: the bytes a file of them holds.
class MemoryRecords : public RecordSink {
public:
    void record(std::string_view rec) override {
        text_.append(rec);
        text_ += '\n';
    }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace velmorin
