// The portable bound tests of key generation and signing; none branches on
// the values it tests.
#pragma once

#include <cstdint>

#include "scheme/challenge.hpp"
#include "common/wipe.hpp"

namespace vorlan::portable {

// Sum of the h largest absolute values of c (|c[j]| <= 255).
template <class P>
int32_t largest_sum(const int64_t *c) {
  int16_t a[P::n];  // |c|, of a secret candidate
  const scoped_wipe wipe_a(a);
  for (int j = 0; j < P::n; ++j) {
    const int64_t sign = c[j] >> 63;
    a[j] = static_cast<int16_t>((c[j] ^ sign) - sign);
  }
  int32_t sum = 0;
  for (int m = P::n, pass = 0; pass < P::h; ++pass, --m) {
    // One pass moves the largest of a[0 .. m-1] to a[m-1]; the exchange is a
    // mask, so memory accesses and control flow do not depend on the values.
    for (int u = 1; u < m; ++u) {
      const int16_t mask = static_cast<int16_t>((static_cast<int16_t>(a[u] - a[u - 1]) >> 15) & (a[u] ^ a[u - 1]));
      a[u] = static_cast<int16_t>(a[u] ^ mask);
      a[u - 1] = static_cast<int16_t>(a[u - 1] ^ mask);
    }
    sum += a[m - 1];
  }
  return sum;
}

// Whether every |z[j]| <= B - L_S; the loop itself does not branch on z.
template <class P>
bool z_within_bound(const int64_t *z) {
  int64_t out = 0;
  for (int j = 0; j < P::n; ++j) {
    const int64_t sign = z[j] >> 63;
    out |= P::z_bound - ((z[j] ^ sign) - sign);
  }
  return out >= 0;
}

// Whether every centred coefficient of w and its low part stay strictly within
// the signing bounds, so the verifier's rounding of w equals the signer's of v.
template <class P>
bool w_within_bounds(const int64_t *w) {
  int64_t out = 0;
  for (int j = 0; j < P::n; ++j) {
    const int64_t x = centre<P>(w[j]);
    const int64_t u = x - (((x + P::half_step - 1) >> P::d) << P::d);
    const int64_t sx = x >> 63, su = u >> 63;
    out |= (P::w_bound - 1) - ((x ^ sx) - sx);
    out |= (P::low_bound - 1) - ((u ^ su) - su);
  }
  return out >= 0;
}

}  // namespace vorlan::portable
