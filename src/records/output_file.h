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
    // How the file is replaced: record by record in place, so that the records written so far
    // are there at any stop; or whole, written under a temporary name beside it and renamed
    // over it at close, so that at every instant the file is the old one, the new one whole, or
    // absent (a device or a FIFO is written in place either way).
    enum class Replace { inPlace, whole };

    OutputFile() = default;
    explicit OutputFile(std::string name, Replace replace = Replace::inPlace)
        : name_(std::move(name)), replace_(replace) {}
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or replaces the file; a failure is the fatal "Output error: cannot create".
    void open();
    bool isOpen() const { return fd_ >= 0; }
    void record(std::string_view rec) override;
    // Closes the file (and puts a whole file in place); a failure is the fatal "Output error:
    // cannot write" (or "cannot create" when the file cannot be put in place).
    void close();

private:
    [[noreturn]] void fail(const char* what, int err);
    void discard();
    std::string name_;
    Replace replace_ = Replace::inPlace;
    std::string target_, temporary_;  // a whole file's path and the temporary one it is written as
    int fd_ = -1;
};

}  // namespace velmorin
