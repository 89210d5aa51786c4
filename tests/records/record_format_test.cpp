// The record model: field rendering, layouts, free-form records and formatted input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/record_format.h"

using namespace velmorin;

namespace {

struct FieldCase {
    float value;
    const char* descriptor;  // layout of one field
    const char* expected;
};

class FieldRendering : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldRendering, WritesTheFieldByteForByte) {
    const FieldCase& c = GetParam();
    const Layout layout(std::string("(") + c.descriptor + ")");
    EXPECT_EQ(formatRecord(layout, {c.value}), c.expected) << c.value << " " << c.descriptor;
}

INSTANTIATE_TEST_SUITE_P(
    SampleFields, FieldRendering,
    ::testing::Values(FieldCase{0.5f, "F10.4", "     .5000"}, FieldCase{-0.25f, "F10.4", "    -.2500"},
                      FieldCase{-0.00001f, "F10.4", "     .0000"}, FieldCase{0.0f, "F12.8", "   .00000000"},
                      FieldCase{1.0f, "F12.8", "  1.00000000"}, FieldCase{1.4456f, "F12.8", "  1.44560000"},
                      FieldCase{1234.5f, "F12.8", "************"}, FieldCase{33333.333f, "F12.3", "   33333.330"},
                      FieldCase{30000.0f, "F12.3", "   30000.000"}, FieldCase{1234567.0f, "F12.4", "1234567.0000"},
                      FieldCase{1.0e7f, "F12.4", "************"}, FieldCase{1234.5f, "E9.3", " .123E+04"},
                      FieldCase{0.0f, "E9.3", " .000E+00"}, FieldCase{-1234.5f, "E9.3", "-.123E+04"},
                      FieldCase{0.99996f, "E9.3", " .100E+01"}, FieldCase{-282.0f, "E14.6", "  -.282000E+03"},
                      FieldCase{0.0f, "E14.6", "   .000000E+00"}, FieldCase{333.3333f, "F12.4", "    333.3333"},
                      // Rounding happens once, at the last kept digit of the 17-digit expansion.
                      FieldCase{0.12344997f, "F10.4", "     .1234"},
                      // Seven significant digits, then zeros.
                      FieldCase{3.14159274f, "F12.8", "  3.14159300"},
                      FieldCase{123456.789f, "F12.3", "  123456.800"},
                      // Negative zero is written as zero; d = 0 keeps one digit.
                      FieldCase{-0.0f, "F10.4", "     .0000"}, FieldCase{-0.0f, "E9.3", " .000E+00"},
                      FieldCase{0.2f, "F5.0", "   0."}, FieldCase{2.5f, "F5.0", "   3."},
                      // No digit of the value is kept: only its first digit decides, half up.
                      // 0.49999997 is the float just below one half; the float nearest
                      // -0.00006 is -5.99999985E-05 (first digit 5), the one nearest 0.00005
                      // is 4.99999987E-05 (first digit 4).
                      FieldCase{0.5f, "F5.0", "   1."}, FieldCase{-0.5f, "F5.0", "  -1."},
                      FieldCase{0.49999997f, "F5.0", "   0."}, FieldCase{-0.00006f, "F5.0", "   0."},
                      FieldCase{0.49999997f, "F10.4", "     .5000"},
                      FieldCase{-0.00006f, "F10.4", "    -.0001"}, FieldCase{0.00005f, "F10.4", "     .0000"},
                      // A value that fills its field exactly, and one column too many.
                      FieldCase{-1.5f, "F5.3", "*****"},
                      FieldCase{1.5f, "F5.3", "1.500"},
                      // Values that are not numbers never reach a file as text.
                      FieldCase{std::numeric_limits<float>::quiet_NaN(), "F10.4", "**********"},
                      FieldCase{std::numeric_limits<float>::infinity(), "E9.3", "*********"}));

