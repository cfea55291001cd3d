// keccak_absorb_pieces, shake128_pieces, shake256_pieces and the keccak_stream
// calls: a message in pieces is absorbed exactly as its concatenation.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "sha3_test_util.h"

namespace vorlan::test {
namespace {

constexpr unsigned kRates[] = {SHAKE128_RATE, SHAKE256_RATE};

bytes shake_pieces(unsigned r, uint64_t outlen, const std::vector<keccak_piece> &p) {
  bytes out(outlen);
  if (r == SHAKE128_RATE)
    shake128_pieces(out.data(), outlen, p.data(), p.size());
  else
    shake256_pieces(out.data(), outlen, p.data(), p.size());
  return out;
}

// The same pieces fed one call at a time to a keccak_stream.
bytes shake_stream(unsigned r, uint64_t outlen, const std::vector<keccak_piece> &p) {
  keccak_stream st{};
  for (const keccak_piece &piece : p) keccak_absorb_more(st, r, piece.data, piece.len);
  keccak_absorb_end(st, r, 0x1F);
  bytes out(outlen);
  shake_stream_squeeze(out.data(), outlen, st, r);
  return out;
}

bytes shake_oneshot(unsigned r, uint64_t outlen, const bytes &m) {
  return oneshot(r == SHAKE128_RATE ? xof::shake128 : xof::shake256, outlen, 0, m);
}

// Splits m at the given ascending cut points.
std::vector<keccak_piece> split(const bytes &m, std::initializer_list<size_t> cuts) {
  std::vector<keccak_piece> p;
  size_t prev = 0;
  for (size_t c : cuts) {
    p.push_back({m.data() + prev, c - prev});
    prev = c;
  }
  p.push_back({m.data() + prev, m.size() - prev});
  return p;
}

TEST(Pieces, NoPiecesIsEmptyMessage) {
  for (unsigned r : kRates) {
    EXPECT_EQ(shake_pieces(r, 2 * r + 1, {}), shake_oneshot(r, 2 * r + 1, {}));
    const std::vector<keccak_piece> empties = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    EXPECT_EQ(shake_pieces(r, 64, empties), shake_oneshot(r, 64, {}));
  }
}

TEST(Pieces, SinglePieceEqualsOneShot) {
  for (unsigned r : kRates)
    for (size_t len : {size_t{0}, size_t{1}, size_t{r - 1}, size_t{r}, size_t{r + 1}, size_t{5000}}) {
      const bytes m = random_bytes(len, len);
      EXPECT_EQ(shake_pieces(r, 100, {{m.data(), len}}), shake_oneshot(r, 100, m)) << "r=" << r << " len=" << len;
    }
}

// Two pieces, every split point, for lengths around one and two blocks.
TEST(Pieces, TwoPiecesEverySplit) {
  for (unsigned r : kRates)
    for (size_t len : {size_t{1}, size_t{8}, size_t{r - 1}, size_t{r}, size_t{r + 1}, size_t{2 * r - 1}, size_t{2 * r},
                       size_t{2 * r + 1}, size_t{1000}}) {
      const bytes m = random_bytes(len, 1000 + len);
      const bytes want = shake_oneshot(r, 64, m);
      for (size_t i = 0; i <= len; ++i)
        ASSERT_EQ(shake_pieces(r, 64, split(m, {i})), want) << "r=" << r << " len=" << len << " split " << i;
    }
}

// Three pieces, every pair of split points (so also empty pieces at the
// start, middle and end, and pieces straddling the rate boundaries).
TEST(Pieces, ThreePiecesEverySplitPair) {
  for (unsigned r : kRates)
    for (size_t len : {size_t{0}, size_t{9}, size_t{r - 1}, size_t{r}, size_t{r + 1}, size_t{2 * r + 3}}) {
      const bytes m = random_bytes(len, 2000 + len);
      const bytes want = shake_oneshot(r, 32, m);
      for (size_t i = 0; i <= len; ++i)
        for (size_t j = i; j <= len; ++j)
          ASSERT_EQ(shake_pieces(r, 32, split(m, {i, j})), want)
              << "r=" << r << " len=" << len << " splits " << i << "," << j;
    }
}

// The signing shapes: 32-byte seed || 32-byte randomness || message, and
// rounded bytes || message, with messages of many lengths.
TEST(Pieces, SigningShapes) {
  for (unsigned r : kRates)
    for (size_t mlen : {size_t{0}, size_t{1}, size_t{59}, size_t{r - 64}, size_t{r - 63}, size_t{r}, size_t{3300}}) {
      const bytes seed = random_bytes(32, 1), rnd = random_bytes(32, 2), msg = random_bytes(mlen, 3);
      bytes cat = seed;
      cat.insert(cat.end(), rnd.begin(), rnd.end());
      cat.insert(cat.end(), msg.begin(), msg.end());
      EXPECT_EQ(shake_pieces(r, 32, {{seed.data(), 32}, {rnd.data(), 32}, {msg.data(), mlen}}),
                shake_oneshot(r, 32, cat));
      const bytes rounded = random_bytes(4 * 1024, 4);
      bytes cat2 = rounded;
      cat2.insert(cat2.end(), msg.begin(), msg.end());
      EXPECT_EQ(shake_pieces(r, 32, {{rounded.data(), rounded.size()}, {msg.data(), mlen}}),
                shake_oneshot(r, 32, cat2));
    }
}

// Many pieces of random lengths (a third of them empty, some longer than a
// block), and several output lengths, against the one-shot functions.
TEST(Pieces, RandomSplits) {
  splitmix g{42};
  for (int trial = 0; trial < 400; ++trial) {
    const unsigned r = kRates[trial % 2];
    const size_t len = g.below(4 * r + 50);
    const bytes m = random_bytes(len, 5000 + trial);
    std::vector<keccak_piece> p;
    size_t off = 0;
    while (off < len) {
      size_t n = 0;
      switch (g.below(6)) {
        case 0:
        case 1: n = 0; break;
        case 2: n = 1 + g.below(7); break;
        case 3: n = 1 + g.below(r); break;
        case 4: n = r - (off % r); break;  // up to the next block boundary
        default: n = 1 + g.below(2 * r + 5); break;
      }
      n = std::min(n, len - off);
      p.push_back({n == 0 && g.below(2) ? nullptr : m.data() + off, n});
      off += n;
    }
    if (g.below(2)) p.push_back({nullptr, 0});
    const uint64_t outlen = std::vector<uint64_t>{0, 1, r, r + 1, 500}[g.below(5)];
    const bytes want = shake_oneshot(r, outlen, m);
    ASSERT_EQ(shake_pieces(r, outlen, p), want) << "trial " << trial << " len " << len;
    ASSERT_EQ(shake_stream(r, outlen, p), want) << "stream, trial " << trial << " len " << len;
  }
}

// keccak_absorb_pieces leaves exactly the state keccak_absorb leaves, for both
// pads, and like it does not clear the state first.
TEST(Pieces, AbsorbPiecesEqualsAbsorbState) {
  splitmix g{7};
  for (unsigned r : kRates)
    for (uint8_t pad : {uint8_t{0x1F}, uint8_t{0x04}, uint8_t{0x80}, uint8_t{0x06}})
      for (int trial = 0; trial < 60; ++trial) {
        const size_t len = trial < 4 ? std::vector<size_t>{0, r - 1, r, 2 * r - 1}[trial] : g.below(3 * r + 1);
        const bytes m = random_bytes(len, trial);
        keccak_state a, b;
        for (int i = 0; i < 25; ++i) a[i] = b[i] = trial % 2 ? g.next() : 0;
        const size_t i = g.below(len + 1), j = i + g.below(len - i + 1);
        const auto p = split(m, {i, j});
        keccak_absorb(a, r, m.data(), len, pad);
        keccak_absorb_pieces(b, r, p.data(), p.size(), pad);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(keccak_state))) << "r=" << r << " pad=" << int(pad) << " len " << len;
      }
}

