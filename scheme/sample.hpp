// The samplers of the scheme: the discrete Gaussian of key generation, the
// uniform masking polynomial of signing, and the sparse challenge.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "scheme/ct.hpp"
#include "scheme/hash.hpp"
#include "scheme/poly.hpp"
#include "common/wipe.hpp"
#include "sha3/keccak4x.h"

// The acceptance test must round exactly as written: no contraction beyond
// the one explicit fma, no fast-math, no extended precision.
#if defined(__FAST_MATH__)
#error "the Gaussian sampler must not be built with -ffast-math"
#endif
#if FLT_EVAL_METHOD != 0
#error "the Gaussian sampler needs double arithmetic evaluated in double: on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

namespace vorlan {

namespace detail {

// Thresholds C_i = sum_{t<i} 2^(F - t^2), i = 1 .. m, as nw 64-bit digits,
// digit 0 the most significant. The exponents differ, so the sum is an OR of bits.
template <class P>
struct gauss_table {
  uint64_t c[P::gauss_m][P::gauss_nw];
};

template <class P>
constexpr gauss_table<P> make_gauss_thresholds() {
  gauss_table<P> t{};
  for (int i = 1; i <= P::gauss_m; ++i) {
    for (int s = 0; s < i; ++s) {
      const int e = P::gauss_F - s * s;
      t.c[i - 1][P::gauss_nw - 1 - e / 64] |= uint64_t{1} << (e % 64);
    }
  }
  return t;
}

// E[32t + j] = 2^(-(32^t * j)/100), correctly rounded, as IEEE 754 bit patterns.
inline constexpr uint64_t gauss_exp_bits[96] = {
    0x3FF0000000000000ull, 0x3FEFC769E9B9C35Eull, 0x3FEF8F37E3816D72ull, 0x3FEF57693C659500ull, 0x3FEF1FFD44ADB52Dull,
    0x3FEEE8F34DD8042Full, 0x3FEEB24AAA974DD7ull, 0x3FEE7C02AED0D1E7ull, 0x3FEE461AAF9A2624ull, 0x3FEE109203371C2Full,
    0x3FEDDB680117AB12ull, 0x3FEDA69C01D5DC81ull, 0x3FED722D5F33BDBFull, 0x3FED3E1B74195430ull, 0x3FED0A659C929582ull,
    0x3FECD70B35CD636Cull, 0x3FECA40B9E178B09ull, 0x3FEC716634DCC7ACull, 0x3FEC3F1A5AA4C94Bull, 0x3FEC0D2771113E59ull,
    0x3FEBDB8CDADBE120ull, 0x3FEBAA49FBD4888Cull, 0x3FEB795E38DF3C5Eull, 0x3FEB48C8F7F24CCAull, 0x3FEB1889A0146D6Full,
    0x3FEAE89F995AD3ADull, 0x3FEAB90A4CE7584Eull, 0x3FEA89C924E69C79ull, 0x3FEA5ADB8C8E31F4ull, 0x3FEA2C40F01AC6A1ull,
    0x3FE9FDF8BCCE533Dull, 0x3FE9D00260EE4D53ull, 0x3FF0000000000000ull, 0x3FE9A25D4BC1DC5Eull, 0x3FE488E9980DF434ull,
    0x3FE073277BE0D9FCull, 0x3FDA5ADB8C8E31F4ull, 0x3FD51CB453B9536Cull, 0x3FD0E98BBFB7E3DCull, 0x3FCB1889A0146D6Full,
    0x3FC5B4A6BD3FFF49ull, 0x3FC16344185F8F42ull, 0x3FBBDB8CDADBE120ull, 0x3FB650DEBC147335ull, 0x3FB1E0687A642F9Aull,
    0x3FACA40B9E178B09ull, 0x3FA6F17B0EE27D1Full, 0x3FA2611186BAE675ull, 0x3F9D722D5F33BDBFull, 0x3F97969B519C3C9Cull,
    0x3F92E5588F9A7E4Bull, 0x3F8E461AAF9A2624ull, 0x3F88406003B2AE5Cull, 0x3F836D579D7727D8ull, 0x3F7F1FFD44ADB52Dull,
    0x3F78EEEA8E7AFD69ull, 0x3F73F9297422151Aull, 0x3F70000000000000ull, 0x3F69A25D4BC1DC5Eull, 0x3F6488E9980DF434ull,
    0x3F6073277BE0D9FCull, 0x3F5A5ADB8C8E31F4ull, 0x3F551CB453B9536Cull, 0x3F50E98BBFB7E3DCull, 0x3FF0000000000000ull,
    0x3F4B1889A0146D6Full, 0x3EA6F17B0EE27D1Full, 0x3E036D579D7727D8ull, 0x3D6073277BE0D9FCull, 0x3CBBDB8CDADBE120ull,
    0x3C17969B519C3C9Cull, 0x3B73F9297422151Aull, 0x3AD0E98BBFB7E3DCull, 0x3A2CA40B9E178B09ull, 0x3988406003B2AE5Cull,
    0x38E488E9980DF434ull, 0x38416344185F8F42ull, 0x379D722D5F33BDBFull, 0x36F8EEEA8E7AFD69ull, 0x36551CB453B9536Cull,
    0x35B1E0687A642F9Aull, 0x350E461AAF9A2624ull, 0x3469A25D4BC1DC5Eull, 0x33C5B4A6BD3FFF49ull, 0x3322611186BAE675ull,
    0x327F1FFD44ADB52Dull, 0x31DA5ADB8C8E31F4ull, 0x313650DEBC147335ull, 0x3092E5588F9A7E4Bull, 0x2FF0000000000000ull,
    0x2F4B1889A0146D6Full, 0x2EA6F17B0EE27D1Full, 0x2E036D579D7727D8ull, 0x2D6073277BE0D9FCull, 0x2CBBDB8CDADBE120ull,
    0x2C17969B519C3C9Cull,
};

}  // namespace detail

template <class P>
inline constexpr detail::gauss_table<P> gauss_thresholds = detail::make_gauss_thresholds<P>();

// Largest accepted masked first candidate word: the top digit of C_m.
template <class P>
inline constexpr uint64_t gauss_t_top = gauss_thresholds<P>.c[P::gauss_m - 1][0];

static_assert(gauss_thresholds<P1>.c[0][0] == uint64_t{1} << 57);
static_assert(gauss_thresholds<P1>.c[1][0] == (uint64_t{1} << 57 | uint64_t{1} << 56));
static_assert(gauss_t_top<P1> == 0x321020100200100ull);
static_assert(gauss_thresholds<P1>.c[7][0] == gauss_t_top<P1>);
static_assert(gauss_thresholds<P1>.c[11][1] == (uint64_t{1} << 57 | uint64_t{1} << 40 | uint64_t{1} << 21 | 1));
static_assert(gauss_thresholds<P3>.c[0][0] == uint64_t{1} << 41);
static_assert(gauss_t_top<P3> == 0x32102010020ull);
static_assert(gauss_thresholds<P3>.c[6][0] == gauss_t_top<P3>);

// Number of thresholds C_1 .. C_m that are <= U (U given as nw digits, top
// first). Every threshold is compared with the same digit arithmetic, so
// neither the time nor the memory accesses depend on U.
template <class P>
[[gnu::always_inline]] inline int gauss_count_thresholds(const uint64_t u[P::gauss_nw]) {
  int x = 0;
  for (int i = 0; i < P::gauss_m; ++i) {
    uint64_t borrow = 0;  // borrow out of U - C_i, from the lowest digit up
    for (int d = P::gauss_nw - 1; d >= 0; --d) {
      const uint64_t a = u[d], b = gauss_thresholds<P>.c[i][d];
      const uint64_t diff = a - b - borrow;
      borrow = ((~a & b) | (~(a ^ b) & diff)) >> 63;
    }
    x += static_cast<int>(borrow ^ 1);
  }
  return x;
}

// Entry `digit` (0 .. 31) of row `row` of gauss_exp_bits. Every entry of the
// row is read and the wanted one kept by a mask, so the memory touched does
// not depend on the digit, which comes from a secret candidate.
[[gnu::always_inline]] inline uint64_t gauss_exp_entry(int row, uint32_t digit) {
  uint64_t v = 0;
  for (uint32_t j = 0; j < 32; ++j) {
    const uint64_t equal = static_cast<uint64_t>(((j ^ digit) - 1u) >> 31);  // 1 exactly when j == digit
    v |= detail::gauss_exp_bits[32 * row + j] & (0 - equal);
  }
  return v;
}

namespace detail {

// The fused multiply-add a b + c rounded once, from operations that each round
// to nearest double, for a, b, c > 0 whose products and sums neither overflow
// nor leave the normal range (the acceptance threshold's are within
// [2^-400, 2^64]). Exact by construction (Boldo and Melquiond, "Emulation of
// FMA and correctly rounded sums: proved algorithms using rounding to odd",
// IEEE TC 2008, proved in Coq): a b = uh + ul exactly (Dekker's product over
// Veltkamp's split), c + uh = th + tl exactly (Knuth's two-sum), v is tl + ul
// rounded to odd, and th + v then rounds as a b + c would. No C library's fma
// is called: one is not correctly rounded everywhere (MinGW's). Branch-free.
[[gnu::always_inline]] inline void exact_sum(double a, double b, double &s, double &t) {
  s = a + b;
  const double bv = s - a;
  t = (a - (s - bv)) + (b - bv);
}

[[gnu::always_inline]] inline double fma_by_parts(double a, double b, double c) {
  constexpr double split = 0x1p27 + 1;
  const double ca = split * a, ah = ca - (ca - a), al = a - ah;
  const double cb = split * b, bh = cb - (cb - b), bl = b - bh;
  const double uh = a * b, ul = (((ah * bh - uh) + ah * bl) + al * bh) + al * bl;
  double th, tl, v, err;
  exact_sum(c, uh, th, tl);
  exact_sum(tl, ul, v, err);
  // Rounded to odd: an inexact v with an even last bit moves one unit toward
  // the exact sum, away from zero when err has v's sign (v is 0 only when exact).
  const uint64_t vb = __builtin_bit_cast(uint64_t, v);
  const uint64_t move = 0 - (uint64_t{err != 0} & ~vb & 1);
  const uint64_t away = ((__builtin_bit_cast(uint64_t, err) ^ vb) >> 63) ^ 1;
  return th + __builtin_bit_cast(double, vb + (move & (2 * away - 1)));
}

}  // namespace detail

// a b + c rounded once: the instruction where the target has one, else by parts.
[[gnu::always_inline]] inline double gauss_fma(double a, double b, double c) {
#if defined(__FP_FAST_FMA) || defined(__FMA__)
  return __builtin_fma(a, b, c);
#else
  return detail::fma_by_parts(a, b, c);
#endif
}

// Acceptance threshold of a candidate with exponent e = y * (y + 20 x) < 2^15:
// 2^62 * 2^(-e/100) evaluated as two products and one fused multiply-add.
// Always inlined, with builtins only: the AVX2 unit instantiates the sampler
// too, and must not emit a shared out-of-line copy built for AVX2.
[[gnu::always_inline]] inline uint64_t gauss_accept_threshold(uint32_t e) {
  const double p1 = 0x1p62 * __builtin_bit_cast(double, gauss_exp_entry(0, e & 31));
  const double p2 = p1 * __builtin_bit_cast(double, gauss_exp_entry(1, (e >> 5) & 31));
  const double p = gauss_fma(p2, __builtin_bit_cast(double, gauss_exp_entry(2, (e >> 10) & 31)), 0.5);
  // Through the signed type: exact, as p < 2^62, and one instruction, where
  // the unsigned conversion branches on the value.
  return static_cast<uint64_t>(static_cast<int64_t>(p));
}

// u mod 7 for u in 0 .. 63 without a division, whose time may depend on the
// secret operand (some compilers emit one for u % 7 when not optimising):
// floor(u / 7) = floor(37 u / 256) on that range.
[[gnu::always_inline]] inline uint32_t mod7_small(uint32_t u) { return u - 7 * ((37 * u) >> 8); }

// The top six bits of a candidate word enter the reservoir when it has room.
[[gnu::always_inline]] inline void gauss_recycle(uint64_t &r, int &b, uint64_t v) {
  if (b <= 58) {
    r = r << 6 | v >> 58;
    b += 6;
  }
}

// Step 3.1 and 3.2 of a coefficient: j moves on by nw words until the masked
// first word of a candidate is at most T_top. The number of candidates
// rejected depends on the random words by design (rejection sampling).
template <class P, class Stream>
[[gnu::always_inline]] inline void gauss_find_candidate(Stream &s, uint64_t &r, int &b, uint64_t &j) {
  constexpr uint64_t mask = (uint64_t{1} << P::gauss_mask_bits) - 1;
  for (;;) {
    const uint64_t v = s.word(j);
    gauss_recycle(r, b, v);
    if (declassified((v & mask) <= gauss_t_top<P>)) return;
    j += P::gauss_nw;
  }
}

// gauss_find_candidate with the same result, deciding between the first two
// candidates without a branch (words below `readable` may be read ahead; the
// candidate after an accepted one is read but not revealed). Reveals the
// number of rejected candidates, as the candidates one at a time do.
template <class P, class Stream>
[[gnu::always_inline]] inline void gauss_find_candidate_pair(Stream &s, uint64_t &r, int &b, uint64_t &j,
                                                             uint64_t readable) {
  constexpr uint64_t mask = (uint64_t{1} << P::gauss_mask_bits) - 1;
  constexpr int nw = P::gauss_nw;
  if (j + nw >= readable) return gauss_find_candidate<P>(s, r, b, j);
  const uint64_t v0 = s.word(j), v1 = s.word(j + nw);
  gauss_recycle(r, b, v0);
  const uint64_t ok0 = (v0 & mask) <= gauss_t_top<P>, ok1 = (v1 & mask) <= gauss_t_top<P>;
  // Candidates rejected before the first in range: 0, 1, or 2 for both.
  const uint64_t rejected = declassified((1 - ok0) * (2 - ok1));
  // The second candidate's bits enter the reservoir exactly when the first was rejected.
  const uint64_t take = 0 - (uint64_t(rejected != 0) & uint64_t(b <= 58));
  r = (r & ~take) | ((r << 6 | v1 >> 58) & take);
  b += static_cast<int>(take & 6);
  if (rejected < 2) {
    j += nw * rejected;
    return;
  }
  j += 2 * nw;
  gauss_find_candidate<P>(s, r, b, j);
}

// Step 4 of a coefficient: six- and two-bit draws from the reservoir (r, b)
// and the words from j on, until y = u2 + 4 (u6 mod 7) is at most 9. The
// number of redraws depends on the random bits by design (rejection sampling).
template <class Stream>
[[gnu::always_inline]] inline int gauss_draw_y(Stream &s, uint64_t &r, int &b, uint64_t &j) {
  for (;;) {
    uint64_t u6;
    for (;;) {
      uint64_t g;
      if (b >= 6) {
        g = r;
        b -= 6;
      } else {
        g = s.word(j++);
        b = 58;
      }
      u6 = g & 63;
      r = g >> 6;
      if (declassified(u6 != 63)) break;
    }
    if (b >= 2) {
      b -= 2;
    } else {
      r = s.word(j++);
      b = 62;
    }
    const uint64_t u2 = r & 3;
    r >>= 2;
    const int y = static_cast<int>(u2 + 4 * mod7_small(static_cast<uint32_t>(u6)));
    if (declassified(y <= 9)) return y;
  }
}

// Per byte of r (in its top bit), whether the byte read as one draw (u6 its
// low six bits, u2 its top two) ends the draws: `accepts`, y <= 9, or `redraws`,
// u6 = 63; and per byte its y, ready before the draw that ends is known. Branch-free over all eight bytes: 8 = 1 mod 7,
// so u6 mod 7 is that of (u6 >> 3) + (u6 & 7), which lies in 0 .. 14 and folds once; u6 = 63 is the one value that
// folds to 7.
struct gauss_byte_draws {
  uint64_t accepts, redraws;
  uint64_t ys;  // per byte u2 + 4 (u6 mod 7), which is y where the byte accepts
};

[[gnu::always_inline]] inline gauss_byte_draws gauss_classify_bytes(uint64_t r) {
  constexpr uint64_t ones = 0x0101010101010101ull, top = 0x80 * ones, low3 = 7 * ones;
  const uint64_t s = ((r >> 3) & low3) + (r & low3);            // 0 .. 14 per byte
  const uint64_t m = s - 7 * (((s + 0x79 * ones) & top) >> 7);  // u6 mod 7, or 7 for u6 = 63
  const uint64_t le1 = ~(m + 0x7E * ones) & top, le2 = ~(m + 0x7D * ones) & top;
  // y = u2 + 4 m <= 9: m <= 1, or m = 2 with u2 <= 1 (the byte's top bit clear).
  return {le1 | (le2 & ~r), (m + 0x79 * ones) & top, ((r >> 6) & 3 * ones) + 4 * m};
}

// gauss_draw_y with the same result and the same bits taken, faster where
// the reservoir holds whole draws: the first draw among its whole bytes that
// ends the draws is found without a branch per draw, and only the steps the
// byte form does not cover (an empty reservoir, a six-bit redraw) go through
// gauss_draw_y. Reveals the number of rejected draws before it, as the draws
// one at a time do.
template <class Stream>
[[gnu::always_inline]] inline int gauss_draw_y_bytes(Stream &s, uint64_t &r, int &b, uint64_t &j) {
  const int whole = b >> 3;  // bytes of r that are draws of 6 + 2 bits from the reservoir
  const gauss_byte_draws d = gauss_classify_bytes(r);
  const uint64_t in_reservoir = whole == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * whole)) - 1;
  const uint64_t ends = (d.accepts | d.redraws) & in_reservoir;
  // The byte of the first draw that ends the draws (8 for none): the count of draws rejected before it.
  // Counted as the bits below the lowest set one (all 64 when none is set):
  // std::countr_zero tests for zero with a branch, on the secret value.
  const int first = declassified(std::popcount((ends & (uint64_t{0} - ends)) - 1) >> 3);
  if (first < whole && declassified(((d.accepts >> (8 * first)) & 0x80) != 0)) {
    r = (r >> (8 * first)) >> 8;
    b -= 8 * (first + 1);
    return static_cast<int>((d.ys >> (8 * first)) & 0xFF);
  }
  // The rejected draws are dropped; the rest is drawn one step at a time.
  const int skip = first < whole ? first : whole;
  r = (r >> (4 * skip)) >> (4 * skip);
  b -= 8 * skip;
  return gauss_draw_y(s, r, b, j);
}

