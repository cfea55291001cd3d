// The discrete Gaussian sampler of key generation: its tables, its threshold
// count and acceptance test, word-for-word agreement with an independent model
// on real seeds (with the model's path counters showing which rare paths were
// crossed), the model itself on crafted words, and the distribution.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "gauss_reference.h"
#include "scheme/sample.hpp"
#include "scheme_util.h"

namespace vorlan::test {
namespace {

template <class P>
std::vector<int64_t> sample(const bytes &seed, int32_t nonce) {
  std::vector<int64_t> x(P::n);
  sample_gauss_poly<P>(x.data(), seed.data(), nonce);
  return x;
}

TEST(GaussTables, ExpBitsAreTheCorrectlyRoundedPowers) {
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(detail::gauss_exp_bits[i], std::bit_cast<uint64_t>(reference_exp(i))) << "entry " << i;
    // The exact test tells the entry from both of its neighbours.
    const double d = std::bit_cast<double>(detail::gauss_exp_bits[i]);
    EXPECT_FALSE(is_nearest_root(std::nextafter(d, 0.0), exp_table_exponent(i))) << "entry " << i;
    EXPECT_FALSE(is_nearest_root(std::nextafter(d, 2.0), exp_table_exponent(i))) << "entry " << i;
  }
  // Each row starts at 2^0; E[32 + 25] = 2^-8 and E[64 + 25] = 2^-256 are exact.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(detail::gauss_exp_bits[32 * row], 0x3FF0000000000000ull);
  EXPECT_EQ(detail::gauss_exp_bits[57], 0x3F70000000000000ull);
  EXPECT_EQ(detail::gauss_exp_bits[89], 0x2FF0000000000000ull);
}

template <class P>
class GaussSet : public ::testing::Test {};
TYPED_TEST_SUITE(GaussSet, Sets, SetName);

TYPED_TEST(GaussSet, ThresholdsAreTheCarriedSums) {
  using P = TypeParam;
  const std::vector<limbs> c = reference_thresholds<P>();
  ASSERT_EQ(static_cast<int>(c.size()), P::gauss_m);
  for (int i = 0; i < P::gauss_m; ++i) {
    for (int d = 0; d < P::gauss_nw; ++d)
      EXPECT_EQ(gauss_thresholds<P>.c[i][d], c[i][P::gauss_nw - 1 - d]) << "C_" << i + 1 << " digit " << d;
    for (int d = P::gauss_nw; d < 3; ++d) EXPECT_EQ(c[i][d], 0u) << "C_" << i + 1 << " fits nw digits";
  }
  EXPECT_EQ(gauss_t_top<P>, reference_t_top<P>());
}

TEST(GaussTables, PublishedThresholdDigits) {
  EXPECT_EQ(reference_t_top<P1>(), 0x321020100200100ull);
  EXPECT_EQ(reference_t_top<P3>(), 0x32102010020ull);
  const auto c1 = reference_thresholds<P1>();
  EXPECT_EQ(c1[0][1], uint64_t{1} << 57);
  EXPECT_EQ(c1[1][1], uint64_t{1} << 57 | uint64_t{1} << 56);
  EXPECT_EQ(c1[11][0], uint64_t{1} << 57 | uint64_t{1} << 40 | uint64_t{1} << 21 | 1);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(c1[i - 1][1], reference_t_top<P1>()) << "C_" << i;
  EXPECT_NE(c1[6][1], reference_t_top<P1>());
  const auto c3 = reference_thresholds<P3>();
  EXPECT_EQ(c3[0][2], uint64_t{1} << 41);
  for (int i = 7; i <= 14; ++i) EXPECT_EQ(c3[i - 1][2], reference_t_top<P3>()) << "C_" << i;
  EXPECT_NE(c3[5][2], reference_t_top<P3>());
}

// U as the nw digits gauss_count_thresholds takes, most significant first.
template <class P>
std::vector<uint64_t> digits(const limbs &u) {
  std::vector<uint64_t> d(P::gauss_nw);
  for (int t = 0; t < P::gauss_nw; ++t) d[t] = u[P::gauss_nw - 1 - t];
  return d;
}

inline limbs minus_one(limbs a) {
  for (int t = 0; t < 3; ++t)
    if (a[t]-- != 0) break;
  return a;
}

TYPED_TEST(GaussSet, CountThresholdsAtEveryBoundary) {
  using P = TypeParam;
  const std::vector<limbs> c = reference_thresholds<P>();
  EXPECT_EQ(gauss_count_thresholds<P>(digits<P>(limbs{}).data()), 0);
  for (int i = 1; i <= P::gauss_m; ++i) {
    EXPECT_EQ(gauss_count_thresholds<P>(digits<P>(minus_one(c[i - 1])).data()), i - 1) << "C_" << i << " - 1";
    EXPECT_EQ(gauss_count_thresholds<P>(digits<P>(c[i - 1]).data()), i) << "C_" << i;
  }
  // Top of the candidate range: masked word T_top, all lower digits ones.
  limbs top{};
  for (int t = 0; t < P::gauss_nw - 1; ++t) top[t] = ~uint64_t{0};
  top[P::gauss_nw - 1] = reference_t_top<P>();
  EXPECT_EQ(gauss_count_thresholds<P>(digits<P>(top).data()), P::gauss_m);

  splitmix g{0xC0117 + P::n};
  for (int trial = 0; trial < 20000; ++trial) {
    limbs u{};
    for (int t = 0; t < P::gauss_nw - 1; ++t) u[t] = g.next();
    u[P::gauss_nw - 1] = g.below(reference_t_top<P>() + 1);
    int expected = 0;
    for (const limbs &ci : c) expected += !less(u, ci);
    ASSERT_EQ(gauss_count_thresholds<P>(digits<P>(u).data()), expected) << "trial " << trial;
  }
}

// The six-bit digit's residue, taken without a division, on every value the
// digit can have.
TEST(GaussDigit, Mod7WithoutDivisionOnEverySixBitValue) {
  for (uint32_t u = 0; u < 64; ++u) EXPECT_EQ(mod7_small(u), u % 7) << "u = " << u;
}

TEST(GaussAccept, MatchesAnIndependentEvaluation) {
  EXPECT_EQ(gauss_accept_threshold(0), uint64_t{1} << 62);
  // Every exponent a candidate can have is below 2^12; the table covers 2^15.
  for (uint32_t e = 0; e < (1u << 15); ++e) {
    const uint64_t t = gauss_accept_threshold(e);
    ASSERT_EQ(t, reference_accept_threshold(e)) << "e = " << e;
    const double ideal = std::ldexp(std::exp2(-static_cast<double>(e) / 100.0), 62);
    ASSERT_LE(std::fabs(static_cast<double>(t) - ideal), ideal * 1e-12 + 1.0) << "e = " << e;
  }
}

// The multiply-add by parts (the one the portable set uses where the target
// has no fma instruction) rounds once, on every exponent the table covers,
// against the integer model. The control: some exponents end in a tie, where
// rounding ties up, one way a C library's fma can go wrong, gives another
// threshold.
TEST(GaussAccept, FmaByPartsRoundsOnceOnEveryExponent) {
  int ties_up_differ = 0;
  for (uint32_t e = 0; e < (1u << 15); ++e) {
    const double p2 =
        0x1p62 * reference_exp(static_cast<int>(e & 31)) * reference_exp(32 + static_cast<int>((e >> 5) & 31));
    const double c = reference_exp(64 + static_cast<int>((e >> 10) & 31));
    const uint64_t exact = exact_product_plus_half_truncated(p2, c);
    ASSERT_EQ(static_cast<uint64_t>(static_cast<int64_t>(detail::fma_by_parts(p2, c, 0.5))), exact) << "e = " << e;
    ties_up_differ += exact_product_plus_half_truncated(p2, c, false) != exact;
  }
  EXPECT_GT(ties_up_differ, 0);
}

// Words for the sampler's steps, read by index; every read must lie in the vector.
struct word_vector {
  std::vector<uint64_t> w;
  uint64_t word(uint64_t index) { return w.at(index); }
};

// A reservoir byte of one of the kinds a draw distinguishes: accepted (y <= 9),
// rejected (y > 9), u6 = 63, or any.
inline uint64_t draw_byte(splitmix &g) {
  constexpr uint8_t accepted[] = {0x00, 0x41, 0x87, 0x02, 0x48, 0x39};  // y = 0, 5, 3, 8, 9, and u6 = 57
  constexpr uint8_t rejected[] = {0x82, 0xC9, 0x3E, 0x03, 0xFD, 0xBE};  // y = 10, 11, 24, 12, 27, 27
  switch (g.below(4)) {
    case 0: return accepted[g.below(6)];
    case 1: return rejected[g.below(6)];
    case 2: return 0x3F | g.below(4) << 6;
    default: return g.below(256);
  }
}

// The vector sets' branch-free steps against the one-at-a-time steps they
// replace, from every reservoir fill: the same y or candidate, the same bits
// left in the reservoir and the same words read.
TYPED_TEST(GaussSet, BranchFreeStepsTakeTheSameBitsAsTheSteps) {
  using P = TypeParam;
  constexpr int nw = P::gauss_nw;
  constexpr uint64_t mask = (uint64_t{1} << P::gauss_mask_bits) - 1;
  const auto valid = [](uint64_t r, int b) { return b == 64 ? r : r & ((uint64_t{1} << b) - 1); };
  splitmix g{0x5A3D + P::n};
  for (int b0 = 0; b0 <= 64; b0 += 2) {
    for (int trial = 0; trial < 3000; ++trial) {
      uint64_t r0 = 0;
      for (int k = 0; k < 8; ++k) r0 |= draw_byte(g) << (8 * k);
      word_vector words;
      for (int k = 0; k < 24; ++k) {
        uint64_t v = g.next();
        if (g.below(2)) v = (v & ~uint64_t{0xFF}) | draw_byte(g);       // draws from a fresh word
        if (g.below(2)) v = (v & ~mask) | g.below(gauss_t_top<P> + 1);  // a candidate in range
        words.w.push_back(v);
      }
      {
        uint64_t r1 = r0, r2 = r0, j1 = 3, j2 = 3;
        int b1 = b0, b2 = b0;
        const int y1 = gauss_draw_y(words, r1, b1, j1), y2 = gauss_draw_y_bytes(words, r2, b2, j2);
        ASSERT_EQ(y2, y1) << "b " << b0 << " r " << std::hex << r0;
        ASSERT_EQ(b2, b1) << "b " << b0 << " r " << std::hex << r0;
        ASSERT_EQ(j2, j1) << "b " << b0 << " r " << std::hex << r0;
        ASSERT_EQ(valid(r2, b2), valid(r1, b1)) << "b " << b0 << " r " << std::hex << r0;
      }
      // Read-ahead allowed up to every limit, the words themselves included.
      const uint64_t readable = 1 + g.below(words.w.size());
      uint64_t r1 = r0, r2 = r0, j1 = 1, j2 = 1;
      int b1 = b0, b2 = b0;
      // The model needs a candidate in range within the words.
      words.w[1 + nw * 7] &= ~mask;
      gauss_find_candidate<P>(words, r1, b1, j1);
      gauss_find_candidate_pair<P>(words, r2, b2, j2, readable);
      ASSERT_EQ(j2, j1) << "b " << b0 << " readable " << readable;
      ASSERT_EQ(b2, b1) << "b " << b0 << " readable " << readable;
      ASSERT_EQ(valid(r2, b2), valid(r1, b1)) << "b " << b0 << " readable " << readable;
    }
  }
}

// Seeds and nonces for the comparison with the model; the nonces run over
// several low bytes, 0 included.
template <class P>
std::vector<std::pair<bytes, int32_t>> comparison_cases() {
  std::vector<std::pair<bytes, int32_t>> cases;
  for (int s = 0; s < (P::n == 1024 ? 40 : 24); ++s)
    cases.emplace_back(numbered_seed(s, 7), static_cast<int32_t>(37 * s % 256));
  return cases;
}

TYPED_TEST(GaussSet, AgreesWithTheModelOnRealWords) {
  using P = TypeParam;
  gauss_trace total;
  const auto cases = comparison_cases<P>();
  std::vector<std::vector<int64_t>> expected;
  for (const auto &[seed, nonce] : cases) {
    expected.push_back(reference_gauss_poly<P>(seed, nonce, &total));
    for (int64_t v : expected.back()) ASSERT_LE(std::abs(v), 10 * P::gauss_m + 9);
  }
  for_each_kernel_set([&] {
    for (size_t c = 0; c < cases.size(); ++c)
      ASSERT_EQ(sample<P>(cases[c].first, cases[c].second), expected[c])
          << "seed " << to_hex(cases[c].first) << " nonce " << cases[c].second;
  });
  // The agreement covers the rare paths only if the model crossed them.
  EXPECT_GT(total.refills, 0);
  EXPECT_GT(total.candidate_rejects, 0);
  EXPECT_GT(total.u6_redraws, 0);
  EXPECT_GT(total.y_redraws, 0);
  EXPECT_GT(total.six_bits_from_word, 0);
  EXPECT_GT(total.two_bits_from_word, 0);
  EXPECT_GT(total.accept_rejects, 0);
  EXPECT_GT(total.gate_from_word, 0);
  EXPECT_GT(total.dropped_zeros, 0);
  EXPECT_GT(total.dropped_zero_beyond_limit, 0);
  EXPECT_GT(total.continued_at_limit, 0);
  // About seven blocks per call in Vorlan-p-I, about nine in Vorlan-p-III.
  const double per_call = static_cast<double>(total.blocks) / static_cast<double>(cases.size());
  const double typical = P::n == 1024 ? 7.0 : 9.0;
  EXPECT_NEAR(per_call, typical, 1.0);
}

// (seed, nonce) pairs of which one coefficient needs more words than are left
// in its block. Vorlan-p-III: e_2 of known-answer record 64 and s of record 70;
// Vorlan-p-I: found by running the model over nonces of numbered seeds.
struct run_past_case {
  const char *seed;
  int32_t nonce;
};
constexpr run_past_case p1_run_past[] = {
    {"5AE88B34C3CE2C81F61419C3B9840F1ACA7BC105BBA3D1EA864B5EED067EE0E5", 87},
    {"4ACCFD0B3CD214F7BF7975AA8CEABDFB4677906F6320573CC01F4A6EA6717C8D", 158},
};
constexpr run_past_case p3_run_past[] = {
    {"C86622F0AD4DBB5B097571F6BE07D9301CF5FB314AC4D487374F2CB8DE776A3F", 7},
    {"7C763519150416820DA44B134728C114FBC0BAF98A87BB9DD0F2405E181DB16D", 9},
};

TYPED_TEST(GaussSet, RunPastTheBlockContinuesInTheNextBlock) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    const auto &cases = P::n == 1024 ? p1_run_past : p3_run_past;
    for (const run_past_case &c : cases) {
      const bytes seed = from_hex(c.seed);
      gauss_trace t;
      const std::vector<int64_t> expected = reference_gauss_poly<P>(seed, c.nonce, &t);
      EXPECT_GE(t.run_past, 1) << c.seed;
      EXPECT_EQ(sample<P>(seed, c.nonce), expected) << c.seed << " nonce " << c.nonce;
    }
  });
}

