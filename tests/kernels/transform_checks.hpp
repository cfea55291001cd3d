// A vector set's transforms and pointwise product against the portable code,
// over the ranges the scheme feeds them and the edge patterns of cases().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "random_inputs.hpp"
#include "scheme/consts.hpp"
#include "scheme/poly.hpp"

namespace vorlan::test {

// fast(a, w) transforms a in place over the twiddles w; fast(r, x, y) forms
// the pointwise product.
template <class P, class Transform>
void expect_ntt_matches(Transform fast) {
  // poly_ntt sees y (|y| <= B + 1), s and e (sampler output) and z, all below 2^24.
  for (auto [lo, hi] :
       {std::pair<int64_t, int64_t>{-P::B, P::B + 1}, {-(int64_t{1} << 24) + 1, (int64_t{1} << 24) - 1}, {-149, 149}}) {
    for (const auto &in : cases<P>(lo, hi)) {
      coeffs<P> want = in, got = in;
      ntt<P>(want.data(), zeta<P>.data());
      fast(got.data(), zeta<P>.data());
      ASSERT_EQ(got, want) << "inputs in " << lo << " .. " << hi;
    }
  }
}

template <class P, class Transform>
void expect_nttinv_matches(Transform fast) {
  // Inputs of the inverse are pointwise products: [0, 2q) (both sets stay exact there).
  for (const auto &in : cases<P>(0, 2 * P::q - 1)) {
    coeffs<P> want = in, got = in;
    nttinv<P>(want.data(), zetainv<P>.data());
    fast(got.data(), zetainv<P>.data());
    ASSERT_EQ(got, want);
  }
}

// Public polynomials below 1.2 q times transforms up to 2^35 in magnitude;
// then any 64-bit operands (the scalar product wraps, and so must the kernel:
// this reaches the high halves and the carries the scheme's values leave at zero).
template <class P, class Product>
void expect_pointwise_matches(Product fast) {
  const std::pair<int64_t, int64_t> ranges[][2] = {
      {{0, (int64_t{1} << 31) - 1}, {-(int64_t{1} << 35), int64_t{1} << 35}},
      {{INT64_MIN, INT64_MAX}, {INT64_MIN, INT64_MAX}},
  };
  for (const auto &[xr, yr] : ranges) {
    const auto xs = cases<P>(xr.first, xr.second), ys = cases<P>(yr.first, yr.second);
    for (size_t c = 0; c < xs.size(); ++c) {
      const auto &x = xs[c], &y = ys[(c * 7) % ys.size()];
      coeffs<P> want(P::n), got(P::n);
      poly_pointwise<P>(want.data(), x.data(), y.data());
      fast(got.data(), x.data(), y.data());
      ASSERT_EQ(got, want) << "case " << c << ", x from " << xr.first;
      got = x;  // in place, as poly_mul calls it
      fast(got.data(), got.data(), y.data());
      ASSERT_EQ(got, want) << "in place, case " << c << ", x from " << xr.first;
    }
  }
}

}  // namespace vorlan::test
