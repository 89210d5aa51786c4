// Output names that lead to one file through the file system: two outputs, or an output and the
// deck, are refused (status 2) before anything is opened, whether the file exists yet or not,
// however the names reach it (an absolute and a relative name, a dangling symlink, a symlinked
// directory, a hard link). Names of different files run as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;
namespace fs = std::filesystem;

namespace {

struct Names {
    const char* name;
    std::function<void(const Workdir&)> setup;
    const char* args;
    const char* error;  // the refusal, or "" for names of different files
};

void PrintTo(const Names& c, std::ostream* os) { *os << c.name; }

const char* const kBoth = "--results and --angdist name the same file";
const char* const kResultsDeck = "--results names the deck";
const char* const kAngdistDeck = "--angdist names the deck";
const std::string kKept = "kept: written before the run\n";

void link(const Workdir& w, const char* target, const char* name) { fs::create_symlink(target, w.path() / name); }

class OutputNames : public ::testing::TestWithParam<Names> {};

// The deck writes angdist.dat (control digit 2), so both outputs would be written. A refusal
// leaves every file as it was: r.dat, if it exists, keeps its bytes, and nothing is created.
TEST_P(OutputNames, OneFileIsRefused) {
    const Names& c = GetParam();
    Deck d;
    d.Jmax = 3;
    d.nangdist = 5;
    d.nspect = 3;
    d.control = 2;
    Workdir w;
    w.write("velmorinin.dat", d.text());
    c.setup(w);
    const bool existed = fs::exists(w.path() / "r.dat");
    const RunOutput r = w.run(c.args, "/dev/null");
    if (*c.error == '\0') {
        EXPECT_EQ(r.status, 0) << r.console << r.errors;
        return;
    }
    EXPECT_EQ(r.status, 2) << r.console;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(slurp(w.path() / "velmorinin.dat"), d.text());
    if (existed) {
        EXPECT_EQ(slurp(w.path() / "r.dat"), kKept);
    } else {
        EXPECT_FALSE(fs::exists(w.path() / "r.dat"));
    }
    EXPECT_FALSE(r.hasResults);
    EXPECT_FALSE(r.hasAngdist);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutputNames,
    ::testing::Values(
        // The two outputs.
        Names{"absolute_and_relative_new_file", [](const Workdir&) {}, "--results $PWD/r.dat --angdist r.dat", kBoth},
        Names{"absolute_and_relative_existing_file", [](const Workdir& w) { w.write("r.dat", kKept); },
              "--results $PWD/r.dat --angdist r.dat", kBoth},
        Names{"dot_dot_of_a_directory", [](const Workdir& w) { fs::create_directory(w.path() / "sub"); },
              "--results sub/../r.dat --angdist r.dat", kBoth},
        Names{"dangling_symlink", [](const Workdir& w) { link(w, "r.dat", "link.dat"); },
              "--results link.dat --angdist r.dat", kBoth},
        Names{"dangling_symlink_chain",
              [](const Workdir& w) {
                  link(w, "r.dat", "b.dat");
                  link(w, "b.dat", "a.dat");
              },
              "--angdist a.dat --results=r.dat", kBoth},
        Names{"dangling_absolute_symlink", [](const Workdir& w) { link(w, (w.path() / "r.dat").c_str(), "link.dat"); },
              "--results r.dat --angdist link.dat", kBoth},
        Names{"symlinked_directory", [](const Workdir& w) { link(w, ".", "here"); },
              "--results here/r.dat --angdist r.dat", kBoth},
        Names{"two_dangling_symlinks",
              [](const Workdir& w) {
                  link(w, "r.dat", "x.dat");
                  link(w, "here/r.dat", "y.dat");
                  link(w, ".", "here");
              },
              "--results x.dat --angdist y.dat", kBoth},
        Names{"hard_link",
              [](const Workdir& w) {
                  w.write("r.dat", kKept);
                  fs::create_hard_link(w.path() / "r.dat", w.path() / "h.dat");
              },
              "--results r.dat --angdist h.dat", kBoth},
        // An output and the deck.
        Names{"symlink_to_the_deck", [](const Workdir& w) { link(w, "velmorinin.dat", "deck.lnk"); },
              "--results deck.lnk", kResultsDeck},
        Names{"deck_by_a_symlinked_directory", [](const Workdir& w) { link(w, ".", "here"); },
              "here/velmorinin.dat --angdist velmorinin.dat", kAngdistDeck},
        Names{"deck_by_its_absolute_name", [](const Workdir&) {}, "--results $PWD/velmorinin.dat", kResultsDeck},
        // Different files run.
        Names{"a_file_of_the_same_name_elsewhere", [](const Workdir& w) { fs::create_directory(w.path() / "sub"); },
              "--results sub/r.dat --angdist r.dat", ""},
        Names{"symlink_to_another_file", [](const Workdir& w) { link(w, "other.dat", "link.dat"); },
              "--results link.dat --angdist r.dat", ""}),
    [](const ::testing::TestParamInfo<Names>& info) { return std::string(info.param.name); });

}  // namespace
