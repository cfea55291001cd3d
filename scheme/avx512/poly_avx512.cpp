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
#include "scheme/wipe.hpp"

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
    quot = _mm512_srai_epi64(_mm512_sub_epi64(_mm512_slli_epi64(a, 4), a), P::barrett_shift);
  }
  return _mm512_sub_epi64(a, _mm512_mul_epi32(quot, set1(P::q)));
}

template <class P>
inline void forward_butterfly(vec &x, vec &y, vec w) {
  if constexpr (P::lazy_ntt) {
    const vec t = mont_mul<P>(w, y);
    y = _mm512_add_epi64(x, sext32(_mm512_sub_epi64(set1(P::q), t)));
    x = _mm512_add_epi64(x, t);
  } else {
    // barr_reduce of a 32-bit signed value stays within 32 bits: the scalar
    // code's truncation to 32 bits changes nothing.
    const vec t = barr<P>(mont_mul<P>(w, y));
    y = barr<P>(_mm512_add_epi64(x, _mm512_sub_epi64(set1(2 * P::q), t)));
    x = barr<P>(_mm512_add_epi64(x, t));
  }
}

// reduce_sum: whether this level passes the sum through barr_reduce (every
// level in Vorlan-p-III, odd levels in Vorlan-p-I).
template <class P, bool reduce_sum>
inline void inverse_butterfly(vec &x, vec &y, vec w) {
  const vec t = sext32(x);
  const vec sum = _mm512_add_epi64(t, y);
  const vec diff = _mm512_sub_epi64(_mm512_add_epi64(t, set1(2 * P::q)), y);
  x = reduce_sum ? barr<P>(sum) : sum;
  y = P::lazy_ntt ? mont_mul<P>(w, diff) : barr<P>(mont_mul<P>(w, diff));
}

// Distances 4, 2, 1: sixteen coefficients (two registers) hold 8 / d block
// pairs; x gathers the first half of each block, y the second, and each lane
// takes its block's twiddle. back_lo / back_hi put them in place again.
struct short_distance {
  int64_t x[8], y[8], twiddle[8], back_lo[8], back_hi[8];
};

constexpr short_distance make_short_distance(int d) {
  short_distance s{};
  for (int i = 0; i < 8; ++i) {
    s.x[i] = (i / d) * 2 * d + i % d;
    s.y[i] = s.x[i] + d;
    s.twiddle[i] = i / d;
  }
  for (int p = 0; p < 16; ++p) {
    const int block = p / (2 * d), offset = p % (2 * d);
    const int64_t from = offset < d ? block * d + offset : 8 + block * d + offset - d;  // 8 + lane: from y
    (p < 8 ? s.back_lo[p] : s.back_hi[p - 8]) = from;
  }
  return s;
}

constexpr short_distance distance4 = make_short_distance(4), distance2 = make_short_distance(2),
                         distance1 = make_short_distance(1);
static_assert(distance2.x[2] == 4 && distance2.y[3] == 7 && distance2.back_lo[2] == 8 && distance1.back_hi[1] == 12);

// One level of distance d, twiddles from w[k] on, k advanced by the blocks.
// The twiddles of a short level are read with a masked load, so the last
// group reads nothing past w[n - 2].
template <class P, class Butterfly>
inline void level(int64_t *a, const int64_t *w, int &k, int d, int blocks, Butterfly bf) {
  if (d >= 8) {
    // Counting blocks (n / 2d of them), not positions, so that no compiler
    // derives the trip count with a division (this unit holds none).
    for (int b = 0, start = 0; b < blocks; ++b, start += 2 * d) {
      const vec wv = set1(w[k++]);
      for (int j = start; j < start + d; j += 8) {
        vec x = load(a + j), y = load(a + j + d);
        bf(x, y, wv);
        store(a + j, x);
        store(a + j + d, y);
      }
    }
    return;
  }
  const short_distance &s = d == 4 ? distance4 : d == 2 ? distance2 : distance1;
  const vec xi = load(s.x), yi = load(s.y), wi = load(s.twiddle), lo = load(s.back_lo), hi = load(s.back_hi);
  const int per_vector = d == 4 ? 2 : d == 2 ? 4 : 8;  // twiddles a vector takes: 8 / d, with no division
  const __mmask8 wmask = static_cast<__mmask8>((1u << per_vector) - 1);
  for (int s0 = 0; s0 < P::n; s0 += 16, k += per_vector) {
    const vec v0 = load(a + s0), v1 = load(a + s0 + 8);
    vec x = _mm512_permutex2var_epi64(v0, xi, v1), y = _mm512_permutex2var_epi64(v0, yi, v1);
    bf(x, y, _mm512_permutexvar_epi64(wi, _mm512_maskz_loadu_epi64(wmask, w + k)));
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

// Fields of width W in groups of eight, each group its own W bytes: lane i
// takes bits i W .. i W + W - 1 of the group from the two 64-bit words they
// fall in (a shift by 64 gives zero, so a field inside one word needs no
// special case).
struct field_words {
  int64_t lo[8], hi[8], right[8], left[8];
};

constexpr field_words make_field_words(int width) {
  field_words f{};
  for (int i = 0; i < 8; ++i) {
    const int bit = i * width;
    f.lo[i] = bit / 64;
    f.hi[i] = bit / 64 + 1;
    f.right[i] = bit % 64;
    f.left[i] = 64 - bit % 64;
  }
  return f;
}

template <int width>
inline constexpr field_words field_layout = make_field_words(width);

// The eight fields of the group at p, zero-extended; reads exactly its
// width bytes.
template <int width>
inline vec fields8(const uint8_t *p) {
  static_assert(width < 64);
  constexpr const field_words &f = field_layout<width>;
  const vec raw = _mm512_maskz_loadu_epi8((uint64_t{1} << width) - 1, p);
  const vec lo = _mm512_permutexvar_epi64(load(f.lo), raw), hi = _mm512_permutexvar_epi64(load(f.hi), raw);
  const vec joined = _mm512_or_si512(_mm512_srlv_epi64(lo, load(f.right)), _mm512_sllv_epi64(hi, load(f.left)));
  return _mm512_and_si512(joined, set1((int64_t{1} << width) - 1));
}

}  // namespace

template <class P>
void ntt(int64_t *a, const int64_t *w) {
  int k = 0;
  const auto bf = [](vec &x, vec &y, vec wv) { forward_butterfly<P>(x, y, wv); };
  for (int d = P::n / 2, blocks = 1; d >= 1; d >>= 1, blocks <<= 1) level<P>(a, w, k, d, blocks, bf);
}

template <class P>
void nttinv(int64_t *a, const int64_t *w) {
  int k = 0;
  int lvl = 0;
  for (int d = 1, blocks = P::n / 2; d < P::n; d <<= 1, blocks >>= 1, ++lvl) {
    if (!P::lazy_ntt || (lvl & 1)) {
      level<P>(a, w, k, d, blocks, [](vec &x, vec &y, vec wv) { inverse_butterfly<P, true>(x, y, wv); });
    } else {
      level<P>(a, w, k, d, blocks, [](vec &x, vec &y, vec wv) { inverse_butterfly<P, false>(x, y, wv); });
    }
  }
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
  const vec mask = set1((int64_t{1} << (P::B_bits + 1)) - 1);
  for (int j = 0; j < P::n; j += 8)
    store(y + j, _mm512_sub_epi64(_mm512_and_si512(fields8<24>(buf + 3 * j), mask), set1(P::B)));
}

template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk) {
  for (int v = 0; v < P::kn; v += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t + v),
                        _mm512_cvtepi64_epi32(fields8<P::q_log>(pk + (v >> 3) * P::q_log)));
}

