// The key check and key generation: the bound on the h largest absolute
// coefficients, and whole key pairs against a model assembled in the test from
// the sampler, the ring operations and a bit-by-bit packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "random/kat_rng.h"
#include "scheme/pack.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/nist_api.hpp"
#include "scheme_util.h"

namespace vorlan::test {
namespace {

// Sum of the h largest absolute values, by sorting.
template <class P>
int64_t largest_sum(const std::vector<int64_t> &c) {
  // Magnitudes go into a copy, so the caller's polynomial keeps its order and its signs. Sorted in
  // descending order, the first h entries are the h largest, and equal values each count. This
  // needs P::n to be at least h.
  std::vector<int64_t> a;
  for (int64_t v : c) a.push_back(v < 0 ? -v : v);
  std::sort(a.begin(), a.end(), [](int64_t x, int64_t y) { return x > y; });
  int64_t s = 0;
  for (int i = 0; i < P::h; ++i) s += a[i];
  return s;
}

template <class P>
std::vector<int64_t> sample(const uint8_t *seed, int32_t nonce) {
  // The seed pointer may point into a longer buffer, as model_keypair does with its 32-byte
  // slices.
  std::vector<int64_t> x(P::n);
  sample_gauss_poly<P>(x.data(), seed, nonce);
  return x;
}

template <class P>
class KeyCheck : public ::testing::Test {
 protected:
  // A sample is 10 x + y, with x at most gauss_m and y at most 9.
  static constexpr int64_t vmax = 10 * P::gauss_m + 9;  // largest absolute sampler output

  // `values` at positions spread over the polynomial, the rest 0.
  static std::vector<int64_t> spread(const std::vector<int64_t> &values, uint64_t seed) {
    // Must hold at most P::n values, as the copy is not bounded. The shuffle swaps from the top
    // down with a generator seeded by the argument, so each kernel set sees the same arrangement.
    std::vector<int64_t> c(P::n, 0);
    std::copy(values.begin(), values.end(), c.begin());
    splitmix g{seed};
    for (int i = P::n - 1; i > 0; --i) std::swap(c[i], c[g.below(static_cast<uint64_t>(i) + 1)]);
    return c;
  }
  static std::vector<int64_t> repeat(int64_t v, int count) { return std::vector<int64_t>(count, v); }
};
TYPED_TEST_SUITE(KeyCheck, Sets, SetName);

// Each case runs in four arrangements on each kernel set, so a result that depended on where the
// large values lie would show.
TYPED_TEST(KeyCheck, BoundaryEqualValuesAndSigns) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    constexpr int h = P::h;
    const int64_t bound = P::L_E;              // = L_S in both sets
    // Since 22 h passes, top is at least 22 and so belongs to the h largest in each case that uses
    // it.
    const int64_t top = bound - 22 * (h - 1);  // (h-1) values 22 and this one sum to the bound
    const int64_t vmax = TestFixture::vmax;
    struct check_case {
      const char *what;
      std::vector<int64_t> values;
      bool passes;
    };
    auto with = [](std::vector<int64_t> v, const std::vector<int64_t> &more) {
      v.insert(v.end(), more.begin(), more.end());
      return v;
    };
    // The cases rest on 22 h <= bound < 23 h. With 22 repeated h + 1 times, only h of them count.
    // With 300 values 21 and top, the h largest sum to bound - (h - 1), which passes.
    const std::vector<check_case> cases = {
        {"all zero", {}, true},
        {"h values 22", this->repeat(22, h), true},
        {"h + 1 values 22 count only h times", this->repeat(22, h + 1), true},
        {"h + 1 values 23 count separately", this->repeat(23, h + 1), false},
        {"sum exactly the bound", with(this->repeat(22, h - 1), {top}), true},
        {"sum one above the bound", with(this->repeat(22, h - 1), {top + 1}), false},
        {"negative values by their absolute value", with(this->repeat(-22, h - 1), {-(top + 1)}), false},
        {"mixed signs at the bound", with(this->repeat(-22, h - 1), {top}), true},
        {"smaller values beyond the h largest", with(this->repeat(21, 300), {top}), true},
        {"bound reached with many smaller values", with(with(this->repeat(-21, 300), this->repeat(22, h - 1)), {top}),
         true},
        {"largest possible coefficient", {vmax}, true},
        {"every coefficient the largest possible", this->repeat(vmax, P::n), false},
        {"every coefficient the most negative possible", this->repeat(-vmax, P::n), false},
    };
    for (const check_case &c : cases) {
      // Arrangement 0 has the values at the front, 1 has them reversed at the end, and 2 and 3
      // serve as shuffle seeds.
      for (uint64_t arrangement = 0; arrangement < 4; ++arrangement) {
        std::vector<int64_t> poly = c.values;
        poly.resize(P::n, 0);
        if (arrangement == 1) std::reverse(poly.begin(), poly.end());
        if (arrangement >= 2) poly = this->spread(c.values, arrangement);
        EXPECT_EQ(check_largest_sum<P>(poly.data(), bound), c.passes) << c.what << ", arrangement " << arrangement;
      }
    }
  });
}

