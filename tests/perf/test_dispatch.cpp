/*
 * Checks that the kernel path in force is the best one by default, and that a path_guard forces
 * another for its scope only.
 */
#include <gtest/gtest.h>

#include "random_inputs.hpp"
#include "tests/common/kernel_paths.h"
#include "sha3/cpu.h"

namespace vorlan::test {
namespace {

TEST(Dispatch, DefaultIsTheBestSupportedPath) {
  EXPECT_EQ(detail::active_path(), detail::cpu_supports_avx2() ? kernel_path::avx2 : kernel_path::portable);
  EXPECT_EQ(detail::use_avx2(), detail::cpu_supports_avx2());
}

TEST(Dispatch, PortableCanAlwaysBeForcedAndIsRestored) {
  {
    path_guard g(kernel_path::portable);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(detail::active_path(), kernel_path::portable);
    EXPECT_FALSE(detail::use_avx2());
  }
  EXPECT_EQ(detail::use_avx2(), detail::cpu_supports_avx2());
}

TEST(Dispatch, Avx2IsRefusedWhereItCannotRun) {
  path_guard g(kernel_path::avx2);
  EXPECT_EQ(g.ok(), detail::cpu_supports_avx2());
  // A refused request must not switch the path: without AVX2 both sides are false, with it both
  // are true.
  EXPECT_EQ(detail::use_avx2(), detail::cpu_supports_avx2());
  if (!detail::avx2_built) {
    EXPECT_FALSE(detail::cpu_supports_avx2());
  }
}

}  // namespace
}  // namespace vorlan::test
