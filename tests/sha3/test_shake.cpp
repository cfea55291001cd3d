// SHAKE128/256 and cSHAKE128/256 (empty N, two-byte S from custom).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "sha3_test_util.h"

namespace vorlan::test {
namespace {

// Nonzero, so stray zero writes are noticed as well as stray output bytes.
constexpr uint8_t kGuard = 0xA5;

// Runs a one-shot call into a buffer with guard bytes on both sides and checks
// that exactly outlen bytes were written.
bytes guarded_oneshot(xof f, uint64_t outlen, uint16_t custom, const bytes &in) {
  // Layout: 32 guard bytes, outlen output bytes, 32 guard bytes. With outlen 0 the two guard areas
  // meet and all 64 bytes must stay unchanged.
  bytes buf(outlen + 64, kGuard);
  oneshot(f, buf.data() + 32, outlen, custom, in.data(), in.size());
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(buf[i], kGuard) << name_of(f) << " wrote before output";
    EXPECT_EQ(buf[32 + outlen + i], kGuard) << name_of(f) << " outlen " << outlen << " wrote past outlen";
  }
  return bytes(buf.begin() + 32, buf.begin() + 32 + static_cast<ptrdiff_t>(outlen));
}

TEST(Shake, ZeroOutlenWritesNothing) {
  for (xof f : all_xofs) {
    bytes buf(16, kGuard);
    const bytes in = pattern(10);
    oneshot(f, buf.data() + 8, 0, 7, in.data(), in.size());
    for (uint8_t b : buf) EXPECT_EQ(b, kGuard) << name_of(f);
    oneshot(f, nullptr, 0, 7, nullptr, 0);  // no pointer is touched
  }
}

// A longer output extends a shorter one, for every length up to past three
// blocks (covers outlen = r, r + 1, 2r, ...); exactly outlen bytes are written.
TEST(Shake, OutputsArePrefixesOfLongerOutputs) {
  for (xof f : all_xofs) {
    const unsigned r = rate_of(f);
    const bytes in = pattern(33);
    const bytes full = oneshot(f, 3 * r + 9, 0x1234, in);
    for (uint64_t outlen = 0; outlen <= full.size(); ++outlen) {
      const bytes got = guarded_oneshot(f, outlen, 0x1234, in);
      ASSERT_EQ(got, bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(outlen)))
          << name_of(f) << " outlen " << outlen;
    }
  }
}

TEST(Shake, OutlenRateAndRatePlusOne) {
  for (xof f : all_xofs) {
    const unsigned r = rate_of(f);
    const bytes in = pattern(5);
    // The reference comes from the block-wise calls, so the one-shot path is checked against a
    // different route at the point where its output stops filling one block exactly and needs a
    // single byte of the next.
    const bytes two = incremental(f, 2, 9, in);
    const bytes exact = guarded_oneshot(f, r, 9, in);
    EXPECT_EQ(exact, bytes(two.begin(), two.begin() + r)) << name_of(f);
    const bytes plus = guarded_oneshot(f, r + 1, 9, in);
    EXPECT_EQ(plus, bytes(two.begin(), two.begin() + r + 1)) << name_of(f);
  }
  // A longer output extends a shorter one: first 168 bytes of 200 equal 168.
  const bytes in = pattern(3);
  const bytes a = oneshot(xof::shake128, 200, 0, in), b = oneshot(xof::shake128, 168, 0, in);
  EXPECT_EQ(bytes(a.begin(), a.begin() + 168), b);
}