// The portable steps of a coefficient (the threshold count, the acceptance
// threshold, the candidates and the draws one at a time) for a word stream
// Self, which provides word(index).
template <class P, class Self>
struct gauss_portable_steps {
  static int count_thresholds(const uint64_t u[P::gauss_nw]) { return gauss_count_thresholds<P>(u); }
  static uint64_t accept_threshold(int /*z*/, uint32_t e) { return gauss_accept_threshold(e); }
  void find_candidate(uint64_t &r, int &b, uint64_t &j) { gauss_find_candidate<P>(self(), r, b, j); }
  int draw_y(uint64_t &r, int &b, uint64_t &j) { return gauss_draw_y(self(), r, b, j); }

 private:
  Self &self() { return static_cast<Self &>(*this); }
};

// The word stream of one sampler call. Blocks of n words are squeezed under
// c0, c0+1, ...; words are addressed by their index in the stream of blocks,
// so a coefficient that runs past its block continues with word 0 of the next
// one, and no read ever leaves a block.
template <class P>
struct gauss_stream : gauss_portable_steps<P, gauss_stream<P>> {
  uint8_t block[P::gauss_block_bytes];
  const uint8_t *seed;
  uint64_t base = 0;  // stream index of word 0 of the current block
  uint16_t custom;

  ~gauss_stream() { secure_wipe(block, sizeof block); }