// Passing at the exact sum and failing one below it pins the value the check computes, not just
// its verdict at the bound used for keys.
TYPED_TEST(KeyCheck, IsTheSumOfTheHLargestOnRandomPolynomials) {
  using P = TypeParam;
  const int64_t vmax = TestFixture::vmax;
  for_each_kernel_set([&] {
    // Created anew for each kernel set, so that all of them get the same polynomials.
    splitmix g{99 + P::n};
    for (int trial = 0; trial < 24; ++trial) {
      std::vector<int64_t> c(P::n);
      if (trial % 2 == 0) {
        c = sample<P>(numbered_seed(trial, 5).data(), trial);
      } else {  // anything the sampler can produce, uniformly
        // below gives 0 .. 2 vmax, shifted here to -vmax .. vmax.
        for (int64_t &v : c) v = static_cast<int64_t>(g.below(2 * vmax + 1)) - vmax;
      }
      const int64_t sum = largest_sum<P>(c);
      EXPECT_TRUE(check_largest_sum<P>(c.data(), sum)) << "trial " << trial;
      EXPECT_FALSE(check_largest_sum<P>(c.data(), sum - 1)) << "trial " << trial;
    }
  });
}

// Key generation assembled step by step in the test.
template <class P>
struct model_keys {
  // pk is the packed t, then seed_a. sk is s, then e_1 .. e_k at one byte per coefficient, then
  // seed_a and seed_y.
  bytes pk, sk;
  int rejections = 0;
  std::vector<int32_t> nonces;  // nonce of each accepted polynomial: e_1 .. e_k, s
};

