// The seeded generator and the seed expander: byte-exact against the seeds
// and messages of the known-answer file (which this generator drew), against
// FIPS 197 and OpenSSL's own AES-256-CTR, and at the edges of their counters
// and limits.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "random/kat_rng.h"
#include "tests/common/bytes.h"
#include "tests/common/kat_file.h"

namespace {

using namespace vorlan;
using vorlan::test::bytes;
using vorlan::test::from_hex;
using block16 = std::array<uint8_t, 16>;

// Values wrap modulo 256, so sequence(3, 0xFE) gives FE FF 00. Distinct start values keep the
// inputs of different tests apart.
bytes sequence(size_t n, uint8_t first) {
  bytes out(n);
  for (size_t i = 0; i < n; i++) {
    out[i] = static_cast<uint8_t>(first + i);
  }
  return out;
}

// The hex must decode to at most 16 bytes, because the copy goes into a fixed array. A shorter
// string leaves the trailing bytes zero.
block16 block_from_hex(const std::string &hex) {
  const bytes b = from_hex(hex);
  block16 out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// Copying into a vector makes EXPECT_EQ compare contents and print the bytes on failure, where raw
// pointers would compare as addresses.
bytes span_of(const uint8_t *p, size_t n) { return bytes(p, p + n); }
bytes span_of(const block16 &b) { return bytes(b.begin(), b.end()); }

// One block under a key of 32 bytes. The generator and expander tests build their expected values
// from the library's own AES256_ECB, so they rely on MatchesFips197Example to pin the cipher
// itself.
block16 aes(const uint8_t *key, const block16 &in) {
  block16 out{};
  AES256_ECB(key, in.data(), out.data());
  return out;
}

// V + k as a 128-bit big-endian number, wrapping at 2^128.
block16 counter_plus(const uint8_t *v, uint64_t k) {
  uint64_t hi = 0;
  uint64_t lo = 0;
  // Each pass shifts in one byte, so v[0] ends as the top byte of hi and v[8] as the top byte of
  // lo.
  for (int i = 0; i < 8; i++) {
    hi = hi << 8 | v[i];
    lo = lo << 8 | v[8 + i];
  }
  const uint64_t sum = lo + k;
  // An unsigned sum is smaller than its operand only when the addition wrapped, which is the carry
  // into hi. With lo all ones and k = 1, sum is 0 and hi grows by one; if hi was all ones too, the
  // result is zero.
  hi += sum < lo ? 1 : 0;
  block16 out{};
  for (int i = 0; i < 8; i++) {
    out[i] = static_cast<uint8_t>(hi >> (56 - 8 * i));
    out[8 + i] = static_cast<uint8_t>(sum >> (56 - 8 * i));
  }
  return out;
}

bytes key_of(const drbg_state &s) { return span_of(s.Key, 32); }
bytes v_of(const drbg_state &s) { return span_of(s.V, 16); }

// ---- Block cipher ----

TEST(Aes256Ecb, MatchesFips197Example) {
  const bytes key = sequence(32, 0x00);
  const bytes plain = from_hex("00112233445566778899AABBCCDDEEFF");
  uint8_t out[16];
  AES256_ECB(key.data(), plain.data(), out);
  EXPECT_EQ(span_of(out, 16), from_hex("8EA2B7CA516745BFEAFC49904B496089"));
}

TEST(HandleErrorsDeathTest, PrintsQueuedErrorsAndAborts) {
#if defined(_WIN32)
  const auto died_of_abort = testing::ExitedWithCode(3);  // abort's exit status there
#else
  const auto died_of_abort = testing::KilledBySignal(SIGABRT);
#endif
  // The statement runs in a child process, so neither the queued error nor the abort reaches the
  // other tests. The pattern is searched for in the child's standard error, which shows that the
  // queue was printed before the process died.
  EXPECT_EXIT(
      {
        ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
        handleErrors();
      },
      died_of_abort, "bad decrypt");
}

// ---- Known answers ----

TEST(RandombytesKnownAnswers, ReproducesEverySeedAndMessageOfTheResponseFile) {
  namespace t = vorlan::test;
  const auto records = t::parse_records(t::read_text(t::shipped_kat_path("Vorlan-p-I")));
  ASSERT_EQ(records.size(), 100u);

  const bytes entropy = sequence(48, 0x00);
  // Seeded once for the whole file: each record depends on every draw before it, so a change in
  // the order or size of one draw shifts all later records.
  randombytes_init(entropy.data(), nullptr, 256);
  for (size_t i = 0; i < records.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    const vorlan::test::kat_record &r = records[i];
    ASSERT_EQ(r.msg.size(), r.mlen);
    bytes seed(48);
    bytes msg(r.mlen);
    // Seed and message must be two requests. Each request ends by replacing Key and V, so a single
    // draw of 48 + mlen bytes would give a different message.
    randombytes(seed.data(), seed.size());
    randombytes(msg.data(), msg.size());
    EXPECT_EQ(seed, r.seed);
    EXPECT_EQ(msg, r.msg);
  }
}

// ---- Generator state ----

TEST(RandombytesInit, SameEntropyGivesSameStreamWhateverCameBefore) {
  const bytes entropy = sequence(48, 0x40);
  randombytes_init(entropy.data(), nullptr, 256);
  bytes first(100);
  randombytes(first.data(), first.size());

  const bytes other = sequence(48, 0x90);
  randombytes_init(other.data(), other.data(), 128);
  bytes scratch(37);
  randombytes(scratch.data(), scratch.size());
  // Damage the global state by hand as well as by drawing. An init that kept the old Key would
  // encrypt its update under 5A bytes and give another stream, and a kept counter would fail the
  // check for 1.
  memset(DRBG_ctx.Key, 0x5A, sizeof DRBG_ctx.Key);
  DRBG_ctx.reseed_counter = 12345;

  randombytes_init(entropy.data(), nullptr, 256);
  EXPECT_EQ(DRBG_ctx.reseed_counter, 1);
  bytes second(100);
  randombytes(second.data(), second.size());
  EXPECT_EQ(first, second);
}

TEST(RandombytesInit, PersonalizationIsXoredIntoTheEntropy) {
  const bytes entropy = sequence(48, 0x11);
  const bytes personalization = sequence(48, 0xC3);
  bytes combined(48);
  for (size_t i = 0; i < 48; i++) {
    // The first byte, for example, is 11 ^ C3 = D2.
    combined[i] = entropy[i] ^ personalization[i];
  }
  randombytes_init(combined.data(), nullptr, 256);
  // A copy, since the next init overwrites the global state.
  const drbg_state expected = DRBG_ctx;

  randombytes_init(entropy.data(), personalization.data(), 256);
  EXPECT_EQ(key_of(DRBG_ctx), key_of(expected));
  EXPECT_EQ(v_of(DRBG_ctx), v_of(expected));
}

// Equal entropy and personalization cancel: the state is the update of zero
// key and counter with nothing mixed in, which is three encryptions of 1, 2, 3.
TEST(RandombytesInit, PersonalizationEqualToEntropyGivesTheZeroSeedState) {
  const bytes entropy = sequence(48, 0x77);
  // A value other than 1, so that the final check proves init set the counter.
  DRBG_ctx.reseed_counter = 99;
  randombytes_init(entropy.data(), entropy.data(), 256);

  const uint8_t zero_key[32] = {};
  const block16 zero{};
  const block16 k1 = aes(zero_key, counter_plus(zero.data(), 1));
  const block16 k2 = aes(zero_key, counter_plus(zero.data(), 2));
  const block16 v = aes(zero_key, counter_plus(zero.data(), 3));
  // Blocks 1 and 2 form the 32-byte Key, in that order, and block 3 becomes V.
  bytes key(k1.begin(), k1.end());
  key.insert(key.end(), k2.begin(), k2.end());
  EXPECT_EQ(key_of(DRBG_ctx), key);
  EXPECT_EQ(v_of(DRBG_ctx), span_of(v));
  EXPECT_EQ(DRBG_ctx.reseed_counter, 1);
}

// Each request takes ceil(len/16) fresh blocks V+1, V+2, ... keeps the first
// len bytes, then the update encrypts the next three counter values into the
// new Key and V. Zero-length requests still update.
class RandombytesRequest : public testing::TestWithParam<uint64_t> {};

TEST_P(RandombytesRequest, FollowsTheCounterConstruction) {
  const uint64_t len = GetParam();
  const bytes entropy = sequence(48, 0x23);
  randombytes_init(entropy.data(), nullptr, 256);
  // A small draw first moves the generator off its freshly seeded state: reseed_counter is then 2,
  // and the request under test must bring it to 3.
  bytes draw(5);
  randombytes(draw.data(), draw.size());
  const drbg_state before = DRBG_ctx;

  // Rounds up: 0 gives 0 blocks, 16 gives 31 / 16 = 1, and 17 gives 32 / 16 = 2.
  const uint64_t blocks = (len + 15) / 16;
  bytes expected;
  for (uint64_t b = 1; b <= blocks; b++) {
    const block16 out = aes(before.Key, counter_plus(before.V, b));
    expected.insert(expected.end(), out.begin(), out.end());
  }
  // The unused tail of the last block is dropped, not kept for the next request. For 17 bytes, 15
  // of the 32 generated are lost.
  expected.resize(len);
  bytes expected_key;
  // The update goes on counting where the output stopped. For 17 bytes, the output uses V+1 and
  // V+2, the Key V+3 and V+4, and the new V comes from V+5.
  for (uint64_t b = blocks + 1; b <= blocks + 2; b++) {
    const block16 out = aes(before.Key, counter_plus(before.V, b));
    expected_key.insert(expected_key.end(), out.begin(), out.end());
  }
  const block16 expected_v = aes(before.Key, counter_plus(before.V, blocks + 3));

  constexpr uint8_t CANARY = 0xE7;
  // Sixteen spare bytes catch a generator that writes its last block whole instead of only the
  // part asked for.
  bytes out(len + 16, CANARY);
  EXPECT_EQ(randombytes(out.data(), len), 0);
  EXPECT_EQ(span_of(out.data(), len), expected);
  EXPECT_EQ(span_of(out.data() + len, 16), bytes(16, CANARY));
  EXPECT_EQ(key_of(DRBG_ctx), expected_key);
  EXPECT_EQ(v_of(DRBG_ctx), span_of(expected_v));
  EXPECT_EQ(DRBG_ctx.reseed_counter, before.reseed_counter + 1);
}

// Lengths on both sides of the 16-byte and 32-byte boundaries, the empty request, and 100, which
// is six whole blocks and 4 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, RandombytesRequest, testing::Values(0, 1, 15, 16, 17, 20, 32, 33, 100));

TEST(Randombytes, TwoRequestsOf16DifferFromOneOf32) {
  const bytes entropy = sequence(48, 0x05);
  randombytes_init(entropy.data(), nullptr, 256);
  bytes whole(32);
  randombytes(whole.data(), whole.size());

  randombytes_init(entropy.data(), nullptr, 256);
  bytes halves(32);
  randombytes(halves.data(), 16);
  randombytes(halves.data() + 16, 16);

  // Both first halves are the encryption of V+1 under the same Key. The second halves differ
  // because the update after the first 16-byte request has already replaced Key and V.
  EXPECT_EQ(span_of(whole.data(), 16), span_of(halves.data(), 16));
  EXPECT_NE(span_of(whole.data() + 16, 16), span_of(halves.data() + 16, 16));
}

// The carry runs from byte 15 towards byte 0; all ones wraps to zero.
struct increment_case {
  const char *v;
  const char *next;
};

// Lets googletest name a failing case by its V instead of dumping the two pointers.
void PrintTo(const increment_case &c, std::ostream *os) { *os << c.v; }

class RandombytesCounter : public testing::TestWithParam<increment_case> {};

TEST_P(RandombytesCounter, IncrementsVAsABigEndianNumber) {
  const bytes key = sequence(32, 0x61);
  // Key and V are planted directly, without an init, so the starting counter is exactly the case's
  // value. The increment comes before the encryption, so the first output block is the encryption
  // of next, not of v.
  memcpy(DRBG_ctx.Key, key.data(), 32);
  const bytes v = from_hex(GetParam().v);
  memcpy(DRBG_ctx.V, v.data(), 16);

  uint8_t out[16];
  randombytes(out, 16);
  EXPECT_EQ(span_of(out, 16), span_of(aes(key.data(), block_from_hex(GetParam().next))));
}

// No carry, a carry over one byte (12FF to 1300), a carry through fifteen bytes into byte 0, and
// the full wrap.
INSTANTIATE_TEST_SUITE_P(
    Carries, RandombytesCounter,
    testing::Values(increment_case{"00000000000000000000000000000000", "00000000000000000000000000000001"},
                    increment_case{"000000000000000000000000000012FF", "00000000000000000000000000001300"},
                    increment_case{"00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "01000000000000000000000000000000"},
                    increment_case{"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "00000000000000000000000000000000"}));

// ---- Seed expander ----

void expect_same_state(const seedexpander_state &a, const seedexpander_state &b) {
  // Compared field by field, so padding inside the struct cannot make equal states differ.
  EXPECT_EQ(span_of(a.block, 16), span_of(b.block, 16));
  EXPECT_EQ(a.block_pos, b.block_pos);
  EXPECT_EQ(a.bytes_left, b.bytes_left);
  EXPECT_EQ(span_of(a.key, 32), span_of(b.key, 32));
  EXPECT_EQ(span_of(a.counter, 16), span_of(b.counter, 16));
}

seedexpander_state filled_state() {
  seedexpander_state s;
  // A recognisable non-zero fill: a field that init forgets to set still holds A5 bytes and fails
  // the comparison.
  memset(&s, 0xA5, sizeof s);
  return s;
}

class SeedExpander : public testing::Test {
 protected:
  const bytes seed = sequence(32, 0x30);
  const bytes prefix = from_hex("0102030405060708");
  seedexpander_state state = filled_state();

  // A failed ASSERT returns from this helper only; the calling test carries on.
  void init(uint64_t max_length) {
    ASSERT_EQ(seedexpander_init(&state, seed.data(), prefix.data(), max_length), SEEDEXPANDER_OK);
  }
};

TEST_F(SeedExpander, InitLaysOutTheCounterBlock) {
  init(SEEDEXPANDER_MAX_LENGTH);
  // Eight bytes of prefix, four of maximum length, then a four-byte block counter starting at 0.
  EXPECT_EQ(span_of(state.counter, 16), from_hex("0102030405060708FFFFFFFF00000000"));
  EXPECT_EQ(span_of(state.key, 32), seed);
  EXPECT_EQ(span_of(state.block, 16), bytes(16, 0));
  // Position 16 marks the block as used up, so the first request encrypts a counter block instead
  // of handing out the zeros stored here.
  EXPECT_EQ(state.block_pos, 16);
  EXPECT_EQ(state.bytes_left, SEEDEXPANDER_MAX_LENGTH);

  // All ones look the same in either byte order; this value shows that the length is stored
  // big-endian. It also shows that init may be repeated on a used state.
  init(0x12345678);
  EXPECT_EQ(span_of(state.counter + 8, 4), from_hex("12345678"));
}

TEST_F(SeedExpander, InitRefusesMaxLengthBeyond32BitsAndLeavesStateAlone) {
  const seedexpander_state before = filled_state();
  // Both values would pass if cut to 32 bits first: 2^32 would become 0 and UINT64_MAX would
  // become the permitted maximum.
  for (const uint64_t max_length : {SEEDEXPANDER_MAX_LENGTH + 1, UINT64_MAX}) {
    EXPECT_EQ(seedexpander_init(&state, seed.data(), prefix.data(), max_length), SEEDEXPANDER_MAX_LENGTH_TOO_LARGE);
    expect_same_state(state, before);
  }
}

// Requests of mixed sizes, drawn one after another, are one AES-256-CTR
// stream whose initial counter block is the prefix, the maximum length and 0.
TEST_F(SeedExpander, RequestsContinueOneCounterModeStream) {
  const uint64_t sizes[] = {0, 1, 15, 16, 17, 5, 11, 40, 3, 100, 0, 16, 64};
  uint64_t total = 0;
  for (const uint64_t s : sizes) {
    total += s;
  }
  // The sizes add up to 288. One more is needed because a request that would use up the last byte
  // is refused.
  const uint64_t max_length = total + 1;
  init(max_length);

  bytes expected(total);
  // Counter mode XORs its key stream into the input, so encrypting zeros yields the key stream
  // itself.
  const bytes zeros(total, 0);
  bytes counter = prefix;
  for (int i = 0; i < 4; i++) {
    // Big-endian: 289 is 0x121, which gives 00 00 01 21.
    counter.push_back(static_cast<uint8_t>(max_length >> (24 - 8 * i)));
  }
  counter.resize(16, 0);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  ASSERT_NE(ctx, nullptr);
  int outlen = 0;
  // OpenSSL takes the whole 16-byte initial counter block as its IV. It carries through all 128
  // bits, unlike the expander, but 18 blocks never reach that difference.
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, seed.data(), counter.data()), 1);
  ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &outlen, zeros.data(), static_cast<int>(total)), 1);
  EVP_CIPHER_CTX_free(ctx);

  bytes got;
  for (const uint64_t s : sizes) {
    // The extra byte detects an overrun, and it keeps the pointer non-null for size 0, which would
    // otherwise be refused as a missing buffer.
    bytes part(s + 1, 0xE7);
    ASSERT_EQ(seedexpander(&state, part.data(), s), SEEDEXPANDER_OK);
    EXPECT_EQ(part.back(), 0xE7) << "wrote past a request of " << s;
    got.insert(got.end(), part.begin(), part.end() - 1);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(state.bytes_left, 1u);
}

TEST_F(SeedExpander, DrawsAtMostOneByteLessThanTheMaximumLength) {
  // A request must be strictly shorter than what is left: 33 - 20 leaves 13, so 13 is refused and
  // 12 passes, and the final byte can never be drawn.
  init(33);
  uint8_t out[33];
  ASSERT_EQ(seedexpander(&state, out, 20), SEEDEXPANDER_OK);
  ASSERT_EQ(state.bytes_left, 13u);

  // A request for all that is left is refused and changes nothing.
  const seedexpander_state before = state;
  EXPECT_EQ(seedexpander(&state, out, 13), SEEDEXPANDER_REQUEST_TOO_LONG);
  EXPECT_EQ(seedexpander(&state, out, 14), SEEDEXPANDER_REQUEST_TOO_LONG);
  expect_same_state(state, before);

  ASSERT_EQ(seedexpander(&state, out, 12), SEEDEXPANDER_OK);
  EXPECT_EQ(state.bytes_left, 1u);
  EXPECT_EQ(seedexpander(&state, out, 1), SEEDEXPANDER_REQUEST_TOO_LONG);
}

TEST_F(SeedExpander, RefusesEveryRequestOnceNothingIsLeft) {
  init(0);
  uint8_t out[1];
  // Even an empty request fails here, since 0 is not less than 0 bytes left.
  EXPECT_EQ(seedexpander(&state, out, 0), SEEDEXPANDER_REQUEST_TOO_LONG);
  EXPECT_EQ(seedexpander(&state, out, 1), SEEDEXPANDER_REQUEST_TOO_LONG);
}

TEST_F(SeedExpander, RefusesANullBufferAndLeavesStateAlone) {
  init(100);
  const seedexpander_state before = state;
  EXPECT_EQ(seedexpander(&state, nullptr, 0), SEEDEXPANDER_NO_OUTPUT);
  EXPECT_EQ(seedexpander(&state, nullptr, 10), SEEDEXPANDER_NO_OUTPUT);
  // The buffer is checked before the length.
  EXPECT_EQ(seedexpander(&state, nullptr, 1000), SEEDEXPANDER_NO_OUTPUT);
  expect_same_state(state, before);
}

TEST_F(SeedExpander, ZeroLengthRequestChangesNothing) {
  init(100);
  uint8_t out[20];
  // Stopping 7 bytes into a block makes the check sharper: an empty request that skipped the rest
  // of the block or fetched a new one would change the state.
  ASSERT_EQ(seedexpander(&state, out, 7), SEEDEXPANDER_OK);
  const seedexpander_state before = state;
  uint8_t untouched = 0x3C;
  EXPECT_EQ(seedexpander(&state, &untouched, 0), SEEDEXPANDER_OK);
  EXPECT_EQ(untouched, 0x3C);
  expect_same_state(state, before);
}

// The block counter is bytes 12..15 alone: it wraps to zero without carrying
// into the length field.
TEST_F(SeedExpander, BlockCounterWrapsWithinItsFourBytes) {
  // Init supplies the key and marks the block as used up, so the counter planted next is the first
  // one encrypted. The limit stays 1000, as bytes_left is held apart from the length field in the
  // counter.
  init(1000);
  // The length field ends in FE, so a stray carry would show as FF.
  const block16 last = block_from_hex("01020304050607080000FFFEFFFFFFFF");
  memcpy(state.counter, last.data(), 16);
  uint8_t out[32];
  ASSERT_EQ(seedexpander(&state, out, 32), SEEDEXPANDER_OK);

  EXPECT_EQ(span_of(out, 16), span_of(aes(seed.data(), block_from_hex("01020304050607080000FFFEFFFFFFFF"))));
  EXPECT_EQ(span_of(out + 16, 16), span_of(aes(seed.data(), block_from_hex("01020304050607080000FFFE00000000"))));
  // The stored counter is the next one to use: after blocks FFFFFFFF and 00000000 it stands at 1.
  EXPECT_EQ(span_of(state.counter, 16), from_hex("01020304050607080000FFFE00000001"));
}

}  // namespace