  void squeeze() {
    sampler_cshake<P>(block, sizeof block, custom, seed, 32);
    custom = static_cast<uint16_t>(custom + 1);
  }
  uint64_t word(uint64_t index) {
    while (index >= base + P::gauss_block_words) {
      squeeze();
      base += P::gauss_block_words;
    }
    return load64_le(block + 8 * (index - base));
  }
  // Start a fresh block whose word 0 has stream index `index`.
  void restart_at(uint64_t index) {
    squeeze();
    base = index;
  }
  // The same at a refill after `produced` coefficients (a hint other streams
  // use to plan their squeezing).
  void restart_at(uint64_t index, int /*produced*/) { restart_at(index); }
  // A coefficient running past its block continues in the next one.
  static constexpr bool overran() { return false; }
};

// How a run of coefficients within one block ended: the coefficient wanted
// last, the block's refill limit passed, or (for a stream that serves one
// block alone) a coefficient that would read past the block.
enum class gauss_run_end : uint8_t { wanted, block_end, overrun };

struct gauss_run {
  int produced;
  gauss_run_end end;
  // wanted, block_end: the stream index after the last coefficient;
  // overrun: the stream index where the coefficient that ran past began.
  uint64_t next;
};

// The coefficients from stream index i on, into x, until `wanted` are out or
// an output coefficient ends past the refill limit of the current block.
// Stream provides word(index), base, overran(), find_candidate(r, b, j),
// count_thresholds(u), accept_threshold(z, e) and draw_y(r, b, j) as
// gauss_stream does. The redraw loops depend on the random words by design
// (rejection sampling); the threshold comparison and the sign are branch-free.
template <class P, class Stream>
[[gnu::always_inline]] inline gauss_run gauss_fill_run(int64_t *x, int wanted, Stream &s, uint64_t i) {
  constexpr uint64_t mask = (uint64_t{1} << P::gauss_mask_bits) - 1;
  constexpr int nw = P::gauss_nw;
  int o = 0;
  uint64_t u[nw];  // the candidate's words, secret
  const scoped_wipe wipe_u(u);
  for (;;) {
    uint64_t r = s.word(i);
    int b = 64;
    uint64_t j = i + 1;
    int64_t z;
    for (;;) {
      s.find_candidate(r, b, j);
      u[0] = s.word(j) & mask;
      for (int t = 1; t < nw; ++t) u[t] = s.word(j + t);
      const int xv = s.count_thresholds(u);
      j += nw;
      const int y = s.draw_y(r, b, j);
      z = 10 * xv + y;
      const uint32_t e = static_cast<uint32_t>(y * (2 * z - y));
      if (declassified((s.word(j) & ((uint64_t{1} << 62) - 1)) < s.accept_threshold(static_cast<int>(z), e))) break;
      ++j;
    }
    // Gate and sign: the two earliest-entered bits left in the reservoir.
    uint64_t g, next;
    if (b > 0) {
      g = r << (64 - b);
      next = j + 1;
    } else {
      g = s.word(j + 1);
      next = j + 2;
    }
    if (s.overran()) return {o, gauss_run_end::overrun, i};
    const uint64_t gate = g >> 63, sign = (g >> 62) & 1;
    if (declassified((z == 0) & (gate == 0))) {  // halves the weight of 0, which both signs would count
      i = next;
      continue;
    }
    const int64_t neg = -static_cast<int64_t>(sign ^ 1);
    x[o++] = (z ^ neg) - neg;
    if (o == wanted) return {o, gauss_run_end::wanted, next};
    if (next - s.base > static_cast<uint64_t>(P::gauss_refill_limit)) return {o, gauss_run_end::block_end, next};
    i = next;
  }
}

