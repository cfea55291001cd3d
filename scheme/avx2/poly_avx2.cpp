// AVX2 kernels of the ring arithmetic, the challenge and the signing tests.
// Coefficients stay signed 64-bit, four to a register; every lane computes the
// same integers as the scalar code of scheme/poly.hpp, scheme/challenge.hpp,
// scheme/sample.hpp and scheme/sign.cpp. Only this unit (with the Keccak one)
// is built with -mavx2, and it calls no inline function shared with portable
// units, so no AVX2 copy of one can be linked into the portable set.
#include <immintrin.h>

#include <cstring>

#include "scheme/avx2/kernels.hpp"
#include "common/wipe.hpp"

namespace vorlan::avx2 {

namespace {

inline __m256i load(const int64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store(int64_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
inline __m256i set1(int64_t v) { return _mm256_set1_epi64x(v); }

// Low 32 bits of each lane widened with their sign (low32 of the scalar code).
inline __m256i sext32(__m256i x) {
  const __m256i s = _mm256_srai_epi32(_mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 0, 0)), 31);
  return _mm256_blend_epi32(x, s, 0xAA);
}

// reduce<P>(mul_wrap(x, y)) for any 64-bit x, y. The scalar result is the high
// half of (x*y + u*q) mod 2^64 read as signed 32 bits, with u from the low half;
// it is assembled from 32x32-bit products: the low product plus u*q gives the
// carry-correct high half, the cross products only add to it.
template <class P>
inline __m256i mont_mul(__m256i x, __m256i y) {
  const __m256i lo = _mm256_mul_epu32(x, y);
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(x, _mm256_srli_epi64(y, 32)), _mm256_mul_epu32(_mm256_srli_epi64(x, 32), y));
  const __m256i u = _mm256_mul_epu32(lo, set1(P::qinv));
  const __m256i s = _mm256_add_epi64(lo, _mm256_mul_epu32(u, set1(P::q)));
  return sext32(_mm256_add_epi64(_mm256_srli_epi64(s, 32), cross));
}

// As mont_mul for a twiddle w in [0, 2^32): one cross product vanishes.
template <class P>
inline __m256i mont_mul_twiddle(__m256i w, __m256i y) {
  const __m256i lo = _mm256_mul_epu32(w, y);
  const __m256i cross = _mm256_mul_epu32(w, _mm256_srli_epi64(y, 32));
  const __m256i u = _mm256_mul_epu32(lo, set1(P::qinv));
  const __m256i s = _mm256_add_epi64(lo, _mm256_mul_epu32(u, set1(P::q)));
  return sext32(_mm256_add_epi64(_mm256_srli_epi64(s, 32), cross));
}

// barr_reduce<P>. Vorlan-p-I: the quotient a >> 29 is taken from the low 32
// bits of the logical shift, exact for |a| < 2^60 (the scheme's values stay
// below 2^40). Vorlan-p-III: (15 a) >> 34 always fits in 30 bits and is taken
// from the arithmetic shift of the high half.
template <class P>
inline __m256i barr(__m256i a) {
  __m256i quot;
  if constexpr (P::barrett_factor == 1) {
    quot = _mm256_srli_epi64(a, P::barrett_shift);
  } else {
    static_assert(P::barrett_factor == 15 && P::barrett_shift > 32);
    const __m256i a15 = _mm256_sub_epi64(_mm256_slli_epi64(a, 4), a);
    quot = _mm256_srli_epi64(_mm256_srai_epi32(a15, P::barrett_shift - 32), 32);
  }
  return _mm256_sub_epi64(a, _mm256_mul_epi32(quot, set1(P::q)));
}

// Forward butterfly on four pairs (x = a[j], y = a[j+d]).
template <class P>
inline void forward_butterfly(__m256i &x, __m256i &y, __m256i w) {
  if constexpr (P::lazy_ntt) {
    const __m256i t = mont_mul_twiddle<P>(w, y);
    y = _mm256_add_epi64(x, sext32(_mm256_sub_epi64(set1(P::q), t)));
    x = _mm256_add_epi64(x, t);
  } else {
    // barr_reduce of a 32-bit signed value stays within 32 bits, so the
    // scalar code's truncation to 32 bits changes nothing.
    const __m256i t = barr<P>(mont_mul_twiddle<P>(w, y));
    y = barr<P>(_mm256_add_epi64(x, _mm256_sub_epi64(set1(2 * P::q), t)));
    x = barr<P>(_mm256_add_epi64(x, t));
  }
}

// Inverse butterfly; reduce_sum says whether this level passes the sum
// through barr_reduce (every level in Vorlan-p-III, odd levels in Vorlan-p-I).
template <class P, bool reduce_sum>
inline void inverse_butterfly(__m256i &x, __m256i &y, __m256i w) {
  const __m256i t = sext32(x);
  const __m256i sum = _mm256_add_epi64(t, y);
  const __m256i diff = _mm256_sub_epi64(_mm256_add_epi64(t, set1(2 * P::q)), y);
  if constexpr (reduce_sum) {
    x = barr<P>(sum);
  } else {
    x = sum;
  }
  if constexpr (P::lazy_ntt) {
    y = mont_mul_twiddle<P>(w, diff);
  } else {
    y = barr<P>(mont_mul_twiddle<P>(w, diff));
  }
}

// One level of distance d (blocks = n / 2d blocks), twiddles from w[k] on, k
// advanced by the blocks. Distances 2 and 1 gather the pairs of two or four
// blocks into one register. The blocks are counted, so that no compiler
// derives a trip count with a division (this unit holds none).
template <class P, class Butterfly>
inline void level(int64_t *a, const int64_t *w, int &k, int d, int blocks, Butterfly bf) {
  if (d >= 4) {
    for (int b = 0, start = 0; b < blocks; ++b, start += 2 * d) {
      const __m256i wv = set1(w[k++]);
      for (int j = start; j < start + d; j += 4) {
        __m256i x = load(a + j), y = load(a + j + d);
        bf(x, y, wv);
        store(a + j, x);
        store(a + j + d, y);
      }
    }
  } else if (d == 2) {
    for (int s = 0; s < P::n; s += 8, k += 2) {
      const __m256i v0 = load(a + s), v1 = load(a + s + 4);
      __m256i x = _mm256_permute2x128_si256(v0, v1, 0x20), y = _mm256_permute2x128_si256(v0, v1, 0x31);
      bf(x, y, _mm256_setr_epi64x(w[k], w[k], w[k + 1], w[k + 1]));
      store(a + s, _mm256_permute2x128_si256(x, y, 0x20));
      store(a + s + 4, _mm256_permute2x128_si256(x, y, 0x31));
    }
  } else {
    for (int s = 0; s < P::n; s += 8, k += 4) {
      const __m256i v0 = load(a + s), v1 = load(a + s + 4);
      __m256i x = _mm256_unpacklo_epi64(v0, v1), y = _mm256_unpackhi_epi64(v0, v1);
      bf(x, y, _mm256_setr_epi64x(w[k], w[k + 2], w[k + 1], w[k + 3]));
      store(a + s, _mm256_unpacklo_epi64(x, y));
      store(a + s + 4, _mm256_unpackhi_epi64(x, y));
    }
  }
}

// Centres x once: x > (q-1)/2 becomes x - q.
template <class P>
inline __m256i centre(__m256i x) {
  return _mm256_sub_epi64(x, _mm256_and_si256(_mm256_cmpgt_epi64(x, set1(P::q_half)), set1(P::q)));
}

// Whether some lane of x lies outside -bound .. bound.
inline __m256i outside(__m256i x, int64_t bound) {
  return _mm256_or_si256(_mm256_cmpgt_epi64(x, set1(bound)), _mm256_cmpgt_epi64(set1(-bound), x));
}

// The low 32 bits of four lanes of a and four of b, as eight 32-bit lanes in order.
inline __m256i low_dwords(__m256i a, __m256i b) {
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(a, even), _mm256_permutevar8x32_epi32(b, even), 0x20);
}