TYPED_TEST(GaussSet, OnlyTheNonceLowByteAndTheSeedMatter) {
  using P = TypeParam;
  const bytes seed = numbered_seed(11);
  EXPECT_EQ(sample<P>(seed, 256), sample<P>(seed, 0));
  EXPECT_EQ(sample<P>(seed, 257), sample<P>(seed, 1));
  EXPECT_EQ(sample<P>(seed, -1), sample<P>(seed, 255));
  EXPECT_NE(sample<P>(seed, 1), sample<P>(seed, 2));
  EXPECT_NE(sample<P>(seed, 1), sample<P>(numbered_seed(12), 1));
  // Nonce 1 reads blocks under 256, 257, ...; nonce 255 under 65280, 65281, ...
  for (int32_t nonce : {1, 2, 255}) {
    const uint16_t first = static_cast<uint16_t>(256 * nonce);
    std::map<int, bytes> blocks;
    const word_source explicit_customs = [&](int b, int o) {
      if (!blocks.count(b)) blocks[b] = set_sampler_cshake<P>(seed.data(), static_cast<uint16_t>(first + b), 8 * P::n);
      uint64_t v = 0;
      for (int t = 7; t >= 0; --t) v = (v << 8) | blocks[b][8 * static_cast<size_t>(o) + t];
      return v;
    };
    EXPECT_EQ(sample<P>(seed, nonce), reference_gauss<P>(explicit_customs, P::n)) << "nonce " << nonce;
  }
}

