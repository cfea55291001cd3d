// AVX-512 kernels of the ring arithmetic, the challenge and the signing tests.
// Coefficients stay signed 64-bit, eight to a zmm register; every lane
// computes the same integers as the scalar code of scheme/poly.hpp,
// scheme/challenge.hpp, scheme/sample.hpp and scheme/sign.cpp. The 64-bit
// product (DQ), arithmetic 64-bit shifts, lane permutations across the whole
// register, compression (F) and the 16-bit and byte lanes (BW) replace the
// AVX2 kernels' multi-step forms. Only this unit is built with these flags,
// and it calls no inline function shared with portable units.
#include "scheme/avx512/quiet_gcc12.hpp"
// (first: its pragmas must precede the intrinsics)
#include <immintrin.h>

#include "scheme/avx512/kernels.hpp"
#include "common/wipe.hpp"

namespace vorlan::avx512 {

namespace {

using vec = __m512i;

inline vec load(const void *p) { return _mm512_loadu_si512(p); }
inline void store(void *p, vec v) { _mm512_storeu_si512(p, v); }
inline vec set1(int64_t v) { return _mm512_set1_epi64(v); }

// Low 32 bits of each lane widened with their sign (low32 of the scalar code).
inline vec sext32(vec x) { return _mm512_srai_epi64(_mm512_slli_epi64(x, 32), 32); }

// reduce<P>(mul_wrap(x, y)) for any 64-bit x, y, as the scalar code does it:
// u from the low half of the product, then the high half of product + u q.
template <class P>
inline vec mont_mul(vec x, vec y) {
  const vec p = _mm512_mullo_epi64(x, y);
  const vec u = _mm512_mul_epu32(p, set1(P::qinv));
  return _mm512_srai_epi64(_mm512_add_epi64(p, _mm512_mul_epu32(u, set1(P::q))), 32);
}

// barr_reduce<P>: the quotient by the arithmetic shift, its product with q
// from its low 32 bits (exact for |a| < 2^60; the scheme's values stay
// below 2^40).
template <class P>
inline vec barr(vec a) {
  vec quot;
  if constexpr (P::barrett_factor == 1) {
    quot = _mm512_srai_epi64(a, P::barrett_shift);
  } else {
    static_assert(P::barrett_factor == 15);
    quot = _mm512_srai_epi64(_mm512_mullo_epi64(a, set1(15)), P::barrett_shift);
  }
  return _mm512_sub_epi64(a, _mm512_mul_epi32(quot, set1(P::q)));
}

// The least a >= 0 whose Barrett quotient (a * factor) >> shift is 1; below
// twice it the quotient is 0 or 1.
template <class P>
inline constexpr int64_t barrett_once_from =
    ((int64_t{1} << P::barrett_shift) + P::barrett_factor - 1) / P::barrett_factor;
static_assert(((barrett_once_from<P3> * P3::barrett_factor) >> P3::barrett_shift) == 1 &&
              (((barrett_once_from<P3> - 1) * P3::barrett_factor) >> P3::barrett_shift) == 0);
// The Montgomery products of a narrow level of Vorlan-p-III stay below twice
// it: w < q, diff < 3.22 q (see below), plus the q of the reduction.
static_assert(P3::q * (P3::q * 322 / 100) / (int64_t{1} << 32) + P3::q < 2 * barrett_once_from<P3>);

template <class P>
inline void forward_butterfly(vec &x, vec &y, vec w) {
  if constexpr (P::lazy_ntt) {
    // The scalar code's low32(q - t) is q - t itself for inputs below 2^24 in
    // magnitude (all the transform is given): with |a| <= M before a level,
    // |t| < (q / 2^32) M + q and |a| <= (1 + q / 2^32) M + q after it, so
    // M < 2^33 before the last level and q - t stays within (-2^31, 2^31).
    const vec t = mont_mul<P>(w, y);
    y = _mm512_add_epi64(x, _mm512_sub_epi64(set1(P::q), t));
    x = _mm512_add_epi64(x, t);
  } else {
    // barr_reduce of a 32-bit signed value stays within 32 bits: the scalar
    // code's truncation to 32 bits changes nothing. The Montgomery product
    // of w < q and y (below 2^24 on the first level, then a Barrett output
    // within (-0.11 q, 1.11 q)) lies in (-0.11 q^2 / 2^32, 1.11 q^2 / 2^32 + q),
    // where the Barrett quotient is -1 (below 0), 0 or 1 (from
    // barrett_once_from on): t by two compares.
    static_assert(P::q * (P::q * 111 / 100) / (int64_t{1} << 32) + P::q < 2 * barrett_once_from<P> &&
                  P::q * (P::q * 11 / 100) / (int64_t{1} << 32) < barrett_once_from<P>);
    const vec m = mont_mul<P>(w, y);
    const vec t = _mm512_mask_sub_epi64(_mm512_mask_add_epi64(m, _mm512_movepi64_mask(m), m, set1(P::q)),
                                        _mm512_cmpge_epi64_mask(m, set1(barrett_once_from<P>)), m, set1(P::q));
    y = barr<P>(_mm512_add_epi64(x, _mm512_sub_epi64(set1(2 * P::q), t)));
    x = barr<P>(_mm512_add_epi64(x, t));
  }
}

// reduce_sum: whether this level passes the sum through barr_reduce (every
// level in Vorlan-p-III, odd levels in Vorlan-p-I). narrow: whether every
// input of the level is already a signed 32-bit value, so that the scalar
// code's low32(a[j]) is a[j] itself and the sign extension can go. For
// first-level inputs below 2^32 in magnitude (pointwise products lie in
// -2^31 .. 2^31 + q), every level writes 32-bit values except the unreduced
// sums of Vorlan-p-I's even levels: a Barrett output lies within
// (-0.11 q, 1.11 q) for |a| < 2^33 (Vorlan-p-III), (-3.4 q, 4.4 q) for
// |a| < 2^34 (Vorlan-p-I),
// and Vorlan-p-I's Montgomery output of w * diff, w < q, |diff| < 1.4 * 2^33,
// within (-0.12 |diff|, 0.12 |diff| + q); the sums and differences formed
// from such inputs stay below those magnitudes. So the inputs are narrow on
// every level after the first in Vorlan-p-III and on the even ones after
// the first in Vorlan-p-I (their inputs come from a reduced level).
//
// On such a level of Vorlan-p-III the inputs are Barrett outputs, within
// (-0.11 q, 1.11 q), so diff lies in (0.78 q, 3.22 q) and the Montgomery
// product w * diff in [0, 3.22 q^2 / 2^32 + q) = [0, 2.09 * 10^9): there the
// Barrett quotient is 0 or 1, and 1 exactly from barrett_once_from on.
template <class P, bool reduce_sum, bool narrow = false>
inline void inverse_butterfly(vec &x, vec &y, vec w) {
  const vec t = narrow ? x : sext32(x);
  const vec sum = _mm512_add_epi64(t, y);
  const vec diff = _mm512_sub_epi64(_mm512_add_epi64(t, set1(2 * P::q)), y);
  x = reduce_sum ? barr<P>(sum) : sum;
  if constexpr (P::lazy_ntt) {
    y = mont_mul<P>(w, diff);
  } else if constexpr (narrow) {
    const vec m = mont_mul<P>(w, diff);
    y = _mm512_mask_sub_epi64(m, _mm512_cmpge_epi64_mask(m, set1(barrett_once_from<P>)), m, set1(P::q));
  } else {
    y = barr<P>(mont_mul<P>(w, diff));
  }
}

// Distances 4, 2, 1: sixteen coefficients (two registers v0, v1) hold 8 / d
// block pairs; x gathers the first half of each block, y the second, with
// the cheapest lane moves that do it: the 256-bit halves (d = 4), the 128-bit
// quarters (d = 2) and the in-lane unpacks (d = 1), which leave the blocks
// in the lane order given by twiddle. back_lo / back_hi put the quarters of
// distance 2 in place again (one two-register permutation each costs less
// here than the two quarter moves each needs).
struct short_distance {
  int64_t twiddle[8], back_lo[8], back_hi[8];
};

constexpr short_distance make_short_distance(int d) {
  short_distance s{};
  for (int i = 0; i < 8; ++i) {
    // Lane i of x holds the block of coefficient x_at of v0 v1 (8 + j: v1[j]).
    const int x_at = d == 1 ? (i & 1) * 8 + (i & ~1) : (i / d) * 2 * d + i % d;
    s.twiddle[i] = x_at / (2 * d);
  }
  for (int p = 0; p < 16; ++p) {
    const int block = p / (2 * d), offset = p % (2 * d);
    const int64_t from = offset < d ? block * d + offset : 8 + block * d + offset - d;  // 8 + lane: from y
    (p < 8 ? s.back_lo[p] : s.back_hi[p - 8]) = from;
  }
  return s;
}

constexpr short_distance distance2 = make_short_distance(2), distance1 = make_short_distance(1);
static_assert(distance2.twiddle[2] == 1 && distance2.back_lo[2] == 8 && distance2.back_hi[7] == 15);
static_assert(distance1.twiddle[1] == 4 && distance1.twiddle[6] == 3);

// One level of distance d, twiddles from w[k] on, k advanced by the blocks.
// The twiddles of distance 2 are read with a masked load, so the last group
// reads nothing past w[n - 2].
// The coefficients are read through src(j), eight from j on: the values of a,
// or for the first level of a product the pointwise products it starts from.
template <class P, class Butterfly, class Source>
inline void level(int64_t *a, const int64_t *w, int &k, int d, int blocks, Butterfly bf, Source src) {
  if (d >= 8) {
    // Counting blocks (n / 2d of them), not positions, so that no compiler
    // derives the trip count with a division (this unit holds none).
    for (int b = 0, start = 0; b < blocks; ++b, start += 2 * d) {
      const vec wv = set1(w[k++]);
      for (int j = start; j < start + d; j += 8) {
        vec x = src(j), y = src(j + d);
        bf(x, y, wv);
        store(a + j, x);
        store(a + j + d, y);
      }
    }
    return;
  }
  if (d == 4) {
    for (int s0 = 0; s0 < P::n; s0 += 16, k += 2) {
      const vec v0 = src(s0), v1 = src(s0 + 8);
      vec x = _mm512_shuffle_i64x2(v0, v1, 0x44), y = _mm512_shuffle_i64x2(v0, v1, 0xEE);
      bf(x, y, _mm512_inserti64x4(_mm512_set1_epi64(w[k]), _mm256_set1_epi64x(w[k + 1]), 1));
      store(a + s0, _mm512_shuffle_i64x2(x, y, 0x44));
      store(a + s0 + 8, _mm512_shuffle_i64x2(x, y, 0xEE));
    }
    return;
  }
  if (d == 1) {
    // x = v0[0], v1[0], v0[2], v1[2] .., y the odd lanes likewise; the same
    // unpacks of x and y give v0 and v1 back.
    const vec wi = load(distance1.twiddle);
    for (int s0 = 0; s0 < P::n; s0 += 16, k += 8) {
      const vec v0 = src(s0), v1 = src(s0 + 8);
      vec x = _mm512_unpacklo_epi64(v0, v1), y = _mm512_unpackhi_epi64(v0, v1);
      bf(x, y, _mm512_permutexvar_epi64(wi, load(w + k)));
      store(a + s0, _mm512_unpacklo_epi64(x, y));
      store(a + s0 + 8, _mm512_unpackhi_epi64(x, y));
    }
    return;
  }
  const vec wi = load(distance2.twiddle), lo = load(distance2.back_lo), hi = load(distance2.back_hi);
  for (int s0 = 0; s0 < P::n; s0 += 16, k += 4) {
    const vec v0 = src(s0), v1 = src(s0 + 8);
    vec x = _mm512_shuffle_i64x2(v0, v1, 0x88), y = _mm512_shuffle_i64x2(v0, v1, 0xDD);
    bf(x, y, _mm512_permutexvar_epi64(wi, _mm512_maskz_loadu_epi64(0x0F, w + k)));
    store(a + s0, _mm512_permutex2var_epi64(x, lo, y));
    store(a + s0 + 8, _mm512_permutex2var_epi64(x, hi, y));
  }
}

// Centres x once: x > (q-1)/2 becomes x - q.
template <class P>
inline vec centre(vec x) {
  return _mm512_mask_sub_epi64(x, _mm512_cmpgt_epi64_mask(x, set1(P::q_half)), x, set1(P::q));
}

// The lanes of x outside -bound .. bound.
inline __mmask8 outside(vec x, int64_t bound) {
  return _mm512_cmpgt_epi64_mask(x, set1(bound)) | _mm512_cmpgt_epi64_mask(set1(-bound), x);
}

// Fields of width W < 32 in groups of sixteen, each group its own 2 W bytes:
// lane i takes bits i W .. i W + W - 1 of the group from the two 32-bit words
// they fall in (a shift by 32 gives zero, so a field inside one word needs no
// special case).
struct field_words {
  int32_t lo[16], hi[16], right[16], left[16];
};

constexpr field_words make_field_words(int width) {
  field_words f{};
  for (int i = 0; i < 16; ++i) {
    const int bit = i * width;
    f.lo[i] = bit / 32;
    f.hi[i] = bit / 32 + 1;
    f.right[i] = bit % 32;
    f.left[i] = 32 - bit % 32;
  }
  return f;
}

template <int width>
inline constexpr field_words field_layout = make_field_words(width);
static_assert(make_field_words(31).hi[15] == 15 && make_field_words(22).lo[3] == 2, "a group within one register");

// The sixteen fields of the group at p, zero-extended; reads exactly its
// 2 width bytes.
template <int width>
inline vec fields16(const uint8_t *p) {
  static_assert(width < 32);
  constexpr const field_words &f = field_layout<width>;
  const vec raw = _mm512_maskz_loadu_epi8((uint64_t{1} << (2 * width)) - 1, p);
  const vec lo = _mm512_permutexvar_epi32(load(f.lo), raw), hi = _mm512_permutexvar_epi32(load(f.hi), raw);
  const vec joined = _mm512_or_si512(_mm512_srlv_epi32(lo, load(f.right)), _mm512_sllv_epi32(hi, load(f.left)));
  return _mm512_and_si512(joined, _mm512_set1_epi32(static_cast<int32_t>((uint32_t{1} << width) - 1)));
}

// Sixteen signed 32-bit lanes stored as 64-bit coefficients.
inline void store_widened(int64_t *out, vec v) {
  store(out, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v)));
  store(out + 8, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1)));
}

}  // namespace

