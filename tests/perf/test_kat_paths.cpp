// Both known-answer files, every record, regenerated on every runnable path in
// one process: keys, signed messages and opening, byte for byte. Each path
// prints its name, so a log shows which levels ran (valgrind, whose CPUID
// hides AVX-512, runs the others). VORLAN_KAT_RECORDS limits the records per
// file and path (the valgrind run keeps ten).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kat_records.hpp"
#include "random_inputs.hpp"
#include "tests/common/kernel_paths.h"

namespace vorlan::test {
namespace {

size_t records_per_path(size_t in_file) {
  const char *limit = std::getenv("VORLAN_KAT_RECORDS");
  const size_t n = limit != nullptr ? std::strtoul(limit, nullptr, 10) : in_file;
  return n > 0 && n < in_file ? n : in_file;
}

template <class P>
void check_file(const char *name) {
  const std::string text = read_text(std::string(VORLAN_SOURCE_DIR "/KAT/") + name);
  const std::vector<kat_record> all = parse_records(text);
  const size_t records = records_per_path(all.size());
  ASSERT_GE(records, 1u);
  for (kernel_path p : runnable_paths()) {
    path_guard g(p);
    ASSERT_TRUE(g.ok());
    for (size_t i = 0; i < records; ++i) {
      const kat_record &r = all[i];
      EXPECT_EQ(check_kat_record<P>(r), "") << name << " record " << r.count << " on " << path_name(p);
    }
    std::printf("[ level    ] %s: %zu records of %s\n", path_name(p), records, name);
  }
}

TEST(KatPaths, VorlanPI) { check_file<P1>("PQCsignKAT_Vorlan-p-I.rsp"); }
TEST(KatPaths, VorlanPIII) { check_file<P3>("PQCsignKAT_Vorlan-p-III.rsp"); }

}  // namespace
}  // namespace vorlan::test