// The distribution: counts of each value against 2^(-z^2/100) over a few
// hundred thousand samples. The bound is many standard deviations above the
// statistic's mean, yet a tenth off in sigma, a lost sign or an undamped zero
// exceed it a hundred times over.
TYPED_TEST(GaussSet, ChiSquaredAgainstTheDiscreteGaussian) {
  using P = TypeParam;
  const int polys = P::n == 1024 ? 200 : 100;
  std::map<int64_t, double> seen;
  double total = 0;
  for (int k = 0; k < polys; ++k) {
    for (int64_t v : sample<P>(numbered_seed(k, 3), k + 1)) seen[v] += 1;
    total += P::n;
  }
  constexpr int range = 150;
  double weight_sum = 0;
  std::vector<double> weight(2 * range + 1);
  for (int z = -range; z <= range; ++z) weight_sum += weight[z + range] = std::exp2(-z * z / 100.0);
  // Values expected at least 20 times get a bin each; the two tails share one each.
  double chi2 = 0, tail_expected[2] = {0, 0}, tail_seen[2] = {0, 0};
  int bins = 0;
  for (int z = -range; z <= range; ++z) {
    const double expected = total * weight[z + range] / weight_sum;
    const double observed = seen.count(z) ? seen[z] : 0;
    if (expected >= 20) {
      chi2 += (observed - expected) * (observed - expected) / expected;
      ++bins;
    } else {
      tail_expected[z > 0] += expected;
      tail_seen[z > 0] += observed;
    }
  }
  for (int side = 0; side < 2; ++side) {
    chi2 += (tail_seen[side] - tail_expected[side]) * (tail_seen[side] - tail_expected[side]) / tail_expected[side];
    ++bins;
  }
  const double dof = bins - 1;
  EXPECT_LT(chi2, dof + 12 * std::sqrt(2 * dof)) << "chi^2 over " << bins << " bins";
  // The standard deviation itself, sqrt(50 / ln 2) = 8.4932.
  double second = 0;
  for (const auto &[v, count] : seen) second += count * static_cast<double>(v * v);
  EXPECT_NEAR(std::sqrt(second / total), std::sqrt(50 / std::log(2.0)), 0.08);
}