template <class P>
void ntt(int64_t *a, const int64_t *w) {
  int k = 0;
  const auto bf = [](vec &x, vec &y, vec wv) { forward_butterfly<P>(x, y, wv); };
  const auto src = [a](int j) { return load(a + j); };
  for (int d = P::n / 2, blocks = 1; d >= 1; d >>= 1, blocks <<= 1) level<P>(a, w, k, d, blocks, bf, src);
}

// The inverse transform with the first level's coefficients from first(j).
template <class P, class First>
inline void inverse_levels(int64_t *a, const int64_t *w, First first) {
  int k = 0;
  const auto bf_reduced = [](vec &x, vec &y, vec wv) { inverse_butterfly<P, true>(x, y, wv); };
  const auto bf_lazy = [](vec &x, vec &y, vec wv) { inverse_butterfly<P, false>(x, y, wv); };
  // Distance 1 (level 0) reads through first, the rest what it wrote.
  if (P::lazy_ntt) {
    level<P>(a, w, k, 1, P::n / 2, bf_lazy, first);
  } else {
    level<P>(a, w, k, 1, P::n / 2, bf_reduced, first);
  }
  const auto src = [a](int j) { return load(a + j); };
  for (int d = 2, blocks = P::n / 4, lvl = 1; d < P::n; d <<= 1, blocks >>= 1, ++lvl) {
    if (!P::lazy_ntt) {
      level<P>(
          a, w, k, d, blocks, [](vec &x, vec &y, vec wv) { inverse_butterfly<P, true, true>(x, y, wv); }, src);
    } else if (lvl & 1) {
      level<P>(a, w, k, d, blocks, bf_reduced, src);
    } else {
      level<P>(
          a, w, k, d, blocks, [](vec &x, vec &y, vec wv) { inverse_butterfly<P, false, true>(x, y, wv); }, src);
    }
  }
}

