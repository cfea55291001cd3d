// A second, deliberately plain model of the Gaussian sampler. It reads its
// words from any source (block number, offset) -> word, so tests can feed it
// crafted words, and it counts every rare path it takes, so a comparison with
// sample_gauss_poly on real seeds can show which paths it covered.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "scheme_util.h"

namespace vorlan::test {

// Little-endian 64-bit limbs; wide enough for the 170-bit values of Vorlan-p-III.
using limbs = std::array<uint64_t, 3>;

inline limbs add(limbs a, const limbs &b) {
  uint64_t carry = 0;
  for (int t = 0; t < 3; ++t) {
    const uint64_t s = a[t] + b[t];
    const uint64_t c1 = s < a[t];
    a[t] = s + carry;
    carry = c1 | (a[t] < s);
  }
  return a;
}

inline limbs power_of_two(int e) {
  limbs r{};
  r[e / 64] = uint64_t{1} << (e % 64);
  return r;
}

inline bool less(const limbs &a, const limbs &b) {
  for (int t = 2; t >= 0; --t)
    if (a[t] != b[t]) return a[t] < b[t];
  return false;
}

// C_1 .. C_m, C_i = sum over t < i of 2^(F - t^2), by carrying addition.
template <class P>
std::vector<limbs> reference_thresholds() {
  std::vector<limbs> c;
  limbs sum{};
  for (int t = 0; t < P::gauss_m; ++t) {
    sum = add(sum, power_of_two(P::gauss_F - t * t));
    c.push_back(sum);
  }
  return c;
}

// Most significant candidate digit of C_m: the largest accepted masked word.
template <class P>
uint64_t reference_t_top() {
  return reference_thresholds<P>().back()[P::gauss_nw - 1];
}

// Unsigned integers of any size, little-endian 32-bit limbs: just enough to
// raise a double's mantissa to the 100th power exactly.
using big = std::vector<uint32_t>;

inline big big_mul(const big &a, const big &b) {
  big r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      const uint64_t t = uint64_t{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + b.size()] = static_cast<uint32_t>(carry);
  }
  while (r.size() > 1 && r.back() == 0) r.pop_back();
  return r;
}

inline big big_pow(uint64_t base, int e) {
  big r{1}, b{static_cast<uint32_t>(base), static_cast<uint32_t>(base >> 32)};
  for (; e != 0; e >>= 1) {
    if (e & 1) r = big_mul(r, b);
    b = big_mul(b, b);
  }
  return r;
}

// -1, 0 or 1 as x is below, equal to or above 2^k.
inline int compare_power_of_two(const big &x, int64_t k) {
  int64_t bits = 32 * static_cast<int64_t>(x.size() - 1);
  for (uint32_t top = x.back(); top != 0; top >>= 1) ++bits;
  if (bits != k + 1) return bits <= k ? -1 : 1;
  for (size_t i = 0; i + 1 < x.size(); ++i)
    if (x[i] != 0) return 1;
  return (x.back() & (x.back() - 1)) == 0 ? 0 : 1;
}

// Whether d is the double nearest 2^(-a/100): d = m 2^e is exact, or 2^-a lies
// strictly between the 100th powers of the midpoints to d's neighbours. Pure
// integer arithmetic, so no floating-point precision is trusted.
inline bool is_nearest_root(double d, int a) {
  int ex = 0;
  const uint64_t m = static_cast<uint64_t>(std::ldexp(std::frexp(d, &ex), 53));
  const int64_t e = ex - 53;  // d = m 2^e, m in [2^52, 2^53)
  // (c 2^f)^100 against 2^-a, as c^100 against 2^(-a - 100 f).
  auto side = [&](uint64_t c, int64_t f) { return compare_power_of_two(big_pow(c, 100), -a - 100 * f); };
  if (side(m, e) == 0) return true;
  const bool power_of_two = m == uint64_t{1} << 52;  // the neighbour below is half as far
  const bool above_lower = power_of_two ? side(4 * m - 1, e - 2) < 0 : side(2 * m - 1, e - 1) < 0;
  return above_lower && side(2 * m + 1, e - 1) > 0;
}

// The exponent, times 100, of table entry 32t + j: 32^t j.
inline int exp_table_exponent(int index) { return (index < 32 ? 1 : index < 64 ? 32 : 1024) * (index % 32); }

// 2^(-(32^t j)/100) for index 32t + j, correctly rounded: the double-precision
// estimate and its neighbours, kept only where the exact test holds.
inline double reference_exp(int index) {
  static const std::vector<double> table = [] {
    std::vector<double> t;
    for (int i = 0; i < 96; ++i) {
      const int a = exp_table_exponent(i);
      const double estimate = std::ldexp(std::exp2(-(a % 100) / 100.0), -(a / 100));
      double d = std::nextafter(std::nextafter(estimate, 0.0), 0.0), found = 0;
      for (int k = 0; k < 5; ++k, d = std::nextafter(d, 2.0))
        if (is_nearest_root(d, a)) found = d;
      t.push_back(found);
    }
    return t;
  }();
  return table[static_cast<size_t>(index)];
}

