// Ring arithmetic in Z_q[x]/(x^n + 1): Montgomery and Barrett reduction, the
// negacyclic transform, whole-polynomial operations and the public polynomials.
// Coefficients are signed 64-bit and only partly reduced; which representative
// each operation returns is part of the scheme (keys depend on it).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "scheme/consts.hpp"
#include "scheme/kernels.hpp"
#include "sha3/fips202.h"

namespace vorlan {

// A polynomial in normal form: coefficient j belongs to x^j.
template <class P>
struct poly {
  int64_t c[P::n];
  int64_t &operator[](int i) { return c[i]; }
  const int64_t &operator[](int i) const { return c[i]; }
};

// A polynomial in the transform domain (bit-reversed evaluations); a distinct
// type so it cannot be passed where a normal polynomial is expected.
template <class P>
struct ntt_poly {
  int64_t c[P::n];
  int64_t &operator[](int i) { return c[i]; }
  const int64_t &operator[](int i) const { return c[i]; }
};

template <class P>
using poly_k = std::array<poly<P>, P::k>;
template <class P>
using ntt_poly_k = std::array<ntt_poly<P>, P::k>;

// Products of the transforms may exceed the signed 64-bit range only for inputs
// the scheme never produces; multiplying as unsigned keeps that case defined.
inline int64_t mul_wrap(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Low 32 bits of a, widened with their sign.
inline int64_t low32(int64_t a) { return static_cast<int32_t>(static_cast<uint32_t>(a)); }

// Montgomery reduction, R = 2^32: returns a value congruent to a * R^-1 in
// [a/2^32, a/2^32 + q); for |a| < 2^32 that is [0, q], and reduce(q) = q.
template <class P>
inline int64_t reduce(int64_t a) {
  uint32_t u = static_cast<uint32_t>(a) * P::qinv;
  uint64_t sum = static_cast<uint64_t>(a) + static_cast<uint64_t>(u) * static_cast<uint64_t>(P::q);
  return static_cast<int64_t>(sum) >> 32;
}

// Barrett partial reduction: a - floor(a * factor / 2^shift) * q; the quotient
// estimate is never too large, so 0 <= a gives a result >= 0 (not canonical).
template <class P>
inline int64_t barr_reduce(int64_t a) {
  return a - ((a * P::barrett_factor) >> P::barrett_shift) * P::q;
}

// Forward negacyclic transform in place, output in bit-reversed order; reads
// w[0] .. w[n-2]. Vorlan-p-I leaves the sums unreduced (inputs below 2^22 give
// outputs below 2^34); Vorlan-p-III passes every written value through barr_reduce.
// The loops count blocks, not positions, so that no compiler derives their
// trip count with a division (the secret-handling units hold none).
template <class P>
void ntt(int64_t *a, const int64_t *w) {
  int k = 0;
  for (int d = P::n / 2, blocks = 1; d >= 1; d >>= 1, blocks <<= 1) {
    for (int b = 0, start = 0; b < blocks; ++b, start += 2 * d) {
      const int64_t W = w[k++];
      for (int j = start; j < start + d; ++j) {
        if constexpr (P::lazy_ntt) {
          int64_t t = reduce<P>(mul_wrap(W, a[j + d]));
          a[j + d] = a[j] + low32(P::q - t);
          a[j] = a[j] + t;
        } else {
          int64_t t = low32(barr_reduce<P>(reduce<P>(mul_wrap(W, a[j + d]))));
          a[j + d] = barr_reduce<P>(a[j] + (2 * P::q - t));
          a[j] = barr_reduce<P>(a[j] + t);
        }
      }
    }
  }
}

// Inverse transform in place, without the division by n; reads w[0] .. w[n-2].
// Exact for inputs in [0, q) (Vorlan-p-I: [0, 2q)), where every 32-bit read of a[j] is exact.
template <class P>
void nttinv(int64_t *a, const int64_t *w) {
  int k = 0;
  int level = 0;
  for (int d = 1, blocks = P::n / 2; d < P::n; d <<= 1, blocks >>= 1, ++level) {
    for (int b = 0, start = 0; b < blocks; ++b, start += 2 * d) {
      const int64_t W = w[k++];
      for (int j = start; j < start + d; ++j) {
        const int64_t t = low32(a[j]);
        const int64_t u = a[j + d];
        if constexpr (P::lazy_ntt) {
          a[j] = (level & 1) ? barr_reduce<P>(t + u) : t + u;
          a[j + d] = reduce<P>(mul_wrap(W, t + 2 * P::q - u));
        } else {
          a[j] = barr_reduce<P>(t + u);
          a[j + d] = barr_reduce<P>(reduce<P>(mul_wrap(W, t + 2 * P::q - u)));
        }
      }
    }
  }
}

// x_hat = transform of x; x_hat may be the same storage as x.
template <class P>
void poly_ntt(int64_t *x_hat, const int64_t *x) {
  kernels<P>().ntt(poly_ref<ntt_poly<P>>(x_hat), poly_ref<const poly<P>>(x));
}

// result = reduce(x[i] * y[i]) coefficient by coefficient (transform domain).
template <class P>
void poly_pointwise(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; ++i) result[i] = reduce<P>(mul_wrap(x[i], y[i]));
}

// result = n * R^-1 * inverse transform of the pointwise product; with x from
// poly_uniform this is the ring product. result may alias x or y.
template <class P>
void poly_mul(int64_t *result, const int64_t *x, const int64_t *y) {
  kernels<P>().pointwise_nttinv(poly_ref<poly<P>>(result), poly_ref<const ntt_poly<P>>(x),
                                poly_ref<const ntt_poly<P>>(y));
}

// The table's entries for transforms written in place over their twiddles:
// the input copied into the output's storage first unless it is there.
template <class P, void (*f)(int64_t *, const int64_t *)>
void ntt_in_place(poly_ref<ntt_poly<P>> x_hat, poly_ref<const poly<P>> x) {
  if (x_hat.data() != x.data()) std::memmove(x_hat.data(), x.data(), sizeof(int64_t) * P::n);
  f(x_hat.data(), zeta<P>.data());
}
template <class P, void (*f)(int64_t *, const int64_t *)>
void nttinv_in_place(poly_ref<poly<P>> x, poly_ref<const ntt_poly<P>> x_hat) {
  if (x.data() != x_hat.data()) std::memmove(x.data(), x_hat.data(), sizeof(int64_t) * P::n);
  f(x.data(), zetainv<P>.data());
}

// A set's pointwise_nttinv in two passes, for the sets that do not fuse them.
template <class P, void (*pointwise)(int64_t *, const int64_t *, const int64_t *),
          void (*inverse)(int64_t *, const int64_t *)>
void pointwise_then_nttinv(poly_ref<poly<P>> result, poly_ref<const ntt_poly<P>> x, poly_ref<const ntt_poly<P>> y) {
  pointwise(result.data(), x.data(), y.data());
  inverse(result.data(), zetainv<P>.data());
}

// The entry for a fused kernel over the inverse transform's twiddles.
template <class P, void (*f)(int64_t *, const int64_t *, const int64_t *, const int64_t *)>
void pointwise_nttinv_fused(poly_ref<poly<P>> result, poly_ref<const ntt_poly<P>> x, poly_ref<const ntt_poly<P>> y) {
  f(result.data(), x.data(), y.data(), zetainv<P>.data());
}

namespace portable {

// result = x + y, no reduction.
template <class P>
void add(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; ++i) result[i] = x[i] + y[i];
}

// result = barr_reduce(x - y).
template <class P>
void sub(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; ++i) result[i] = barr_reduce<P>(x[i] - y[i]);
}

}  // namespace portable