template <class P>
void nttinv(int64_t *a, const int64_t *w) {
  inverse_levels<P>(a, w, [a](int j) { return load(a + j); });
}

// poly_mul: the pointwise products are formed as the first level reads them,
// so they are never stored and read again. result may be x or y.
template <class P>
void pointwise_nttinv(int64_t *result, const int64_t *x, const int64_t *y, const int64_t *w) {
  inverse_levels<P>(result, w, [x, y](int j) { return mont_mul<P>(load(x + j), load(y + j)); });
}

template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 8) store(result + i, mont_mul<P>(load(x + i), load(y + i)));
}

template <class P>
void add(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 8) store(result + i, _mm512_add_epi64(load(x + i), load(y + i)));
}

template <class P>
void sub(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 8) store(result + i, barr<P>(_mm512_sub_epi64(load(x + i), load(y + i))));
}

// All lanes for a sign of +-1, none for 0 (an unused entry adds nothing, as
// in the portable product), without a branch.
template <class Mask>
inline Mask term_mask(int16_t sign) {
  return static_cast<Mask>(0u - static_cast<unsigned>(sign & 1));
}

// The sums S[j] = sum_i g_i F(j - p_i) with F(m) = f[m] for m >= 0 and
// -f[m + n] below, for f below 2^31, eight at a time: finish(j, S[j .. j + 7]).
// F is laid out as ext = -f, f, -f
// in 32-bit words (f < 2^31, so -f fits): F(m) = ext[n + m] and
// -F(m) = ext[2n + m], so each signed term is one contiguous slice, the sign
// choosing its start as the position does (both public once the digest is),
// widened as it is loaded into 64-bit sums (below h 2^31). f is public (the
// public key's t). The small product, whose sums fit 16-bit lanes, gains
// nothing on zmm and stays the AVX2 one.
template <class P, class Finish>
inline void wide_product(const uint32_t *wide, const int32_t *positions, const int16_t *signs, Finish finish) {
  static_assert(P::n % 128 == 0 && P::q_log <= 31);
  alignas(64) int32_t ext[3 * P::n];
  for (int j = 0; j < P::n; j += 16) {
    const vec f = load(wide + j);
    const vec nf = _mm512_sub_epi32(_mm512_setzero_si512(), f);
    store(ext + j, nf);
    store(ext + P::n + j, f);
    store(ext + 2 * P::n + j, nf);
  }
  // Sixteen sums of eight coefficients at a time; the loops over them are
  // unrolled, so that the sums stay in registers (rolled, -O2 keeps them in
  // the frame: twice the time).
  for (int c = 0; c < P::n; c += 128) {
    vec acc[16];
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m) acc[m] = _mm512_setzero_si512();
    for (int i = 0; i < P::h; ++i) {
      const int32_t *src = ext + P::n - positions[i] + ((signs[i] >> 1) & P::n) + c;
      const __mmask8 weight = term_mask<__mmask8>(signs[i]);
#pragma GCC unroll 16
      for (int m = 0; m < 16; ++m) {
        const vec slice = _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 8 * m)));
        acc[m] = _mm512_mask_add_epi64(acc[m], weight, acc[m], slice);
      }
    }
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m) finish(c + 8 * m, acc[m]);
  }
}

