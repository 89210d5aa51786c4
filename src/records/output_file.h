// A sequential output file in the working directory. Every record is written with one system
// call and checked, so a fault is reported at the record that failed and every record before
// it is complete on disk.
#pragma once

#include <string>
#include <string_view>

#include "records/record_sink.h"

namespace velmorin {

class OutputFile : public RecordSink {
public:
    OutputFile() = default;
    explicit OutputFile(std::string name) : name_(std::move(name)) {}
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or replaces the file; a failure is the fatal "Output error: cannot create".
    void open();
    bool isOpen() const { return fd_ >= 0; }
    void record(std::string_view rec) override;
    void close();

private:
    [[noreturn]] void fail(const char* what, int err);
    std::string name_;
    int fd_ = -1;
};

}  // namespace velmorin
