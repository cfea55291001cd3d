// The challenge and the masking polynomial: rounding of one coefficient,
// hash_vm, encode_c, the sparse products and sample_y, each against its model
// and the published values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "scheme/challenge.hpp"
#include "scheme/sample.hpp"
#include "sign_models.h"

namespace vorlan::test {
namespace {

// Library results are compared with the models of sign_models.h and with fixed values, in the
// order a signature uses them. Rounded coefficients and the message feed hash_vm, a digest feeds
// encode_c, and the resulting positions and signs feed the sparse products. Small adapters turn
// the raw-pointer calls into vectors and challenge values that compare directly. ChallengeBlocks
// runs the model alone on hand-built blocks, which pins the reference itself at block edges. The
// hash_vm, sparse product and sample_y comparisons repeat inside for_each_kernel_set.
struct rounding_case {
  int64_t x;
  // The representative of x mod q between -(q - 1) / 2 and (q - 1) / 2.
  int64_t centred;
  // What is left of centred after taking off the nearest multiple of 2^d. It lies above -2^(d-1)
  // and may equal +2^(d-1), so a tie rounds down.
  int64_t low;
  // The multiple that was taken off, as a two's-complement byte: -1 is 0xff.
  uint8_t byte;
};

template <class P>
void check_rounding(const std::vector<rounding_case> &cases) {
  for (const rounding_case &c : cases) {
    EXPECT_EQ(centre<P>(c.x), c.centred) << c.x;
    // low_part gets the centred value here, while the two rounding functions get the raw x and
    // have to centre it themselves.
    EXPECT_EQ(low_part<P>(c.centred), c.low) << c.x;
    EXPECT_EQ(round_coefficient<P>(c.x), c.byte) << c.x;
    EXPECT_EQ(model_round<P>(c.x), c.byte) << c.x;
  }
}

// With d = 22 the first tie is 2097152, which stays at 0 with low part +2097152; one more gives 1
// and 2097153 - 4194304 = -2097151. The largest centred value, 242989056, is 58 * 4194304 -
// 280576, hence 0x3a. Its successor wraps to -242989056 and gives -58, stored as 256 - 58 = 0xc6.
TEST(Rounding, PublishedValuesVorlanPI) {
  check_rounding<P1>({
      {0, 0, 0, 0x00},
      {2097152, 2097152, 2097152, 0x00},
      {2097153, 2097153, -2097151, 0x01},
      {6291457, 6291457, -2097151, 0x02},
      {242989056, 242989056, 3913728 - 4194304, 0x3a},
      {242989057, -242989056, 280576, 0xc6},
      {485978112, -1, -1, 0x00},
      {483880961, -2097152, 2097152, 0xff},
      {-1, -1, -1, 0x00},
      {-2097153, -2097153, 2097151, 0xff},
  });
}

// The same edges with d = 24: 564862976 is 34 * 16777216 - 5562368, hence 0x22, and the next value
// wraps to its negative and gives -34, or 0xde. The last row is the tie at -8388608, which rounds
// down to -1.
TEST(Rounding, PublishedValuesVorlanPIII) {
  check_rounding<P3>({
      {8388608, 8388608, 8388608, 0x00},
      {8388609, 8388609, -8388607, 0x01},
      {564862976, 564862976, 11214848 - 16777216, 0x22},
      {564862977, -564862976, 5562368, 0xde},
      {1121337345, -8388608, 8388608, 0xff},
  });
}

template <class P>
class Challenge : public ::testing::Test {};
TYPED_TEST_SUITE(Challenge, Sets, SetName);

TYPED_TEST(Challenge, RoundingAgreesWithTheModel) {
  using P = TypeParam;
  splitmix g{17 + P::n};
  std::vector<int64_t> xs;
  const int64_t half = int64_t{1} << (P::d - 1), q_half = (P::q - 1) / 2;
  // Ties at half and 3 * half, the jump of centring after (q - 1) / 2, and the wrap at q. Two
  // steps to either side catch a comparison that is off by one.
  for (int64_t base : {int64_t{0}, half, 3 * half, q_half, P::q, -half, q_half - half})
    for (int64_t off = -2; off <= 2; ++off) xs.push_back(base + off);
  // Inputs run from -2q to just under 2q, so values that are not yet reduced mod q are covered
  // too.
  for (int t = 0; t < 20000; ++t)
    xs.push_back(static_cast<int64_t>(g.below(4 * static_cast<uint64_t>(P::q))) - 2 * P::q);
  for (int64_t x : xs) {
    ASSERT_EQ(round_coefficient<P>(x), model_round<P>(x)) << x;
    // Unlike in check_rounding, low_part is also given values that have not been centred, and must
    // still match the model on them.
    ASSERT_EQ(low_part<P>(x), model_low_part<P>(x)) << x;
    ASSERT_EQ(centre<P>(x), model_centre<P>(x)) << x;
  }
}

TYPED_TEST(Challenge, HashVmIsShakeOverTheRoundedBytesAndTheWholeMessage) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    splitmix g{3};
    std::vector<int64_t> v(P::kn);
    // Coefficients reach from about -q / 2 to 3q / 2, so hash_vm has to centre them before
    // rounding.
    for (int64_t &x : v) x = static_cast<int64_t>(g.below(2 * static_cast<uint64_t>(P::q))) - P::q / 2;
    poly_k<P> vp;
    for (int t = 0; t < P::kn; ++t) vp[t / P::n][t % P::n] = v[t];
    const uint64_t rate = P::n == 1024 ? SHAKE128_RATE : SHAKE256_RATE;
    const uint64_t to_block = rate - P::kn % rate;  // message length that ends the input on a block boundary
    // SHAKE padding needs at least one byte. At to_block - 1 it just fits in the last block, at
    // to_block it takes a block of its own, and at to_block + 1 one message byte spills over as
    // well. Length 0 hashes the rounded bytes alone.
    for (uint64_t mlen : {uint64_t{0}, uint64_t{1}, to_block - 1, to_block, to_block + 1, uint64_t{100000}}) {
      const bytes m = random_bytes(mlen, mlen);
      uint8_t digest[32];
      hash_vm<P>(digest, vp.data(), m.data(), mlen);
      bytes in;
      for (int64_t x : v) in.push_back(model_round<P>(x));
      ASSERT_EQ(in.size(), static_cast<size_t>(P::kn));
      in.insert(in.end(), m.begin(), m.end());
      EXPECT_EQ(to_hex(digest, 32), to_hex(set_shake<P>(in, 32))) << "mlen " << mlen;
    }
  });
}

