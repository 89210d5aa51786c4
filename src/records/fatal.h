// The fatal stop: a routine that cannot go on throws FatalStop with its console message
// records; main writes them, closes what is open, writes the stop line and exits 1.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmorin {

// One item of a free-form record: a text or a single-precision real.
using FreeItem = std::variant<std::string, float>;
using FreeRecord = std::vector<FreeItem>;

class FatalStop : public std::runtime_error {
public:
    explicit FatalStop(std::vector<FreeRecord> records)
        : std::runtime_error("fatal stop"), records_(std::move(records)) {}
    // Convenience for the common case of text-only message lines.
    FatalStop(std::initializer_list<const char*> lines) : std::runtime_error("fatal stop") {
        for (const char* l : lines) records_.push_back(FreeRecord{std::string(l)});
    }
    const std::vector<FreeRecord>& records() const { return records_; }

private:
    std::vector<FreeRecord> records_;
};

}  // namespace velmorin