// Writes the sixteen 16-bit lanes of v to out as 64-bit values.
inline void widen16(int64_t *out, __m256i v) {
  const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
  store(out, _mm256_cvtepi16_epi64(lo));
  store(out + 4, _mm256_cvtepi16_epi64(_mm_srli_si128(lo, 8)));
  store(out + 8, _mm256_cvtepi16_epi64(hi));
  store(out + 12, _mm256_cvtepi16_epi64(_mm_srli_si128(hi, 8)));
}

// For each 8-bit mask, the indices of its set bits in increasing order, as
// bytes: the permutation that moves the selected 32-bit lanes to the front.
struct compaction_table {
  uint64_t idx[256];
};

constexpr compaction_table make_compaction_table() {
  compaction_table t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (m >> b & 1) t.idx[m] |= uint64_t{b} << (8 * k++);
  }
  return t;
}

constexpr compaction_table compaction = make_compaction_table();
static_assert(compaction.idx[0b10100110] == 0x07050201u);

}  // namespace

template <class P>
void ntt(int64_t *a, const int64_t *w) {
  int k = 0;
  const auto bf = [](__m256i &x, __m256i &y, __m256i wv) { forward_butterfly<P>(x, y, wv); };
  for (int d = P::n / 2, blocks = 1; d >= 1; d >>= 1, blocks <<= 1) level<P>(a, w, k, d, blocks, bf);
}

