// NEON kernels of the transforms and the pointwise product. Coefficients stay
// signed 64-bit; four are taken at a time, as two 64-bit pairs for the sums
// and as 32-bit halves for the 32x32-bit products NEON has. Every lane
// computes the same integers as the scalar code of scheme/poly.hpp. Built
// only for an aarch64 target (Advanced SIMD is baseline there, no flag).
#include <arm_neon.h>

#include <bit>

#include "scheme/neon/kernels.hpp"

namespace vorlan::neon {

namespace {

static_assert(std::endian::native == std::endian::little, "the 32-bit halves are taken by lane position");

// Coefficients j .. j+3: lo holds j, j+1 and hi j+2, j+3.
struct quad {
  int64x2_t lo, hi;
};

inline quad load(const int64_t *p) { return {vld1q_s64(p), vld1q_s64(p + 2)}; }
inline void store(int64_t *p, quad v) {
  vst1q_s64(p, v.lo);
  vst1q_s64(p + 2, v.hi);
}

// The low and the high 32 bits of the four coefficients.
inline uint32x4_t low_halves(quad v) { return vuzp1q_u32(vreinterpretq_u32_s64(v.lo), vreinterpretq_u32_s64(v.hi)); }
inline uint32x4_t high_halves(quad v) { return vuzp2q_u32(vreinterpretq_u32_s64(v.lo), vreinterpretq_u32_s64(v.hi)); }

// Sign-extends four 32-bit values (low32 of the scalar code, read back).
inline quad widen(int32x4_t t) { return {vmovl_s32(vget_low_s32(t)), vmovl_high_s32(t)}; }

// x + t for t widened with its sign.
inline quad add_wide(quad x, int32x4_t t) { return {vaddw_s32(x.lo, vget_low_s32(t)), vaddw_high_s32(x.hi, t)}; }

inline quad add(quad x, int64x2_t c) { return {vaddq_s64(x.lo, c), vaddq_s64(x.hi, c)}; }
inline quad sub(quad x, quad y) { return {vsubq_s64(x.lo, y.lo), vsubq_s64(x.hi, y.hi)}; }

// reduce<P>(mul_wrap(x, y)): the high half of (x y + u q) mod 2^64 as signed
// 32 bits, u = low32(x y) * qinv. With x y = lo + 2^32 cross (mod 2^64), lo
// the 32x32-bit product of the low halves, the high half is that of lo + u q
// plus the low 32 bits of cross, so 32-bit products suffice. Wrapping like
// the scalar sum, which is taken mod 2^64 too.
template <class P>
inline int32x4_t montgomery_high(uint64x2_t lo0, uint64x2_t lo1, uint32x4_t u, uint32x4_t cross) {
  const uint32x4_t q = vdupq_n_u32(static_cast<uint32_t>(P::q));
  const uint64x2_t s0 = vmlal_u32(lo0, vget_low_u32(u), vget_low_u32(q));
  const uint64x2_t s1 = vmlal_high_u32(lo1, u, q);
  const uint32x4_t high = vuzp2q_u32(vreinterpretq_u32_u64(s0), vreinterpretq_u32_u64(s1));
  return vreinterpretq_s32_u32(vaddq_u32(high, cross));
}

// For a twiddle w below 2^32, with wq = w * qinv mod 2^32 (so u = low(y) wq):
// one cross product.
template <class P>
inline int32x4_t mont_mul_twiddle(uint32x4_t w, uint32x4_t wq, quad y) {
  const uint32x4_t ylo = low_halves(y);
  const uint64x2_t lo0 = vmull_u32(vget_low_u32(w), vget_low_u32(ylo));
  const uint64x2_t lo1 = vmull_high_u32(w, ylo);
  return montgomery_high<P>(lo0, lo1, vmulq_u32(ylo, wq), vmulq_u32(high_halves(y), w));
}

template <class P>
inline int32x4_t mont_mul(quad x, quad y) {
  const uint32x4_t xlo = low_halves(x), ylo = low_halves(y);
  const uint64x2_t lo0 = vmull_u32(vget_low_u32(xlo), vget_low_u32(ylo));
  const uint64x2_t lo1 = vmull_high_u32(xlo, ylo);
  const uint32x4_t u = vmulq_n_u32(vmulq_u32(xlo, ylo), P::qinv);
  const uint32x4_t cross = vmlaq_u32(vmulq_u32(xlo, high_halves(y)), high_halves(x), ylo);
  return montgomery_high<P>(lo0, lo1, u, cross);
}

// barr_reduce<P> of 64-bit values. The quotient is narrowed to 32 bits by the
// shift, exact while it fits there: Vorlan-p-I |a| < 2^60, Vorlan-p-III
// |a| < 2^59 (the scheme's values stay below 2^40). Vorlan-p-III takes
// (15 a) >> 34 as ((15 a) >> 32) >> 2.
template <class P>
inline quad barr(quad a) {
  int32x4_t quot;
  if constexpr (P::barrett_factor == 1) {
    quot = vshrn_high_n_s64(vshrn_n_s64(a.lo, P::barrett_shift), a.hi, P::barrett_shift);
  } else {
    static_assert(P::barrett_factor == 15 && P::barrett_shift > 32);
    const int64x2_t f0 = vsubq_s64(vshlq_n_s64(a.lo, 4), a.lo), f1 = vsubq_s64(vshlq_n_s64(a.hi, 4), a.hi);
    quot = vshrq_n_s32(vshrn_high_n_s64(vshrn_n_s64(f0, 32), f1, 32), P::barrett_shift - 32);
  }
  const int32x4_t q = vdupq_n_s32(static_cast<int32_t>(P::q));
  return {vmlsl_s32(a.lo, vget_low_s32(quot), vget_low_s32(q)), vmlsl_high_s32(a.hi, quot, q)};
}

// barr_reduce<P> of a signed 32-bit value (a Montgomery output), Vorlan-p-III:
// (15 r) >> 34 is the doubling high product (30 r) >> 32, shifted by 3; the
// result lies in -2^25 .. q, so 32-bit arithmetic is exact.
template <class P>
inline int32x4_t barr32(int32x4_t r) {
  static_assert(P::barrett_factor == 15 && P::barrett_shift == 34);
  const int32x4_t quot = vshrq_n_s32(vqdmulhq_n_s32(r, 15), 3);
  return vmlsq_n_s32(r, quot, static_cast<int32_t>(P::q));
}

// Forward butterfly on four pairs (x = a[j], y = a[j+d]).
template <class P>
inline void forward_butterfly(quad &x, quad &y, uint32x4_t w, uint32x4_t wq) {
  const int32x4_t t = mont_mul_twiddle<P>(w, wq, y);
  if constexpr (P::lazy_ntt) {
    y = add_wide(x, vsubq_s32(vdupq_n_s32(static_cast<int32_t>(P::q)), t));
    x = add_wide(x, t);
  } else {
    const int32x4_t r = barr32<P>(t);
    y = barr<P>(sub(add(x, vdupq_n_s64(2 * P::q)), widen(r)));
    x = barr<P>(add_wide(x, r));
  }
}

// Inverse butterfly; reduce_sum says whether this level passes the sum
// through barr_reduce (every level in Vorlan-p-III, odd levels in Vorlan-p-I).
template <class P, bool reduce_sum>
inline void inverse_butterfly(quad &x, quad &y, uint32x4_t w, uint32x4_t wq) {
  const int32x4_t t = vreinterpretq_s32_u32(low_halves(x));
  const quad sum = add_wide(y, t);
  const quad diff = sub(add_wide(quad{vdupq_n_s64(2 * P::q), vdupq_n_s64(2 * P::q)}, t), y);
  if constexpr (reduce_sum) {
    x = barr<P>(sum);
  } else {
    x = sum;
  }
  const int32x4_t r = mont_mul_twiddle<P>(w, wq, diff);
  if constexpr (P::lazy_ntt) {
    y = widen(r);
  } else {
    y = widen(barr32<P>(r));
  }
}

// Twiddles w[k], w[k+1], w[k+2], w[k+3] as 32-bit lanes (all below 2^31).
inline uint32x4_t twiddles4(const int64_t *w) {
  return vmovn_high_u64(vmovn_u64(vreinterpretq_u64_s64(vld1q_s64(w))), vreinterpretq_u64_s64(vld1q_s64(w + 2)));
}

// One level of distance d, twiddles from w[k] on, k advanced by the blocks.
// Distance 2 pairs coefficient pairs in place; distance 1 transposes pairs.
template <class P, class Butterfly>
inline void level(int64_t *a, const int64_t *w, int &k, int d, Butterfly bf) {
  if (d >= 4) {
    for (int start = 0; start < P::n; start += 2 * d) {
      const uint32x4_t wv = vdupq_n_u32(static_cast<uint32_t>(w[k++]));
      const uint32x4_t wq = vmulq_n_u32(wv, P::qinv);
      for (int j = start; j < start + d; j += 4) {
        quad x = load(a + j), y = load(a + j + d);
        bf(x, y, wv, wq);
        store(a + j, x);
        store(a + j + d, y);
      }
    }
  } else if (d == 2) {
    for (int s = 0; s < P::n; s += 8, k += 2) {
      const uint32x2_t pair = vmovn_u64(vreinterpretq_u64_s64(vld1q_s64(w + k)));
      const uint32x4_t wv = vcombine_u32(vdup_lane_u32(pair, 0), vdup_lane_u32(pair, 1));
      quad x{vld1q_s64(a + s), vld1q_s64(a + s + 4)}, y{vld1q_s64(a + s + 2), vld1q_s64(a + s + 6)};
      bf(x, y, wv, vmulq_n_u32(wv, P::qinv));
      vst1q_s64(a + s, x.lo);
      vst1q_s64(a + s + 2, y.lo);
      vst1q_s64(a + s + 4, x.hi);
      vst1q_s64(a + s + 6, y.hi);
    }
  } else {
    for (int s = 0; s < P::n; s += 8, k += 4) {
      const quad v0 = load(a + s), v1 = load(a + s + 4);
      quad x{vtrn1q_s64(v0.lo, v0.hi), vtrn1q_s64(v1.lo, v1.hi)};
      quad y{vtrn2q_s64(v0.lo, v0.hi), vtrn2q_s64(v1.lo, v1.hi)};
      const uint32x4_t wv = twiddles4(w + k);
      bf(x, y, wv, vmulq_n_u32(wv, P::qinv));
      store(a + s, {vtrn1q_s64(x.lo, y.lo), vtrn2q_s64(x.lo, y.lo)});
      store(a + s + 4, {vtrn1q_s64(x.hi, y.hi), vtrn2q_s64(x.hi, y.hi)});
    }
  }
}

}  // namespace

template <class P>
void ntt(int64_t *a, const int64_t *w) {
  int k = 0;
  const auto bf = [](quad &x, quad &y, uint32x4_t wv, uint32x4_t wq) { forward_butterfly<P>(x, y, wv, wq); };
  for (int d = P::n / 2; d >= 1; d >>= 1) level<P>(a, w, k, d, bf);
}

template <class P>
void nttinv(int64_t *a, const int64_t *w) {
  int k = 0;
  int lvl = 0;
  for (int d = 1; d < P::n; d <<= 1, ++lvl) {
    if (!P::lazy_ntt || (lvl & 1)) {
      level<P>(a, w, k, d,
               [](quad &x, quad &y, uint32x4_t wv, uint32x4_t wq) { inverse_butterfly<P, true>(x, y, wv, wq); });
    } else {
      level<P>(a, w, k, d,
               [](quad &x, quad &y, uint32x4_t wv, uint32x4_t wq) { inverse_butterfly<P, false>(x, y, wv, wq); });
    }
  }
}

template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 4) store(result + i, widen(mont_mul<P>(load(x + i), load(y + i))));
}

#define VORLAN_NEON_DEFINE(P)                          \
  template void ntt<P>(int64_t *, const int64_t *);    \
  template void nttinv<P>(int64_t *, const int64_t *); \
  template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);
VORLAN_NEON_DEFINE(P1)
VORLAN_NEON_DEFINE(P3)
#undef VORLAN_NEON_DEFINE

}  // namespace vorlan::neon
