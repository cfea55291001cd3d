// Montgomery and Barrett reduction: the exact representatives they return (later
// steps look at the integers, not only at their residues), and their contracts
// against plain 128-bit arithmetic for values across the ranges the scheme uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "scheme/poly.hpp"
#include "scheme_util.h"
#include "tests/support/wide_int.h"

namespace vorlan::test {
namespace {

struct reduction_case {
  int64_t in;
  int64_t out;
};

template <class P>
struct reduction_values;

template <>
struct reduction_values<P1> {
  static constexpr int64_t q = 485978113;
  static constexpr int64_t r_inv = 387200314;            // R^-1 mod q, R = 2^32
  static constexpr int64_t barrett_u32_max = 893120504;  // largest barr_reduce(a) for 0 <= a < 2^32
  static inline const std::vector<reduction_case> barrett_extra = {
      {int64_t{1} << 29, 50892799},
      {(int64_t{1} << 31) - 1, 689549308},
      {-(int64_t{1} << 29), -50892799},
      {(int64_t{1} << 32) - 1, barrett_u32_max},
  };
};

template <>
struct reduction_values<P3> {
  static constexpr int64_t q = 1129725953;
  static constexpr int64_t r_inv = 226549391;
  // The quotient estimate 15 a / 2^34 is still 0 here.
  static inline const std::vector<reduction_case> barrett_extra = {
      {int64_t{1} << 29, int64_t{1} << 29},
  };
};

int64_t floor_div(i128 a, i128 b) {
  i128 d = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --d;
  return static_cast<int64_t>(d);
}

i128 residue(i128 a, int64_t q) {
  i128 r = a % q;
  return r < 0 ? r + q : r;
}

// Values spread over several magnitudes, both signs, with the range ends the
// contracts name.
std::vector<int64_t> sample_inputs(int64_t limit, bool with_negatives) {
  std::mt19937_64 rng(limit);
  std::vector<int64_t> v = {0, 1, limit - 1, limit / 2, int64_t{1} << 31, (int64_t{1} << 32) - 1};
  for (int i = 0; i < 4000; ++i) {
    const int64_t x = static_cast<int64_t>(rng() % static_cast<uint64_t>(limit >> (i % 24)));
    v.push_back(x);
  }
  if (with_negatives) {
    const size_t positives = v.size();
    for (size_t i = 0; i < positives; ++i) v.push_back(-v[i]);
  }
  return v;
}

template <class P>
class Reduction : public ::testing::Test {};
TYPED_TEST_SUITE(Reduction, Sets, SetName);

TYPED_TEST(Reduction, MontgomeryValues) {
  using P = TypeParam;
  using V = reduction_values<P>;
  ASSERT_EQ(P::q, V::q);
  const std::vector<reduction_case> cases = {
      {0, 0},
      {int64_t{1} << 32, 1},
      {1, V::r_inv},
      {V::q, V::q},  // not 0: the result range is [0, q]
      {-1, V::q - V::r_inv},
  };
  for (const auto &c : cases) EXPECT_EQ(reduce<P>(c.in), c.out) << "reduce(" << c.in << ")";
  EXPECT_EQ(residue(i128{1} << 32, V::q) * V::r_inv % V::q, 1);
}

// reduce(a) * 2^32 lies in [a, a + q * 2^32) and is congruent to a: the value is
// fixed, not only its residue.
TYPED_TEST(Reduction, MontgomeryContract) {
  using P = TypeParam;
  const int64_t q = P::q;
  for (int64_t a : sample_inputs(int64_t{1} << 62, true)) {
    const int64_t r = reduce<P>(a);
    const i128 scaled = i128{r} << 32;
    ASSERT_GE(scaled, i128{a}) << a;
    ASSERT_LT(scaled, i128{a} + (i128{q} << 32)) << a;
    ASSERT_EQ(residue(scaled - a, q), 0) << a;
    if (a >= 0 && a < (i128{q} << 32)) {
      ASSERT_LT(r, 2 * q) << a;
    }
    if (a > -(int64_t{1} << 32) && a < (int64_t{1} << 32)) {
      ASSERT_GE(r, 0) << a;
      ASSERT_LE(r, q) << a;
    }
  }
  // The top of [0, q * 2^32).
  const int64_t top = static_cast<int64_t>((i128{q} << 32) - 1);
  EXPECT_GE(reduce<P>(top), 0);
  EXPECT_LT(reduce<P>(top), 2 * q);
}

TYPED_TEST(Reduction, BarrettValues) {
  using P = TypeParam;
  using V = reduction_values<P>;
  std::vector<reduction_case> cases = {
      {0, 0},
      {V::q, V::q},
      {2 * V::q, V::q},
      {-1, V::q - 1},
  };
  cases.insert(cases.end(), V::barrett_extra.begin(), V::barrett_extra.end());
  for (const auto &c : cases) EXPECT_EQ(barr_reduce<P>(c.in), c.out) << "barr_reduce(" << c.in << ")";
}

// a - floor(a * factor / 2^shift) * q with a flooring quotient for negative a,
// and the ranges that later steps rely on for non-negative inputs.
TYPED_TEST(Reduction, BarrettContract) {
  using P = TypeParam;
  const int64_t q = P::q;
  for (int64_t a : sample_inputs(int64_t{1} << 40, true)) {
    const int64_t expected = a - floor_div(i128{a} * P::barrett_factor, i128{1} << P::barrett_shift) * q;
    ASSERT_EQ(barr_reduce<P>(a), expected) << a;
  }
  if constexpr (std::is_same_v<P, P1>) {
    for (int64_t a : sample_inputs(int64_t{1} << 32, false)) {
      ASSERT_GE(barr_reduce<P>(a), 0) << a;
      ASSERT_LE(barr_reduce<P>(a), reduction_values<P1>::barrett_u32_max) << a;
    }
  } else {
    for (int64_t a : sample_inputs(int64_t{1} << 33, false)) {
      ASSERT_GE(barr_reduce<P>(a), 0) << a;
      ASSERT_LT(barr_reduce<P>(a), q + (int64_t{1} << 27)) << a;
    }
  }
}

}  // namespace
}  // namespace vorlan::test
