// Every kernel of each vector set (AVX2, AVX-512, NEON, NEON with the SHA-3
// instructions) against the portable code it replaces: through the set's
// table (whose wiring test_dispatch.cpp checks) or directly where the kernel
// has no entry of its own, and through the dispatch seam for the scheme
// functions that choose one, on random inputs across the ranges the scheme
// produces and on the edge values (zero, one coefficient, constant, extremes,
// alternating). Each set is a row of vector_sets(), run where the processor
// can run it; the test is skipped where none can.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "random_inputs.hpp"
#include "tests/common/kernel_sets.h"
#include "transform_checks.hpp"
#include "scheme/avx2/kernels.hpp"
#include "scheme/lanes/probes.hpp"
#if defined(VORLAN_HAVE_AVX512)
#include "scheme/avx512/kernels.hpp"
#endif
#include "scheme/challenge.hpp"
#include "scheme/keygen.hpp"
#include "scheme/pack.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/sign.hpp"
#include "scheme/uniform_x4.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak_kernels.h"
#include "sha3/keccak_counting.h"

namespace vorlan::test {
namespace {

// A vector set's kernels: its table, and the steps that have no entry of
// their own, null where the set runs the portable code for them.
template <class P>
struct vector_kernels {
  const char *name;
  kernel_set path;
  const ring_kernels<P> *k;
  // The acceptance of the set's 4-way public polynomials and key generation.
  int (*uniform_accept)(int64_t *a, int i, const uint8_t *buf, int bytes);
  // The sampler's arithmetic steps.
  int (*count_thresholds)(const uint64_t *u);
  uint64_t (*accept_threshold)(uint32_t e);
};

// The vector sets this build holds and this processor can run.
template <class P>
std::vector<vector_kernels<P>> vector_sets() {
  std::vector<vector_kernels<P>> v;
#if defined(VORLAN_HAVE_AVX2)
  v.push_back({"avx2", kernel_set::avx2, &ring_kernels_for<P>(kernel_set::avx2), avx2::uniform_accept<P>,
               avx2::sampler_count_thresholds<P>, avx2::sampler_accept_threshold<P>});
#endif
#if defined(VORLAN_HAVE_AVX512)
  v.push_back({"avx512", kernel_set::avx512, &ring_kernels_for<P>(kernel_set::avx512), avx512::uniform_accept<P>,
               avx2::sampler_count_thresholds<P>, avx2::sampler_accept_threshold<P>});
#endif
#if defined(VORLAN_HAVE_NEON)
  // Their own transforms and pointwise product (and on the SHA-3 set the y
  // streams four at a time); the sampler and the public polynomials portable.
  for (kernel_set p : {kernel_set::neon, kernel_set::neon_sha3})
    v.push_back({detail::set_name(p), p, &ring_kernels_for<P>(p), nullptr, nullptr, nullptr});
#endif
  std::erase_if(v, [](const vector_kernels<P> &s) { return !detail::cpu_supports(s.path); });
  return v;
}

template <class P>
class Kernels : public testing::Test {
 protected:
  void SetUp() override {
    if (vector_sets<P>().empty()) GTEST_SKIP() << "no vector kernel set runs here";
  }
};

using Sets = testing::Types<P1, P3>;
TYPED_TEST_SUITE(Kernels, Sets);

// The tests' inputs are bare coefficient arrays: named as what each entry
// takes.
template <class P>
poly_ref<poly<P>> as_poly(int64_t *c) {
  return poly_ref<poly<P>>(c);
}
template <class P>
poly_ref<const poly<P>> as_poly(const int64_t *c) {
  return poly_ref<const poly<P>>(c);
}
template <class P>
poly_ref<ntt_poly<P>> as_ntt(int64_t *c) {
  return poly_ref<ntt_poly<P>>(c);
}
template <class P>
poly_ref<const ntt_poly<P>> as_ntt(const int64_t *c) {
  return poly_ref<const ntt_poly<P>>(c);
}
template <std::size_t N, class T>
std::span<T, N> fixed(T *p) {
  return std::span<T, N>(p, N);
}

TYPED_TEST(Kernels, Ntt) {
  for (const vector_kernels<TypeParam> &set : vector_sets<TypeParam>()) {
    SCOPED_TRACE(set.name);
    expect_ntt_matches<TypeParam>(
        [&](int64_t *a, const int64_t *) { set.k->ntt(as_ntt<TypeParam>(a), as_poly<TypeParam>(+a)); });
  }
}

TYPED_TEST(Kernels, NttInverse) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    const auto inverse = [&](int64_t *a, const int64_t *) { set.k->nttinv(as_poly<P>(a), as_ntt<P>(+a)); };
    expect_nttinv_matches<P>(inverse);
    // The whole range of a pointwise product, -2^31 .. 2^31 + q - 1: the
    // first level's sign extension changes values here, and the AVX-512
    // transforms that leave it out rely on what each level writes from such input.
    for (const auto &in : cases<P>(-(int64_t{1} << 31), (int64_t{1} << 31) + P::q - 1)) {
      coeffs<P> want = in, got = in;
      nttinv<P>(want.data(), zetainv<P>.data());
      inverse(got.data(), zetainv<P>.data());
      ASSERT_EQ(got, want);
    }
  }
}