// ---- The model on crafted words: pins the rules the agreement above relies on.

// Words per block given explicitly; every other word is `fill`.
struct crafted_words {
  std::map<std::pair<int, int>, uint64_t> words;
  uint64_t fill = 0;
  // Lays ws out from (block, offset); returns the offset after them.
  int put(int block, int offset, const std::vector<uint64_t> &ws) {
    for (uint64_t w : ws) words[{block, offset++}] = w;
    return offset;
  }
  word_source source() const {
    return [this](int b, int o) {
      const auto it = words.find({b, o});
      return it == words.end() ? fill : it->second;
    };
  }
};

// A reservoir word: the fields taken from its low end in order (value, width),
// and the gate and sign in bits 63 and 62, where they are after the draws.
inline uint64_t reservoir(std::initializer_list<std::pair<uint64_t, int>> fields, int gate, int sign) {
  uint64_t r = 0;
  int at = 0;
  for (const auto &[value, width] : fields) {
    r |= value << at;
    at += width;
  }
  return r | uint64_t(gate) << 63 | uint64_t(sign) << 62;
}

template <class P>
class GaussModel : public ::testing::Test {
 protected:
  static constexpr int nw = P::gauss_nw;
  static constexpr int simple_length = nw + 2;  // r, candidate, acceptance word