// Fills x with n samples of the discrete Gaussian 2^(-z^2/100) from the word
// stream s (first block already squeezed), which also provides
// restart_at(index, produced). Coefficients lie in -149 .. 149.
template <class P, class Stream>
void gauss_fill(int64_t *x, Stream &s) {
  int o = 0;
  uint64_t i = 0;
  for (;;) {
    const gauss_run run = gauss_fill_run<P>(x + o, P::n - o, s, i);
    o += run.produced;
    if (o == P::n) return;
    s.restart_at(run.next, o);
    i = run.next;
  }
}

// One block of words alone (stream index = word index in the block): a read
// past it yields zero and marks the run overrun, which ends it after the
// coefficient under way (zero words end every loop of a coefficient).
template <class P>
struct gauss_block_view : gauss_portable_steps<P, gauss_block_view<P>> {
  const uint8_t *block;  // gauss_block_bytes
  static constexpr uint64_t base = 0;
  bool past = false;

  uint64_t word(uint64_t index) {
    if (index >= uint64_t(P::gauss_block_words)) {
      past = true;
      return 0;
    }
    return load64_le(block + 8 * index);
  }
  bool overran() const { return past; }
};

// The coefficients of one block from word `start` on, as gauss_fill reads
// them while no coefficient runs past the block: at most `wanted`, ending at
// the refill limit, or at the first coefficient that would read past the
// block (run.next is then its start).
template <class P>
gauss_run gauss_fill_block(int64_t *x, int wanted, const uint8_t *block, uint64_t start) {
  gauss_block_view<P> s{{}, block};
  return gauss_fill_run<P>(x, wanted, s, start);
}