TYPED_TEST(Kernels, Pointwise) {
  for (const vector_kernels<TypeParam> &set : vector_sets<TypeParam>()) {
    SCOPED_TRACE(set.name);
    expect_pointwise_matches<TypeParam>([&](int64_t *r, const int64_t *x, const int64_t *y) {
      set.k->pointwise(as_ntt<TypeParam>(r), as_ntt<TypeParam>(x), as_ntt<TypeParam>(y));
    });
  }
}

TYPED_TEST(Kernels, PointwiseAddSub) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    // Public polynomials below 1.2 q times transforms up to 2^35 in magnitude.
    const auto xs = cases<P>(0, (int64_t{1} << 31) - 1);
    const auto ys = cases<P>(-(int64_t{1} << 35), int64_t{1} << 35);
    for (size_t c = 0; c < xs.size(); ++c) {
      const auto &x = xs[c], &y = ys[(c * 7) % ys.size()];
      coeffs<P> want(P::n), got(P::n);
      poly_pointwise<P>(want.data(), x.data(), y.data());
      set.k->pointwise(as_ntt<P>(got.data()), as_ntt<P>(x.data()), as_ntt<P>(y.data()));
      ASSERT_EQ(got, want) << "pointwise, case " << c;
      // poly_mul's one call: the product, then the inverse transform; into
      // other storage and in place over either operand, as poly_mul allows.
      coeffs<P> want_mul = want;
      nttinv<P>(want_mul.data(), zetainv<P>.data());
      for (const char *into : {"other", "x", "y"}) {
        coeffs<P> xc = x, yc = y, other(P::n, -1);
        coeffs<P> &out = into[0] == 'o' ? other : into[0] == 'x' ? xc : yc;
        set.k->pointwise_nttinv(as_poly<P>(out.data()), as_ntt<P>(+xc.data()), as_ntt<P>(+yc.data()));
        ASSERT_EQ(out, want_mul) << "pointwise_nttinv, case " << c << ", result into " << into;
      }
      for (int j = 0; j < P::n; ++j) want[j] = x[j] + y[j];
      set.k->add(as_poly<P>(got.data()), as_poly<P>(x.data()), as_poly<P>(y.data()));
      ASSERT_EQ(got, want) << "add, case " << c;
      for (int j = 0; j < P::n; ++j) want[j] = barr_reduce<P>(x[j] - y[j]);
      set.k->sub(as_poly<P>(got.data()), as_poly<P>(x.data()), as_poly<P>(y.data()));
      ASSERT_EQ(got, want) << "sub, case " << c;
      got = x;  // in place, as the scheme calls it
      set.k->sub(as_poly<P>(got.data()), as_poly<P>(+got.data()), as_poly<P>(y.data()));
      ASSERT_EQ(got, want) << "sub in place, case " << c;
    }
  }
}

// Challenges: from random digests, plus a lone +1 at 0 and a lone -1 at n-1
// repeated to h entries at the edges.
template <class P>
std::vector<std::pair<std::array<int32_t, P::h>, std::array<int16_t, P::h>>> challenges() {
  std::vector<std::pair<std::array<int32_t, P::h>, std::array<int16_t, P::h>>> out;
  for (int r = 0; r < 6; ++r) {
    std::pair<std::array<int32_t, P::h>, std::array<int16_t, P::h>> c;
    const std::vector<uint8_t> digest = random_bytes(32);
    encode_c<P>(c.first.data(), c.second.data(), digest.data());
    out.push_back(c);
  }
  std::pair<std::array<int32_t, P::h>, std::array<int16_t, P::h>> edge;
  for (int i = 0; i < P::h; ++i) {
    edge.first[i] = i < P::h / 2 ? i : P::n - 1 - i;  // both ends of the ring
    edge.second[i] = i % 3 == 0 ? -1 : 1;
  }
  out.push_back(edge);
  for (int i = 0; i < P::h; ++i) edge.second[i] = 1;  // all signs +1: the largest sums
  out.push_back(edge);
  return out;
}

TYPED_TEST(Kernels, SparseMulSmall) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    std::vector<std::vector<int8_t>> smalls;
    for (int v : {0, 127, -128, 1}) smalls.emplace_back(P::n, static_cast<int8_t>(v));
    for (int r = 0; r < 3; ++r) {
      std::vector<int8_t> s(P::n);
      for (auto &b : s) b = static_cast<int8_t>(uniform(-128, 127));
      smalls.push_back(s);
    }
    for (const auto &c : challenges<P>()) {
      for (const auto &s : smalls) {
        poly<P> want, got;
        sparse_mul<P>(want.c, s.data(), c.first.data(), c.second.data());
        set.k->sparse_mul_small(got, fixed<P::n>(s.data()), c.first, c.second);
        ASSERT_EQ(std::memcmp(got.c, want.c, sizeof want.c), 0);
      }
    }
  }
}

