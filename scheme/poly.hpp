// Ring arithmetic in Z_q[x]/(x^n + 1): Montgomery and Barrett reduction, the
// negacyclic transform, whole-polynomial operations and the public polynomials.
// Coefficients are signed 64-bit and only partly reduced; which representative
// each operation returns is part of the scheme (keys depend on it).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "scheme/avx2/kernels.hpp"
#include "scheme/consts.hpp"
#include "sha3/cpu.h"
#include "sha3/fips202.h"
#include "sha3/keccak4x.h"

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
  if (x_hat != x) std::memmove(x_hat, x, sizeof(int64_t) * P::n);
  if constexpr (detail::avx2_built) {
    if (detail::use_avx2()) return avx2::ntt<P>(x_hat, zeta<P>.data());
  }
  ntt<P>(x_hat, zeta<P>.data());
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
  if constexpr (detail::avx2_built) {
    if (detail::use_avx2()) {
      avx2::pointwise<P>(result, x, y);
      return avx2::nttinv<P>(result, zetainv<P>.data());
    }
  }
  poly_pointwise<P>(result, x, y);
  nttinv<P>(result, zetainv<P>.data());
}

// result = x + y, no reduction.
template <class P>
void poly_add(int64_t *result, const int64_t *x, const int64_t *y) {
  if constexpr (detail::avx2_built) {
    if (detail::use_avx2()) return avx2::add<P>(result, x, y);
  }
  for (int i = 0; i < P::n; ++i) result[i] = x[i] + y[i];
}

// result = barr_reduce(x - y).
template <class P>
void poly_sub(int64_t *result, const int64_t *x, const int64_t *y) {
  if constexpr (detail::avx2_built) {
    if (detail::use_avx2()) return avx2::sub<P>(result, x, y);
  }
  for (int i = 0; i < P::n; ++i) result[i] = barr_reduce<P>(x[i] - y[i]);
}

// Typed forms used by the scheme.
template <class P>
void poly_ntt(ntt_poly<P> &x_hat, const poly<P> &x) { poly_ntt<P>(x_hat.c, x.c); }
template <class P>
void poly_mul(poly<P> &result, const ntt_poly<P> &x, const ntt_poly<P> &y) { poly_mul<P>(result.c, x.c, y.c); }
template <class P, template <class> class T>
void poly_add(T<P> &result, const T<P> &x, const T<P> &y) { poly_add<P>(result.c, x.c, y.c); }
template <class P, template <class> class T>
void poly_sub(T<P> &result, const T<P> &x, const T<P> &y) { poly_sub<P>(result.c, x.c, y.c); }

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

// Expected number of single-block refills of poly_uniform: the coefficients
// the first buffer leaves (at the acceptance rate q / 2^q_log), 40 candidates
// per refill.
template <class P>
inline constexpr double uniform_expected_refills =
    (P::kn - P::uniform_blocks * 168 / 4 * (double(P::q) / double(uint64_t{1} << P::q_log))) /
    (40 * (double(P::q) / double(uint64_t{1} << P::q_log)));

// Refills computed in the three free lanes while the first buffer is squeezed
// in the fourth (two permutations each), for a set that needs that many; none
// where the first buffer usually suffices (a lone stream is faster unbatched).
template <class P>
inline constexpr int uniform_refills_alongside =
    uniform_expected_refills<P> >= P::uniform_blocks ? 3 * ((P::uniform_blocks + 1) / 2) : 0;

static_assert(uniform_refills_alongside<P1> == 0 && uniform_refills_alongside<P3> == 270);

// poly_uniform where the 4-way Keccak runs: the same words in the same order.
// The first buffer is squeezed and taken four rate blocks at a time; refills
// come from the lanes alongside it, then four at a time (values c .. c+3).
// Whatever is squeezed past the last coefficient is dropped.
template <class P>
void poly_uniform_batched(ntt_poly_k<P> &a, const uint8_t seed[32]) {
  constexpr int block = SHAKE128_RATE;
  constexpr int chunk = 4 * block;
  constexpr int alongside = uniform_refills_alongside<P>;
  static_assert(sizeof(ntt_poly_k<P>) == sizeof(int64_t) * P::kn);
  static_assert(P::uniform_buffer_bytes % chunk == 0 && chunk % 32 == 0 && block / 16 * 16 % 32 == 0,
                "the kernel takes whole 32-byte steps, which are whole groups");
  constexpr int refill_bytes = block / 16 * 16;  // the groups of a refill block
  int64_t *out = a[0].c;
  uint8_t piece[chunk];
  int i = 0;
  uint16_t custom = 1;
  uint8_t early[alongside > 0 ? alongside : 1][block];
  if constexpr (alongside > 0) {
    cshake128_long_and_blocks c;
    cshake128_long_and_blocks_init(c, 0, early, alongside, custom, seed, 32);
    for (int done = 0; done < P::uniform_buffer_bytes && i < P::kn; done += chunk) {
      cshake128_long_and_blocks_read(c, piece, chunk);
      if constexpr (detail::avx2_built) i = avx2::uniform_accept<P>(out, i, piece, chunk);
    }
    if (i < P::kn) cshake128_long_and_blocks_finish(c);
    for (int e = 0; e < alongside && i < P::kn; ++e) {
      if constexpr (detail::avx2_built) i = avx2::uniform_accept<P>(out, i, early[e], refill_bytes);
    }
    custom = static_cast<uint16_t>(custom + alongside);
  } else {
    keccak_state st;
    cshake128_simple_absorb(st, 0, seed, 32);
    for (int done = 0; done < P::uniform_buffer_bytes && i < P::kn; done += chunk) {
      cshake128_simple_squeezeblocks(piece, 4, st);
      if constexpr (detail::avx2_built) i = avx2::uniform_accept<P>(out, i, piece, chunk);
    }
  }
  while (i < P::kn) {
    uint8_t batch[4][block];
    const uint16_t customs[4] = {custom, uint16_t(custom + 1), uint16_t(custom + 2), uint16_t(custom + 3)};
    uint8_t *const outs[4] = {batch[0], batch[1], batch[2], batch[3]};
    cshake128_simple_x4(outs, block, customs, seed, 32);
    custom = uint16_t(custom + 4);
    for (int e = 0; e < 4 && i < P::kn; ++e) {
      if constexpr (detail::avx2_built) i = avx2::uniform_accept<P>(out, i, batch[e], refill_bytes);
    }
  }
}

// The k public polynomials from seed_a, directly in the transform domain and
// scaled for poly_mul: each accepted 32-bit candidate v < q stores
// reduce(v * uniform_scale), congruent to v * 2^22 and below 1.2 q.
template <class P>
void poly_uniform(ntt_poly_k<P> &a, const uint8_t seed[32]) {
  if constexpr (detail::avx2_built) {
    if (detail::use_avx2()) return poly_uniform_batched<P>(a, seed);
  }
  constexpr int block = SHAKE128_RATE;
  constexpr uint32_t mask = (uint32_t{1} << P::q_log) - 1;  // q_log <= 31
  uint8_t buf[P::uniform_buffer_bytes];
  cshake128_simple(buf, sizeof buf, 0, seed, 32);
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
      cshake128_simple(buf, block, custom++, seed, 32);
      nblocks = 1;
      pos = 0;
    }
  }
}

}  // namespace vorlan
