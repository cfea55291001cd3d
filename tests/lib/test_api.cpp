// The C API over both sets: round trips, the _derand calls' determinism,
// rejection of altered signatures, messages and keys with the documented
// codes, null arguments, and outputs left untouched by every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "lib_test_util.hpp"

// Drives the library's C functions through the api_set tables and compares return codes, output
// bytes and reported lengths. Fixtures borrow one shared key pair, message and signature per set
// from material_for, so tests only read them, and alteration_test edits a copy. Two tables,
// null_cases and alterations, are crossed with the sets, so a generic test body serves every row.
// Many outputs start out filled with canary values, which shows both writes outside a buffer and
// writes made by a call that failed. The function declared here is compiled as C, hence the C
// linkage, and its result is checked in the last test.
extern "C" int c99_round_trip(void);

namespace vorlan::lib::test {
namespace {

// Starting value for length outputs, the canary byte of guarded repeated eight times. It is far
// above any length used here, so a length that still equals it was not written.
constexpr uint64_t length_canary = 0xC5C5C5C5C5C5C5C5u;

// gtest sets the parameter before it constructs the fixture, so both member initializers may call
// GetParam(). The references stay valid for the whole test: mat points into a function-local
// static that other tests in the process share.
class api_test : public testing::TestWithParam<api_set> {
 protected:
  const api_set &s = GetParam();
  const signed_material &mat = material_for(GetParam());
};

TEST_P(api_test, SignedMessageIsSignatureThenMessageAndOpens) {
  // Length 0 makes msg an empty vector, whose data() may be null, so sign has to accept that. 41
  // is the length of the shared message, and 3001 is far longer than the 700 bytes of the long
  // material.
  for (const size_t mlen : {size_t{0}, size_t{1}, size_t{41}, size_t{3001}}) {
    SCOPED_TRACE(mlen);
    bytes msg(mlen);
    // 7 is odd, so the bytes run through all 256 values before they repeat, and a copy shifted by
    // fewer than 256 bytes would not compare equal.
    for (size_t i = 0; i < mlen; ++i) msg[i] = static_cast<uint8_t>(i * 7 + 1);
    guarded sm(s.signature_bytes + mlen);
    uint64_t smlen = length_canary;
    ASSERT_EQ(s.sign(sm.data(), &smlen, msg.data(), mlen, mat.sk.data()), VORLAN_OK);
    EXPECT_TRUE(sm.canaries_intact());
    // This must hold before the comparison below, which reads mlen bytes after the signature, and
    // before smlen is passed on to open.
    ASSERT_EQ(smlen, s.signature_bytes + mlen);
    const bytes signed_message = sm.contents();
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), signed_message.begin() + s.signature_bytes));
    // Its first SIGNATURE_BYTES are a detached signature of the message.
    EXPECT_EQ(s.verify(signed_message.data(), msg.data(), mlen, mat.pk.data()), VORLAN_OK);

    guarded m(mlen);
    uint64_t opened_len = length_canary;
    ASSERT_EQ(s.open(m.data(), &opened_len, signed_message.data(), smlen, mat.pk.data()), VORLAN_OK);
    EXPECT_EQ(opened_len, mlen);
    EXPECT_EQ(m.contents(), msg);
    EXPECT_TRUE(m.canaries_intact());
  }
}

TEST_P(api_test, DetachedSignatureFillsExactlyItsSizeAndVerifies) {
  guarded sig(s.signature_bytes);
  ASSERT_EQ(s.signature(sig.data(), mat.msg.data(), mat.msg.size(), mat.sk.data()), VORLAN_OK);
  EXPECT_TRUE(sig.canaries_intact());
  // contents() returns a copy that lives until the end of the full expression, so the pointer
  // taken from it is valid for the whole call. Don't store such a pointer in a variable.
  EXPECT_EQ(s.verify(sig.contents().data(), mat.msg.data(), mat.msg.size(), mat.pk.data()), VORLAN_OK);
}

TEST_P(api_test, KeyPairFillsExactlyItsSizesAndSigns) {
  guarded pk(s.public_key_bytes), sk(s.secret_key_bytes);
  ASSERT_EQ(s.keypair(pk.data(), sk.data()), VORLAN_OK);
  EXPECT_TRUE(pk.canaries_intact());
  EXPECT_TRUE(sk.canaries_intact());
  bytes sig(s.signature_bytes);
  ASSERT_EQ(s.signature(sig.data(), mat.msg.data(), mat.msg.size(), sk.contents().data()), VORLAN_OK);
  EXPECT_EQ(s.verify(sig.data(), mat.msg.data(), mat.msg.size(), pk.contents().data()), VORLAN_OK);
}