TYPED_TEST(Kernels, SparseMulWide) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    const uint32_t top = static_cast<uint32_t>((uint64_t{1} << P::q_log) - 1);
    std::vector<std::vector<uint32_t>> wides;
    // Beside the key's extremes, the whole contract (below 2^31) and both
    // sides of bit 16, where the AVX2 kernel splits the values.
    for (uint32_t v :
         {uint32_t{0}, top, uint32_t(P::q - 1), uint32_t{1}, uint32_t{0x7FFFFFFF}, uint32_t{0xFFFF}, uint32_t{0x10000}})
      wides.emplace_back(P::n, v);
    for (int r = 0; r < 3; ++r) {
      std::vector<uint32_t> w(P::n);
      for (auto &x : w) x = static_cast<uint32_t>(uniform(0, top));
      wides.push_back(w);
    }
    // What the product is taken from in one pass: the ring products of
    // verification (below 2q) and, for the arithmetic, negative values.
    const coeffs<P> base = cases<P>(-2 * P::q, 2 * P::q - 1).back();
    for (const auto &c : challenges<P>()) {
      for (const auto &w : wides) {
        poly<P> want, got;
        sparse_mul<P>(want.c, w.data(), c.first.data(), c.second.data());
        for (int j = 0; j < P::n; ++j) want[j] = barr_reduce<P>(want[j]);
        set.k->sparse_mul_wide(got, fixed<P::n>(w.data()), c.first, c.second);
        ASSERT_EQ(std::memcmp(got.c, want.c, sizeof want.c), 0);

        poly<P> want_sub, got_sub, portable_sub;
        for (int j = 0; j < P::n; ++j) want_sub[j] = barr_reduce<P>(base[j] - want[j]);
        std::copy(base.begin(), base.end(), got_sub.c);
        std::copy(base.begin(), base.end(), portable_sub.c);
        set.k->sub_sparse_mul_wide(got_sub, fixed<P::n>(w.data()), c.first, c.second);
        portable::sub_sparse_mul_wide<P>(portable_sub.c, w.data(), c.first.data(), c.second.data());
        ASSERT_EQ(std::memcmp(got_sub.c, want_sub.c, sizeof want_sub.c), 0);
        ASSERT_EQ(std::memcmp(portable_sub.c, want_sub.c, sizeof want_sub.c), 0);

        // The same difference rounded as it is formed, as verification takes it.
        uint8_t want_rounded[P::n], got_rounded[P::n];
        for (int j = 0; j < P::n; ++j) want_rounded[j] = round_coefficient<P>(want_sub[j]);
        poly<P> scratch;
        std::copy(base.begin(), base.end(), scratch.c);
        std::memset(got_rounded, 0xA5, sizeof got_rounded);
        set.k->sub_sparse_mul_wide_round(fixed<P::n>(got_rounded), scratch, fixed<P::n>(w.data()), c.first, c.second);
        ASSERT_EQ(std::memcmp(got_rounded, want_rounded, sizeof want_rounded), 0);
      }
    }
  }
}

TYPED_TEST(Kernels, RoundCoefficients) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    // hash_vm sees products and differences: below 2q, with negative ones from
    // poly_sub; also values around every decision point of the rounding.
    auto all = cases<P>(-2 * P::q, 2 * P::q);
    coeffs<P> edges(P::n);
    const int64_t points[] = {0, P::q_half, P::q, P::half_step, P::q - P::half_step, -P::half_step, P::q_half + P::q};
    for (int j = 0; j < P::n; ++j) edges[j] = points[j % 7] + (j / 7) % 5 - 2;
    all.push_back(edges);
    for (const auto &v : all) {
      std::vector<uint8_t> want(P::n), got(P::n);
      for (int j = 0; j < P::n; ++j) want[j] = round_coefficient<P>(v[j]);
      set.k->round_coefficients(got, v);
      ASSERT_EQ(got, want);
    }
  }
}

TYPED_TEST(Kernels, UnpackY) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    for (int pattern = 0; pattern < 5; ++pattern) {
      std::vector<uint8_t> buf = random_bytes(sample_y_buffer_bytes<P>);
      if (pattern < 3)
        std::fill(buf.begin(), buf.begin() + 3 * P::n, uint8_t(pattern == 0 ? 0x00 : pattern == 1 ? 0xFF : 0x80));
      poly<P> want, got;
      {
        set_guard g(kernel_set::portable);
        unpack_y<P>(want.c, buf.data());
      }
      set.k->unpack_y(got, fixed<sample_y_buffer_bytes<P>>(buf.data()));
      ASSERT_EQ(std::memcmp(got.c, want.c, sizeof want.c), 0) << "pattern " << pattern;
    }
  }
}

