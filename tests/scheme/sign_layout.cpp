// The signature layout: z as Z_BITS-bit two's-complement fields followed by
// the digest, against the published byte strings, the word table of
// Vorlan-p-I and a bit-by-bit model, and the sign extension of decoding.
#include <gtest/gtest.h>

#include <vector>

#include "scheme/pack.hpp"
#include "sign_models.h"

namespace vorlan::test {
namespace {

// Packing and unpacking are checked separately and then as a round trip. The helpers pack, unpack
// and leading move between vectors and the library's polynomials, so each test states plain
// coefficients and bytes. Encoding is held to fixed strings, to a table of 32-bit words and to the
// model, while decoding also gets raw fields written by bitwise_pack, so an error shared by
// encoder and decoder cannot cancel out.
template <class P>
bytes pack(const std::vector<int64_t> &z, const bytes &digest) {
  // Zeroed first, so a z shorter than n packs as if followed by zeros; a longer one would overrun
  // the array.
  poly<P> zp{};
  std::copy(z.begin(), z.end(), zp.c);
  // The nonzero fill makes a byte that pack_signature fails to write show up in the comparisons.
  bytes sig(P::signature_bytes, 0xA5);
  pack_signature<P>(sig.data(), digest.data(), zp);
  return sig;
}

template <class P>
std::vector<int64_t> unpack(const bytes &sig, bytes *digest = nullptr) {
  poly<P> z;
  uint8_t d[32];
  unpack_signature<P>(d, z, sig.data());
  if (digest) digest->assign(d, d + 32);
  return std::vector<int64_t>(z.c, z.c + P::n);
}

template <class P>
std::vector<int64_t> leading(std::initializer_list<int64_t> first) {
  std::vector<int64_t> z(first);
  z.resize(P::n, 0);
  return z;
}

// Each 24-bit field is three whole bytes, lowest first: 8387706 is 0x7FFC7A and becomes 7A FC 7F,
// and its negative is 0x800386 and becomes 86 03 80.
TEST(SignatureLayout, PublishedBytesVorlanPIII) {
  const bytes sig = pack<P3>(leading<P3>({-1, 8387706, -8387706, 1}), bytes(32, 0));
  EXPECT_EQ(to_hex(sig.data(), 12), "FFFFFF7AFC7F860380010000");
}

// Fields of 22 bits straddle bytes. Byte 2 holds the last six ones of -1 and the low two bits, 01,
// of 2096597, giving 0x7F. The lone 1 in coefficient 1 sits at bit 22, which is bit 6 of byte 2,
// hence 0x40.
TEST(SignatureLayout, PublishedBytesVorlanPI) {
  const bytes sig = pack<P1>(leading<P1>({-1, 2096597, -2096597, 1}), bytes(32, 0));
  EXPECT_EQ(to_hex(sig.data(), 44), "FFFF7F75FFB7220006" + std::string(70, '0'));
  const bytes lone = pack<P1>(leading<P1>({0, 1}), bytes(32, 0));
  for (uint64_t i = 0; i < P1::packed_z_bytes; ++i) ASSERT_EQ(lone[i], i == 2 ? 0x40 : 0x00) << "byte " << i;
}

// Word w of a Vorlan-p-I group, as (coefficient, top bit, bottom bit) from bit 0 upward.
struct field {
  // Both bit numbers are inclusive, so a piece is hi - lo + 1 bits wide.
  int coefficient, hi, lo;
};
// Sixteen 22-bit coefficients fill 352 bits, or eleven words, after which the pattern starts
// again. Word 0 takes all of coefficient 0 and 10 bits of coefficient 1, whose other 12 bits open
// word 1.
const std::vector<std::vector<field>> p1_group_words = {
    {{0, 21, 0}, {1, 9, 0}},
    {{1, 21, 10}, {2, 19, 0}},
    {{2, 21, 20}, {3, 21, 0}, {4, 7, 0}},
    {{4, 21, 8}, {5, 17, 0}},
    {{5, 21, 18}, {6, 21, 0}, {7, 5, 0}},
    {{7, 21, 6}, {8, 15, 0}},
    {{8, 21, 16}, {9, 21, 0}, {10, 3, 0}},
    {{10, 21, 4}, {11, 13, 0}},
    {{11, 21, 14}, {12, 21, 0}, {13, 1, 0}},
    {{13, 21, 2}, {14, 11, 0}},
    {{14, 21, 12}, {15, 21, 0}},
};

TEST(SignatureLayout, VorlanPIWordTable) {
  splitmix g{44};
  std::vector<int64_t> z(P1::n);
  for (int64_t &v : z) v = static_cast<int64_t>(g.below(2 * P1::z_bound + 1)) - P1::z_bound;
  const bytes sig = pack<P1>(z, bytes(32, 0));
  // The first two groups and the last one, since 1024 / 16 = 64; a wrong stride between groups
  // shows from group 1 on.
  for (int group : {0, 1, 63}) {
    for (int w = 0; w < 11; ++w) {
      uint64_t expected = 0;
      int at = 0;
      for (const field &f : p1_group_words[w]) {
        // The cast keeps the two's-complement bits of a negative coefficient, so the mask cuts out
        // the bits that are stored.
        const uint64_t bits = (static_cast<uint64_t>(z[16 * group + f.coefficient]) >> f.lo) &
                              ((uint64_t{1} << (f.hi - f.lo + 1)) - 1);
        expected |= bits << at;
        at += f.hi - f.lo + 1;
      }
      // Checks the table itself: the pieces of a word must fill it exactly.
      ASSERT_EQ(at, 32);
      uint32_t word = 0;
      for (int i = 3; i >= 0; --i) word = word << 8 | sig[44 * group + 4 * w + i];
      EXPECT_EQ(word, static_cast<uint32_t>(expected)) << "group " << group << " word " << w;
    }
  }
}

template <class P>
class SignatureLayout : public ::testing::Test {};
TYPED_TEST_SUITE(SignatureLayout, Sets, SetName);

TYPED_TEST(SignatureLayout, BitStringAndDigestAgainstTheModel) {
  using P = TypeParam;
  splitmix g{45};
  std::vector<int64_t> z(P::n);
  for (int64_t &v : z) v = static_cast<int64_t>(g.below(2 * P::z_bound + 1)) - P::z_bound;
  // Both extremes are forced, in the first and last fields, since random values may miss them.
  z[0] = P::z_bound;
  z[P::n - 1] = -P::z_bound;
  const bytes digest = numbered_seed(6);
  const bytes sig = pack<P>(z, digest);
  EXPECT_TRUE(same_bytes(sig, model_pack_signature<P>(z, digest)));
  EXPECT_EQ(bytes(sig.begin() + P::packed_z_bytes, sig.end()), digest);
  bytes decoded_digest;
  EXPECT_EQ(unpack<P>(sig, &decoded_digest), z);
  EXPECT_EQ(decoded_digest, digest);
}

TYPED_TEST(SignatureLayout, DecodingSignExtendsEveryField) {
  using P = TypeParam;
  const int64_t top = int64_t{1} << (P::z_bits - 1);
  // Raw fields and the values they decode to, placed at a few positions.
  const std::vector<std::pair<uint64_t, int64_t>> fields = {
      {0, 0}, {1, 1}, {uint64_t(top - 1), top - 1}, {uint64_t(top), -top}, {uint64_t(2 * top - 1), -1}};
  // In 22-bit packing these fields start at different bits of a byte: 0 at bit 0, 1 at bit 6, 7 at
  // bit 2 (154 = 8 * 19 + 2). The last one ends right before the digest.
  for (int j : {0, 1, 7, P::n - 1}) {
    for (const auto &field : fields) {
      bytes sig = bitwise_pack(P::n, P::z_bits, [&](int v) { return v == j ? field.first : 0; });
      sig.resize(P::signature_bytes, 0);
      const std::vector<int64_t> z = unpack<P>(sig);
      EXPECT_EQ(z[j], field.second) << "field " << field.first << " at " << j;
    }
  }
  // Pins z_bits to 22 and 24, because the cases above follow whatever value it has.
  EXPECT_EQ(-top, P::n == 1024 ? -2097152 : -8388608);
}

}  // namespace
}  // namespace vorlan::test