// Two calls with identical inputs must differ in their output. A chance match is too unlikely to
// matter. The message and secret key are the same in both calls, so only the internal randomness
// can separate the signatures.
TEST_P(api_test, RandomCallsDrawFreshRandomness) {
  bytes pk1(s.public_key_bytes), sk1(s.secret_key_bytes), pk2(s.public_key_bytes), sk2(s.secret_key_bytes);
  ASSERT_EQ(s.keypair(pk1.data(), sk1.data()), VORLAN_OK);
  ASSERT_EQ(s.keypair(pk2.data(), sk2.data()), VORLAN_OK);
  EXPECT_NE(pk1, pk2);
  EXPECT_NE(sk1, sk2);

  bytes sig1(s.signature_bytes), sig2(s.signature_bytes);
  ASSERT_EQ(s.signature(sig1.data(), mat.msg.data(), mat.msg.size(), mat.sk.data()), VORLAN_OK);
  ASSERT_EQ(s.signature(sig2.data(), mat.msg.data(), mat.msg.size(), mat.sk.data()), VORLAN_OK);
  EXPECT_NE(sig1, sig2);

  bytes sm1(s.signature_bytes + mat.msg.size()), sm2(sm1.size());
  uint64_t len = 0;
  ASSERT_EQ(s.sign(sm1.data(), &len, mat.msg.data(), mat.msg.size(), mat.sk.data()), VORLAN_OK);
  ASSERT_EQ(s.sign(sm2.data(), &len, mat.msg.data(), mat.msg.size(), mat.sk.data()), VORLAN_OK);
  EXPECT_NE(sm1, sm2);
}

// Every byte of the seed and of rnd counts, the first and the last included.
TEST_P(api_test, DerandCallsAreFunctionsOfEverySeedByte) {
  // Joins both keys so that one comparison covers them. Equality therefore needs both halves to
  // match, while inequality is met as soon as either half differs.
  const auto keys_of = [&](const uint8_t *seed) {
    bytes pk(s.public_key_bytes), sk(s.secret_key_bytes);
    EXPECT_EQ(s.keypair_derand(pk.data(), sk.data(), seed), VORLAN_OK);
    return concat(pk, sk);
  };
  // Also verifies what it makes, so a changed rnd has to give a different signature that is still
  // valid, not merely different bytes.
  const auto signature_of = [&](const uint8_t *rnd) {
    bytes sig(s.signature_bytes);
    EXPECT_EQ(s.signature_derand(sig.data(), mat.msg.data(), mat.msg.size(), mat.sk.data(), rnd), VORLAN_OK);
    EXPECT_EQ(s.verify(sig.data(), mat.msg.data(), mat.msg.size(), mat.pk.data()), VORLAN_OK);
    return sig;
  };
  uint8_t seed[VORLAN_SEED_BYTES] = {9, 8, 7};
  const bytes keys = keys_of(seed);
  const bytes sig = signature_of(seed);
  EXPECT_EQ(keys_of(seed), keys);
  EXPECT_EQ(signature_of(seed), sig);
  // The second XOR restores the byte, so each pass differs from the reference seed in exactly one
  // bit of one byte.
  for (const size_t at : {size_t{0}, size_t{VORLAN_SEED_BYTES - 1}}) {
    SCOPED_TRACE(at);
    seed[at] ^= 1;
    EXPECT_NE(keys_of(seed), keys);
    EXPECT_NE(signature_of(seed), sig);
    seed[at] ^= 1;
  }
}

// The same rnd is used with a null and a real pointer, both with length 0, so equal signatures
// show that the pointer has no influence on the result.
TEST_P(api_test, EmptyMessageMayBeNull) {
  const uint8_t rnd[VORLAN_SEED_BYTES] = {4};
  bytes with_null(s.signature_bytes), with_pointer(s.signature_bytes);
  ASSERT_EQ(s.signature_derand(with_null.data(), nullptr, 0, mat.sk.data(), rnd), VORLAN_OK);
  ASSERT_EQ(s.signature_derand(with_pointer.data(), mat.msg.data(), 0, mat.sk.data(), rnd), VORLAN_OK);
  EXPECT_EQ(with_null, with_pointer);
  EXPECT_EQ(s.verify(with_null.data(), nullptr, 0, mat.pk.data()), VORLAN_OK);

  bytes sm(s.signature_bytes);
  uint64_t smlen = 0;
  ASSERT_EQ(s.sign(sm.data(), &smlen, nullptr, 0, mat.sk.data()), VORLAN_OK);
  ASSERT_EQ(smlen, s.signature_bytes);
  uint64_t mlen = length_canary;
  // Nothing is to be copied out, so a null m is accepted. The open_m row of null_cases covers the
  // opposite case, where 41 bytes are due and null is an error.
  EXPECT_EQ(s.open(nullptr, &mlen, sm.data(), smlen, mat.pk.data()), VORLAN_OK);
  EXPECT_EQ(mlen, 0u);
}

