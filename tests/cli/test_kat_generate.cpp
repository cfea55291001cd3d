// kat_generate run as a program (the tool's kat generate under its own name):
// it must reproduce the shipped response files byte for byte, any prefix of
// them with fewer records, refuse bad options without writing anything, and
// write its output file staged, never through a symlink.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "program_run.h"

namespace {

using namespace vorlan::test;

struct set_case {
  const char *name;
  const char *option;    // value of -p
  const char *set_name;  // in the file name and title
};

void PrintTo(const set_case &c, std::ostream *os) { *os << c.name; }

class KatGenerateSet : public testing::TestWithParam<set_case> {
 protected:
  scratch_dir dir_;
};

TEST_P(KatGenerateSet, RegeneratesTheShippedFile) {
  const set_case &c = GetParam();
  const run_result r = run_program(KAT_GENERATE_PROGRAM, dir_.path(), std::string("-p ") + c.option + " -o out.rsp");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Compared as whole strings, a mismatch would print megabytes; report where.
  const std::string got = read_file(dir_.path() / "out.rsp");
  const std::string want = read_file(shipped_kat(c.set_name));
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  EXPECT_TRUE(g == got.end() && w == want.end()) << "first difference at byte " << (g - got.begin()) << " of "
                                                 << got.size() << " (shipped: " << want.size() << ")";
}

// Fewer records give the start of the file, up to the empty line after the
// last record, on standard output.
TEST_P(KatGenerateSet, FewerRecordsGiveThePrefix) {
  const set_case &c = GetParam();
  const std::string want = read_file(shipped_kat(c.set_name));
  for (int records : {0, 1, 2}) {
    SCOPED_TRACE(records);
    const run_result r = run_program(KAT_GENERATE_PROGRAM, dir_.path(),
                                     std::string("-p ") + c.option + " -n " + std::to_string(records));
    ASSERT_EQ(r.status, 0);
    const size_t end = want.find("count = " + std::to_string(records) + "\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.out, want.substr(0, end));
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, KatGenerateSet,
                         testing::Values(set_case{"P1", "p-I", "Vorlan-p-I"},
                                         set_case{"P3", "Vorlan-p-III", "Vorlan-p-III"}),
                         [](const testing::TestParamInfo<set_case> &info) { return info.param.name; });

// The tool's default set, Vorlan-p-III.
TEST(KatGenerate, DefaultsToVorlanPIIIOnStandardOutput) {
  scratch_dir dir;
  const run_result r = run_program(KAT_GENERATE_PROGRAM, dir.path(), "-n 1");
  ASSERT_EQ(r.status, 0);
  const std::string want = read_file(shipped_kat("Vorlan-p-III"));
  EXPECT_EQ(r.out, want.substr(0, want.find("count = 1\n")));
}

TEST(KatGenerate, HelpDescribesTheOptions) {
  scratch_dir dir;
  const run_result r = run_program(KAT_GENERATE_PROGRAM, dir.path(), "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: vorlan kat", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("kat generate"), std::string::npos) << r.out;
  for (const char *option : {"-p", "-n", "-o"}) EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(KatGenerate, BadOptionsAreRefusedWithoutOutput) {
  scratch_dir dir;
  for (const char *args : {"-p p-II", "-p", "-n -1", "-n 100001", "-n 12x", "-n ''", "-x", "extra", "-o"}) {
    SCOPED_TRACE(args);
    const run_result r = run_program(KAT_GENERATE_PROGRAM, dir.path(), std::string(args) + " 2>/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

TEST(KatGenerate, UnwritableOutputFails) {
  scratch_dir dir;
  const run_result r = run_program(KAT_GENERATE_PROGRAM, dir.path(), "-n 1 -o missing/out.rsp 2>/dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// -o replaces a symlink at the path with the file; the link's target keeps
// its content, and no temporary file is left beside the output.
TEST(KatGenerate, OutputReplacesASymlinkWithoutFollowingIt) {
  scratch_dir dir;
  write_file(dir.path() / "victim", "keep me\n");
  std::filesystem::create_symlink("victim", dir.path() / "out.rsp");
  const run_result r = run_program(KAT_GENERATE_PROGRAM, dir.path(), "-p p-I -n 1 -o out.rsp");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path() / "victim"), "keep me\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "out.rsp"));
  const std::string want = read_file(shipped_kat("Vorlan-p-I"));
  EXPECT_EQ(read_file(dir.path() / "out.rsp"), want.substr(0, want.find("count = 1\n")));
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);  // victim and out.rsp
}

}  // namespace