// prod = barr_reduce(S).
template <class P>
void sparse_mul_wide(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  wide_product<P>(wide, positions, signs, [&](int j, vec sums) { store(prod + j, barr<P>(sums)); });
}

// w = barr_reduce(w - barr_reduce(S)), in the same pass.
template <class P>
void sub_sparse_mul_wide(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  wide_product<P>(wide, positions, signs,
                  [&](int j, vec sums) { store(w + j, barr<P>(_mm512_sub_epi64(load(w + j), barr<P>(sums)))); });
}

// rounded = round_coefficients of w - barr_reduce(S) through barr_reduce, in
// the product's pass: eight coefficients at a time, as round_coefficients
// takes sixteen.
template <class P>
void sub_sparse_mul_wide_round(uint8_t *rounded, int64_t *w, const uint32_t *wide, const int32_t *positions,
                               const int16_t *signs) {
  static_assert(P::d + 8 <= 32);
  const __m256i low_mask = _mm256_set1_epi32((1 << P::d) - 1);
  const __m256i half = _mm256_set1_epi32(static_cast<int32_t>(P::half_step));
  const __m256i step = _mm256_set1_epi32(1 << P::d);
  wide_product<P>(wide, positions, signs, [&](int j, vec sums) {
    const vec v = barr<P>(_mm512_sub_epi64(load(w + j), barr<P>(sums)));
    const __m256i c = _mm512_cvtepi64_epi32(centre<P>(v));
    const __m256i r = _mm256_and_si256(c, low_mask);
    const __m256i low = _mm256_mask_sub_epi32(r, _mm256_cmpgt_epi32_mask(r, half), r, step);
    const __m256i high = _mm256_srli_epi32(_mm256_sub_epi32(c, low), P::d);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(rounded + j), _mm256_cvtepi32_epi8(high));
  });
}

