// The byte layouts of secret and public keys: signed bytes and seeds at their
// offsets, and the q_log-bit packing of t against a bit-by-bit model and the
// published word formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scheme/pack.hpp"
#include "scheme_util.h"

namespace vorlan::test {
namespace {

// Checks key serialization by packing known values, comparing the bytes with independent
// expectations, and unpacking them again. The size table ties each constant both to its formula
// and to a literal. The fixture then supplies the public-key round trip that the later tests
// share: values go flat into pack_pk, which regroups them by polynomial, and come back flat from
// unpack_pk. The secret-key test works directly on the signed bytes and on the view unpacking
// returns.
TEST(Sizes, FormulasGiveTheConstants) {
  struct size_case {
    const char *what;
    uint64_t constant, formula, published;
  };
  const size_case cases[] = {
      {"Vorlan-p-I public key", P1::public_key_bytes, 4u * 1024 * 29 / 8 + 32, 14880},
      {"Vorlan-p-I secret key", P1::secret_key_bytes, 5u * 1024 + 64, 5184},
      {"Vorlan-p-I signature", P1::signature_bytes, 1024u * 22 / 8 + 32, 2848},
      {"Vorlan-p-III public key", P3::public_key_bytes, 5u * 2048 * 31 / 8 + 32, 39712},
      {"Vorlan-p-III secret key", P3::secret_key_bytes, 6u * 2048 + 64, 12352},
      {"Vorlan-p-III signature", P3::signature_bytes, 2048u * 24 / 8 + 32, 6176},
  };
  for (const size_case &c : cases) {
    EXPECT_EQ(c.constant, c.formula) << c.what;
    EXPECT_EQ(c.constant, c.published) << c.what;
  }
}

template <class P>
class KeyLayout : public ::testing::Test {
 public:  // also used by the test of both sets at once
  // Largest value that fits in q_log bits: 2^29 - 1 or 2^31 - 1. It exceeds q, so tests using it
  // also cover values that are not reduced.
  static constexpr uint32_t max_t = (uint32_t{1} << P::q_log) - 1;

