// Keccak-f[1600], keccak_absorb, sponge_squeeze.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "sha3_test_util.h"

namespace vorlan::test {
namespace {

// KeccakF-1600-IntermediateValues.txt of the Keccak team: the zero state after
// one and after two applications of Keccak-f[1600].
constexpr uint64_t kZeroOnce[25] = {0xF1258F7940E1DDE7, 0x84D5CCF933C0478A, 0xD598261EA65AA9EE, 0xBD1547306F80494D,
                                    0x8B284E056253D057, 0xFF97A42D7F8E6FD4, 0x90FEE5A0A44647C4, 0x8C5BDA0CD6192E76,
                                    0xAD30A6F71B19059C, 0x30935AB7D08FFC64, 0xEB5AA93F2317D635, 0xA9A6E6260D712103,
                                    0x81A57C16DBCF555F, 0x43B831CD0347C826, 0x01F22F1A11A5569F, 0x05E5635A21D9AE61,
                                    0x64BEFEF28CC970F2, 0x613670957BC46611, 0xB87C5A554FD00ECB, 0x8C3EE88A1CCF32C8,
                                    0x940C7922AE3A2614, 0x1841F924A2C509E4, 0x16F53526E70465C2, 0x75F644E97F30A13B,
                                    0xEAF1FF7B5CECA249};
constexpr uint64_t kZeroTwice[25] = {0x2D5C954DF96ECB3C, 0x6A332CD07057B56D, 0x093D8D1270D76B6C, 0x8A20D9B25569D094,
                                     0x4F9C4F99E5E7F156, 0xF957B9A2DA65FB38, 0x85773DAE1275AF0D, 0xFAF4F247C3D810F7,
                                     0x1F1B9EE6F79A8759, 0xE4FECC0FEE98B425, 0x68CE61B6B9CE68A1, 0xDEEA66C4BA8F974F,
                                     0x33C43D836EAFB1F5, 0xE00654042719DBD9, 0x7CF8A9F009831265, 0xFD5449A6BF174743,
                                     0x97DDAD33D8994B40, 0x48EAD5FC5D0BE774, 0xE3B8C8EE55B7B03C, 0x91A0226E649E42E9,
                                     0x900E3129E7BADD7B, 0x202A9EC5FAA3CCE8, 0x5B3402464E1C3DB6, 0x609F4E62A44C1059,
                                     0x20D06CD26A8FBF5C};

// FIPS 202 / the Keccak reference: the round constants RC[0..23].
constexpr uint64_t kPublishedRC[24] = {0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
                                       0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
                                       0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
                                       0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
                                       0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
                                       0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// The rates are 168 and 136 bytes, and the tests that loop over both arrays cover each rate with
// each pad byte. 0x1F is the SHAKE domain suffix plus the first padding bit, 0x04 the cSHAKE one.
constexpr unsigned kRates[] = {SHAKE128_RATE, SHAKE256_RATE};
constexpr uint8_t kPads[] = {0x1F, 0x04};

// keccak_state is an array type, so dst and src arrive as pointers. The size has to come from the
// type, since sizeof(dst) would copy just one pointer's worth of bytes.
void copy_state(keccak_state dst, const keccak_state src) { std::memcpy(dst, src, sizeof(keccak_state)); }
bool same_state(const keccak_state a, const keccak_state b) { return std::memcmp(a, b, sizeof(keccak_state)) == 0; }

// The same seed gives the same 25 lanes, so a test can rebuild its starting state after the
// permutation has overwritten it.
void random_state(keccak_state s, uint64_t seed) {
  splitmix g{seed};
  for (int i = 0; i < 25; ++i) s[i] = g.next();
}

// XORs a byte string into the state through the byte view (test-side model).
void model_xor(keccak_state s, const uint8_t *b, size_t n) {
  // Byte j lands in lane j / 8 at bit 8 * (j % 8); byte 10, for example, goes to lane 1 shifted
  // left by 16. Shifting values instead of copying memory keeps the model independent of host byte
  // order. The widening to 64 bits must come before the shift, because a promoted int cannot be
  // shifted by up to 56.
  for (size_t j = 0; j < n; ++j) s[j / 8] ^= uint64_t{b[j]} << (8 * (j % 8));
}

TEST(KeccakPermute, RoundConstantsArePublishedValues) {
  for (int i = 0; i < 24; ++i) EXPECT_EQ(KeccakF_RoundConstants[i], kPublishedRC[i]) << "round " << i;
}

TEST(KeccakPermute, ZeroStateLane0) {
  keccak_state s = {0};
  KeccakF1600_StatePermute(s);
  EXPECT_EQ(s[0], 0xF1258F7940E1DDE7ULL);
}

TEST(KeccakPermute, ZeroStateAllLanesOnceAndTwice) {
  keccak_state s = {0};
  KeccakF1600_StatePermute(s);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s[i], kZeroOnce[i]) << "lane " << i;
  // Continues from the first result without a reset, so this also checks the permutation on a
  // dense, nonzero input.
  KeccakF1600_StatePermute(s);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s[i], kZeroTwice[i]) << "lane " << i;
}

TEST(KeccakPermute, IsDeterministicAndChangesEveryLane) {
  keccak_state a, b;
  random_state(a, 1);
  copy_state(b, a);
  KeccakF1600_StatePermute(a);
  KeccakF1600_StatePermute(b);
  EXPECT_TRUE(same_state(a, b));
  keccak_state c;
  // The permutation works in place and a no longer holds its input, so seed 1 regenerates it for
  // the lane comparison.
  random_state(c, 1);
  for (int i = 0; i < 25; ++i) EXPECT_NE(a[i], c[i]) << "lane " << i;
}

// Every lane of the input matters: flipping one bit of any lane changes the output.
TEST(KeccakPermute, EveryInputLaneMatters) {
  keccak_state base = {0};
  KeccakF1600_StatePermute(base);
  for (int lane = 0; lane < 25; ++lane) {
    keccak_state s = {0};
    // The modulus keeps the shift within 0..63, and since 7 is odd each lane gets a different bit
    // position: lane 10 uses bit 70 % 64 = 6, lane 24 uses bit 168 % 64 = 40.
    s[lane] = uint64_t{1} << (lane * 7 % 64);
    KeccakF1600_StatePermute(s);
    EXPECT_FALSE(same_state(s, base)) << "lane " << lane;
  }
}

TEST(KeccakAbsorb, EmptyInputIsPaddingOnlyBlock) {
  for (unsigned r : kRates)
    for (uint8_t pad : kPads) {
      keccak_state s = {0};
      keccak_absorb(s, r, nullptr, 0, pad);
      for (unsigned j = 0; j < 200; ++j) {
        // The final block is XORed in but not permuted, so the padding is directly readable in the
        // state. At rate 168, byte 0 holds the pad, byte 167 holds 0x80, and the capacity bytes
        // from 168 on stay zero.
        uint8_t want = j == 0 ? pad : j == r - 1 ? 0x80 : 0;
        ASSERT_EQ(state_byte(s, j), want) << "r=" << r << " pad=" << int(pad) << " byte " << j;
      }
    }
}

TEST(KeccakAbsorb, RateMinusOneMergesPadAndFinalBit) {
  for (unsigned r : kRates)
    for (uint8_t pad : kPads) {
      // With r - 1 message bytes just one byte of the block is free, so the pad byte and the
      // closing 0x80 share it.
      const bytes in = random_bytes(r - 1, r + pad);
      keccak_state s = {0};
      keccak_absorb(s, r, in.data(), in.size(), pad);
      for (unsigned j = 0; j < r - 1; ++j) ASSERT_EQ(state_byte(s, j), in[j]) << "byte " << j;
      EXPECT_EQ(state_byte(s, r - 1), uint8_t(pad | 0x80));
      for (unsigned j = r; j < 200; ++j) ASSERT_EQ(state_byte(s, j), 0) << "capacity byte " << j;
    }
  // The standard's published values.
  keccak_state s = {0};
  const bytes in(SHAKE128_RATE - 1, 0);
  keccak_absorb(s, SHAKE128_RATE, in.data(), in.size(), 0x1F);
  EXPECT_EQ(state_byte(s, SHAKE128_RATE - 1), 0x9F);
  keccak_state t = {0};
  // Reuses the 167-byte zero buffer but passes a length of 135, which leaves one free byte at the
  // smaller rate.
  keccak_absorb(t, SHAKE256_RATE, in.data(), SHAKE256_RATE - 1, 0x04);
  EXPECT_EQ(state_byte(t, SHAKE256_RATE - 1), 0x84);
}

// Model of keccak_absorb: full blocks are XORed and permuted; then a padded
// final block is XORed without permuting.
void model_absorb(keccak_state s, unsigned r, const bytes &in, uint8_t pad) {
  size_t off = 0;
  // off never exceeds in.size(), so the unsigned subtraction cannot wrap. An exact multiple is
  // consumed entirely here: 336 bytes at rate 168 take two rounds and leave an empty remainder, so
  // the final block is padding alone.
  for (; in.size() - off >= r; off += r) {
    model_xor(s, in.data() + off, r);
    KeccakF1600_StatePermute(s);
  }
  std::array<uint8_t, 200> blk{};
  // An empty vector may return a null data(), which memcpy must not receive even for zero bytes.
  if (in.size() > off) std::memcpy(blk.data(), in.data() + off, in.size() - off);
  blk[in.size() - off] = pad;
  // This must be OR, not assignment: when r - 1 bytes remain, the pad already sits in this byte
  // and 0x1F has to become 0x9F.
  blk[r - 1] |= 0x80;
  model_xor(s, blk.data(), r);
}

TEST(KeccakAbsorb, FullBlockThenPaddingOnlyBlock) {
  for (unsigned r : kRates)
    for (uint8_t pad : kPads) {
      const bytes in = random_bytes(r, 77 + r);
      keccak_state s = {0};
      keccak_absorb(s, r, in.data(), in.size(), pad);
      keccak_state want = {0};
      model_xor(want, in.data(), r);
      KeccakF1600_StatePermute(want);
      want[0] ^= pad;
      // Byte r - 1 is the top byte of the last rate lane: lane 20 for rate 168 and lane 16 for
      // rate 136, both with a shift of 56.
      want[(r - 1) / 8] ^= uint64_t{0x80} << (8 * ((r - 1) % 8));
      EXPECT_TRUE(same_state(s, want)) << "r=" << r << " pad=" << int(pad);
    }
}

TEST(KeccakAbsorb, MatchesModelForManyLengths) {
  for (unsigned r : kRates)
    for (uint8_t pad : kPads)
      for (size_t len : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{r - 1}, size_t{r}, size_t{r + 1},
                         size_t{2 * r - 1}, size_t{2 * r}, size_t{2 * r + 1}, size_t{1000}}) {
        const bytes in = random_bytes(len, len * 31 + r + pad);
        keccak_state s = {0}, want = {0};
        keccak_absorb(s, r, in.data(), len, pad);
        model_absorb(want, r, in, pad);
        EXPECT_TRUE(same_state(s, want)) << "r=" << r << " pad=" << int(pad) << " len=" << len;
      }
}

