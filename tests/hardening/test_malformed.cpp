// Hostile input for opening and detached verification, both sets: every
// length around the signature size, every single-bit flip of a valid signed
// message, response fields at and beyond the bound, constant patterns, random
// signatures, public keys with coefficients of q and above, and secret keys
// that no key generation produces. Every buffer is a heap copy of exactly its
// size, so an address sanitizer sees any read past it; the expected result is
// derived from the bytes independently of the scheme's decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/hardening/hardening_util.h"

namespace vorlan::hardening {
namespace {

constexpr uint8_t sentinel = 0xA7;
constexpr uint64_t mlen_sentinel = 0x5A5A5A5A5A5A5A5Aull;

template <class P>
class Malformed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kp_ = new key_pair<P>(make_key_pair<P>(1));
    msg_ = new bytes{'a', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n'};
    sig_ = new bytes(make_signature<P>(kp_->sk, *msg_, 1));
  }
  static void TearDownTestSuite() {
    delete kp_;
    delete msg_;
    delete sig_;
  }

  // Opens sm (copied to a buffer of exactly smlen bytes) and checks the
  // contract on m and mlen: the message on success, the message's bytes of m
  // zeroed for -3, untouched otherwise.
  static int open_exact(const bytes &sm, const bytes &pk) {
    const uint64_t body = sm.size() >= P::signature_bytes ? sm.size() - P::signature_bytes : 0;
    bytes m(body + 1, sentinel);  // one guard byte, which a correct open never writes
    uint64_t mlen = mlen_sentinel;
    const bytes sm_copy(sm), pk_copy(pk);
    const int r = crypto_sign_open<P>(m.data(), &mlen, sm_copy.data(), sm_copy.size(), pk_copy.data());
    if (r == result_ok) {
      EXPECT_EQ(mlen, body);
      EXPECT_TRUE(std::equal(m.begin(), m.begin() + body, sm.begin() + P::signature_bytes));
      EXPECT_EQ(m[body], sentinel);
    } else {
      EXPECT_EQ(mlen, mlen_sentinel);
      bytes expected(body + 1, sentinel);
      if (r == result_bad_digest) std::fill_n(expected.begin(), body, 0);
      EXPECT_EQ(m, expected);
    }
    return r;
  }

  // Detached verification of (sig, msg) and opening of sig || msg, which must agree.
  static int verify_both(const bytes &sig, const bytes &msg, const bytes &pk) {
    const bytes sig_copy(sig), msg_copy(msg), pk_copy(pk);
    const int detached = crypto_sign_verify<P>(sig_copy.data(), msg_copy.data(), msg_copy.size(), pk_copy.data());
    EXPECT_EQ(open_exact(concat(sig, msg), pk), detached);
    return detached;
  }

  // The result a signature must get: -2 as soon as one field is out of range
  // (whatever else it holds), else -3 unless it is the signer's own.
  static int expected_rejection(const bytes &sig) {
    for (int j = 0; j < P::n; ++j) {
      const int64_t z = z_field<P>(sig, j);
      if (z < -P::z_bound || z > P::z_bound) return result_z_out_of_range;
    }
    return result_bad_digest;
  }