TEST(Layouts, LiteralsGroupsAndTrailingBlanks) {
    const Layout header("('/* ','Sin,Lamin,Pein = ',3(F12.8,3X))");
    EXPECT_EQ(formatRecord(header, {0.0f, 0.0f, 1.0f}),
              "/* Sin,Lamin,Pein =    .00000000      .00000000     1.00000000");
    const Layout counts("('/* ','nangdist,nspect = ',2(I5,3X))");
    EXPECT_EQ(formatRecord(counts, {37, 100}), "/* nangdist,nspect =    37     100");
    const Layout soa("('/* ','SOAin,SOAfin = ',2(E14.6,3X))");
    EXPECT_EQ(formatRecord(soa, {0.0f, -282.0f}), "/* SOAin,SOAfin =    .000000E+00     -.282000E+03");
    const Layout control("('/* ','icntrl = ',I3,' inuc = ',I3,' ihun= ',I3)");
    EXPECT_EQ(formatRecord(control, {0, 1, 0}), "/* icntrl =   0 inuc =   1 ihun=   0");
    const Layout row("(3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3)");
    const std::string r = formatRecord(row, {float(1.0e7 / 30000.0), 0.5f, 1234.5f, 30000.0f});
    EXPECT_EQ(r, "       333.3333       .5000   .123E+04     30000.000");
    EXPECT_EQ(r.size(), 52u);
    const Layout columns("('/* ','Lambda(nm)',2X,' Beta   ',2X,'Intensity',2X,'wavenum')");
    EXPECT_EQ(formatRecord(columns, {}), "/* Lambda(nm)   Beta     Intensity  wavenum");
    EXPECT_EQ(formatRecord(Layout("('/* ','Fano Lineshape ')"), {}), "/* Fano Lineshape ");
    EXPECT_EQ(formatRecord(Layout("('/* ','ifano = ',(I5,3X))"), {1}), "/* ifano =     1");
    EXPECT_EQ(formatRecord(Layout("('+',' ispect=',I4,'/',I4)"), {3, 100}), "+ ispect=   3/ 100");
    EXPECT_EQ(formatRecord(Layout("('+',' ispect=',I4,'/',I4)"), {12345, 12345}), "+ ispect=****/****");
    EXPECT_EQ(formatRecord(Layout("('/* ',A80)"), {std::string_view("short")}).size(), 83u);
}

TEST(Layouts, SummaryLines) {
    EXPECT_EQ(formatRecord(Layout("(' ',E9.2,' calculations will be performed')"), {1234567.0f}),
              "   .12E+07 calculations will be performed");
    EXPECT_EQ(formatRecord(Layout("(' step      = ',F10.3,' cm-1 (',F10.3,' nm)')"), {10.0f, 0.111f}),
              " step      =     10.000 cm-1 (      .111 nm)");
    EXPECT_EQ(formatRecord(Layout("(' broadening= ',F10.3,' cm-1')"), {0.0f}), " broadening=       .000 cm-1");
}

TEST(Layouts, MalformedLayoutIsRejected) {
    EXPECT_THROW(Layout("(F12)"), std::invalid_argument);
    EXPECT_THROW(Layout("(3X,'open"), std::invalid_argument);
    EXPECT_THROW(Layout("I5"), std::invalid_argument);
}

TEST(FreeForm, RealTexts) {
    const std::pair<float, const char*> cases[] = {
        {1.0f, "1.000000"},       {3.1415927f, "3.141593"},        {123.456f, "123.456000"},
        {0.0f, "0.000000E+00"},   {0.5f, "5.000000E-01"},          {1.0e7f, "1.000000E+07"},
        {-0.0f, "0.000000E+00"},  {-2.5f, "-2.500000"},            {0.99999994f, "9.999999E-01"}, {1.0e-5f, "1.000000E-05"},
        {9999999.0f, "9999999.000000"}, {-1.0e-5f, "-1.000000E-05"}, {1.0e-45f, "1.401298E-45"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(freeRealText(v), text) << v;
}

TEST(FreeForm, RecordsJustifyAndWrapAt79Columns) {
    EXPECT_EQ(freeRecords({0.0f, 12.5f}), std::vector<std::string>{"    0.000000E+00       12.500000"});
    EXPECT_EQ(freeRecords({std::string(" stopped in readinfo")}),
              std::vector<std::string>{"  stopped in readinfo"});
    EXPECT_EQ(freeRecords({std::string("  beta= "), 0.25f, std::string(" sold = "), 0.5f}),
              std::vector<std::string>{"   beta=    2.500000E-01 sold =    5.000000E-01"});
    // The small-d range message: theta no longer fits and starts a record of its own.
    const auto recs = freeRecords({std::string(" Ji="), 26.5f, std::string("  Ni="), 0.0f, std::string("  Mi="),
                                   0.0f, std::string(" theta="), 1.0f});
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].size(), 67u);
    EXPECT_EQ(recs[1], "        1.000000");
    EXPECT_EQ(freeRecords({std::numeric_limits<float>::quiet_NaN(), 1.0f}),
              std::vector<std::string>{" ***************        1.000000"});
}