TYPED_TEST(Kernels, SigningBounds) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    // z: a value at the bound passes, one past it fails, at either end and sign.
    for (int at : {0, P::n / 2, P::n - 1}) {
      for (int64_t v : {P::z_bound, -P::z_bound, P::z_bound + 1, -P::z_bound - 1}) {
        coeffs<P> z(P::n);
        for (auto &c : z) c = uniform(-P::z_bound, P::z_bound);
        z[at] = v;
        EXPECT_EQ(set.k->z_within_bound(as_poly<P>(z.data())), v >= -P::z_bound && v <= P::z_bound)
            << v << " at " << at;
      }
    }
    // w: the reference test of the signer, coefficient by coefficient.
    const auto ok = [](int64_t w) {
      const int64_t x = w > P::q_half ? w - P::q : w;
      const int64_t u = x - (((x + P::half_step - 1) >> P::d) << P::d);
      return x > -P::w_bound && x < P::w_bound && u > -P::low_bound && u < P::low_bound;
    };
    const int64_t points[] = {P::w_bound - 1,
                              P::w_bound,
                              -P::w_bound + 1,
                              -P::w_bound,
                              P::q - P::w_bound,
                              P::low_bound - 1,
                              P::low_bound,
                              -P::low_bound,
                              -P::low_bound + 1,
                              P::half_step,
                              P::half_step + P::low_bound - 1,
                              0,
                              P::q,
                              2 * P::q - 1};
    for (int64_t v : points) {
      for (int at : {0, P::n - 1}) {
        coeffs<P> w(P::n, 12345);
        w[at] = v;
        EXPECT_EQ(set.k->w_within_bounds(as_poly<P>(w.data())), ok(v)) << v << " at " << at;
      }
    }
    for (const auto &w : cases<P>(-2 * P::q, 2 * P::q, 4)) {
      bool want = true;
      for (int64_t c : w) want = want && ok(c);
      EXPECT_EQ(set.k->w_within_bounds(as_poly<P>(w.data())), want);
    }
    coeffs<P> small(P::n);
    for (auto &c : small) c = uniform(-P::low_bound + 1, P::low_bound - 1);
    EXPECT_TRUE(set.k->w_within_bounds(as_poly<P>(small.data())));
  }
}

TYPED_TEST(Kernels, LargestSum) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    constexpr int64_t top = 10 * P::gauss_m + 9;  // the largest sampler output
    auto all = cases<P>(-top, top);
    for (const auto &c : cases<P>(-255, 255, 2)) all.push_back(c);  // the documented range
    // Where the h-th largest value is found bit by bit: ties across the h-th
    // place at each bit boundary and next to it, above a background one lower.
    for (int64_t tie : {1, 2, 63, 64, 127, 128, 129, 254, 255}) {
      for (int above : {0, 1, P::h - 1}) {
        coeffs<P> c(P::n, tie - 1);
        for (int j = 0; j < above; ++j) c[5 * j] = -255;
        for (int j = above; j < P::h + 2; ++j) c[5 * j] = (j & 1) ? tie : -tie;
        all.push_back(c);
      }
    }
    for (int spread : {3, 20, 60}) {
      coeffs<P> c(P::n);
      for (auto &v : c) v = uniform(-spread, spread);
      all.push_back(c);
    }
    coeffs<P> sampled(P::n);
    sample_gauss_poly<P>(sampled.data(), random_bytes(32).data(), 1);
    all.push_back(sampled);
    // h values of 22 (and h + 1): 22 h, whatever the rest holds below 22.
    coeffs<P> tied(P::n, 0);
    for (int j = 0; j <= P::h; ++j) tied[3 * j] = (j & 1) ? 22 : -22;
    all.push_back(tied);
    for (const auto &c : all) {
      // The portable check answers "sum <= bound"; find its sum by the bound
      // where it flips, and compare with the kernel's sum.
      const int32_t got = set.k->largest_sum(as_poly<P>(c.data()));
      std::vector<int64_t> sorted(c.size());
      std::transform(c.begin(), c.end(), sorted.begin(), [](int64_t v) { return v < 0 ? -v : v; });
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      int64_t want = 0;
      for (int j = 0; j < P::h; ++j) want += sorted[j];
      EXPECT_EQ(got, want);
      set_guard g(kernel_set::portable);
      EXPECT_TRUE(check_largest_sum<P>(c.data(), got));
      EXPECT_FALSE(check_largest_sum<P>(c.data(), got - 1));
    }
    EXPECT_EQ(set.k->largest_sum(as_poly<P>(tied.data())), 22 * P::h);
  }
}