template <class P>
void nttinv(int64_t *a, const int64_t *w) {
  int k = 0;
  int lvl = 0;
  for (int d = 1, blocks = P::n / 2; d < P::n; d <<= 1, blocks >>= 1, ++lvl) {
    if (!P::lazy_ntt || (lvl & 1)) {
      level<P>(a, w, k, d, blocks, [](__m256i &x, __m256i &y, __m256i wv) { inverse_butterfly<P, true>(x, y, wv); });
    } else {
      level<P>(a, w, k, d, blocks, [](__m256i &x, __m256i &y, __m256i wv) { inverse_butterfly<P, false>(x, y, wv); });
    }
  }
}

template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << P::q_log) - 1));
  const __m256i q = _mm256_set1_epi32(static_cast<int32_t>(P::q));
  const __m256i scale = set1(P::uniform_scale);
  for (int pos = 0; pos < bytes && i < P::kn; pos += 32) {
    // Candidates are below 2^31, so the signed comparison is the unsigned one.
    const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos)), mask);
    const unsigned keep = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v))));
    const int count = __builtin_popcount(keep);
    if (i + 8 <= P::kn) {
      const __m256i idx =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&compaction.idx[keep])));
      const __m256i packed = _mm256_permutevar8x32_epi32(v, idx);
      // Writes all eight; the lanes past count are rewritten by later steps.
      store(a + i, mont_mul_twiddle<P>(scale, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(packed))));
      store(a + i + 4, mont_mul_twiddle<P>(scale, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(packed, 1))));
      i += count;
    } else {
      alignas(32) uint32_t w[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(w), v);
      alignas(32) int64_t r[8];
      store(r, mont_mul_twiddle<P>(scale, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v))));
      store(r + 4, mont_mul_twiddle<P>(scale, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1))));
      for (int t = 0; t < 8 && i < P::kn; ++t)
        if (keep >> t & 1) a[i++] = r[t];
    }
  }
  return i;
}

// Field v of a packed little-endian bit string of width-bit fields: one
// unaligned 8-byte load at its first byte, shifted by its bit offset, holds it
// whole (width + 7 < 64); the caller guarantees 8 readable bytes there.
template <int width>
inline uint64_t packed_field(const uint8_t *p, int v) {
  static_assert(width + 7 < 64);
  const uint64_t bit = uint64_t(v) * width;
  uint64_t w;
  std::memcpy(&w, p + bit / 8, 8);  // x86 is little-endian
  return (w >> (bit % 8)) & ((uint64_t{1} << width) - 1);
}

// The public key holds the 32-byte seed after t, the signature the digest
// after z: the loads of the last fields stay inside the buffer.
template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk) {
  static_assert(P::public_key_bytes - P::packed_t_bytes >= 8);
  for (int v = 0; v < P::kn; ++v) t[v] = static_cast<uint32_t>(packed_field<P::q_log>(pk, v));
}

// Every field is read; none ends the loop.
template <class P>
bool t_reduced(const uint8_t *pk) {
  static_assert(P::public_key_bytes - P::packed_t_bytes >= 8);
  int64_t out = 0;
  for (int v = 0; v < P::kn; ++v) out |= (P::q - 1) - static_cast<int64_t>(packed_field<P::q_log>(pk, v));
  return out >= 0;
}

