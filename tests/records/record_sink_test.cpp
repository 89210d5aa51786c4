// The two sinks of the record model: a file on disk and memory hold the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "records/output_file.h"
#include "records/record_sink.h"

using namespace velmorin;

namespace {

void writeSample(RecordSink& sink) {
    static const Layout kRow("(3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3)");
    sink.write(kRow, {333.3333f, 0.5f, 1234.5f, 30000.0f});
    sink.free({0.0f, 12.5f});
    sink.record("/* a record as it stands");
    sink.record("");
}

// The results row and the free-form record of the record model's own examples.
const std::string kExpected =
    "       333.3333       .5000   .123E+04     30000.000\n"
    "    0.000000E+00       12.500000\n"
    "/* a record as it stands\n"
    "\n";

TEST(RecordSinks, FileAndMemoryHoldTheSameBytes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velmorin_sink_" + std::to_string(::getpid()) + ".dat");
    {
        OutputFile file(path.string());
        file.open();
        writeSample(file);
        file.close();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream onDisk;
    onDisk << in.rdbuf();
    std::filesystem::remove(path);

    MemoryRecords memory;
    writeSample(memory);
    EXPECT_EQ(memory.text(), kExpected);
    EXPECT_EQ(onDisk.str(), kExpected);
    memory.clear();
    EXPECT_EQ(memory.text(), "");
}

}  // namespace