// ---------------------------------------------------------------------------------------------

struct RealInput {
    const char* field;
    int d;
    float expected;
};

TEST(FormattedInput, RealFields) {
    const RealInput cases[] = {
        {"   1.5      ", 8, 1.5f},      {"1.5E2", 8, 150.0f},        {"", 8, 0.0f},
        {"          15", 8, 15e-8f},    {"15", 5, 15e-5f},           {"15E2", 8, 15e-6f},
        {" 1 . 2 5 ", 8, 1.25f},        {"\t2.0\t", 8, 2.0f},        {"-3.25D1", 8, -32.5f},
        {"+.5", 8, 0.5f},               {"5.", 8, 5.0f},             {"1e-50", 8, 0.0f},
        {"0.1", 8, 0.1f},               {"1.4e-45", 8, 1.4e-45f},    {"2.5e+3", 8, 2500.0f}};
    for (const RealInput& c : cases) {
        float v = -1.0f;
        ASSERT_TRUE(parseRealField(c.field, c.d, v)) << "'" << c.field << "'";
        EXPECT_EQ(v, c.expected) << "'" << c.field << "'";
    }
    float v = 1.0f;
    ASSERT_TRUE(parseRealField("-0", 8, v));
    EXPECT_TRUE(v == 0.0f && std::signbit(v));
}

TEST(FormattedInput, CorrectlyRoundedToSinglePrecision) {
    // Halfway between two floats above 1: 1 + 2^-24 rounds to even (1), a hair above rounds up.
    float v = 0;
    ASSERT_TRUE(parseRealField("1.000000059604644775390625", 8, v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(parseRealField("1.0000000596046448", 8, v));
    EXPECT_EQ(v, std::nextafter(1.0f, 2.0f));
}

TEST(FormattedInput, FieldsThatAreNotNumbers) {
    for (const char* f : {"-", ".", "E5", ".E5", "1.2.3", "1,5", "1.5+2", "1.5E", "1.5E+", "abc", "1 x", "3.e40", "--1"}) {
        float v = 0;
        EXPECT_FALSE(parseRealField(f, 8, v)) << "'" << f << "'";
    }
    for (const char* f : {"1.0", "+", "x", "2147483648", "-2147483649", "1e2"}) {
        int i = 0;
        EXPECT_FALSE(parseIntField(f, i)) << "'" << f << "'";
    }
    int i = 7;
    EXPECT_TRUE(parseIntField("  - 12", i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(parseIntField("-2147483648", i));
    EXPECT_EQ(i, std::numeric_limits<int>::min());
    EXPECT_TRUE(parseIntField("     ", i));
    EXPECT_EQ(i, 0);
}

TEST(FormattedInput, RecordsArePaddedAndColumnsCounted) {
    const Layout l("(I5,4(F12.5))");
    int ifano = -1;
    float a = -1, b = -1, c = -1, d = -1;
    readRecord(l, "    0     5.0", {&ifano, &a, &b, &c, &d});
    EXPECT_EQ(ifano, 0);
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(d, 0.0f);
    try {
        readRecord(l, "    0     5.0           x", {&ifano, &a, &b, &c, &d});
        FAIL() << "no error";
    } catch (const FieldError& e) {
        EXPECT_EQ(e.first_col, 18);
        EXPECT_EQ(e.last_col, 29);
        EXPECT_EQ(e.field, "       x    ");
    }
    std::string title;
    readRecord(Layout("(A80)"), "Title\twith tab", {&title});
    EXPECT_EQ(title.size(), 80u);
    EXPECT_EQ(title.substr(0, 15), "Title\twith tab ");
    float x = 0, y = 0;
    readRecord(Layout("(2(F12.8))"), "         1.0         2.0 anything beyond is ignored", {&x, &y});
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
}

}  // namespace