TEST(Shake, IncrementalEqualsOneShot) {
  for (xof f : all_xofs) {
    const unsigned r = rate_of(f);
    for (size_t inlen : {size_t{0}, size_t{1}, size_t{r - 1}, size_t{r}, size_t{r + 1}, size_t{2 * r}, size_t{1000}}) {
      const bytes in = random_bytes(inlen, inlen + r);
      const bytes ref = oneshot(f, 6 * r, 4660, in);
      // Zero blocks is included: it must yield an empty output, equal to the empty prefix of ref.
      for (uint64_t nblocks : {0, 1, 2, 6}) {
        const bytes got = incremental(f, nblocks, 4660, in);
        ASSERT_EQ(got, bytes(ref.begin(), ref.begin() + static_cast<ptrdiff_t>(nblocks * r)))
            << name_of(f) << " inlen " << inlen << " nblocks " << nblocks;
      }
      // Squeezing block by block continues where the previous call stopped.
      keccak_state s = {0};
      bytes pieces(6 * r);
      switch (f) {
        case xof::shake128:
          // The cast loses nothing, as inlen is at most 1000. This call relies on s having been
          // zeroed above, while the cSHAKE absorbs below clear it themselves.
          shake128_absorb(s, in.data(), static_cast<uint32_t>(inlen));
          for (int b = 0; b < 6; ++b) shake128_squeezeblocks(pieces.data() + b * r, 1, s);
          break;
        case xof::shake256:
          shake256_absorb(s, in.data(), static_cast<uint32_t>(inlen));
          for (int b = 0; b < 6; ++b) shake256_squeezeblocks(pieces.data() + b * r, 1, s);
          break;
        case xof::cshake128:
          cshake128_simple_absorb(s, 4660, in.data(), inlen);
          for (int b = 0; b < 6; ++b) cshake128_simple_squeezeblocks(pieces.data() + b * r, 1, s);
          break;
        case xof::cshake256:
          cshake256_simple_absorb(s, 4660, in.data(), inlen);
          for (int b = 0; b < 6; ++b) cshake256_simple_squeezeblocks(pieces.data() + b * r, 1, s);
          break;
      }
      EXPECT_EQ(pieces, ref) << name_of(f) << " inlen " << inlen;
    }
  }
}

// cshake*_simple_absorb clears the state itself.
TEST(Shake, CshakeAbsorbClearsState) {
  const bytes in = pattern(20);
  for (xof f : {xof::cshake128, xof::cshake256}) {
    const unsigned r = rate_of(f);
    keccak_state s;
    // The multiplier is odd and i + 1 is at most 25, so no product is zero modulo 2^64 and every
    // lane starts dirty, capacity included. The incremental helper starts from zeros and could not
    // show a missing clear.
    for (int i = 0; i < 25; ++i) s[i] = 0x0123456789ABCDEFULL * static_cast<uint64_t>(i + 1);
    bytes out(r);
    if (f == xof::cshake128) {
      cshake128_simple_absorb(s, 3, in.data(), in.size());
      cshake128_simple_squeezeblocks(out.data(), 1, s);
    } else {
      cshake256_simple_absorb(s, 3, in.data(), in.size());
      cshake256_simple_squeezeblocks(out.data(), 1, s);
    }
    EXPECT_EQ(out, oneshot(f, r, 3, in)) << name_of(f);
  }
}

// shake*_absorb does not clear: on a nonzero state it absorbs into what is there.
TEST(Shake, ShakeAbsorbOnNonzeroStateIsNotShake) {
  const bytes in = pattern(20);
  for (xof f : {xof::shake128, xof::shake256}) {
    const unsigned r = rate_of(f);
    keccak_state s = {0}, model = {0};
    // The 20 message bytes and the suffix byte end within lane 2, so the 0x55 in lane 3 stays
    // visible after absorbing. If the absorb cleared the state, s would lose it and differ from
    // model.
    s[3] = model[3] = 0x55;
    if (f == xof::shake128)
      shake128_absorb(s, in.data(), static_cast<uint32_t>(in.size()));
    else
      shake256_absorb(s, in.data(), static_cast<uint32_t>(in.size()));
    keccak_absorb(model, r, in.data(), in.size(), 0x1F);
    EXPECT_EQ(0, std::memcmp(s, model, sizeof(keccak_state)));
    bytes out(r);
    sponge_squeeze(out.data(), 1, s, r);
    EXPECT_NE(out, oneshot(f, r, 0, in)) << name_of(f);
  }
}