template <class P>
model_keys<P> model_keypair(const bytes &seed) {
  model_keys<P> out;
  // Slices of 32 bytes: one for each e_i, then s at index k, seed_a at k + 1 and seed_y at k + 2.
  // With k = 4 they would start at bytes 0, 128, 160 and 192.
  const bytes slices = set_shake<P>(seed, (P::k + 3) * 32);
  // One counter serves all the polynomials. It is raised before each draw, so the first uses nonce
  // 1, and a rejected draw uses up its nonce while the slice stays the same.
  int32_t nonce = 0;
  std::vector<std::vector<int64_t>> polys;  // e_1 .. e_k, then s
  for (int i = 0; i <= P::k; ++i) {
    std::vector<int64_t> c;
    for (;;) {
      c = sample<P>(slices.data() + 32 * i, ++nonce);
      if (largest_sum<P>(c) <= (i < P::k ? P::L_E : P::L_S)) break;
      ++out.rejections;
    }
    out.nonces.push_back(nonce);
    polys.push_back(c);
  }
  const std::vector<int64_t> &s = polys[P::k];

  // s comes first in the key although it is drawn last. The cast keeps the low byte: -3 is stored
  // as 253 and read back through int8_t.
  for (int64_t v : s) out.sk.push_back(static_cast<uint8_t>(v));
  for (int i = 0; i < P::k; ++i)
    for (int64_t v : polys[i]) out.sk.push_back(static_cast<uint8_t>(v));
  out.sk.insert(out.sk.end(), slices.begin() + 32 * (P::k + 1), slices.end());

  // a comes out of poly_uniform ready for poly_mul, so only s has to be transformed.
  ntt_poly_k<P> a;
  poly_uniform<P>(a, slices.data() + 32 * (P::k + 1));
  poly<P> sp;
  std::copy(s.begin(), s.end(), sp.c);
  ntt_poly<P> s_hat;
  poly_ntt<P>(s_hat, sp);
  std::vector<int64_t> t;
  for (int i = 0; i < P::k; ++i) {
    poly<P> prod;
    poly_mul<P>(prod, a[i], s_hat);
    for (int j = 0; j < P::n; ++j) {
      // t_i = a_i s + e_i. The comparison is strict, so a value equal to q stays q and is packed
      // as such. The byte comparison depends on this choice between q and 0.
      int64_t v = prod[j] + polys[i][j];
      if (v > P::q) v -= P::q;
      if (v < 0) v += P::q;  // never seen; packing needs 0 .. 2^q_log - 1
      t.push_back(v);
    }
  }
  // t holds the k polynomials one after another, coefficient j of polynomial i at i n + j. Only
  // seed_a follows it; seed_y goes into the secret key alone.
  out.pk = bitwise_pack(P::kn, P::q_log, [&](int v) { return t[v]; });
  out.pk.insert(out.pk.end(), slices.begin() + 32 * (P::k + 1), slices.begin() + 32 * (P::k + 2));
  return out;
}

template <class P>
std::pair<bytes, bytes> keypair_from(const bytes &seed) {
  bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed.data()), 0);
  return {pk, sk};
}

template <class P>
class KeyGen : public ::testing::Test {};
TYPED_TEST_SUITE(KeyGen, Sets, SetName);

// The models are built once, before the loop over the kernel sets, so each set is held to the same
// bytes.
TYPED_TEST(KeyGen, MatchesTheModelByteForByte) {
  using P = TypeParam;
  int rejections = 0;
  std::vector<model_keys<P>> models;
  for (uint64_t k = 0; k < (P::n == 1024 ? 3 : 2); ++k) {
    models.push_back(model_keypair<P>(numbered_seed(k, 9)));
    ASSERT_EQ(models.back().sk.size(), P::secret_key_bytes);
    ASSERT_EQ(models.back().pk.size(), P::public_key_bytes);
    rejections += models.back().rejections;
  }
  // Without a rejection polynomial i would get nonce i + 1 even if the counter were not shared,
  // and the comparison could not tell the difference.
  EXPECT_GT(rejections, 0) << "the seeds should exercise the shared nonce across a rejection";
  for_each_kernel_set([&] {
    for (size_t k = 0; k < models.size(); ++k) {
      const auto [pk, sk] = keypair_from<P>(numbered_seed(k, 9));
      EXPECT_TRUE(same_bytes(sk, models[k].sk)) << "seed " << k;
      EXPECT_TRUE(same_bytes(pk, models[k].pk)) << "seed " << k;
    }
  });
}

TYPED_TEST(KeyGen, ARejectedFirstE1MovesTheNoncesNotTheSlices) {
  using P = TypeParam;
  // A seed whose e_1 fails at nonce 1 and passes at nonce 2.
  for (uint64_t k = 0; k < 64; ++k) {
    const bytes seed = numbered_seed(k, 10);
    const bytes slices = set_shake<P>(seed, (P::k + 3) * 32);
    // Both draws use slice 0, since a retry changes only the nonce.
    const auto first = sample<P>(slices.data(), 1), second = sample<P>(slices.data(), 2);
    if (check_largest_sum<P>(first.data(), P::L_E) || !check_largest_sum<P>(second.data(), P::L_E)) continue;
    const auto [pk, sk] = keypair_from<P>(seed);
    // e_1 is the second polynomial of the secret key, after s, hence the offset n.
    for (int j = 0; j < P::n; ++j) ASSERT_EQ(static_cast<int8_t>(sk[P::n + j]), second[j]) << j;
    // s comes from its own slice, its nonce moved up by at least that rejection.
    const model_keys<P> m = model_keypair<P>(seed);
    EXPECT_EQ(m.nonces[0], 2);
    // Without rejections s would get nonce k + 1.
    EXPECT_GE(m.nonces[P::k], P::k + 2);
    const auto s = sample<P>(slices.data() + 32 * P::k, m.nonces[P::k]);
    for (int j = 0; j < P::n; ++j) ASSERT_EQ(static_cast<int8_t>(sk[j]), s[j]) << j;
    return;
  }
  FAIL() << "no seed with a rejected first e_1";
}