template <class P>
challenge library_encode_c(const bytes &digest) {
  challenge c;
  // encode_c writes through bare pointers, so both vectors must have their h entries before the
  // call.
  c.positions.resize(P::h);
  c.signs.resize(P::h);
  encode_c<P>(c.positions.data(), c.signs.data(), digest.data());
  return c;
}

TYPED_TEST(Challenge, EncodeCAgreesWithTheModel) {
  using P = TypeParam;
  int repeats = 0;
  for (uint64_t k = 0; k < 300; ++k) {
    const bytes digest = numbered_seed(k, 30);
    const challenge got = library_encode_c<P>(digest), expected = model_encode_c<P>(digest);
    ASSERT_EQ(got.positions, expected.positions) << to_hex(digest);
    ASSERT_EQ(got.signs, expected.signs) << to_hex(digest);
    // Comparing with the model would not show a position picked twice by both sides; the set size
    // does.
    const std::set<int32_t> distinct(got.positions.begin(), got.positions.end());
    ASSERT_EQ(distinct.size(), static_cast<size_t>(P::h));
    for (int i = 0; i < P::h; ++i) {
      ASSERT_TRUE(got.positions[i] >= 0 && got.positions[i] < P::n);
      ASSERT_TRUE(got.signs[i] == 1 || got.signs[i] == -1);
    }
    repeats += expected.repeats;
  }
  // Without a repeat in the 300 digests, the path that skips an occupied position would go
  // untested.
  EXPECT_GT(repeats, 0) << "the digests should repeat some position";
}