template <class P>
void unpack_z(int64_t *z, const uint8_t *sig) {
  static_assert(P::signature_bytes - P::packed_z_bytes >= 8);
  constexpr int64_t top = int64_t{1} << (P::z_bits - 1);
  for (int v = 0; v < P::n; ++v) z[v] = (static_cast<int64_t>(packed_field<P::z_bits>(sig, v)) ^ top) - top;
}

template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 4) store(result + i, mont_mul<P>(load(x + i), load(y + i)));
}

template <class P>
void add(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 4) store(result + i, _mm256_add_epi64(load(x + i), load(y + i)));
}

template <class P>
void sub(int64_t *result, const int64_t *x, const int64_t *y) {
  for (int i = 0; i < P::n; i += 4) store(result + i, barr<P>(_mm256_sub_epi64(load(x + i), load(y + i))));
}

// prod[j] = sum_i g_i F(j - p_i) with F(m) = f[m] for m >= 0 and -f[m + n]
// below: F laid out as ext[0 .. 2n) = -f, f, each product a contiguous slice.
// The small sums (|prod| <= 128 h) are exact in 16-bit lanes.
template <class P>
void sparse_mul_small(int64_t *prod, const int8_t *small, const int32_t *positions, const int16_t *signs) {
  static_assert(128 * P::h < 32768 && P::n % 128 == 0);
  alignas(32) int16_t ext[2 * P::n];  // f is secret (s, e_i): so is its extension
  const scoped_wipe wipe_ext(ext);
  for (int j = 0; j < P::n; j += 16) {
    const __m256i f = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(small + j)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext + j), _mm256_sub_epi16(_mm256_setzero_si256(), f));
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext + P::n + j), f);
  }
  __m256i acc[8];  // a slice of f c
  const scoped_wipe wipe_acc(acc);
  for (int c = 0; c < P::n; c += 128) {
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) acc[m] = _mm256_setzero_si256();
    for (int i = 0; i < P::h; ++i) {
      const int16_t *src = ext + P::n - positions[i] + c;
      const __m256i g = _mm256_set1_epi16(signs[i]);
#pragma GCC unroll 8
      for (int m = 0; m < 8; ++m) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 16 * m));
        acc[m] = _mm256_add_epi16(acc[m], _mm256_sign_epi16(e, g));
      }
    }
    for (int m = 0; m < 8; ++m) widen16(prod + c + 16 * m, acc[m]);
  }
}

// The sums of the wide product (as sparse_mul_small, with sums up to
// h 2^31), four at a time: finish(j, sums of j .. j + 3). Each f splits into
// 16-bit halves whose signed sums (below h 2^16) are exact in 32-bit lanes,
// eight to a register; the sum is 2^16 high + low, formed in 64 bits.
template <class P, class Finish>
inline void wide_product(const uint32_t *wide, const int32_t *positions, const int16_t *signs, Finish finish) {
  static_assert(P::n % 32 == 0 && P::q_log <= 31 && P::h * 65536 < (int64_t{1} << 31));
  alignas(32) int32_t ext_lo[2 * P::n], ext_hi[2 * P::n];
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  for (int j = 0; j < P::n; j += 8) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(wide + j));
    const __m256i lo = _mm256_and_si256(f, low16), hi = _mm256_srli_epi32(f, 16);
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext_lo + j), _mm256_sub_epi32(_mm256_setzero_si256(), lo));
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext_lo + P::n + j), lo);
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext_hi + j), _mm256_sub_epi32(_mm256_setzero_si256(), hi));
    _mm256_store_si256(reinterpret_cast<__m256i *>(ext_hi + P::n + j), hi);
  }
  // The loops over the sums are unrolled, so that the sums stay in registers
  // (rolled, -O2 keeps them in the frame).
  for (int c = 0; c < P::n; c += 32) {
    __m256i acc_lo[4], acc_hi[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) acc_lo[m] = acc_hi[m] = _mm256_setzero_si256();
    for (int i = 0; i < P::h; ++i) {
      const int offset = P::n - positions[i] + c;
      const __m256i g = _mm256_set1_epi32(signs[i]);
#pragma GCC unroll 4
      for (int m = 0; m < 4; ++m) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ext_lo + offset + 8 * m));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ext_hi + offset + 8 * m));
        acc_lo[m] = _mm256_add_epi32(acc_lo[m], _mm256_sign_epi32(lo, g));
        acc_hi[m] = _mm256_add_epi32(acc_hi[m], _mm256_sign_epi32(hi, g));
      }
    }
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
      for (int half = 0; half < 2; ++half) {
        const __m128i lo = half ? _mm256_extracti128_si256(acc_lo[m], 1) : _mm256_castsi256_si128(acc_lo[m]);
        const __m128i hi = half ? _mm256_extracti128_si256(acc_hi[m], 1) : _mm256_castsi256_si128(acc_hi[m]);
        const __m256i sum =
            _mm256_add_epi64(_mm256_slli_epi64(_mm256_cvtepi32_epi64(hi), 16), _mm256_cvtepi32_epi64(lo));
        finish(c + 8 * m + 4 * half, sum);
      }
    }
  }
}