// The byte is bits d .. d+7 of (centred x - low part): after the 64-bit
// centring only the low 32 bits matter (d + 7 < 32), so the rest runs on
// sixteen 32-bit lanes and the byte is their truncation.
template <class P>
void round_coefficients(uint8_t *out, const int64_t *v, int count) {
  static_assert(P::d + 8 <= 32);
  const vec low_mask = _mm512_set1_epi32((1 << P::d) - 1);
  const vec half = _mm512_set1_epi32(static_cast<int32_t>(P::half_step));
  const vec step = _mm512_set1_epi32(1 << P::d);
  for (int j = 0; j < count; j += 16) {
    const __m256i c0 = _mm512_cvtepi64_epi32(centre<P>(load(v + j)));
    const __m256i c1 = _mm512_cvtepi64_epi32(centre<P>(load(v + j + 8)));
    const vec c = _mm512_inserti64x4(_mm512_castsi256_si512(c0), c1, 1);
    const vec r = _mm512_and_si512(c, low_mask);
    const vec low = _mm512_mask_sub_epi32(r, _mm512_cmpgt_epi32_mask(r, half), r, step);
    const vec high = _mm512_srli_epi32(_mm512_sub_epi32(c, low), P::d);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm512_cvtepi32_epi8(high));
  }
}