// trunc(RN(a b + 1/2)) for positive doubles a, b with a b < 2^62, RN rounding
// to the nearest double, ties to even: in integers alone, so that neither a C
// library's fma nor the processor's is trusted. With a = ma 2^fa and b = mb 2^fb
// (53-bit integers ma, mb), a b + 1/2 = N 2^k exactly for k = min(fa + fb, -1)
// and the integer N = ma mb 2^(fa + fb - k) + 2^(-1 - k); N is rounded to 53
// significant bits, then shifted right by -k. ties_to_even = false rounds ties
// up instead, as a faulty fma may: the tests' control.
inline uint64_t exact_product_plus_half_truncated(double a, double b, bool ties_to_even = true) {
  int ea = 0, eb = 0;
  const uint64_t ma = static_cast<uint64_t>(std::ldexp(std::frexp(a, &ea), 53));
  const uint64_t mb = static_cast<uint64_t>(std::ldexp(std::frexp(b, &eb), 53));
  const int f = ea + eb - 106, k = std::min(f, -1);
  // N's bits, least significant first (the product in up to four 32-bit
  // limbs), with room for the carries.
  std::vector<int> n(static_cast<size_t>(std::max(128 + f - k, -k) + 2), 0);
  const big m = big_mul(big{static_cast<uint32_t>(ma), static_cast<uint32_t>(ma >> 32)},
                        big{static_cast<uint32_t>(mb), static_cast<uint32_t>(mb >> 32)});
  for (size_t i = 0; i < 32 * m.size(); ++i) n[i + static_cast<size_t>(f - k)] = (m[i / 32] >> (i % 32)) & 1;
  auto add_bit = [&n](size_t at) {  // N += 2^at
    for (; n[at] == 1; ++at) n[at] = 0;
    n[at] = 1;
  };
  add_bit(static_cast<size_t>(-1 - k));
  size_t length = n.size();
  while (length > 0 && n[length - 1] == 0) --length;
  if (length > 53) {  // round to nearest, ties to even, at bit length - 53
    const size_t cut = length - 53;
    const bool above_half = n[cut - 1] == 1 && std::find(n.begin(), n.begin() + (cut - 1), 1) != n.begin() + (cut - 1);
    const bool half = n[cut - 1] == 1 && !above_half;
    const bool round_up = above_half || (half && (n[cut] == 1 || !ties_to_even));
    std::fill(n.begin(), n.begin() + cut, 0);
    if (round_up) add_bit(cut);
  }
  uint64_t r = 0;
  for (size_t i = n.size(); i-- > static_cast<size_t>(-k);) r = r << 1 | static_cast<uint64_t>(n[i]);
  return r;
}

// Acceptance threshold of exponent e: two products, the multiply-add rounded
// once, truncation.
inline uint64_t reference_accept_threshold(uint32_t e) {
  const double p1 = 0x1p62 * reference_exp(static_cast<int>(e & 31));
  const double p2 = p1 * reference_exp(32 + static_cast<int>((e >> 5) & 31));
  return exact_product_plus_half_truncated(p2, reference_exp(64 + static_cast<int>((e >> 10) & 31)));
}

// How often each rare path was taken.
struct gauss_trace {
  int blocks = 0;              // blocks read, the first included
  int refills = 0;             // blocks started because the next start lay beyond L
  int run_past = 0;            // blocks entered by a read beyond the end of the current one
  int candidate_rejects = 0;   // masked first word above T_top
  int u6_redraws = 0;          // u6 = 63
  int y_redraws = 0;           // y > 9
  int six_bits_from_word = 0;  // b < 6 at a six-bit draw: the 0, 2 or 4 bits left are dropped
  int two_bits_from_word = 0;  // b = 0 at a two-bit draw
  int accept_rejects = 0;      // acceptance word at or above T
  int gate_from_word = 0;      // b = 0 at the gate: gate and sign from the next word
  int dropped_zeros = 0;
  int dropped_zero_beyond_limit = 0;  // dropped zero whose next start lies beyond L: no refill
  int continued_at_limit = 0;         // next start exactly L: no refill
};

// Words of a block: (block number counted from the call's first block, offset).
using word_source = std::function<uint64_t(int block, int offset)>;

