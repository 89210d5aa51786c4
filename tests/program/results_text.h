// What a run wrote, taken apart: the records of a text, the rows and the header of results.dat,
// the console's progress line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmorin_test {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The data rows of a results file (every record that is not a header record).
inline std::vector<std::string> rowLines(const std::string& results) {
    std::vector<std::string> rows;
    for (const std::string& l : linesOf(results))
        if (l.rfind("/* ", 0) != 0) rows.push_back(l);
    return rows;
}

// The header records of a results file, each with its line end.
inline std::string headerOf(const std::string& results) {
    std::string h;
    for (const std::string& l : linesOf(results))
        if (l.rfind("/* ", 0) == 0) h += l + "\n";
    return h;
}

// Every record ends with a line end and every row is 52 characters.
inline void expectWholeRecords(const std::string& results) {
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), '\n');
    for (const std::string& row : rowLines(results)) EXPECT_EQ(row.size(), 52u) << "'" << row << "'";
}

// The console bytes of the progress line of wavenumber ispect, with the return before it.
inline std::string progress(int ispect, int nspect) {
    char b[40];
    std::snprintf(b, sizeof b, "\r ispect=%4d/%4d", ispect, nspect);
    return b;
}

}  // namespace velmorin_test