  static inline key_pair<P> *kp_ = nullptr;
  static inline bytes *msg_ = nullptr;
  static inline bytes *sig_ = nullptr;
};
TYPED_TEST_SUITE(Malformed, Sets, SetName);

TYPED_TEST(Malformed, ValidSignatureOpens) {
  EXPECT_EQ(this->verify_both(*this->sig_, *this->msg_, this->kp_->pk), result_ok);
}

// smlen 0 .. signature_bytes - 1 is too short; exactly signature_bytes is the
// empty message; one byte more than the empty message's signature is a
// different message.
TYPED_TEST(Malformed, EverySignedMessageLength) {
  using P = TypeParam;
  const bytes empty_sig = make_signature<P>(this->kp_->sk, {}, 2);
  const bytes longer = concat(empty_sig, {0x5A});
  for (uint64_t smlen = 0; smlen <= P::signature_bytes + 1; ++smlen) {
    const bytes sm(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(smlen));
    const int expected = smlen < P::signature_bytes    ? result_too_short
                         : smlen == P::signature_bytes ? result_ok
                                                       : result_bad_digest;
    ASSERT_EQ(this->open_exact(sm, this->kp_->pk), expected) << "smlen " << smlen;
  }
  const bytes one = {0x5A};
  EXPECT_EQ(this->open_exact(concat(make_signature<P>(this->kp_->sk, one, 3), one), this->kp_->pk), result_ok);
}

// Every single-bit flip of a valid signed message: a flip inside z gives -2
// when the field leaves the range, -3 otherwise; a flip in the digest or the
// message gives -3. The two calls take turns (they are compared on every
// other case). Instrumented builds, several times slower, flip every bit of
// the digest, the message and the first and last 64 fields, and in every other
// field j the bit j mod z_bits: the same code paths, every field reached.
TYPED_TEST(Malformed, EverySingleBitFlip) {
  using P = TypeParam;
  const bytes sm = concat(*this->sig_, *this->msg_);
  const bool every_bit = optimised && !instrumented;
  for (uint64_t bit = 0; bit < 8 * sm.size(); ++bit) {
    const uint64_t field = bit / P::z_bits;  // n or more: the digest or the message
    const bool kept = every_bit || field < 64 || field >= uint64_t(P::n) - 64 || bit % P::z_bits == field % P::z_bits;
    if (!kept) continue;
    bytes flipped = sm;
    flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
    const bytes sig(flipped.begin(), flipped.begin() + P::signature_bytes);
    const int expected = this->expected_rejection(sig);
    if (bit % 2 == 0) {
      ASSERT_EQ(this->open_exact(flipped, this->kp_->pk), expected) << "bit " << bit;
    } else {
      const bytes msg(flipped.begin() + P::signature_bytes, flipped.end());
      ASSERT_EQ(crypto_sign_verify<P>(sig.data(), msg.data(), msg.size(), this->kp_->pk.data()), expected)
          << "bit " << bit;
    }
  }
}

// The range test at its edges, at the first, a middle and the last
// coefficient: the bound itself is decoded and only fails the digest; one
// beyond, and the extremes of the field, are out of range.
TYPED_TEST(Malformed, ResponseFieldAtAndBeyondTheBound) {
  using P = TypeParam;
  const int64_t field_min = -(int64_t{1} << (P::z_bits - 1)), field_max = -field_min - 1;
  const struct {
    int64_t value;
    int expected;
  } cases[] = {
      {P::z_bound, result_bad_digest},         {-P::z_bound, result_bad_digest},
      {P::z_bound + 1, result_z_out_of_range}, {-P::z_bound - 1, result_z_out_of_range},
      {field_max, result_z_out_of_range},      {field_min, result_z_out_of_range},
  };
  for (const int j : {0, P::n / 2, P::n - 1}) {
    for (const auto &c : cases) {
      bytes sig = *this->sig_;
      set_z_field<P>(sig, j, c.value);
      ASSERT_EQ(z_field<P>(sig, j), c.value);
      EXPECT_EQ(this->verify_both(sig, *this->msg_, this->kp_->pk), c.expected) << "z[" << j << "] = " << c.value;
    }
  }
  // Every coefficient at the bound at once, with either sign.
  for (const int64_t value : {P::z_bound, -P::z_bound}) {
    bytes sig = *this->sig_;
    for (int j = 0; j < P::n; ++j) set_z_field<P>(sig, j, value);
    EXPECT_EQ(this->verify_both(sig, *this->msg_, this->kp_->pk), result_bad_digest) << value;
  }
}

// All-zero and all-0xFF signatures and public keys, with each other and with
// the valid ones: only the valid pair is accepted (an all-0xFF response is
// -1 everywhere, inside the range).
TYPED_TEST(Malformed, ConstantSignaturesAndKeys) {
  using P = TypeParam;
  const bytes sigs[] = {*this->sig_, filled(P::signature_bytes, 0), filled(P::signature_bytes, 0xFF)};
  const bytes pks[] = {this->kp_->pk, filled(P::public_key_bytes, 0), filled(P::public_key_bytes, 0xFF)};
  for (int s = 0; s < 3; ++s)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(this->verify_both(sigs[s], *this->msg_, pks[k]), s == 0 && k == 0 ? result_ok : result_bad_digest)
          << "signature " << s << ", key " << k;
}

// Random bytes (almost surely out of range somewhere) and random in-range
// responses with random digests (through the whole verification).
TYPED_TEST(Malformed, RandomSignatures) {
  using P = TypeParam;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    bytes sig(P::signature_bytes);
    for (auto &b : sig) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(this->verify_both(sig, *this->msg_, this->kp_->pk), this->expected_rejection(sig)) << i;
  }
  std::uniform_int_distribution<int64_t> in_range(-P::z_bound, P::z_bound);
  for (int i = 0; i < 300; ++i) {
    bytes sig(P::signature_bytes);
    for (int j = 0; j < P::n; ++j) set_z_field<P>(sig, j, in_range(rng));
    for (uint64_t b = P::packed_z_bytes; b < P::signature_bytes; ++b) sig[b] = static_cast<uint8_t>(rng());
    ASSERT_EQ(this->verify_both(sig, *this->msg_, this->kp_->pk), result_bad_digest) << i;
  }
}