// The model on crafted blocks: positions are big-endian pairs masked to
// n - 1, a repeat costs two bytes, and a block is left once the read offset
// passes 165.
template <class P>
class ChallengeBlocks : public ::testing::Test {
 protected:
  std::vector<bytes> blocks;
  // Writes a position pick (p, sign byte) or a repeat (p only) at offset o.
  static int pick(bytes &R, int o, int p, uint8_t sign_byte) {
    R[o] = static_cast<uint8_t>(p >> 8);
    R[o + 1] = static_cast<uint8_t>(p);
    R[o + 2] = sign_byte;
    return o + 3;
  }
  static int repeat(bytes &R, int o, int p) {
    R[o] = static_cast<uint8_t>(p >> 8);
    R[o + 1] = static_cast<uint8_t>(p);
    return o + 2;
  }
  // Block b holds distinct picks 500, 503, ... with sign +1 from offset 0.
  void fill_fresh(int b) {
    blocks[b].assign(168, 0);
    // 168 / 3 = 56 picks fill the block exactly, with positions 500 to 665. These stay clear of
    // the small positions the tests place by hand, so a 500 in the result marks the start of a
    // fresh block.
    for (int i = 0, o = 0; o + 3 <= 168; ++i) o = pick(blocks[b], o, 500 + 3 * i, 0);
  }
  challenge run() {
    // at() throws if the model asks for a block the test did not supply, so reading too far fails
    // the test.
    return model_encode_c<P>([this](int b) { return blocks.at(b); });
  }
};
TYPED_TEST_SUITE(ChallengeBlocks, Sets, SetName);

TYPED_TEST(ChallengeBlocks, HighBitsOfThePositionAreMaskedAndSignIsBitZero) {
  using P = TypeParam;
  this->blocks.resize(1);
  this->fill_fresh(0);
  bytes &R = this->blocks[0];
  R[0] = 0xFC | static_cast<uint8_t>((P::n - 1) >> 8);  // bits above n - 1 are ignored
  R[1] = 0xFF;
  R[2] = 0xFF;  // odd: -1
  // Offset 5 is the sign byte of the second pick, which occupies bytes 3 to 5. All its bits but
  // bit 0 are set, so a test for nonzero would wrongly give -1.
  R[5] = 0xFE;  // even: +1
  const challenge c = this->run();
  EXPECT_EQ(c.positions[0], P::n - 1);
  EXPECT_EQ(c.signs[0], -1);
  EXPECT_EQ(c.signs[1], 1);
}

TYPED_TEST(ChallengeBlocks, ARepeatUsesTwoBytesAndOffset165StaysInTheBlock) {
  using P = TypeParam;
  this->blocks.resize(2);
  this->fill_fresh(1);
  // The reference is taken after the resize, which could otherwise move the blocks and leave it
  // dangling.
  bytes &R = this->blocks[0];
  R.assign(168, 0);
  // The pick ends at offset 3, and two-byte repeats then walk the odd offsets up to 165: (165 - 3)
  // / 2 = 81 repeats, the count checked below.
  int o = this->pick(R, 0, 5, 1);
  while (o < 165) o = this->repeat(R, o, 5);
  ASSERT_EQ(o, 165);
  this->pick(R, 165, 9, 0);  // read from 165 .. 167, then the block is used up
  const challenge c = this->run();
  ASSERT_EQ(c.positions.size(), static_cast<size_t>(P::h));
  EXPECT_EQ(c.positions[0], 5);
  EXPECT_EQ(c.signs[0], -1);
  EXPECT_EQ(c.positions[1], 9);
  EXPECT_EQ(c.repeats, 81);
  EXPECT_EQ(c.positions[2], 500);  // block 1 from its first byte
  EXPECT_EQ(c.blocks, 2);
}