// Eight fields at a time, every one read; none ends the loop.
template <class P>
bool t_reduced(const uint8_t *pk) {
  __mmask8 high = 0;
  for (int v = 0; v < P::kn; v += 8)
    high |= _mm512_cmpge_epu64_mask(fields8<P::q_log>(pk + (v >> 3) * P::q_log), set1(P::q));
  return high == 0;
}

template <class P>
void unpack_z(int64_t *z, const uint8_t *sig) {
  const vec top = set1(int64_t{1} << (P::z_bits - 1));
  for (int v = 0; v < P::n; v += 8)
    store(z + v, _mm512_sub_epi64(_mm512_xor_si512(fields8<P::z_bits>(sig + (v >> 3) * P::z_bits), top), top));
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

// Sixteen candidate words per step (eight in a last half step), the accepted
// ones compressed to the front in order.
template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes) {
  const vec mask = _mm512_set1_epi32(static_cast<int32_t>((uint32_t{1} << P::q_log) - 1));
  const vec q = _mm512_set1_epi32(static_cast<int32_t>(P::q));
  const vec scale = set1(P::uniform_scale);
  for (int pos = 0; pos < bytes && i < P::kn; pos += 64) {
    const __mmask16 present = bytes - pos >= 64 ? 0xFFFF : 0x00FF;
    const vec v = _mm512_and_si512(_mm512_maskz_loadu_epi32(present, buf + pos), mask);
    const __mmask16 keep = _mm512_mask_cmplt_epu32_mask(present, v, q);
    const int count = __builtin_popcount(keep);
    const vec packed = _mm512_maskz_compress_epi32(keep, v);
    const vec lo = mont_mul<P>(scale, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(packed)));
    const vec hi = mont_mul<P>(scale, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(packed, 1)));
    if (i + 16 <= P::kn) {
      // Writes all sixteen; the lanes past count are rewritten by later steps.
      store(a + i, lo);
      store(a + i + 8, hi);
      i += count;
    } else {
      alignas(64) int64_t r[16];
      store(r, lo);
      store(r + 8, hi);
      for (int t = 0; t < count && i < P::kn; ++t) a[i++] = r[t];
    }
  }
  return i;
}

#define VORLAN_AVX512_INSTANTIATE(P)                                                               \
  template void ntt<P>(int64_t *, const int64_t *);                                                \
  template void nttinv<P>(int64_t *, const int64_t *);                                             \
  template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);                         \
  template void add<P>(int64_t *, const int64_t *, const int64_t *);                               \
  template void sub<P>(int64_t *, const int64_t *, const int64_t *);                               \
  template void sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  template void sub_sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  template void round_coefficients<P>(uint8_t *, const int64_t *, int);                            \
  template void unpack_y<P>(int64_t *, const uint8_t *);                                           \
  template bool z_within_bound<P>(const int64_t *);                                                \
  template bool w_within_bounds<P>(const int64_t *);                                               \
  template int32_t largest_sum<P>(const int64_t *);                                                \
  template int uniform_accept<P>(int64_t *, int, const uint8_t *, int);                            \
  template void unpack_t<P>(uint32_t *, const uint8_t *);                                          \
  template bool t_reduced<P>(const uint8_t *);                                                     \
  template void unpack_z<P>(int64_t *, const uint8_t *);
VORLAN_AVX512_INSTANTIATE(P1)
VORLAN_AVX512_INSTANTIATE(P3)

}  // namespace vorlan::avx512
