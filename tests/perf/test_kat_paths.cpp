// The first records of both known-answer files, regenerated on every runnable
// path in one process: keys, signed messages and opening, byte for byte.
#include <gtest/gtest.h>

#include "kat_records.hpp"
#include "random_inputs.hpp"
#include "tests/common/kernel_paths.h"

namespace vorlan::test {
namespace {

constexpr size_t kRecords = 10;  // per file and path; the full files run in test_kat

template <class P>
void check_file(const char *name) {
  const std::string text = read_text(std::string(VORLAN_SOURCE_DIR "/KAT/") + name);
  for (kernel_path p : runnable_paths()) {
    path_guard g(p);
    ASSERT_TRUE(g.ok());
    for (size_t i = 0; i < kRecords; ++i) {
      const kat_record r = parse_record_at(text, i);
      EXPECT_EQ(check_kat_record<P>(r), "") << name << " record " << r.count << " on " << path_name(p);
    }
  }
}

TEST(KatPaths, VorlanPI) { check_file<P1>("PQCsignKAT_Vorlan-p-I.rsp"); }
TEST(KatPaths, VorlanPIII) { check_file<P3>("PQCsignKAT_Vorlan-p-III.rsp"); }

}  // namespace
}  // namespace vorlan::test