TYPED_TEST(ChallengeBlocks, Offset166LeavesTheBlockAndItsLastBytesUnread) {
  this->blocks.resize(2);
  this->fill_fresh(1);
  bytes &R = this->blocks[0];
  R.assign(168, 0);
  int o = this->pick(R, 0, 5, 0);
  // A second pick moves the offset to 6, so that the repeats now walk the even offsets and land on
  // 166 instead of 165.
  o = this->pick(R, o, 6, 0);
  while (o < 166) o = this->repeat(R, o, 6);
  ASSERT_EQ(o, 166);
  R[166] = 0;
  R[167] = 7;  // would be position 7 if read
  const challenge c = this->run();
  EXPECT_EQ(c.positions[2], 500);
  // Neither the hand-made picks nor block 1 contain 7, so finding it would mean the tail had been
  // read.
  EXPECT_EQ(std::count(c.positions.begin(), c.positions.end(), 7), 0);
}

// A challenge of the given entries.
inline challenge entries(std::vector<int32_t> p, std::vector<int16_t> s) {
  challenge c;
  c.positions = std::move(p);
  c.signs = std::move(s);
  return c;
}

template <class P, class T>
std::vector<int64_t> library_sparse(const std::vector<T> &f, const challenge &c) {
  poly<P> prod;
  // The element type selects the kernel: int8_t goes to sparse_mul_small, anything else to
  // sparse_mul_wide.
  if constexpr (std::is_same_v<T, int8_t>) {
    sparse_mul_small<P>(prod, f.data(), c.positions.data(), c.signs.data());
  } else {
    sparse_mul_wide<P>(prod, f.data(), c.positions.data(), c.signs.data());
  }
  return std::vector<int64_t>(prod.c, prod.c + P::n);
}

// A challenge of h entries: the listed ones, then entries of sign 0 that add nothing.
template <class P>
challenge padded(std::vector<int32_t> p, std::vector<int16_t> s) {
  // The products take no entry count, so the arrays must hold h entries. Both lists have to start
  // with equal length, as they grow together.
  while (static_cast<int>(p.size()) < P::h) {
    p.push_back(0);
    s.push_back(0);
  }
  return entries(p, s);
}

TYPED_TEST(Challenge, SparseProductSingleEntries) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    splitmix g{8};
    std::vector<int8_t> f(P::n);
    for (int8_t &v : f) v = static_cast<int8_t>(g.next());
    const std::vector<int64_t> f64(f.begin(), f.end());
    EXPECT_EQ((library_sparse<P>(f, padded<P>({0}, {1}))), f64);
    for (int p : {1, 7, P::n - 1}) {
      const std::vector<int64_t> got = library_sparse<P>(f, padded<P>({p}, {-1}));
      for (int j = 0; j < P::n; ++j) {
        // Multiplying by -x^p modulo x^n + 1 shifts by p and negates; a coefficient that wraps
        // past the end changes sign once more. For p = 1, got[1] is -f[0] and got[0] is +f[n - 1].
        const int64_t expected = j >= p ? -f[j - p] : f[j + P::n - p];
        ASSERT_EQ(got[j], expected) << "p " << p << " j " << j;
      }
    }
  });
}