  // Candidate words whose U is exactly C_x (0 for x = 0): the count gives x.
  static std::vector<uint64_t> candidate(int x) {
    std::vector<uint64_t> ws(nw, 0);
    if (x > 0) ws = digits<P>(reference_thresholds<P>()[x - 1]);
    return ws;
  }
  // r, a candidate for x, an acceptance word 0 (always accepted).
  static std::vector<uint64_t> coefficient(int x, uint64_t r) {
    std::vector<uint64_t> ws{r};
    for (uint64_t w : candidate(x)) ws.push_back(w);
    ws.push_back(0);
    return ws;
  }
  // The shortest path to z = 10 x + y with y = u2 + 4 (u6 mod 7), gate 1.
  static std::vector<uint64_t> plain(int x, int u6, int u2, int sign) {
    return coefficient(x, reservoir({{uint64_t(u6), 6}, {uint64_t(u2), 2}}, 1, sign));
  }
  // A masked first word above T_top: rejected, nw words skipped.
  static uint64_t rejected() { return reference_t_top<P>() + 1; }

  // Plain coefficients u2 + 4 (u6 mod 7) from offset to the end of the block.
  static void lay_to_end(crafted_words &w, int block, int offset, int u6, int u2) {
    while (offset + simple_length <= P::n) offset = w.put(block, offset, plain(0, u6, u2, 1));
  }