// The cSHAKE prefix block: cSHAKE(custom, M) is the
// Keccak sponge with pad 0x04 over prefix || M.
TEST(Shake, CshakeIsSpongeOverPrefixBlock) {
  for (xof f : {xof::cshake128, xof::cshake256}) {
    const unsigned r = rate_of(f);
    for (uint16_t custom : {uint16_t{0}, uint16_t{1}, uint16_t{256}, uint16_t{0xBEEF}, uint16_t{0xFFFF}}) {
      for (size_t inlen : {size_t{0}, size_t{r - 1}, size_t{r}, size_t{300}}) {
        const bytes m = random_bytes(inlen, custom + inlen);
        bytes block(r, 0);
        const uint8_t head[8] = {0x01,
                                 static_cast<uint8_t>(r == 168 ? 0xA8 : 0x88),
                                 0x01,
                                 0x00,
                                 0x01,
                                 0x10,
                                 static_cast<uint8_t>(custom & 0xFF),
                                 static_cast<uint8_t>(custom >> 8)};
        std::memcpy(block.data(), head, 8);
        block.insert(block.end(), m.begin(), m.end());
        keccak_state s = {0};
        keccak_absorb(s, r, block.data(), block.size(), 0x04);
        bytes want(2 * r);
        sponge_squeeze(want.data(), 2, s, r);
        EXPECT_EQ(oneshot(f, 2 * r, custom, m), want) << name_of(f) << " custom " << custom << " inlen " << inlen;
      }
    }
  }
}

// Each cached cSHAKE128 prefix state, computed at build time, is the run-time
// permutation of its prefix block (lane 0 the bytes 01 A8 01 00 01 10 S).
TEST(Shake, CachedPrefixStatesArePermutedPrefixBlocks) {
  for (unsigned custom = 0; custom < cshake128_prefixes_cached; ++custom) {
    const uint8_t head[8] = {
        0x01, 0xA8, 0x01, 0x00, 0x01, 0x10, static_cast<uint8_t>(custom & 0xFF), static_cast<uint8_t>(custom >> 8)};
    keccak_state want = {0};
    for (unsigned i = 0; i < 8; ++i) want[0] |= uint64_t{head[i]} << (8 * i);
    KeccakF1600_StatePermute(want);
    const uint64_t *got = cshake128_prefix_state(static_cast<uint16_t>(custom));
    for (unsigned i = 0; i < 25; ++i) ASSERT_EQ(got[i], want[i]) << "custom " << custom << " lane " << i;
  }
}

// cshake128_public is cshake128_simple, from the cached prefix state or past
// the cache, for inputs and outputs on both sides of a block; so is its
// absorb with the squeeze.
TEST(Shake, PublicCshakeIsCshake128) {
  constexpr uint16_t cached = cshake128_prefixes_cached;
  for (uint16_t custom : {uint16_t{0}, uint16_t{1}, uint16_t{256}, uint16_t(cached - 1), cached, uint16_t(cached + 1),
                          uint16_t{0xFFFF}}) {
    for (size_t inlen : {size_t{0}, size_t{32}, size_t{166}, size_t{167}, size_t{168}, size_t{300}}) {
      const bytes in = random_bytes(inlen, custom * 1000u + inlen);
      for (uint64_t outlen : {uint64_t{0}, uint64_t{1}, uint64_t{168}, uint64_t{169}, uint64_t{504}}) {
        bytes got(outlen + 32, kGuard), want(outlen + 32, kGuard);
        cshake128_public(got.data(), outlen, custom, in.data(), in.size());
        cshake128_simple(want.data(), outlen, custom, in.data(), in.size());
        EXPECT_EQ(got, want) << "custom " << custom << " inlen " << inlen << " outlen " << outlen;
      }
      keccak_state s;
      bytes got(3 * SHAKE128_RATE), want(3 * SHAKE128_RATE);
      cshake128_public_absorb(s, custom, in.data(), in.size());
      cshake128_simple_squeezeblocks(got.data(), 3, s);
      cshake128_simple(want.data(), want.size(), custom, in.data(), in.size());
      EXPECT_EQ(got, want) << "absorb, custom " << custom << " inlen " << inlen;
    }
  }
}