// The scheme does not validate public keys: coefficients of q and above
// decode as they are and verification still ends in a documented result,
// never a fault.
// A key whose values all differ from the signer's is rejected.
TYPED_TEST(Malformed, PublicKeyCoefficientsAtOrAboveQ) {
  using P = TypeParam;
  const uint64_t top = (uint64_t{1} << P::q_log) - 1;
  for (const uint64_t value : {uint64_t(P::q), uint64_t(P::q) + 1, top}) {
    bytes pk = this->kp_->pk;
    for (int v = 0; v < P::kn; ++v) set_t_field<P>(pk, v, value);
    EXPECT_EQ(this->verify_both(*this->sig_, *this->msg_, pk), result_bad_digest) << value;
  }
  // The first coefficient that fits moved up by q, then every one: the same
  // residues in representatives the library's key generation never writes.
  // The scheme works modulo q and accepts the signer's signature under them;
  // the library's own calls refuse such keys.
  bytes pk = this->kp_->pk;
  bool first = true;
  for (int v = 0; v < P::kn; ++v) {
    const uint64_t t = t_field<P>(pk, v);
    if (t + P::q > top) continue;
    set_t_field<P>(pk, v, t + P::q);
    if (first) {
      EXPECT_EQ(this->verify_both(*this->sig_, *this->msg_, pk), result_ok) << "one moved";
      first = false;
    }
  }
  EXPECT_EQ(this->verify_both(*this->sig_, *this->msg_, pk), result_ok) << "all moved";
}

// Secret keys that key generation never writes: all zero (s = e = 0, whose
// public key is all zero as well, so the signature verifies under it), all
// 0xFF (every coefficient -1) and all 0x80 (every coefficient -128, past the
// bounds the rejection tests rely on). Signing still ends in a documented
// result, and a signature it writes keeps z within the range.
TYPED_TEST(Malformed, SecretKeysOutsideKeyGeneration) {
  using P = TypeParam;
  const bytes rnd = tagged_seed(9);
  for (const uint8_t byte : {0x00, 0xFF, 0x80}) {
    const bytes sk = filled(P::secret_key_bytes, byte);
    bytes sig(P::signature_bytes, sentinel);
    const int r =
        crypto_sign_signature_derand<P>(sig.data(), this->msg_->data(), this->msg_->size(), sk.data(), rnd.data());
    if (r == result_sign_exhausted) {
      EXPECT_EQ(sig, bytes(P::signature_bytes, sentinel)) << int(byte);
      continue;
    }
    ASSERT_EQ(r, result_ok) << int(byte);
    EXPECT_EQ(this->expected_rejection(sig), result_bad_digest) << int(byte);
    if (byte == 0x00) {
      EXPECT_EQ(this->verify_both(sig, *this->msg_, filled(P::public_key_bytes, 0)), result_ok);
    }
  }
}

}  // namespace
}  // namespace vorlan::hardening