// Candidate values U (nw digits, top first, the top one at most T_top, as
// the sampler forms them) where a threshold count goes wrong first: every
// threshold and its neighbours, C_m with each single bit flipped (each place
// the highest difference can lie) or with every bit below one bit cleared or
// set, the ends of the range, and random values, some tied with C_m's top
// digits.
template <class P>
std::vector<std::array<uint64_t, P::gauss_nw>> candidate_words() {
  constexpr int nw = P::gauss_nw;
  using word = std::array<uint64_t, nw>;
  const auto step = [](word u, bool up) {  // u + 1 or u - 1, carried through the digits
    for (int d = nw - 1; d >= 0; --d) {
      const uint64_t before = u[d];
      u[d] = up ? before + 1 : before - 1;
      if (before != (up ? ~uint64_t{0} : 0)) break;
    }
    return u;
  };
  std::vector<word> out;
  word cm;
  for (int d = 0; d < nw; ++d) cm[d] = gauss_thresholds<P>.c[P::gauss_m - 1][d];
  for (int i = 0; i < P::gauss_m; ++i) {
    word c;
    for (int d = 0; d < nw; ++d) c[d] = gauss_thresholds<P>.c[i][d];
    for (const word &u : {c, step(c, true), step(c, false)}) out.push_back(u);
  }
  for (int d = 0; d < nw; ++d)
    for (int bit = 0; bit < 64; ++bit) {
      word flipped = cm, cleared = cm, set = cm;
      flipped[d] ^= uint64_t{1} << bit;
      cleared[d] &= ~((uint64_t{1} << bit) - 1);
      set[d] |= (uint64_t{1} << bit) - 1;
      for (int e = d + 1; e < nw; ++e) cleared[e] = 0, set[e] = ~uint64_t{0};
      for (const word &u : {flipped, cleared, set}) out.push_back(u);
    }
  word zero{}, top{};
  top.fill(~uint64_t{0});
  top[0] = gauss_t_top<P>;
  out.push_back(zero);
  out.push_back(top);
  for (int r = 0; r < 3000; ++r) {
    word u;
    for (auto &d : u) d = rng()();
    u[0] %= gauss_t_top<P> + 1;
    const int tied = r % (nw + 1);  // leading digits equal to C_m's
    for (int d = 0; d < tied && d < nw; ++d) u[d] = cm[d];
    out.push_back(u);
  }
  std::erase_if(out, [](const word &u) { return u[0] > gauss_t_top<P>; });
  return out;
}

TYPED_TEST(Kernels, SamplerArithmetic) {
  using P = TypeParam;
  const auto words = candidate_words<P>();
  // The edges survive the range filter: C_m itself, and every count is met below.
  std::array<uint64_t, P::gauss_nw> cm;
  for (int d = 0; d < P::gauss_nw; ++d) cm[d] = gauss_thresholds<P>.c[P::gauss_m - 1][d];
  ASSERT_NE(std::find(words.begin(), words.end(), cm), words.end());
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    if (set.count_thresholds == nullptr) continue;
    SCOPED_TRACE(set.name);
    std::array<int, P::gauss_m + 1> seen{};
    for (const auto &u : words) {
      const int want = gauss_count_thresholds<P>(u.data());
      ASSERT_EQ(set.count_thresholds(u.data()), want) << "U = " << testing::PrintToString(u);
      ++seen[want];
    }
    for (int x = 0; x <= P::gauss_m; ++x) EXPECT_GT(seen[x], 0) << "no word counted " << x;
    // Every exponent a candidate can have: y (y + 20 x) for y <= 9, x <= m.
    for (uint32_t e = 0; e <= 9 * (9 + 20 * P::gauss_m); ++e)
      ASSERT_EQ(set.accept_threshold(e), gauss_accept_threshold(e)) << "e = " << e;
  }
}

TYPED_TEST(Kernels, UniformAcceptAndUnpacking) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    // Words around the acceptance edge, with the masked-off high bits set or not.
    std::vector<uint8_t> buf = random_bytes(P::uniform_buffer_bytes);
    const uint32_t words[] = {uint32_t(P::q - 1),           uint32_t(P::q), 0, 1, uint32_t(P::q - 1) | 0x80000000u,
                              uint32_t(P::q) | 0xE0000000u, 0xFFFFFFFFu};
    for (int w = 0; w < 64; ++w) std::memcpy(buf.data() + 4 * w, &words[w % 7], 4);
    for (int start : {0, P::kn - 100, P::kn - 8, P::kn - 1}) {
      if (set.uniform_accept == nullptr) break;
      std::vector<int64_t> want(P::kn, -1), got(P::kn, -1);
      int i = start;
      for (int pos = 0; pos < P::uniform_buffer_bytes && i < P::kn; pos += 4) {
        const uint32_t v = load32_le(buf.data() + pos) & uint32_t((uint64_t{1} << P::q_log) - 1);
        if (v < uint32_t(P::q)) want[i++] = reduce<P>(int64_t(v) * P::uniform_scale);
      }
      const int end = set.uniform_accept(got.data(), start, buf.data(), P::uniform_buffer_bytes);
      EXPECT_EQ(end, i) << "start " << start;
      for (int j = start; j < i; ++j) ASSERT_EQ(got[j], want[j]) << "start " << start << " coefficient " << j;
    }
    // Packed t: random bit patterns, every field value from 0 to 2^q_log - 1.
    for (int r = 0; r < 3; ++r) {
      std::vector<uint8_t> pk = random_bytes(P::public_key_bytes);
      if (r == 0) std::fill(pk.begin(), pk.end(), 0xFF);
      std::vector<uint32_t> want(P::kn), got(P::kn);
      uint8_t seed_a[32];
      {
        set_guard g(kernel_set::portable);
        unpack_public_key<P>(want.data(), seed_a, pk.data());
      }
      set.k->unpack_t(fixed<P::kn>(got.data()), fixed<P::public_key_bytes>(+pk.data()));
      ASSERT_EQ(got, want);
      // Packed z (same bytes): every field, both signs, sign-extended.
      uint8_t digest_want[32], digest_got[32];
      poly<P> z_want, z_got;
      {
        set_guard g(kernel_set::portable);
        unpack_signature<P>(digest_want, z_want, pk.data());
      }
      set.k->unpack_z(z_got, fixed<P::signature_bytes>(+pk.data()));
      std::memcpy(digest_got, pk.data() + P::packed_z_bytes, 32);
      ASSERT_EQ(std::memcmp(z_got.c, z_want.c, sizeof z_want.c), 0);
      ASSERT_EQ(std::memcmp(digest_got, digest_want, 32), 0);
    }
  }
}

