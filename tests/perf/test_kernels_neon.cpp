// The NEON transforms and pointwise product against the portable code, on
// the inputs of transform_checks.hpp. Skipped where the NEON path cannot run.
#include <gtest/gtest.h>

#include "dispatch/kernel_path.h"
#include "transform_checks.hpp"
#if defined(VORLAN_HAVE_NEON)
#include "scheme/neon/kernels.hpp"
#endif

namespace vorlan::test {
namespace {

template <class P>
class NeonKernels : public testing::Test {
 protected:
  void SetUp() override {
    if (!detail::cpu_supports(kernel_path::neon)) GTEST_SKIP() << "no NEON path";
  }
};

using Sets = testing::Types<P1, P3>;
TYPED_TEST_SUITE(NeonKernels, Sets);

#if defined(VORLAN_HAVE_NEON)

TYPED_TEST(NeonKernels, Ntt) { expect_ntt_matches<TypeParam>(neon::ntt<TypeParam>); }

TYPED_TEST(NeonKernels, NttInverse) { expect_nttinv_matches<TypeParam>(neon::nttinv<TypeParam>); }

TYPED_TEST(NeonKernels, Pointwise) { expect_pointwise_matches<TypeParam>(neon::pointwise<TypeParam>); }

#endif

}  // namespace
}  // namespace vorlan::test