// result = x + y, no reduction.
template <class P>
void poly_add(int64_t *result, const int64_t *x, const int64_t *y) {
  kernels<P>().add(poly_ref<poly<P>>(result), poly_ref<const poly<P>>(x), poly_ref<const poly<P>>(y));
}

// result = barr_reduce(x - y).
template <class P>
void poly_sub(int64_t *result, const int64_t *x, const int64_t *y) {
  kernels<P>().sub(poly_ref<poly<P>>(result), poly_ref<const poly<P>>(x), poly_ref<const poly<P>>(y));
}

// Typed forms used by the scheme.
template <class P>
void poly_ntt(ntt_poly<P> &x_hat, const poly<P> &x) {
  kernels<P>().ntt(x_hat, x);
}
template <class P>
void poly_mul(poly<P> &result, const ntt_poly<P> &x, const ntt_poly<P> &y) {
  kernels<P>().pointwise_nttinv(result, x, y);
}
// Coefficient by coefficient, so in either domain (the table names the normal one).
template <class P, template <class> class T>
void poly_add(T<P> &result, const T<P> &x, const T<P> &y) {
  poly_add<P>(result.c, x.c, y.c);
}
template <class P, template <class> class T>
void poly_sub(T<P> &result, const T<P> &x, const T<P> &y) {
  poly_sub<P>(result.c, x.c, y.c);
}

// Polynomial and coefficient of index i of the k n coefficients of a vector:
// as shift and mask (n is a power of two), never a division instruction.
template <class P>
inline int poly_of(int i) {
  static_assert((P::n & (P::n - 1)) == 0);
  return static_cast<int>(static_cast<unsigned>(i) >> std::countr_zero(static_cast<unsigned>(P::n)));
}
template <class P>
inline int coefficient_of(int i) {
  return static_cast<int>(static_cast<unsigned>(i) & static_cast<unsigned>(P::n - 1));
}

inline uint32_t load32_le(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The k public polynomials from seed_a, directly in the transform domain and
// scaled for poly_mul: each accepted 32-bit candidate v < q stores
// reduce(v * uniform_scale), congruent to v * 2^22 and below 1.2 q.
template <class P>
void poly_uniform(ntt_poly_k<P> &a, const uint8_t seed[32]) {
  schedules<P>().poly_uniform(a, seed);
}

namespace portable {

// poly_uniform one sponge after another.
template <class P>
void poly_uniform(ntt_poly_k<P> &a, const uint8_t seed[32]) {
  constexpr int block = SHAKE128_RATE;
  constexpr uint32_t mask = (uint32_t{1} << P::q_log) - 1;  // q_log <= 31
  uint8_t buf[P::uniform_buffer_bytes];
  cshake128_public(buf, sizeof buf, 0, seed, 32);  // seed_a and the values are public
  uint16_t custom = 1;
  int nblocks = P::uniform_blocks;
  int pos = 0;
  int i = 0;
  while (i < P::kn) {
    for (int word = 0; word < 4; ++word) {
      uint32_t v = load32_le(buf + pos + 4 * word) & mask;
      if (v < uint32_t(P::q) && i < P::kn) {
        a[poly_of<P>(i)][coefficient_of<P>(i)] = reduce<P>(int64_t(v) * P::uniform_scale);
        ++i;
      }
    }
    pos += 16;
    if (i < P::kn && pos > nblocks * block - 16) {
      // Each refill is a fresh cSHAKE128 computation under the next value; none
      // is squeezed once the last coefficient is written.
      cshake128_public(buf, block, custom++, seed, 32);
      nblocks = 1;
      pos = 0;
    }
  }
}

}  // namespace portable

}  // namespace vorlan