template <class P>
void sparse_mul_wide(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  wide_product<P>(wide, positions, signs, [&](int j, __m256i sums) { store(prod + j, barr<P>(sums)); });
}

template <class P>
void sub_sparse_mul_wide(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  wide_product<P>(wide, positions, signs,
                  [&](int j, __m256i sums) { store(w + j, barr<P>(_mm256_sub_epi64(load(w + j), barr<P>(sums)))); });
}

// The byte is bits d .. d+7 of (centred x - low part): after the 64-bit
// centring only the low 32 bits matter (d + 7 < 32), so the rest runs on
// eight 32-bit lanes.
template <class P>
void round_coefficients(uint8_t *out, const int64_t *v, int count) {
  static_assert(P::d + 8 <= 32);
  const __m256i low_mask = _mm256_set1_epi32((1 << P::d) - 1);
  const __m256i half = _mm256_set1_epi32(static_cast<int32_t>(P::half_step));
  const __m256i step = _mm256_set1_epi32(1 << P::d);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int j = 0; j < count; j += 32) {
    __m256i hi[4];
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {  // unrolled: hi stays in registers
      const int64_t *src = v + j + 8 * g;
      const __m256i c = low_dwords(centre<P>(load(src)), centre<P>(load(src + 4)));
      const __m256i r = _mm256_and_si256(c, low_mask);
      const __m256i low = _mm256_sub_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(r, half), step));
      hi[g] = _mm256_and_si256(_mm256_srli_epi32(_mm256_sub_epi32(c, low), P::d), _mm256_set1_epi32(0xFF));
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(hi[0], hi[1]), _mm256_packus_epi32(hi[2], hi[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), _mm256_permutevar8x32_epi32(bytes, order));
  }
}

template <class P>
void unpack_y(int64_t *y, const uint8_t *buf) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i mask = _mm256_set1_epi32((1 << (P::B_bits + 1)) - 1);
  const __m256i bias = _mm256_set1_epi32(static_cast<int32_t>(P::B));
  for (int j = 0; j < P::n; j += 8) {
    const uint8_t *p = buf + 3 * j;
    const __m256i raw = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const __m256i u = _mm256_sub_epi32(_mm256_and_si256(_mm256_shuffle_epi8(raw, spread), mask), bias);
    store(y + j, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(u)));
    store(y + j + 4, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(u, 1)));
  }
}

template <class P>
bool z_within_bound(const int64_t *z) {
  __m256i bad = _mm256_setzero_si256();
  for (int j = 0; j < P::n; j += 4) bad = _mm256_or_si256(bad, outside(load(z + j), P::z_bound));
  return _mm256_testz_si256(bad, bad) != 0;
}

template <class P>
bool w_within_bounds(const int64_t *w) {
  const __m256i high_bits = set1(~((int64_t{1} << P::d) - 1));
  __m256i bad = _mm256_setzero_si256();
  for (int j = 0; j < P::n; j += 4) {
    const __m256i x = centre<P>(load(w + j));
    const __m256i u = _mm256_sub_epi64(x, _mm256_and_si256(_mm256_add_epi64(x, set1(P::half_step - 1)), high_bits));
    bad = _mm256_or_si256(bad, _mm256_or_si256(outside(x, P::w_bound - 1), outside(u, P::low_bound - 1)));
  }
  return _mm256_testz_si256(bad, bad) != 0;
}

namespace {
// The sum of the four 64-bit lanes of v (a sum below 2^31).
inline int32_t horizontal_sum(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<int32_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}
}  // namespace