template <class P>
void unpack_y(int64_t *y, const uint8_t *buf) {
  static_assert(P::B_bits + 1 < 32 && P::n % 16 == 0);
  const vec mask = _mm512_set1_epi32((1 << (P::B_bits + 1)) - 1);
  const vec b = _mm512_set1_epi32(static_cast<int32_t>(P::B));
  for (int j = 0; j < P::n; j += 16)
    store_widened(y + j, _mm512_sub_epi32(_mm512_and_si512(fields16<24>(buf + 3 * j), mask), b));
}

template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk) {
  static_assert(P::kn % 16 == 0);
  for (int v = 0; v < P::kn; v += 16) store(t + v, fields16<P::q_log>(pk + (v >> 3) * P::q_log));
}

// Sixteen fields at a time, every one read; none ends the loop.
template <class P>
bool t_reduced(const uint8_t *pk) {
  __mmask16 high = 0;
  const vec q = _mm512_set1_epi32(static_cast<int32_t>(P::q));
  for (int v = 0; v < P::kn; v += 16) high |= _mm512_cmpge_epu32_mask(fields16<P::q_log>(pk + (v >> 3) * P::q_log), q);
  return high == 0;
}

template <class P>
void unpack_z(int64_t *z, const uint8_t *sig) {
  static_assert(P::z_bits < 32 && P::n % 16 == 0);
  const vec top = _mm512_set1_epi32(1 << (P::z_bits - 1));
  for (int v = 0; v < P::n; v += 16)
    store_widened(z + v, _mm512_sub_epi32(_mm512_xor_si512(fields16<P::z_bits>(sig + (v >> 3) * P::z_bits), top), top));
}