// Totals beyond 2^32 bytes, including a single piece longer than 2^32. The
// input is read from an anonymous mapping that is never written, so its pages
// are all the shared zero page and cost no memory. Expected digests come from
// an independent implementation (Python's hashlib, over the same bytes).
//
// Hashing 4 GiB takes some seconds in an optimised build but many minutes
// unoptimised or under AddressSanitizer / ThreadSanitizer, so there the tests
// skip themselves (building with NDEBUG and without those sanitizers runs them).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORLAN_TEST_SLOW_BUILD 1
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLAN_TEST_SLOW_BUILD 1
#endif

class Beyond4GiB : public ::testing::Test {
 protected:
  static constexpr uint64_t kBig = (uint64_t{1} << 32) + 1000;
  // Only reached where size_t holds it (SetUp skips elsewhere).
  static constexpr size_t kMapped = static_cast<size_t>(kBig + 4096);
  void SetUp() override {
    if (sizeof(size_t) < sizeof(uint64_t)) GTEST_SKIP() << "size_t is 32-bit: 2^32 + 1000 bytes cannot be mapped";
#ifdef VORLAN_TEST_SLOW_BUILD
    GTEST_SKIP() << "4 GiB of hashing skipped in an unoptimised or sanitizer build";
#endif
    map_ = mmap(nullptr, kMapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map_ == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
    zeros_ = static_cast<const uint8_t *>(map_);
  }
  void TearDown() override {
    if (map_ != MAP_FAILED) munmap(map_, kMapped);
  }
  void *map_ = MAP_FAILED;
  const uint8_t *zeros_ = nullptr;
  const bytes threes_ = bytes(100, 0x03);
};

// One pass over 4 GiB (about 20 s on the development machine, Release).
// hashlib: shake_128(b"\x03" * 100 + b"\0" * (2**32 + 1007) + b"\x03" * 100).hexdigest(32)
TEST_F(Beyond4GiB, Shake128PiecesWithOnePieceOver4GiB) {
  const std::vector<keccak_piece> p = {
      {threes_.data(), 100}, {zeros_, kBig}, {nullptr, 0}, {zeros_ + 5, 7}, {threes_.data(), 100}};
  EXPECT_EQ(to_hex(shake_pieces(SHAKE128_RATE, 32, p)),
            "67DF48ED2E8B2DFAE8FF62A60620035B8A7169B6E8CEAFCDA2DCA7874FA8B894");
}

// Opt-in (--gtest_also_run_disabled_tests), three more passes over 4 GiB.
// hashlib: shake_128(b"\x03" * 100 + b"\0" * (2**32 + 1000) + b"\x03" * 100).hexdigest(32)
//          shake_256(b"\0" * (2**32 + 13)).hexdigest(32)
TEST_F(Beyond4GiB, DISABLED_MoreSplitsAndOneShot) {
  const char *want128 = "36E3E915F128F8EA568320ED40CB8398A1D044F7FDD54E8CCA3F6B4A0CA8DE25";
  const std::vector<keccak_piece> p1 = {{threes_.data(), 100}, {zeros_, kBig}, {threes_.data(), 100}};
  EXPECT_EQ(to_hex(shake_pieces(SHAKE128_RATE, 32, p1)), want128);
  // The zeros split at 2^32 - 1, so the 2^32 boundary falls inside a block.
  const uint64_t cut = (uint64_t{1} << 32) - 1;
  const std::vector<keccak_piece> p2 = {
      {threes_.data(), 100}, {zeros_, cut}, {nullptr, 0}, {zeros_, kBig - cut}, {threes_.data(), 100}};
  EXPECT_EQ(to_hex(shake_pieces(SHAKE128_RATE, 32, p2)), want128);
  bytes out(32);
  shake256(out.data(), 32, zeros_, (uint64_t{1} << 32) + 13);
  EXPECT_EQ(to_hex(out), "53EC2D0CD50D82953BC80738F35C0515F2DD09CD7C2D8C15E2A855EB77BF1362");
}

}  // namespace
}  // namespace vorlan::test