// The public key's range check: keys whose every field of t is below q pass,
// and one field at q or above anywhere (first, inside an eight-field group,
// at a group's edge, last) fails it; the seed's bytes after t never count.
TYPED_TEST(Kernels, PublicKeyRangeCheck) {
  using P = TypeParam;
  constexpr uint32_t top = static_cast<uint32_t>((uint64_t{1} << P::q_log) - 1);
  std::vector<uint32_t> random_reduced(P::kn);
  for (auto &x : random_reduced) x = static_cast<uint32_t>(uniform(0, P::q - 1));
  struct key_case {
    std::string what;
    std::vector<uint32_t> t;
    bool reduced;
  };
  std::vector<key_case> keys = {{"all zero", std::vector<uint32_t>(P::kn, 0), true},
                                {"all q - 1", std::vector<uint32_t>(P::kn, uint32_t(P::q - 1)), true},
                                {"random below q", random_reduced, true},
                                {"all 2^q_log - 1", std::vector<uint32_t>(P::kn, top), false}};
  for (int at : {0, 1, 7, 8, P::kn / 2 + 3, P::kn - 8, P::kn - 1}) {
    for (uint32_t high : {uint32_t(P::q), top}) {
      std::vector<uint32_t> t = random_reduced;
      t[at] = high;
      keys.push_back({"field " + std::to_string(at) + " = " + std::to_string(high), t, false});
    }
  }
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    for (const key_case &key : keys) {
      std::vector<uint8_t> pk(P::public_key_bytes, 0xFF);  // the seed all ones
      pack_bits<P::q_log>(pk.data(), P::kn, [&](int v) { return key.t[v]; });
      EXPECT_EQ(portable::t_reduced<P>(pk.data()), key.reduced) << key.what;
      EXPECT_EQ(set.k->t_reduced(fixed<P::public_key_bytes>(+pk.data())), key.reduced) << key.what;
    }
  }
}

// The public polynomials with the y streams squeezed beside them, then the
// streams drawn for the attempts that follow: the polynomials of poly_uniform
// and each nonce's own sample_y, past the streams held and into the batches
// after them.
TYPED_TEST(Kernels, UniformWithYStreamsIsUniformThenSampleY) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    const std::vector<uint8_t> seed_a = random_bytes(32), seed = random_bytes(32);
    const auto out = on_sets(set.path, [&] {
      std::vector<int64_t> flat(P::kn + 9 * P::n);
      ntt_poly_k<P> polys;
      y_streams<P> streams;
      schedules<P>().poly_uniform_and_y(polys, seed_a.data(), streams, seed.data());
      for (int i = 0; i < P::k; ++i) std::memcpy(&flat[i * P::n], polys[i].c, sizeof polys[i].c);
      for (int32_t nonce = 1; nonce <= 9; ++nonce)
        schedules<P>().draw_y(as_poly<P>(&flat[P::kn + (nonce - 1) * P::n]), streams, seed.data(), nonce);
      return flat;
    });
    ASSERT_EQ(out.first, out.second);
  }
}

// Key generation's polynomials from the 32 bytes seed_of(number).
std::vector<uint8_t> seed_of(int number) {
  std::vector<uint8_t> seed(32, 0);
  seed[0] = static_cast<uint8_t>(number);
  seed[31] = 0xC4;
  return seed;
}

template <class P>
struct keygen_polys_out {
  poly_k<P> e;
  poly<P> s;
  ntt_poly_k<P> a;
  std::vector<int> draws;  // sampler calls per polynomial, e_1 .. e_k, s (counted when asked)

  bool operator==(const keygen_polys_out &o) const {
    return std::memcmp(&e, &o.e, sizeof e) == 0 && std::memcmp(&s, &o.s, sizeof s) == 0 &&
           std::memcmp(&a, &o.a, sizeof a) == 0;
  }
};