TYPED_TEST(Challenge, SparseProductsAgreeWithTheModelAndStayUnreduced) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    // All +127 times h entries of sign +1: sums between -127 h and 127 h, the
    // extremes included for positions that never wrap.
    std::vector<int32_t> pos;
    for (int i = 0; i < P::h; ++i) pos.push_back(i);
    const challenge all_plus = entries(pos, std::vector<int16_t>(P::h, 1));
    const std::vector<int8_t> all127(P::n, 127);
    const std::vector<int64_t> got = library_sparse<P>(all127, all_plus);
    EXPECT_EQ(got, (model_sparse_mul<P>(all127.data(), all_plus)));
    EXPECT_EQ(got[P::n - 1], 127 * P::h);
    // At index 0 position 0 adds 127, while the other h - 1 positions wrap and each subtract 127.
    EXPECT_EQ(got[0], 127 - 127 * (P::h - 1));
    for (int64_t v : got) ASSERT_LE(std::abs(v), 127 * P::h);

    splitmix g{21};
    for (int trial = 0; trial < 8; ++trial) {
      const challenge c = model_encode_c<P>(numbered_seed(trial, 31));
      std::vector<int8_t> small(P::n);
      for (int8_t &v : small) v = static_cast<int8_t>(g.next());
      EXPECT_EQ(library_sparse<P>(small, c), (model_sparse_mul<P>(small.data(), c))) << trial;
      std::vector<uint32_t> wide(P::n);
      for (uint32_t &v : wide) v = static_cast<uint32_t>(g.below(uint64_t{1} << P::q_log));
      std::vector<int64_t> expected = model_sparse_mul<P>(wide.data(), c);
      // The wide product comes back through barr_reduce, so the model's plain sum gets the same
      // step and the exact representatives must agree. The small product above is compared without
      // it.
      for (int64_t &v : expected) v = barr_reduce<P>(v);
      EXPECT_EQ(library_sparse<P>(wide, c), expected) << trial;
    }
  });
}

// The three bytes form a little-endian number, cut to 22 bits for P1 and used whole for P3, from
// which B is subtracted. For P1, 0xff 0xff 0xff becomes 0x3fffff = 4194303, and 4194303 - 2097151
// = 2097152. The top two bits of the third byte therefore change nothing, and 0x40 there reads as
// zero.
TEST(SampleY, PublishedByteMappings) {
  EXPECT_EQ(y_from_bytes<P1>(0x00, 0x00, 0x00), -2097151);
  EXPECT_EQ(y_from_bytes<P1>(0xff, 0xff, 0x3f), 2097152);
  EXPECT_EQ(y_from_bytes<P1>(0xff, 0xff, 0xff), 2097152);
  EXPECT_EQ(y_from_bytes<P1>(0xff, 0xff, 0x7f), 2097152);
  EXPECT_EQ(y_from_bytes<P1>(0x00, 0x00, 0x40), -2097151);
  EXPECT_EQ(y_from_bytes<P3>(0xff, 0xff, 0xff), 8388608);
  EXPECT_EQ(y_from_bytes<P3>(0x00, 0x00, 0x80), 1);
  EXPECT_EQ(y_from_bytes<P3>(0x00, 0x00, 0x00), -8388607);
  EXPECT_EQ(y_from_bytes<P3>(0x01, 0x02, 0x03), 0x030201 - 8388607);
}

TYPED_TEST(Challenge, SampleYAgreesWithTheModelForEveryNonceByte) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    const bytes seed = numbered_seed(4, 32);
    std::vector<int64_t> y(P::n);
    for (int32_t nonce : {0, 1, 2, 255, 256, 257}) {
      sample_y<P>(y.data(), seed.data(), nonce);
      const std::vector<int64_t> expected = model_sample_y<P>(seed, nonce);
      ASSERT_EQ(y, expected) << "nonce " << nonce;
      // The range is lopsided: an even number of values starting at -B ends at B + 1.
      for (int64_t v : y) ASSERT_TRUE(v >= -P::B && v <= P::B + 1);
    }
    std::vector<int64_t> y0(P::n), y256(P::n), y1(P::n);
    sample_y<P>(y0.data(), seed.data(), 0);
    sample_y<P>(y256.data(), seed.data(), 256);
    sample_y<P>(y1.data(), seed.data(), 1);
    // Only the low byte of the nonce selects the stream, so 256 repeats nonce 0. The check on
    // nonce 1 rules out a sampler that ignores the nonce.
    EXPECT_EQ(y0, y256);
    EXPECT_NE(y0, y1);
  });
}

}  // namespace
}  // namespace vorlan::test