  static bytes pack_pk(const std::vector<uint32_t> &t, const bytes &seed_a) {
    poly_k<P> tp;
    // Flat index v is coefficient v % n of polynomial v / n; with n = 1024, v = 1030 lands in
    // tp[1][6].
    for (int v = 0; v < P::kn; ++v) tp[v / P::n][v % P::n] = t[v];
    bytes pk(P::public_key_bytes);
    pack_public_key<P>(pk.data(), tp, seed_a.data());
    return pk;
  }
  static std::vector<uint32_t> unpack_pk(const bytes &pk, bytes *seed_a = nullptr) {
    std::vector<uint32_t> t(P::kn);
    uint8_t seed[32];
    unpack_public_key<P>(t.data(), seed, pk.data());
    if (seed_a) seed_a->assign(seed, seed + 32);
    return t;
  }
  static std::vector<uint32_t> random_t(uint64_t seed, uint32_t below) {
    splitmix g{seed};
    std::vector<uint32_t> t(P::kn);
    for (uint32_t &v : t) v = static_cast<uint32_t>(g.below(below));
    return t;
  }
  // Reads 32-bit word w with its lowest byte first, whatever the host's byte order: the loop runs
  // from byte 4w + 3 down, so byte 4w ends in bits 0 to 7.
  static uint32_t word(const bytes &pk, int w) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | pk[4 * w + i];
    return v;
  }
};
TYPED_TEST_SUITE(KeyLayout, Sets, SetName);

TYPED_TEST(KeyLayout, SecretKeyIsSignedBytesThenSeeds) {
  using P = TypeParam;
  poly<P> s{};
  poly_k<P> e{};
  // The last two values do not fit a signed byte and pin the wrap: 129 is stored as 0x81 and reads
  // back as -127, while -129 is stored as 0x7F and reads back as 127.
  const int64_t specials[] = {-1, -128, 127, 0, 1, -2, 129, -129};
  const uint8_t stored[] = {0xFF, 0x80, 0x7F, 0x00, 0x01, 0xFE, 0x81, 0x7F};  // the low 8 bits
  for (int j = 0; j < P::n; ++j) {
    s[j] = specials[j % 8];
    // The remainder is 0 to 254, so e stays within -127 to 127 and survives the byte round trip
    // unchanged, unlike s.
    for (int i = 0; i < P::k; ++i) e[i][j] = static_cast<int64_t>((j * 7 + i * 13) % 255) - 127;
  }
  const bytes seed_a = numbered_seed(1), seed_y = numbered_seed(2);
  bytes sk(P::secret_key_bytes, 0xAA);
  pack_secret_key<P>(sk.data(), s, e, seed_a.data(), seed_y.data());

  for (int j = 0; j < P::n; ++j) ASSERT_EQ(sk[j], stored[j % 8]) << "s[" << j << "]";
  for (int i = 0; i < P::k; ++i)
    for (int j = 0; j < P::n; ++j)
      ASSERT_EQ(static_cast<int8_t>(sk[P::n * (i + 1) + j]), e[i][j]) << "e_" << i + 1 << "[" << j << "]";
  // The seeds follow s and the k polynomials of e, one byte per coefficient: offset 5 * 1024 =
  // 5120 for k = 4, n = 1024.
  const uint64_t seeds_at = uint64_t(P::k + 1) * P::n;
  EXPECT_EQ(bytes(sk.begin() + seeds_at, sk.begin() + seeds_at + 32), seed_a);
  EXPECT_EQ(bytes(sk.begin() + seeds_at + 32, sk.end()), seed_y);

  const secret_key_view<P> view = unpack_secret_key<P>(sk.data());
  for (int j = 0; j < 8; ++j) EXPECT_EQ(view.s[j], static_cast<int8_t>(stored[j])) << j;
  for (int i = 0; i < P::k; ++i) {
    // Comparing addresses, not contents, shows that the view points into sk rather than at a copy,
    // so sk must outlive it.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(view.e[i]), sk.data() + P::n * (i + 1));
    EXPECT_EQ(view.e[i][5], e[i][5]);
  }
  EXPECT_EQ(view.seed_a, sk.data() + seeds_at);
  EXPECT_EQ(view.seed_y, sk.data() + seeds_at + 32);
}

TYPED_TEST(KeyLayout, PublicKeyIsOneLittleEndianBitString) {
  using P = TypeParam;
  const bytes seed_a = numbered_seed(3);
  for (uint64_t trial = 0; trial < 3; ++trial) {
    // Draws from the full q_log-bit range, q and above included, because packing must keep every
    // bit and not reduce.
    const std::vector<uint32_t> t = this->random_t(trial, uint64_t{this->max_t} + 1);
    bytes expected = bitwise_pack(P::kn, P::q_log, [&](int v) { return t[v]; });
    ASSERT_EQ(expected.size(), P::packed_t_bytes);
    expected.insert(expected.end(), seed_a.begin(), seed_a.end());
    const bytes pk = this->pack_pk(t, seed_a);
    EXPECT_TRUE(same_bytes(pk, expected)) << "trial " << trial;
    bytes decoded_seed;
    EXPECT_EQ(this->unpack_pk(pk, &decoded_seed), t);
    EXPECT_EQ(decoded_seed, seed_a);
  }
}

// Value v starts at bit q_log * v and word w at bit 32w; the 32-bit shifts drop whatever belongs
// to the next word. For 29 bits, word 9 starts at bit 288: t[9] began at 261, so 27 of its bits
// are already gone, t[10] starts at bit 2 and t[11] at bit 31.
TEST(KeyLayoutWords, PublishedWordFormulas) {
  splitmix g{5};
  std::vector<uint32_t> t1(P1::kn), t3(P3::kn);
  for (auto &v : t1) v = static_cast<uint32_t>(g.below(uint64_t{1} << 29));
  for (auto &v : t3) v = static_cast<uint32_t>(g.below(uint64_t{1} << 31));
  const bytes pk1 = KeyLayout<P1>::pack_pk(t1, bytes(32, 0));
  const bytes pk3 = KeyLayout<P3>::pack_pk(t3, bytes(32, 0));
  auto w1 = [&](int w) { return KeyLayout<P1>::word(pk1, w); };
  auto w3 = [&](int w) { return KeyLayout<P3>::word(pk3, w); };
  EXPECT_EQ(w1(0), static_cast<uint32_t>(t1[0] | t1[1] << 29));
  EXPECT_EQ(w1(1), static_cast<uint32_t>(t1[1] >> 3 | t1[2] << 26));
  EXPECT_EQ(w1(9), static_cast<uint32_t>(t1[9] >> 27 | t1[10] << 2 | t1[11] << 31));
  EXPECT_EQ(w1(28), static_cast<uint32_t>(t1[30] >> 26 | t1[31] << 3));
  EXPECT_EQ(w1(29), static_cast<uint32_t>(t1[32] | t1[33] << 29));  // the second group starts afresh
  EXPECT_EQ(w3(0), static_cast<uint32_t>(t3[0] | t3[1] << 31));
  EXPECT_EQ(w3(1), static_cast<uint32_t>(t3[1] >> 1 | t3[2] << 30));
  EXPECT_EQ(w3(30), static_cast<uint32_t>(t3[30] >> 30 | t3[31] << 1));
  EXPECT_EQ(w3(31), static_cast<uint32_t>(t3[32] | t3[33] << 31));
}

TYPED_TEST(KeyLayout, ExtremeValuesAtEveryPositionOfAGroup) {
  using P = TypeParam;
  // 32 values fill exactly q_log words, so the bit pattern repeats per group. These are the first
  // two groups, a middle one and the last.
  const int groups[] = {0, 1, P::kn / 64, P::kn / 32 - 1};
  for (int g : groups) {
    for (int c = 0; c < 32; ++c) {
      // A lone maximum among zeros exposes bits spilling into neighbours; a lone zero among maxima
      // exposes neighbours' bits leaking in.
      for (bool lone_max : {true, false}) {
        std::vector<uint32_t> t(P::kn, lone_max ? 0 : this->max_t);
        t[32 * g + c] = lone_max ? this->max_t : 0;
        ASSERT_EQ(this->unpack_pk(this->pack_pk(t, bytes(32, 0))), t) << "group " << g << " position " << c;
      }
    }
  }
  // Vorlan-p-I t[10] lies wholly inside word 9; t[11] starts at its last bit.
  if constexpr (P::q_log == 29) {
    std::vector<uint32_t> t(P::kn, 0);
    t[10] = this->max_t;
    t[11] = 1;
    const bytes pk = this->pack_pk(t, bytes(32, 0));
    // t[10] fills bits 2 to 30 and t[11] sets bit 31, leaving only the two low bits, which belong
    // to t[9], clear.
    EXPECT_EQ(this->word(pk, 9), 0xFFFFFFFCu);
    EXPECT_EQ(this->word(pk, 10), 0u);
    EXPECT_EQ(this->unpack_pk(pk), t);
  }
}

TYPED_TEST(KeyLayout, ModulusAndItsNeighboursSurvive) {
  using P = TypeParam;
  const uint32_t q = static_cast<uint32_t>(P::q);
  std::vector<uint32_t> t(P::kn);
  // q must not come back as 0, nor q + 1 as 1: the round trip keeps the representative, not just
  // the residue.
  for (int v = 0; v < P::kn; ++v) t[v] = v % 3 == 0 ? q : v % 3 == 1 ? q + 1 : q - 1;
  EXPECT_EQ(this->unpack_pk(this->pack_pk(t, bytes(32, 7))), t);
}

TYPED_TEST(KeyLayout, AllOnesDecodesToTheLargestValues) {
  using P = TypeParam;
  bytes pk(P::public_key_bytes, 0xFF);
  // Distinct seed bytes after the run of ones would reveal a seed read from the wrong offset or in
  // the wrong order.
  for (int i = 0; i < 32; ++i) pk[P::packed_t_bytes + i] = static_cast<uint8_t>(i);
  bytes seed_a;
  const std::vector<uint32_t> t = this->unpack_pk(pk, &seed_a);
  EXPECT_EQ(t, std::vector<uint32_t>(P::kn, P::q_log == 29 ? 536870911u : 2147483647u));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(seed_a[i], i);
}

}  // namespace
}  // namespace vorlan::test