TEST_P(api_test, OpenRejectsSignedMessagesShorterThanASignature) {
  const bytes sm = concat(mat.sig, mat.msg);
  // The two ends of the rejected range. The first accepted length, signature_bytes itself, is the
  // empty message opened in EmptyMessageMayBeNull.
  for (const uint64_t smlen : {uint64_t{0}, uint64_t{s.signature_bytes - 1}}) {
    SCOPED_TRACE(smlen);
    guarded m(mat.msg.size());
    uint64_t mlen = length_canary;
    EXPECT_EQ(s.open(m.data(), &mlen, sm.data(), smlen, mat.pk.data()), VORLAN_ERR_TOO_SHORT);
    EXPECT_TRUE(m.untouched());
    EXPECT_EQ(mlen, length_canary);
  }
  uint64_t mlen = length_canary;
  // With length 0 the expected code is the one for a short input, not VORLAN_ERR_ARGUMENT, even
  // though both m and sm are null.
  EXPECT_EQ(s.open(nullptr, &mlen, nullptr, 0, mat.pk.data()), VORLAN_ERR_TOO_SHORT);
}

// Every call with each required pointer null in turn: VORLAN_ERR_ARGUMENT and
// no output written.
struct outputs {
  // The 41 is the length of the shared message and must agree with the lengths written out in
  // null_cases.
  explicit outputs(const api_set &s)
      : pk(s.public_key_bytes), sk(s.secret_key_bytes), sig(s.signature_bytes), sm(s.signature_bytes + 41), m(41) {}
  guarded pk, sk, sig, sm, m;
  uint64_t len = length_canary;
  bool untouched() const {
    return pk.untouched() && sk.untouched() && sig.untouched() && sm.untouched() && m.untouched() &&
           len == length_canary;
  }
};

// One row of the table: call passes a single null pointer and returns the library's code. The name
// becomes part of the gtest test name, so it must be unique and use only letters, digits and
// underscores.
struct null_case {
  const char *name;
  std::function<int(const api_set &, const signed_material &, outputs &)> call;
};

const uint8_t some_seed[VORLAN_SEED_BYTES] = {1};