// keccak_absorb does not clear the state: it XORs into whatever is there.
TEST(KeccakAbsorb, DoesNotClearState) {
  for (unsigned r : kRates) {
    // r + 20 bytes make one permuted block and a 20-byte tail, so the starting state has to
    // survive through both paths.
    const bytes in = random_bytes(r + 20, r);
    keccak_state s, want;
    random_state(s, 5);
    copy_state(want, s);
    keccak_absorb(s, r, in.data(), in.size(), 0x1F);
    model_absorb(want, r, in, 0x1F);
    EXPECT_TRUE(same_state(s, want));
    keccak_state z = {0};
    keccak_absorb(z, r, in.data(), in.size(), 0x1F);
    // Guards against a vacuous match: the nonzero start must lead to a different state than a zero
    // start.
    EXPECT_FALSE(same_state(s, z));
  }
}

TEST(KeccakAbsorb, UnalignedInputGivesSameState) {
  for (unsigned r : kRates) {
    // Three full blocks plus an 11-byte tail send misaligned reads through both the block path and
    // the final partial block.
    const size_t len = 3 * r + 11;
    const bytes in = random_bytes(len, 99);
    keccak_state ref = {0};
    keccak_absorb(ref, r, in.data(), len, 0x04);
    for (size_t off = 1; off < 8; ++off) {
      bytes buf(len + 16);
      std::memcpy(buf.data() + off, in.data(), len);
      keccak_state s = {0};
      keccak_absorb(s, r, buf.data() + off, len, 0x04);
      EXPECT_TRUE(same_state(s, ref)) << "offset " << off;
    }
  }
}