// With t the h-th largest |c_j|, the h largest values sum to
// h t + sum_j max(0, |c_j| - t). t is the largest v with #{j : |c_j| >= v} >= h,
// found bit by bit from the top in eight counting passes; every pass reads all
// of |c| and t's bits are taken arithmetically, so neither time nor memory
// accesses depend on the coefficients.
template <class P>
int32_t largest_sum(const int64_t *c) {
  constexpr int vectors = P::n / 32;
  static_assert(P::n % 128 == 0 && vectors / 2 <= 255 && P::h >= 1);  // byte lane counts
  // |c_j| (<= 255) as bytes with the top bit flipped, so a signed byte
  // comparison orders them as unsigned; the order of the bytes is immaterial.
  alignas(32) int8_t a[P::n];  // of a secret candidate
  const scoped_wipe wipe_a(a);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
#pragma GCC unroll 4
  for (int j = 0; j < P::n; j += 32) {
    __m256i w[2];
    for (int g = 0; g < 2; ++g) {
      const int64_t *p = c + j + 16 * g;
      const __m256i dwords =
          _mm256_packs_epi32(low_dwords(load(p), load(p + 4)), low_dwords(load(p + 8), load(p + 12)));
      w[g] = _mm256_abs_epi16(dwords);
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(a + j), _mm256_xor_si256(_mm256_packus_epi16(w[0], w[1]), flip));
  }
  int32_t t = 0;
  for (int bit = 128; bit >= 1; bit >>= 1) {
    const int32_t v = t | bit;
    // x >= v as x > v - 1, both with the top bit flipped.
    const __m256i below = _mm256_set1_epi8(static_cast<char>((v - 1) ^ 0x80));
    __m256i count[4] = {};
#pragma GCC unroll 4
    for (int i = 0; i < vectors; i += 4) {
      for (int g = 0; g < 4; ++g) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(a + 32 * (i + g)));
        count[g] = _mm256_sub_epi8(count[g], _mm256_cmpgt_epi8(x, below));
      }
    }
    const __m256i both = _mm256_add_epi64(_mm256_sad_epu8(_mm256_add_epi8(count[0], count[1]), _mm256_setzero_si256()),
                                          _mm256_sad_epu8(_mm256_add_epi8(count[2], count[3]), _mm256_setzero_si256()));
    const int32_t n_at_least = horizontal_sum(both);
    t |= bit & ((P::h - 1 - n_at_least) >> 31);  // the bit stays when at least h values reach v
  }
  const __m256i top = _mm256_set1_epi8(static_cast<char>(t));
  __m256i excess[2] = {};
#pragma GCC unroll 2
  for (int i = 0; i < vectors; i += 2) {
    for (int g = 0; g < 2; ++g) {
      const __m256i x = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i *>(a + 32 * (i + g))), flip);
      excess[g] = _mm256_add_epi64(excess[g], _mm256_sad_epu8(_mm256_subs_epu8(x, top), _mm256_setzero_si256()));
    }
  }
  return P::h * t + horizontal_sum(_mm256_add_epi64(excess[0], excess[1]));
}

#define VORLAN_AVX2_INSTANTIATE(P)                                                                     \
  template void ntt<P>(int64_t *, const int64_t *);                                                    \
  template void nttinv<P>(int64_t *, const int64_t *);                                                 \
  template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);                             \
  template void add<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  template void sub<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  template void sparse_mul_small<P>(int64_t *, const int8_t *, const int32_t *, const int16_t *);      \
  template void sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *);     \
  template void sub_sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  template void round_coefficients<P>(uint8_t *, const int64_t *, int);                                \
  template void unpack_y<P>(int64_t *, const uint8_t *);                                               \
  template bool z_within_bound<P>(const int64_t *);                                                    \
  template bool w_within_bounds<P>(const int64_t *);                                                   \
  template int32_t largest_sum<P>(const int64_t *);                                                    \
  template int uniform_accept<P>(int64_t *, int, const uint8_t *, int);                                \
  template void unpack_t<P>(uint32_t *, const uint8_t *);                                              \
  template bool t_reduced<P>(const uint8_t *);                                                         \
  template void unpack_z<P>(int64_t *, const uint8_t *);
VORLAN_AVX2_INSTANTIATE(P1)
VORLAN_AVX2_INSTANTIATE(P3)

}  // namespace vorlan::avx2