// count samples from the words of src, adding the paths taken to *trace (so
// one trace can total several calls). Words carry a stream index; block
// number b starts at stream index base_b. A read past the end of a block
// continues at word 0 of the next block (the scheme's choice for that case).
template <class P>
std::vector<int64_t> reference_gauss(const word_source &src, int count, gauss_trace *trace = nullptr) {
  constexpr int W = P::gauss_block_words;
  constexpr int nw = P::gauss_nw;
  constexpr int64_t L = P::gauss_refill_limit;
  const uint64_t M = (uint64_t{1} << P::gauss_mask_bits) - 1;
  const uint64_t t_top = reference_t_top<P>();
  const std::vector<limbs> C = reference_thresholds<P>();
  gauss_trace local;
  gauss_trace &tr = trace ? *trace : local;
  ++tr.blocks;
  int block = 0;
  int64_t base = 0;
  auto w = [&](int64_t index) {
    while (index >= base + W) {
      ++block;
      base += W;
      ++tr.run_past;
      ++tr.blocks;
    }
    return src(block, static_cast<int>(index - base));
  };

  std::vector<int64_t> out;
  int64_t i = 0;
  while (static_cast<int>(out.size()) < count) {
    uint64_t r = w(i);
    int b = 64;
    int64_t j = i + 1;
    int64_t z = 0;
    for (;;) {
      uint64_t v = w(j);
      if (b <= 58) {
        r = (r << 6) | (v >> 58);
        b += 6;
      }
      while ((v & M) > t_top) {
        ++tr.candidate_rejects;
        j += nw;
        v = w(j);
        if (b <= 58) {
          r = (r << 6) | (v >> 58);
          b += 6;
        }
      }
      limbs U{};
      U[nw - 1] = v & M;
      for (int t = 1; t < nw; ++t) U[nw - 1 - t] = w(j + t);
      int x = 0;
      for (const limbs &c : C) x += !less(U, c);
      j += nw;

      int y;
      for (;;) {
        uint64_t u6;
        for (;;) {
          uint64_t g;
          if (b >= 6) {
            g = r;
            b -= 6;
          } else {
            ++tr.six_bits_from_word;
            g = w(j++);
            b = 58;
          }
          u6 = g & 63;
          r = g >> 6;
          if (u6 != 63) break;
          ++tr.u6_redraws;
        }
        if (b >= 2) {
          b -= 2;
        } else {
          ++tr.two_bits_from_word;
          r = w(j++);
          b = 62;
        }
        const uint64_t u2 = r & 3;
        r >>= 2;
        y = static_cast<int>(u2 + 4 * (u6 % 7));
        if (y <= 9) break;
        ++tr.y_redraws;
      }
      z = 10 * x + y;
      const uint32_t e = static_cast<uint32_t>(y * (y + 20 * x));
      if ((w(j) & ((uint64_t{1} << 62) - 1)) < reference_accept_threshold(e)) break;
      ++tr.accept_rejects;
      ++j;
    }

    uint64_t g;
    int64_t next;
    if (b > 0) {
      g = r << (64 - b);
      next = j + 1;
    } else {
      ++tr.gate_from_word;
      g = w(j + 1);
      next = j + 2;
    }
    const int gate = static_cast<int>(g >> 63), sign = static_cast<int>((g >> 62) & 1);
    if (z == 0 && gate == 0) {
      ++tr.dropped_zeros;
      if (next - base > L) ++tr.dropped_zero_beyond_limit;
      i = next;
      continue;
    }
    out.push_back(sign ? z : -z);
    if (static_cast<int>(out.size()) == count) break;
    if (next - base > L) {
      ++tr.refills;
      ++tr.blocks;
      ++block;
      base = next;
    } else if (next - base == L) {
      ++tr.continued_at_limit;
    }
    i = next;
  }
  return out;
}

// The real words of a sampler call: block b is the cSHAKE of the seed under
// customisation (nonce * 256 + b) mod 65536. Blocks are squeezed on demand and kept.
template <class P>
struct cshake_words {
  bytes seed;
  uint16_t first_custom;
  std::map<int, bytes> blocks;

  cshake_words(const bytes &s, int32_t nonce)
      : seed(s), first_custom(static_cast<uint16_t>((static_cast<uint32_t>(nonce) & 0xFF) << 8)) {}

  uint64_t operator()(int block, int offset) {
    auto it = blocks.find(block);
    if (it == blocks.end()) {
      const uint16_t custom = static_cast<uint16_t>(first_custom + block);
      it = blocks.emplace(block, set_sampler_cshake<P>(seed.data(), custom, P::gauss_block_bytes)).first;
    }
    uint64_t v = 0;
    for (int t = 7; t >= 0; --t) v = (v << 8) | it->second[8 * static_cast<size_t>(offset) + t];
    return v;
  }
};

// The reference sampler over the real words of (seed, nonce): n coefficients.
template <class P>
std::vector<int64_t> reference_gauss_poly(const bytes &seed, int32_t nonce, gauss_trace *trace = nullptr) {
  cshake_words<P> words(seed, nonce);
  return reference_gauss<P>([&](int b, int o) { return words(b, o); }, P::n, trace);
}

}  // namespace vorlan::test