  // Coefficients z = 1 in block 0, the first stretched by rejected candidates
  // so that the last of them ends, and the next starts, at L exactly. Returns
  // how many were laid.
  static int lay_up_to_limit(crafted_words &w) {
    constexpr int L = P::gauss_refill_limit;
    int t = 0;
    while ((L - (simple_length + t * nw)) % simple_length != 0) ++t;
    std::vector<uint64_t> first{reservoir({{0, 6}, {1, 2}}, 1, 1)};
    for (int k = 0; k < t; ++k)
      for (int d = 0; d < nw; ++d) first.push_back(d == 0 ? rejected() : 0);
    for (uint64_t v : candidate(0)) first.push_back(v);
    first.push_back(0);
    int o = w.put(0, 0, first), laid = 1;
    for (; o < L; ++laid) o = w.put(0, o, plain(0, 0, 1, 1));
    EXPECT_EQ(o, L);
    return laid;
  }

  std::vector<int64_t> run(const crafted_words &w, int count, gauss_trace *t = nullptr) {
    return reference_gauss<P>(w.source(), count, t);
  }
};
TYPED_TEST_SUITE(GaussModel, Sets, SetName);

TYPED_TEST(GaussModel, PlainCoefficientsAndTheirSigns) {
  crafted_words w;
  int o = w.put(0, 0, this->plain(2, 1, 1, 1));                          // y = 1 + 4 = 5, z = 25
  o = w.put(0, o, this->plain(0, 0, 3, 0));                              // z = 3, sign 0
  w.put(0, o, this->coefficient(1, reservoir({{0, 6}, {0, 2}}, 1, 0)));  // z = 10
  EXPECT_EQ(this->run(w, 3), (std::vector<int64_t>{25, -3, -10}));
}

TYPED_TEST(GaussModel, SixBitValue63IsRedrawn) {
  crafted_words w;
  // 63, then u6 = 1 and u2 = 1: y = 5. Taking 63 mod 7 = 0 would give y = 1.
  w.put(0, 0, this->coefficient(1, reservoir({{63, 6}, {1, 6}, {1, 2}}, 1, 0)));
  gauss_trace t;
  EXPECT_EQ(this->run(w, 1, &t), std::vector<int64_t>{-15});
  EXPECT_EQ(t.u6_redraws, 1);
}

TYPED_TEST(GaussModel, YAboveNineRedrawsBothDigits) {
  crafted_words w;
  // u6 = 62 (mod 7 = 6) gives y >= 24; u6 = 2, u2 = 2 gives y = 10; then u6 = 7, u2 = 1: y = 1.
  w.put(0, 0, this->coefficient(3, reservoir({{62, 6}, {3, 2}, {2, 6}, {2, 2}, {7, 6}, {1, 2}}, 1, 1)));
  gauss_trace t;
  EXPECT_EQ(this->run(w, 1, &t), std::vector<int64_t>{31});
  EXPECT_EQ(t.y_redraws, 2);
}

TYPED_TEST(GaussModel, MaskedWordEqualToTTopIsAccepted) {
  using P = TypeParam;
  crafted_words w;
  // A rejected candidate, then one whose masked word is T_top with every
  // unmasked bit set and all lower digits 0: U = C_8 (Vorlan-p-I) or C_7 (III).
  std::vector<uint64_t> ws{reservoir({{0, 6}, {1, 2}}, 1, 1), this->rejected() | uint64_t{0x3F} << 58};
  for (int d = 1; d < P::gauss_nw; ++d) ws.push_back(~uint64_t{0});
  ws.push_back(reference_t_top<P>() | ~((uint64_t{1} << P::gauss_mask_bits) - 1));
  for (int d = 1; d < P::gauss_nw; ++d) ws.push_back(0);
  ws.push_back(0);
  w.put(0, 0, ws);
  gauss_trace t;
  const int64_t x = P::n == 1024 ? 8 : 7;
  EXPECT_EQ(this->run(w, 1, &t), std::vector<int64_t>{10 * x + 1});
  EXPECT_EQ(t.candidate_rejects, 1);
}