TEST(SpongeSqueeze, ZeroBlocksWritesNothingAndKeepsState) {
  keccak_state s, before;
  // A nonzero random state makes a stray permutation or write visible in the comparison below.
  random_state(s, 3);
  copy_state(before, s);
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  sponge_squeeze(out, 0, s, SHAKE128_RATE);
  EXPECT_TRUE(same_state(s, before));
  for (uint8_t b : out) EXPECT_EQ(b, 0xAA);
}

TEST(SpongeSqueeze, PermutesBeforeEachBlockAndWritesLittleEndianLanes) {
  for (unsigned r : kRates) {
    keccak_state s, model;
    random_state(s, r);
    copy_state(model, s);
    // The 8 extra bytes are a guard that must still hold 0xCC after three blocks are written.
    bytes out(3 * r + 8, 0xCC);
    sponge_squeeze(out.data(), 3, s, r);
    for (unsigned b = 0; b < 3; ++b) {
      // Absorbing leaves its last block unpermuted, so each squeeze permutes first and then reads.
      // After three blocks the state has had exactly three permutations, with none run in advance
      // for a fourth.
      KeccakF1600_StatePermute(model);
      for (unsigned j = 0; j < r; ++j)
        ASSERT_EQ(out[b * r + j], state_byte(model, j)) << "block " << b << " byte " << j;
    }
    EXPECT_TRUE(same_state(s, model));
    for (unsigned j = 3 * r; j < out.size(); ++j) EXPECT_EQ(out[j], 0xCC) << "wrote past nblocks*r";
  }
}