// Fills x with n samples of the discrete Gaussian from seed and the low byte
// of nonce.
template <class P>
void sample_gauss_poly(int64_t *x, const uint8_t seed[32], int32_t nonce) {
  kernels<P>().sample_gauss_poly(poly_ref<poly<P>>(x), std::span<const uint8_t, 32>(seed, 32), nonce_custom(nonce));
}

namespace portable {

// gauss_fill in a frame of its own, below its caller's: the stream's words
// pass through registers the compiler may spill there, which the caller then
// wipes.
template <class P>
[[gnu::noinline]] void gauss_fill_apart(int64_t *x, gauss_stream<P> &s) {
  gauss_fill<P>(x, s);
}

template <class P>
void sample_gauss_poly(int64_t *x, const uint8_t seed[32], uint16_t custom) {
  gauss_stream<P> s;
  s.seed = seed;
  s.custom = custom;
  s.squeeze();
  gauss_fill_apart<P>(x, s);
  keccak_wipe_stack_below();
}

}  // namespace portable

// Bytes of one sample_y stream, with room for the vector unpacking to read
// up to 8 bytes past it.
template <class P>
inline constexpr int sample_y_buffer_bytes = 3 * P::n + 8;

// y[j] = (3 little-endian bytes AND 2^(B_bits+1) - 1) - B, uniform on -B .. B+1,
// from a buffer of sample_y_buffer_bytes holding the 3n bytes of the stream.
template <class P>
void unpack_y(int64_t *y, const uint8_t *buf) {
  kernels<P>().unpack_y(poly_ref<poly<P>>(y),
                        std::span<const uint8_t, sample_y_buffer_bytes<P>>(buf, sample_y_buffer_bytes<P>));
}