// Every other pointer in a row is valid, so the error can only come from the null one. The message
// length has to be non-zero in the rows with a null message, because a null message of length 0 is
// accepted.
const null_case null_cases[] = {
    {"keypair_pk", [](auto &s, auto &, auto &o) { return s.keypair(nullptr, o.sk.data()); }},
    {"keypair_sk", [](auto &s, auto &, auto &o) { return s.keypair(o.pk.data(), nullptr); }},
    {"keypair_derand_pk", [](auto &s, auto &, auto &o) { return s.keypair_derand(nullptr, o.sk.data(), some_seed); }},
    {"keypair_derand_sk", [](auto &s, auto &, auto &o) { return s.keypair_derand(o.pk.data(), nullptr, some_seed); }},
    {"keypair_derand_seed",
     [](auto &s, auto &, auto &o) { return s.keypair_derand(o.pk.data(), o.sk.data(), nullptr); }},
    {"sign_sm", [](auto &s, auto &k, auto &o) { return s.sign(nullptr, &o.len, k.msg.data(), 41, k.sk.data()); }},
    {"sign_smlen",
     [](auto &s, auto &k, auto &o) { return s.sign(o.sm.data(), nullptr, k.msg.data(), 41, k.sk.data()); }},
    {"sign_m", [](auto &s, auto &k, auto &o) { return s.sign(o.sm.data(), &o.len, nullptr, 41, k.sk.data()); }},
    {"sign_sk", [](auto &s, auto &k, auto &o) { return s.sign(o.sm.data(), &o.len, k.msg.data(), 41, nullptr); }},
    {"open_m",
     [](auto &s, auto &k, auto &o) {
       // A genuine signed message, so that without the null pointer this call would succeed. The
       // local vector outlives the call made in the return statement.
       const bytes sm = concat(k.sig, k.msg);
       return s.open(nullptr, &o.len, sm.data(), sm.size(), k.pk.data());
     }},
    {"open_mlen",
     [](auto &s, auto &k, auto &o) {
       const bytes sm = concat(k.sig, k.msg);
       return s.open(o.m.data(), nullptr, sm.data(), sm.size(), k.pk.data());
     }},
    {"open_sm", [](auto &s, auto &k,
                   auto &o) { return s.open(o.m.data(), &o.len, nullptr, s.signature_bytes + 41, k.pk.data()); }},
    {"open_pk",
     [](auto &s, auto &k, auto &o) {
       const bytes sm = concat(k.sig, k.msg);
       return s.open(o.m.data(), &o.len, sm.data(), sm.size(), nullptr);
     }},
    {"signature_sig", [](auto &s, auto &k, auto &) { return s.signature(nullptr, k.msg.data(), 41, k.sk.data()); }},
    {"signature_m", [](auto &s, auto &k, auto &o) { return s.signature(o.sig.data(), nullptr, 41, k.sk.data()); }},
    {"signature_sk", [](auto &s, auto &k, auto &o) { return s.signature(o.sig.data(), k.msg.data(), 41, nullptr); }},
    {"signature_derand_sig",
     [](auto &s, auto &k, auto &) { return s.signature_derand(nullptr, k.msg.data(), 41, k.sk.data(), some_seed); }},
    {"signature_derand_m",
     [](auto &s, auto &k, auto &o) { return s.signature_derand(o.sig.data(), nullptr, 41, k.sk.data(), some_seed); }},
    {"signature_derand_sk",
     [](auto &s, auto &k, auto &o) { return s.signature_derand(o.sig.data(), k.msg.data(), 41, nullptr, some_seed); }},
    {"signature_derand_rnd",
     [](auto &s, auto &k, auto &o) {
       return s.signature_derand(o.sig.data(), k.msg.data(), 41, k.sk.data(), nullptr);
     }},
    {"verify_sig", [](auto &s, auto &k, auto &) { return s.verify(nullptr, k.msg.data(), 41, k.pk.data()); }},
    {"verify_m", [](auto &s, auto &k, auto &) { return s.verify(k.sig.data(), nullptr, 41, k.pk.data()); }},
    {"verify_pk", [](auto &s, auto &k, auto &) { return s.verify(k.sig.data(), k.msg.data(), 41, nullptr); }},
};

class null_argument_test : public testing::TestWithParam<std::tuple<api_set, null_case>> {};

TEST_P(null_argument_test, IsRejectedWithNoOutputWritten) {
  const auto &[s, c] = GetParam();
  const signed_material &mat = material_for(s);
  // The rows pass 41 as a literal. If the shared message became shorter, calls would be given a
  // length beyond its end, so the test stops here first.
  ASSERT_EQ(mat.msg.size(), 41u);
  outputs out(s);
  EXPECT_EQ(c.call(s, mat, out), VORLAN_ERR_ARGUMENT);
  EXPECT_TRUE(out.untouched());
}

// Altered signatures, messages and keys, each with the code verify and open
// must give.
struct alteration {
  // expected applies to verify, verify_stream and open alike. apply edits the signature, message
  // or public key of a private copy in place.
  const char *name;
  int expected;
  std::function<void(signed_material &, const api_set &)> apply;
};

// The first row is the control: an unaltered copy must pass. The z rows straddle the limit:
// z_bound itself is in range and fails only as a bad signature, while z_bound + 1 and -z_bound - 1
// give the range code. Testing coefficient n - 1 as well as 0 shows that the range check reaches
// the end. In the public key row, mask 0x10 of byte 3 is bit 3 * 8 + 4 = 28, counted from 0.
const alteration alterations[] = {
    {"none", VORLAN_OK, [](auto &, auto &) {}},
    {"digest_first_byte", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &s) { m.sig[s.signature_bytes - 32] ^= 1; }},
    {"digest_last_bit", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &s) { m.sig[s.signature_bytes - 1] ^= 0x80; }},
    {"z_low_bit", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.sig[0] ^= 1; }},
    {"z_first_at_bound", VORLAN_ERR_BAD_SIGNATURE,
     [](auto &m, auto &s) { set_z(m.sig, layout_of(s), 0, layout_of(s).z_bound); }},
    {"z_first_above_bound", VORLAN_ERR_Z_RANGE,
     [](auto &m, auto &s) { set_z(m.sig, layout_of(s), 0, layout_of(s).z_bound + 1); }},
    {"z_first_below_minus_bound", VORLAN_ERR_Z_RANGE,
     [](auto &m, auto &s) { set_z(m.sig, layout_of(s), 0, -layout_of(s).z_bound - 1); }},
    {"z_last_above_bound", VORLAN_ERR_Z_RANGE,
     [](auto &m, auto &s) { set_z(m.sig, layout_of(s), layout_of(s).n - 1, layout_of(s).z_bound + 1); }},
    {"message_byte", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.msg[17] ^= 4; }},
    {"message_longer", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.msg.push_back(0); }},
    {"message_shorter", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.msg.pop_back(); }},
    {"message_empty", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.msg.clear(); }},
    // The top bit of t[0]: a change in its lowest bits would vanish in the
    // rounding of w, as it may by design.
    {"public_key_high_bit", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.pk[3] ^= 0x10; }},
    {"public_key_seed", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &) { m.pk.back() ^= 1; }},
    {"other_key_pair", VORLAN_ERR_BAD_SIGNATURE, [](auto &m, auto &s) { m.pk = make_material(s, 2).pk; }},
};