TEST(SpongeSqueeze, SeveralCallsEqualOneCall) {
  for (unsigned r : kRates) {
    const bytes in = random_bytes(50, 8);
    keccak_state a = {0}, b = {0};
    keccak_absorb(a, r, in.data(), in.size(), 0x1F);
    keccak_absorb(b, r, in.data(), in.size(), 0x1F);
    bytes one(5 * r), many(5 * r);
    sponge_squeeze(one.data(), 5, a, r);
    sponge_squeeze(many.data(), 1, b, r);
    sponge_squeeze(many.data() + r, 1, b, r);
    // A zero-block call in the middle must not advance the state, so the next call writes at the
    // same offset. The calls add up to 1 + 1 + 0 + 3 = 5 blocks.
    sponge_squeeze(many.data() + 2 * r, 0, b, r);
    sponge_squeeze(many.data() + 2 * r, 3, b, r);
    EXPECT_EQ(one, many);
    EXPECT_TRUE(same_state(a, b));
  }
}

TEST(SpongeSqueeze, UnalignedOutput) {
  const unsigned r = SHAKE256_RATE;
  keccak_state s0;
  random_state(s0, 11);
  keccak_state s;
  copy_state(s, s0);
  bytes ref(2 * r);
  sponge_squeeze(ref.data(), 2, s, r);
  for (size_t off = 1; off < 8; ++off) {
    // Squeezing advances s, so each offset has to restart from the saved state to reproduce ref.
    copy_state(s, s0);
    bytes buf(2 * r + 16);
    sponge_squeeze(buf.data() + off, 2, s, r);
    EXPECT_EQ(0, std::memcmp(buf.data() + off, ref.data(), 2 * r)) << "offset " << off;
  }
}

TEST(KeccakSponge, RateAndPadSeparate) {
  const bytes in = pattern(40);
  bytes out[2][2];
  for (int ri = 0; ri < 2; ++ri)
    for (int pi = 0; pi < 2; ++pi) {
      keccak_state s = {0};
      keccak_absorb(s, kRates[ri], in.data(), in.size(), kPads[pi]);
      // A squeeze writes a whole block, so the buffer needs room for the larger rate. Cutting it
      // to 64 bytes afterwards drops the unwritten zero tail at rate 136, which would otherwise
      // make the outputs differ by itself.
      out[ri][pi].resize(SHAKE128_RATE);
      sponge_squeeze(out[ri][pi].data(), 1, s, kRates[ri]);
      out[ri][pi].resize(64);
    }
  // The first two checks change the rate under a fixed pad, the last two change the pad under a
  // fixed rate.
  EXPECT_NE(out[0][0], out[1][0]);
  EXPECT_NE(out[0][1], out[1][1]);
  EXPECT_NE(out[0][0], out[0][1]);
  EXPECT_NE(out[1][0], out[1][1]);
}

}  // namespace
}  // namespace vorlan::test