namespace portable {

template <class P>
void unpack_y(int64_t *y, const uint8_t *buf) {
  constexpr uint32_t mask = (uint32_t{1} << (P::B_bits + 1)) - 1;
  for (int j = 0; j < P::n; ++j) {
    const uint32_t u = uint32_t(buf[3 * j]) | uint32_t(buf[3 * j + 1]) << 8 | uint32_t(buf[3 * j + 2]) << 16;
    y[j] = static_cast<int64_t>(u & mask) - P::B;
  }
}

}  // namespace portable

// `sample_y`: the masking polynomial of one signing attempt, uniform on
// -B .. B+1, from the sampler's cSHAKE of seed under the nonce's low byte.
template <class P>
void sample_y(int64_t *y, const uint8_t seed[32], int32_t nonce) {
  uint8_t buf[sample_y_buffer_bytes<P>];
  const scoped_wipe wipe_buf(buf);
  sampler_cshake<P>(buf, 3 * P::n, nonce_custom(nonce), seed, 32);
  unpack_y<P>(y, buf);
}

// The streams of sample_y for the nonces first .. first+3 at once (4-way Keccak).
template <class P>
void sample_y_streams_x4(uint8_t (*bufs)[sample_y_buffer_bytes<P>], const uint8_t seed[32], int32_t first) {
  const uint16_t customs[4] = {nonce_custom(first), nonce_custom(first + 1), nonce_custom(first + 2),
                               nonce_custom(first + 3)};
  uint8_t *const outs[4] = {bufs[0], bufs[1], bufs[2], bufs[3]};
  if constexpr (P::sampler_xof == xof::shake128) {
    cshake128_simple_x4(outs, 3 * P::n, customs, seed, 32);
  } else {
    cshake256_simple_x4(outs, 3 * P::n, customs, seed, 32);
  }
}