class alteration_test : public testing::TestWithParam<std::tuple<api_set, alteration>> {
 protected:
  void SetUp() override {
    const auto &[s, a] = GetParam();
    // Copies all four byte vectors before apply runs. Altering the shared material directly would
    // spoil it for later tests in the same process.
    altered = material_for(s);
    a.apply(altered, s);
  }
  signed_material altered;
};

TEST_P(alteration_test, VerifyGivesTheCode) {
  const auto &[s, a] = GetParam();
  EXPECT_EQ(s.verify(altered.sig.data(), altered.msg.data(), altered.msg.size(), altered.pk.data()), a.expected);
}

TEST_P(alteration_test, VerifyStreamGivesTheCode) {
  const auto &[s, a] = GetParam();
  // Pieces of 3 bytes split the 41-byte message into 13 full pieces and a last one of 2. After
  // that, and at once for the empty message, the source hands out length 0.
  EXPECT_EQ(verify_in_pieces(s, altered.sig, altered.msg, altered.pk, {3}), a.expected);
}

TEST_P(alteration_test, OpenGivesTheCodeAndHandsBackOnlyVerifiedBytes) {
  const auto &[s, a] = GetParam();
  // Built after the alteration, so a longer, shorter or empty message changes the total length
  // too. The signature part keeps its full size, so no row runs into the too-short code.
  const bytes sm = concat(altered.sig, altered.msg);
  guarded m(altered.msg.size());
  uint64_t mlen = length_canary;
  ASSERT_EQ(s.open(m.data(), &mlen, sm.data(), sm.size(), altered.pk.data()), a.expected);
  // There are three outcomes: success delivers the message and its length, a bad signature leaves
  // m zeroed, and a range error leaves m as it was. Both failures leave mlen unwritten.
  if (a.expected == VORLAN_OK) {
    EXPECT_EQ(m.contents(), altered.msg);
    EXPECT_EQ(mlen, altered.msg.size());
  } else if (a.expected == VORLAN_ERR_BAD_SIGNATURE) {
    // The copy that failed must not pass for a message.
    EXPECT_EQ(m.contents(), bytes(altered.msg.size(), 0));
    // The zeros must cover the message area and nothing beyond it. An area left alone would still
    // hold 0xC5 and fail the comparison above.
    EXPECT_TRUE(m.canaries_intact());
    EXPECT_EQ(mlen, length_canary);
  } else {
    EXPECT_TRUE(m.untouched());
    EXPECT_EQ(mlen, length_canary);
  }
}

// gtest finds these overloads by argument-dependent lookup, so they have to stay in the namespace
// of their types. Without them it would print the raw bytes of the object in failure messages.
void PrintTo(const null_case &c, std::ostream *os) { *os << c.name; }
void PrintTo(const alteration &a, std::ostream *os) { *os << a.name; }

// Gives names such as p1_z_low_bit. The set's tag keeps rows of the same name apart between sets.
template <class T>
std::string set_and_case(const testing::TestParamInfo<std::tuple<api_set, T>> &info) {
  return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(sets, api_test, testing::ValuesIn(api_sets), set_tag);
// Combine forms the full product, so a row added to null_cases runs for every set with no further
// change.
INSTANTIATE_TEST_SUITE_P(sets, null_argument_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(null_cases)),
                         set_and_case<null_case>);
INSTANTIATE_TEST_SUITE_P(sets, alteration_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(alterations)),
                         set_and_case<alteration>);

// Compares the characters of the two strings, not their addresses.
TEST(library, VersionIsTheProjectVersion) { EXPECT_STREQ(vorlan_version(), VORLAN_EXPECTED_VERSION); }

// The C function returns how many of its steps failed, so a non-zero value in the failure message
// is that count.
TEST(library, HeaderServesAC99Caller) { EXPECT_EQ(c99_round_trip(), 0); }

}  // namespace
}  // namespace vorlan::lib::test