template <class P>
bool z_within_bound(const int64_t *z) {
  __mmask8 bad = 0;
  for (int j = 0; j < P::n; j += 8) bad |= outside(load(z + j), P::z_bound);
  return bad == 0;
}

template <class P>
bool w_within_bounds(const int64_t *w) {
  const vec high_bits = set1(~((int64_t{1} << P::d) - 1));
  __mmask8 bad = 0;
  for (int j = 0; j < P::n; j += 8) {
    const vec x = centre<P>(load(w + j));
    const vec u = _mm512_sub_epi64(x, _mm512_and_si512(_mm512_add_epi64(x, set1(P::half_step - 1)), high_bits));
    bad |= outside(x, P::w_bound - 1) | outside(u, P::low_bound - 1);
  }
  return bad == 0;
}

// As the AVX2 largest_sum: with t the h-th largest |c_j|, the sum is
// h t + sum_j max(0, |c_j| - t), t found bit by bit from the top in eight
// counting passes over every byte (opmask population counts), its bits
// taken arithmetically.
template <class P>
int32_t largest_sum(const int64_t *c) {
  constexpr int vectors = P::n / 64;
  static_assert(P::n % 64 == 0 && P::h >= 1);
  // |c_j| (<= 255) as bytes with the top bit flipped, so a signed byte
  // comparison orders them as unsigned; the order of the bytes is immaterial.
  alignas(64) int8_t a[P::n];  // of a secret candidate
  const scoped_wipe wipe_a(a);
  const vec flip = _mm512_set1_epi8(static_cast<char>(0x80));
  for (int j = 0; j < P::n; j += 64) {
    // Byte g of each 64-bit lane from the g-th register of eight.
    vec bytes = _mm512_setzero_si512();
    for (int g = 0; g < 8; ++g) {
      bytes = _mm512_or_si512(bytes, _mm512_slli_epi64(_mm512_abs_epi64(load(c + j + 8 * g)), 8 * g));
    }
    _mm512_store_si512(a + j, _mm512_xor_si512(bytes, flip));
  }
  int32_t t = 0;
  for (int bit = 128; bit >= 1; bit >>= 1) {
    // x >= t | bit as x > (t | bit) - 1, both with the top bit flipped.
    const vec below = _mm512_set1_epi8(static_cast<char>(((t | bit) - 1) ^ 0x80));
    int32_t n_at_least = 0;
#pragma GCC unroll 4
    for (int i = 0; i < vectors; ++i) {
      const vec x = _mm512_load_si512(a + 64 * i);
      n_at_least += __builtin_popcountll(_mm512_cmpgt_epi8_mask(x, below));
    }
    t |= bit & ((P::h - 1 - n_at_least) >> 31);  // the bit stays when at least h values reach it
  }
  // The excess over t summed in 16-bit lanes: at most 2 * 255 per register.
  static_assert(2 * 255 * vectors <= 65535);
  const vec top = _mm512_set1_epi8(static_cast<char>(t));
  vec excess = _mm512_setzero_si512();
#pragma GCC unroll 4
  for (int i = 0; i < vectors; ++i) {
    const vec d = _mm512_subs_epu8(_mm512_xor_si512(_mm512_load_si512(a + 64 * i), flip), top);
    excess = _mm512_add_epi16(excess, _mm512_add_epi16(_mm512_unpacklo_epi8(d, _mm512_setzero_si512()),
                                                       _mm512_unpackhi_epi8(d, _mm512_setzero_si512())));
  }
  const vec wide = _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(excess)),
                                    _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(excess, 1)));
  return P::h * t + _mm512_reduce_add_epi32(wide);
}