template <class P>
std::vector<uint8_t> keygen_slices(const std::vector<uint8_t> &seed) {
  std::vector<uint8_t> slices((P::k + 3) * 32);
  shake<P>(slices.data(), slices.size(), seed.data(), 32);
  return slices;
}

// The sequential calls, counting the draws of each polynomial.
template <class P>
std::unique_ptr<keygen_polys_out<P>> counted_keygen_polys(const std::vector<uint8_t> &slices) {
  auto out = std::make_unique<keygen_polys_out<P>>();
  out->draws.assign(P::k + 1, 0);
  sample_secret_polys<P>(out->e, out->s, slices.data(), [&](int64_t *x, const uint8_t *slice, int32_t nonce) {
    ++out->draws[(slice - slices.data()) / 32];
    sample_gauss_poly<P>(x, slice, nonce);
  });
  poly_uniform<P>(out->a, slices.data() + 32 * (P::k + 1));
  return out;
}

// Seeds, some with several rejections of one polynomial and one with none,
// and the draws each polynomial takes from them.
struct pinned_keygen {
  int seed;
  std::vector<int> draws;
};

template <class P>
std::vector<pinned_keygen> pinned_keygens() {
  if constexpr (P::n == 1024) {
    return {{6, {1, 1, 1, 1, 1}}, {10, {6, 1, 1, 1, 1}}, {5, {3, 1, 2, 5, 3}}, {24, {2, 1, 1, 6, 1}},
            {0, {2, 1, 2, 1, 1}}, {1, {2, 1, 1, 3, 2}},  {2, {1, 1, 3, 4, 2}}, {3, {1, 1, 1, 1, 2}},
            {4, {3, 1, 1, 1, 1}}, {7, {1, 1, 1, 2, 3}},  {8, {1, 1, 2, 1, 1}}, {9, {1, 2, 4, 1, 1}}};
  } else {
    return {{38, {1, 1, 1, 1, 1, 1}}, {4, {5, 3, 2, 2, 8, 2}}, {3, {1, 1, 1, 1, 2, 1}}, {21, {2, 1, 1, 12, 3, 1}}};
  }
}

// The set's entry gives the portable entry's polynomials, rejections of
// every polynomial included.
TYPED_TEST(Kernels, KeygenPolysAreThePortableOnes) {
  using P = TypeParam;
  for (const pinned_keygen &pin : pinned_keygens<P>()) {
    SCOPED_TRACE(testing::Message() << "seed " << pin.seed);
    const std::vector<uint8_t> slices = keygen_slices<P>(seed_of(pin.seed));
    std::unique_ptr<keygen_polys_out<P>> want;
    {
      set_guard g(kernel_set::portable);
      want = counted_keygen_polys<P>(slices);
    }
    ASSERT_EQ(want->draws, pin.draws) << "the pinned rejections";
    for (const vector_kernels<P> &set : vector_sets<P>()) {
      SCOPED_TRACE(set.name);
      set_guard g(set.path);
      auto got = std::make_unique<keygen_polys_out<P>>();
      schedules<P>().keygen_polys(got->e, got->s, got->a, slices.data(), slices.data() + 32 * (P::k + 1));
      EXPECT_TRUE(*got == *want);
    }
  }
}

// Where poly_uniform is one passenger stream it rides in the lanes the sampler's
// batches leave free: the set's entry runs it on no single-lane
// permutation of its own, where the sequential calls on the same set run
// one per rate block (which shows the count sees them).
TYPED_TEST(Kernels, KeygenPolysCarryTheUniformPassenger) {
  using P = TypeParam;
  if constexpr (uniform_refills_alongside<P> != 0) {
    GTEST_SKIP() << "poly_uniform has refills alongside its first buffer";
  } else {
    const std::vector<uint8_t> slices = keygen_slices<P>(seed_of(10));
    for (const vector_kernels<P> &set : vector_sets<P>()) {
      if (set.uniform_accept == nullptr) continue;  // key generation is the portable one
      SCOPED_TRACE(set.name);
      set_guard g(set.path);
      auto out = std::make_unique<keygen_polys_out<P>>();
      detail::permutation_counts entry{}, sequential{};
      detail::set_permutation_counter_for_testing(&entry);
      schedules<P>().keygen_polys(out->e, out->s, out->a, slices.data(), slices.data() + 32 * (P::k + 1));
      detail::set_permutation_counter_for_testing(&sequential);
      portable::keygen_polys<P>(out->e, out->s, out->a, slices.data(), slices.data() + 32 * (P::k + 1));
      detail::set_permutation_counter_for_testing(nullptr);
      EXPECT_GE(sequential.single, uint64_t(P::uniform_blocks));
      EXPECT_LT(entry.single, uint64_t(P::uniform_blocks / 4));
      EXPECT_LE(entry.x4, sequential.x4);
    }
  }
}