TYPED_TEST(GaussModel, EmptyReservoirTakesGateAndSignFromTheNextWord) {
  crafted_words w;
  // Seven draws of y = 10 and one of y = 3 use all 64 bits of r.
  const uint64_t r = reservoir({{2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {2, 6},
                                {2, 2},
                                {0, 6},
                                {3, 2}},
                               0, 0);
  std::vector<uint64_t> ws = this->coefficient(1, r);
  ws.push_back(uint64_t{1} << 63);  // gate 1, sign 0
  int o = w.put(0, 0, ws);
  w.put(0, o, this->plain(0, 1, 1, 1));  // the next coefficient starts one word later: z = 5
  gauss_trace t;
  EXPECT_EQ(this->run(w, 2, &t), (std::vector<int64_t>{-13, 5}));
  EXPECT_EQ(t.gate_from_word, 1);
}

TYPED_TEST(GaussModel, ZeroWithGateZeroIsDropped) {
  crafted_words w;
  int o = w.put(0, 0, this->coefficient(0, reservoir({{0, 6}, {0, 2}}, 0, 1)));  // dropped
  o = w.put(0, o, this->coefficient(0, reservoir({{0, 6}, {0, 2}}, 1, 0)));      // kept: 0
  w.put(0, o, this->plain(0, 0, 2, 1));
  gauss_trace t;
  EXPECT_EQ(this->run(w, 2, &t), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(t.dropped_zeros, 1);
}

TYPED_TEST(GaussModel, RefillOnlyWhenTheNextStartLiesBeyondTheLimit) {
  using P = TypeParam;
  crafted_words w;
  const int before_limit = this->lay_up_to_limit(w);
  this->lay_to_end(w, 0, P::gauss_refill_limit, 0, 2);  // z = 2 from L on: the first still in block 0
  this->lay_to_end(w, 1, 0, 0, 3);                      // z = 3
  gauss_trace tr;
  std::vector<int64_t> expected(before_limit, 1);
  expected.insert(expected.end(), {2, 3, 3});
  EXPECT_EQ(this->run(w, before_limit + 3, &tr), expected);
  EXPECT_EQ(tr.continued_at_limit, 1);
  EXPECT_EQ(tr.refills, 1);
}

TYPED_TEST(GaussModel, DroppedZeroBeyondTheLimitIsNotFollowedByARefill) {
  using P = TypeParam;
  constexpr int L = P::gauss_refill_limit, len = TestFixture::simple_length;
  const int dropped_at = len * (L / len);  // starts at or before L, ends beyond it
  crafted_words w;
  int o = 0;
  while (o < dropped_at) o = w.put(0, o, this->plain(0, 0, 1, 1));  // z = 1
  o = w.put(0, o, this->coefficient(0, reservoir({{0, 6}, {0, 2}}, 0, 0)));
  ASSERT_GT(o, L);
  w.put(0, o, this->plain(0, 0, 3, 1));  // read from block 0 although it starts beyond L
  this->lay_to_end(w, 1, 0, 1, 3);       // z = 7
  gauss_trace t;
  const int before = dropped_at / len;
  std::vector<int64_t> expected(before, 1);
  expected.insert(expected.end(), {3, 7});
  EXPECT_EQ(this->run(w, before + 2, &t), expected);
  EXPECT_EQ(t.dropped_zero_beyond_limit, 1);
  EXPECT_EQ(t.refills, 1);
}

TYPED_TEST(GaussModel, ACoefficientRunningPastTheBlockContinuesAtWordZeroOfTheNext) {
  using P = TypeParam;
  constexpr int L = P::gauss_refill_limit, W = P::n, nw = P::gauss_nw;
  crafted_words w;
  const int kept = this->lay_up_to_limit(w);
  // The coefficient at L: rejected candidates up to the end of the block.
  w.put(0, L, {reservoir({{2, 6}, {0, 2}}, 1, 0)});  // y = 8
  int c = L + 1;
  for (; c < W; c += nw) w.put(0, c, {this->rejected()});
  // Its next candidate lies c - W words into block 1: x = 1, then the acceptance word.
  std::vector<uint64_t> tail = this->candidate(1);
  tail.push_back(0);
  const int o = w.put(1, c - W, tail);
  // The coefficient after it starts in block 1 without a refill.
  w.put(1, o, this->plain(0, 0, 3, 1));
  gauss_trace tr;
  std::vector<int64_t> expected(kept, 1);
  expected.insert(expected.end(), {-18, 3});
  EXPECT_EQ(this->run(w, kept + 2, &tr), expected);
  EXPECT_EQ(tr.run_past, 1);
  EXPECT_EQ(tr.refills, 0);
}

}  // namespace
}  // namespace vorlan::test
