// Floating-point options cannot change the sampler: its acceptance threshold,
// the one floating-point step of the scheme, is the same for every exponent
// when its unit is built with contraction into fused operations, FMA code and
// reassociation allowed, as when built the way the library builds it.
#include <gtest/gtest.h>

#include <vector>

#include "scheme/sample.hpp"
#include "tests/hardening/fp_contracted.h"

namespace vorlan::hardening {
namespace {

TEST(FloatingPoint, AcceptanceThresholdIndependentOfContraction) {
#if defined(__x86_64__) || defined(__i386__)
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA unit";
#endif
  constexpr uint32_t count = 1u << 15;  // every exponent y * (y + 20 x) the sampler forms
  std::vector<uint64_t> contracted(count);
  contracted_thresholds(contracted.data(), count);
  for (uint32_t e = 0; e < count; ++e) ASSERT_EQ(contracted[e], gauss_accept_threshold(e)) << "e = " << e;
  EXPECT_EQ(gauss_accept_threshold(0), uint64_t{1} << 62);  // y = 0 always accepts
}

}  // namespace
}  // namespace vorlan::hardening