// The y streams of the signing attempts, for a kernel set that squeezes
// several ahead (wiped by the signer: they are y).
template <class P>
struct y_streams {
  uint8_t buf[4][sample_y_buffer_bytes<P>];
  int32_t first = 0;  // nonce of buf[0]
  int32_t count = 0;  // streams held, for the nonces first .. first+count-1
};

// poly_uniform, with no y stream squeezed ahead: for a set whose public
// polynomials leave no lane free.
template <class P, void (*uniform)(std::array<ntt_poly<P>, P::k> &a, const uint8_t seed[32])>
void poly_uniform_then_y(std::array<ntt_poly<P>, P::k> &a, const uint8_t seed_a[32], y_streams<P> & /*streams*/,
                         const uint8_t /*seed*/[32]) {
  uniform(a, seed_a);
}

// draw_y of a set without a 4-way Keccak: one stream per attempt.
template <class P>
void draw_y_single(int64_t *y, y_streams<P> & /*streams*/, const uint8_t seed[32], int32_t nonce) {
  sample_y<P>(y, seed, nonce);
}

// draw_y of a set with one: the streams of four attempts squeezed together; an
// attempt still uses exactly the stream of its own nonce.
template <class P>
void draw_y_x4(int64_t *y, y_streams<P> &streams, const uint8_t seed[32], int32_t nonce) {
  if (nonce < streams.first || nonce >= streams.first + streams.count) {
    sample_y_streams_x4<P>(streams.buf, seed, nonce);
    streams.first = nonce;
    streams.count = 4;
  }
  unpack_y<P>(y, streams.buf[nonce - streams.first]);
}

// Expands a challenge digest into h distinct positions with signs +-1. The
// loop depends on the digest, which is public.
template <class P>
void encode_c(int32_t *positions, int16_t *signs, const uint8_t digest[32]) {
  constexpr int block = SHAKE128_RATE;
  uint8_t R[block];
  cshake128_simple(R, block, 0, digest, 32);
  uint16_t custom = 1;
  int16_t mark[P::n] = {};
  int o = 0;
  for (int i = 0; i < P::h;) {
    const int p = ((R[o] << 8) | R[o + 1]) & (P::n - 1);
    if (mark[p] == 0) {
      const int16_t sign = (R[o + 2] & 1) ? -1 : 1;
      mark[p] = sign;
      positions[i] = p;
      signs[i] = sign;
      ++i;
      o += 3;
    } else {
      o += 2;  // the byte after a repeated position starts the next position
    }
    if (i < P::h && o > block - 3) {
      cshake128_simple(R, block, custom++, digest, 32);
      o = 0;
    }
  }
}

}  // namespace vorlan