TYPED_TEST(KeyGen, SeedsAndCoefficientRanges) {
  using P = TypeParam;
  const bytes seed = numbered_seed(3, 11);
  const bytes slices = set_shake<P>(seed, (P::k + 3) * 32);
  const auto [pk, sk] = keypair_from<P>(seed);
  const bytes seed_a(slices.begin() + 32 * (P::k + 1), slices.begin() + 32 * (P::k + 2));
  const bytes seed_y(slices.begin() + 32 * (P::k + 2), slices.end());
  EXPECT_EQ(bytes(sk.begin() + P::seed_a_offset, sk.begin() + P::seed_a_offset + 32), seed_a);
  EXPECT_EQ(bytes(sk.begin() + P::seed_y_offset, sk.end()), seed_y);
  EXPECT_EQ(bytes(pk.begin() + P::packed_t_bytes, pk.end()), seed_a);

  std::vector<uint32_t> t(P::kn);
  uint8_t decoded_seed[32];
  unpack_public_key<P>(t.data(), decoded_seed, pk.data());
  // q itself is allowed, as key generation subtracts q only from values above it.
  for (int v = 0; v < P::kn; ++v) ASSERT_LE(t[v], static_cast<uint32_t>(P::q)) << v;
  // Every secret polynomial kept passes its check.
  for (int i = 0; i <= P::k; ++i) {
    std::vector<int64_t> c(sk.begin() + P::n * i, sk.begin() + P::n * (i + 1));
    // The bytes were copied as 0 .. 255, so the sign has to be restored before summing: 253
    // becomes -3.
    for (int64_t &v : c) v = static_cast<int8_t>(v);
    // Polynomial 0 is s, whose own bound is L_S; L_E serves for both because the two are equal.
    EXPECT_LE(largest_sum<P>(c), P::L_E) << "polynomial " << i;
  }
}

TYPED_TEST(KeyGen, KeypairDrawsExactly32BytesOnce) {
  using P = TypeParam;
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(3 * i + 1);
  randombytes_init(entropy, nullptr, 256);
  uint8_t drawn[32];
  randombytes(drawn, 32);
  // A copy, because DRBG_ctx is global and the calls below change it.
  const drbg_state after_one_draw = DRBG_ctx;

  // The same entropy puts the generator back at its start, so key generation should draw the same
  // 32 bytes and leave the same Key and V.
  randombytes_init(entropy, nullptr, 256);
  bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
  EXPECT_EQ(crypto_sign_keypair<P>(pk.data(), sk.data()), 0);
  EXPECT_EQ(std::memcmp(DRBG_ctx.Key, after_one_draw.Key, 32), 0);
  EXPECT_EQ(std::memcmp(DRBG_ctx.V, after_one_draw.V, 16), 0);
  // The drawn bytes, passed as the seed, must give the same pair, which shows that they are used
  // unchanged.
  const auto [pk2, sk2] = keypair_from<P>(bytes(drawn, drawn + 32));
  EXPECT_EQ(pk, pk2);
  EXPECT_EQ(sk, sk2);

  // The running generator gives the next pair a different key.
  bytes pk3(P::public_key_bytes), sk3(P::secret_key_bytes);
  EXPECT_EQ(crypto_sign_keypair<P>(pk3.data(), sk3.data()), 0);
  EXPECT_NE(pk3, pk);
  EXPECT_NE(sk3, sk);
}

}  // namespace
}  // namespace vorlan::test