#if defined(VORLAN_HAVE_AVX2)
// The sampler's batches as the test chooses them: batches 4-way calls of
// three sampler-sized blocks beside the passenger, after the sequential draws.
template <class P, int batches>
void draws_then_batches(poly_k<P> &e, poly<P> &s, const uint8_t *slices, cshake128_passenger *passenger) {
  sample_secret_polys<P>(e, s, slices, [](int64_t *x, const uint8_t *slice, int32_t nonce) {
    sample_gauss_poly<P>(x, slice, nonce);
  });
  static uint8_t blocks[3][P::gauss_block_bytes];
  uint8_t *const outs[3] = {blocks[0], blocks[1], blocks[2]};
  const uint16_t customs[3] = {1, 2, 3};
  for (int b = 0; b < batches; ++b)
    cshake128_simple_x4_with_passenger(outs, 3, sizeof blocks[0], customs, slices, 32, passenger);
}

// However far the batches carried poly_uniform's stream (not at all, part of
// it, all of it), the rest follows on the single lane and the refills after:
// the polynomials of poly_uniform.
TYPED_TEST(Kernels, KeygenPolysFinishTheUniformStreamWhereverTheBatchesLeftIt) {
  using P = TypeParam;
  VORLAN_REQUIRE_AVX2();
  if constexpr (uniform_refills_alongside<P> != 0) {
    GTEST_SKIP() << "poly_uniform has refills alongside its first buffer";
  } else {
    for (int pin = 0; pin < 2; ++pin) {
      const std::vector<uint8_t> slices = keygen_slices<P>(seed_of(pinned_keygens<P>()[pin].seed));
      const uint8_t *seed_a = slices.data() + 32 * (P::k + 1);
      auto want = counted_keygen_polys<P>(slices);
      const auto finish = {keygen_polys_x4<P, avx2::uniform_accept<P>, draws_then_batches<P, 0>>,
                           keygen_polys_x4<P, avx2::uniform_accept<P>, draws_then_batches<P, 1>>,
                           keygen_polys_x4<P, avx2::uniform_accept<P>, draws_then_batches<P, 3>>};
      int batches = 0;
      for (auto keygen_polys : finish) {
        SCOPED_TRACE(testing::Message() << "seed " << pin << ", entry " << batches++);
        auto got = std::make_unique<keygen_polys_out<P>>();
        keygen_polys(got->e, got->s, got->a, slices.data(), seed_a);
        EXPECT_TRUE(*got == *want);
      }
    }
  }
}
#endif

// Whole scheme functions through the seam: the same outputs on both paths.
TYPED_TEST(Kernels, DispatchedSchemeFunctions) {
  using P = TypeParam;
  for (const vector_kernels<P> &set : vector_sets<P>()) {
    SCOPED_TRACE(set.name);
    for (int r = 0; r < 3; ++r) {
      const std::vector<uint8_t> seed = random_bytes(32), message = random_bytes(80);
      // Nonces around the wrap of the customisation value's high byte.
      for (int32_t nonce : {1, 2, 255, 256, 257 + r}) {
        const auto gauss = on_sets(set.path, [&] {
          std::vector<int64_t> x(P::n);
          sample_gauss_poly<P>(x.data(), seed.data(), nonce);
          return x;
        });
        ASSERT_EQ(gauss.first, gauss.second) << "sample_gauss_poly, nonce " << nonce;
        const auto y = on_sets(set.path, [&] {
          std::vector<int64_t> v(P::n);
          sample_y<P>(v.data(), seed.data(), nonce);
          return v;
        });
        ASSERT_EQ(y.first, y.second) << "sample_y, nonce " << nonce;
      }
      const auto a = on_sets(set.path, [&] {
        std::vector<int64_t> flat(P::kn);
        ntt_poly_k<P> polys;
        poly_uniform<P>(polys, seed.data());
        for (int i = 0; i < P::k; ++i) std::memcpy(&flat[i * P::n], polys[i].c, sizeof polys[i].c);
        return flat;
      });
      ASSERT_EQ(a.first, a.second) << "poly_uniform";
      // Products and the challenge hash on scheme-like operands.
      const auto hashed = on_sets(set.path, [&] {
        ntt_poly_k<P> polys;
        poly_uniform<P>(polys, seed.data());
        poly<P> yv;
        sample_y<P>(yv.c, seed.data(), 1);
        ntt_poly<P> y_hat;
        poly_ntt<P>(y_hat, yv);
        poly_k<P> v;
        for (int i = 0; i < P::k; ++i) poly_mul<P>(v[i], polys[i], y_hat);
        std::vector<uint8_t> out(32 + sizeof v);
        hash_vm<P>(out.data(), v.data(), message.data(), r * 40);
        std::memcpy(out.data() + 32, v.data(), sizeof v);
        return out;
      });
      ASSERT_EQ(hashed.first, hashed.second) << "poly_ntt, poly_mul, hash_vm";
    }
  }
}

}  // namespace
}  // namespace vorlan::test