// reduce(v * uniform_scale) for the candidate words of eight 64-bit lanes:
// both factors are below 2^32 (v < 2^q_log <= 2^31, the scale below q), so
// the 32-bit product gives the 64-bit one.
template <class P>
inline vec scaled(__m256i words) {
  const vec p = _mm512_mul_epu32(_mm512_cvtepu32_epi64(words), set1(P::uniform_scale));
  const vec u = _mm512_mul_epu32(p, set1(P::qinv));
  return _mm512_srai_epi64(_mm512_add_epi64(p, _mm512_mul_epu32(u, set1(P::q))), 32);
}
static_assert(P1::q_log <= 31 && P3::q_log <= 31 && P1::uniform_scale < P1::q && P3::uniform_scale < P3::q);

// Sixteen candidate words per step (eight in a last half step): every word
// is scaled, and the accepted ones are compressed to the front in order as
// 64-bit values, each half of the step on its own. Compressing the words
// first and widening them after puts the compression, the widening and the
// products in one chain: a third slower.
template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes) {
  const vec mask = _mm512_set1_epi32(static_cast<int32_t>((uint32_t{1} << P::q_log) - 1));
  const vec q = _mm512_set1_epi32(static_cast<int32_t>(P::q));
  for (int pos = 0; pos < bytes && i < P::kn; pos += 64) {
    const __mmask16 present = bytes - pos >= 64 ? 0xFFFF : 0x00FF;
    const vec v = _mm512_and_si512(_mm512_maskz_loadu_epi32(present, buf + pos), mask);
    const __mmask16 keep = _mm512_mask_cmplt_epu32_mask(present, v, q);
    const __mmask8 keep_lo = static_cast<__mmask8>(keep), keep_hi = static_cast<__mmask8>(keep >> 8);
    const int count_lo = __builtin_popcount(keep_lo), count = count_lo + __builtin_popcount(keep_hi);
    const vec lo = _mm512_maskz_compress_epi64(keep_lo, scaled<P>(_mm512_castsi512_si256(v)));
    const vec hi = _mm512_maskz_compress_epi64(keep_hi, scaled<P>(_mm512_extracti64x4_epi64(v, 1)));
    if (i + 16 <= P::kn) {
      // Writes sixteen; the lanes past count are rewritten by later steps.
      store(a + i, lo);
      store(a + i + count_lo, hi);
      i += count;
    } else {
      alignas(64) int64_t r[16];
      store(r, lo);
      store(r + count_lo, hi);
      for (int t = 0; t < count && i < P::kn; ++t) a[i++] = r[t];
    }
  }
  return i;
}

#define VORLAN_AVX512_INSTANTIATE(P)                                                                   \
  template void ntt<P>(int64_t *, const int64_t *);                                                    \
  template void nttinv<P>(int64_t *, const int64_t *);                                                 \
  template void pointwise_nttinv<P>(int64_t *, const int64_t *, const int64_t *, const int64_t *);     \
  template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);                             \
  template void add<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  template void sub<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  template void sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *);     \
  template void sub_sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  template void sub_sparse_mul_wide_round<P>(uint8_t *, int64_t *, const uint32_t *, const int32_t *,  \
                                             const int16_t *);                                         \
  template void round_coefficients<P>(uint8_t *, const int64_t *, int);                                \
  template void unpack_y<P>(int64_t *, const uint8_t *);                                               \
  template bool z_within_bound<P>(const int64_t *);                                                    \
  template bool w_within_bounds<P>(const int64_t *);                                                   \
  template int32_t largest_sum<P>(const int64_t *);                                                    \
  template int uniform_accept<P>(int64_t *, int, const uint8_t *, int);                                \
  template void unpack_t<P>(uint32_t *, const uint8_t *);                                              \
  template bool t_reduced<P>(const uint8_t *);                                                         \
  template void unpack_z<P>(int64_t *, const uint8_t *);
VORLAN_AVX512_INSTANTIATE(P1)
VORLAN_AVX512_INSTANTIATE(P3)

}  // namespace vorlan::avx512