// 1 and 256 are byte swaps of each other (01 00 and 00 01), so they would collide if the two bytes
// were combined without regard to order.
TEST(Shake, Custom1DiffersFrom256) {
  const bytes in = pattern(32);
  for (xof f : {xof::cshake128, xof::cshake256})
    EXPECT_NE(oneshot(f, 64, 1, in), oneshot(f, 64, 256, in)) << name_of(f);
}

// cSHAKE falls back to plain SHAKE only when N and S are both empty. A custom value of 0 is still
// a two-byte S of zeros, so the prefix block and the 0x04 suffix must apply.
TEST(Shake, CshakeCustom0DiffersFromShake) {
  for (size_t inlen : {size_t{0}, size_t{32}, size_t{200}}) {
    const bytes in = pattern(inlen);
    EXPECT_NE(oneshot(xof::cshake128, 64, 0, in), oneshot(xof::shake128, 64, 0, in)) << inlen;
    EXPECT_NE(oneshot(xof::cshake256, 64, 0, in), oneshot(xof::shake256, 64, 0, in)) << inlen;
  }
}

TEST(Shake, DifferentCustomValuesGiveDifferentOutputs) {
  const bytes in = pattern(32);
  for (xof f : {xof::cshake128, xof::cshake256}) {
    std::set<std::string> seen;
    for (unsigned c = 0; c < 65536; c += 97) seen.insert(to_hex(oneshot(f, 16, static_cast<uint16_t>(c), in)));
    seen.insert(to_hex(oneshot(f, 16, 0xFFFF, in)));
    // The loop takes 0, 97, ..., 675 * 97 = 65475, which is 65536 / 97 + 1 = 676 values. 0xFFFF is
    // not a multiple of 97 and adds one more, giving 677 distinct outputs. With 16-byte outputs a
    // chance collision is negligible.
    EXPECT_EQ(seen.size(), 65536 / 97 + 1 + 1) << name_of(f);
  }
}

// The two rates and the two families are pairwise unrelated on one input.
TEST(Shake, AllFourFunctionsDiffer) {
  const bytes in = pattern(64);
  std::set<std::string> seen;
  for (xof f : all_xofs) seen.insert(to_hex(oneshot(f, 32, 0, in)));
  EXPECT_EQ(seen.size(), 4u);
}

TEST(Shake, UnalignedInputAndOutput) {
  for (xof f : all_xofs) {
    const unsigned r = rate_of(f);
    // Both lengths pass two blocks and end in a tail that is not a multiple of 8, so whole lanes
    // and single bytes are handled at each misalignment. The 8 spare bytes in the buffers leave
    // room for offsets up to 7.
    const size_t inlen = 2 * r + 5, outlen = 2 * r + 3;
    const bytes in = random_bytes(inlen, 4);
    const bytes ref = oneshot(f, outlen, 77, in);
    for (size_t off = 1; off < 8; ++off) {
      bytes ibuf(inlen + 8), obuf(outlen + 8);
      std::memcpy(ibuf.data() + off, in.data(), inlen);
      oneshot(f, obuf.data() + off, outlen, 77, ibuf.data() + off, inlen);
      EXPECT_EQ(0, std::memcmp(obuf.data() + off, ref.data(), outlen)) << name_of(f) << " offset " << off;
    }
  }
}

// Output may be as long as many blocks; the one-shot output equals the
// incremental one (no state is lost between whole blocks and the remainder).
TEST(Shake, LongOutput) {
  for (xof f : all_xofs) {
    const unsigned r = rate_of(f);
    const bytes in = pattern(17);
    const bytes inc = incremental(f, 100, 5, in);
    // One byte short of 100 blocks gives 99 whole blocks and the longest possible remainder, r - 1
    // bytes. It must match the incremental output without its last byte, and the guards check that
    // this byte is not written.
    const bytes one = guarded_oneshot(f, 100 * r - 1, 5, in);
    EXPECT_EQ(one, bytes(inc.begin(), inc.end() - 1)) << name_of(f);
  }
}

}  // namespace
}  // namespace vorlan::test
