// Signing and verification: whole signatures against a signer assembled from
// the models, the rejection bounds hit exactly through crafted secret keys,
// the attempt limit, the random source, and every result of opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "random/kat_rng.h"
#include "scheme/pack.hpp"
#include "scheme/nist_api.hpp"
#include "sign_models.h"

namespace vorlan::test {
namespace {

static_assert(max_sign_attempts == 256, "the nonce byte repeats after 256 attempts");

template <class P>
struct key_pair {
  bytes pk, sk;
};

template <class P>
key_pair<P> make_keys(uint64_t number) {
  key_pair<P> k{bytes(P::public_key_bytes), bytes(P::secret_key_bytes)};
  EXPECT_EQ(crypto_sign_keypair_derand<P>(k.pk.data(), k.sk.data(), numbered_seed(number, 40).data()), 0);
  return k;
}

// Two key pairs per set, made once.
template <class P>
const key_pair<P> &keys(int which) {
  static const key_pair<P> pairs[2] = {make_keys<P>(0), make_keys<P>(1)};
  return pairs[which];
}

template <class P>
struct model_signature {
  bytes sig;
  int attempts = 0, z_rejects = 0, w_rejects = 0;
};

// Signing step by step: the attempt of each nonce, z = y + s c, then each w_i.
template <class P>
model_signature<P> model_sign(const bytes &sk, const bytes &m, const bytes &rnd, int limit = 256) {
  model_signature<P> out;
  const bytes seed = model_signature_seed<P>(sk.data(), rnd, m);
  ntt_poly_k<P> a;
  poly_uniform<P>(a, sk.data() + P::seed_a_offset);
  const int8_t *s = reinterpret_cast<const int8_t *>(sk.data());
  for (int32_t nonce = 1; nonce <= limit; ++nonce) {
    const attempt<P> at = model_attempt<P>(a, seed, nonce, m);
    std::vector<int64_t> z = model_sparse_mul<P>(s, at.c);
    for (int j = 0; j < P::n; ++j) z[j] += at.y[j];
    if (!model_z_passes<P>(z)) {
      ++out.z_rejects;
      continue;
    }
    bool accepted = true;
    for (int i = 0; i < P::k && accepted; ++i) {
      std::vector<int64_t> w = model_sparse_mul<P>(s + P::n * (i + 1), at.c);
      for (int j = 0; j < P::n; ++j) w[j] = at.v[i * P::n + j] - w[j];
      accepted = model_w_passes<P>(w);
    }
    if (!accepted) {
      ++out.w_rejects;
      continue;
    }
    out.sig = model_pack_signature<P>(z, at.digest);
    out.attempts = nonce;
    return out;
  }
  return out;
}

// Runs body with signing's attempts one at a time and two together (their
// challenges side by side in lanes), whatever the kernel set chooses, then
// gives the choice back: the signatures must not depend on it.
template <class Body>
void for_each_attempt_width(Body body) {
  for (int w : {1, 2}) {
    detail::force_sign_attempts_together(w);
    SCOPED_TRACE(std::to_string(w) + " attempts together");
    body();
  }
  detail::force_sign_attempts_together(0);
}

template <class P>
class Signing : public ::testing::Test {
 protected:
  static const bytes &sk() { return keys<P>(0).sk; }
  static const bytes &pk() { return keys<P>(0).pk; }

  static bytes sign(const bytes &m, const bytes &rnd) {
    bytes sm(P::signature_bytes + m.size());
    uint64_t smlen = 0;
    EXPECT_EQ(crypto_sign_derand<P>(sm.data(), &smlen, m.data(), m.size(), sk().data(), rnd.data()), 0);
    EXPECT_EQ(smlen, sm.size());
    return sm;
  }
  // Opens sm into a canary-filled buffer; returns the result, the message
  // given back and mlen (left at its canary unless the result is 0).
  struct opened {
    int result;
    bytes m;
    uint64_t mlen;
  };
  static opened open(const bytes &sm, const bytes &key, uint64_t smlen) {
    opened o{0, bytes(sm.size() + 1, 0xC3), 0xDEADBEEFull};
    o.result = crypto_sign_open<P>(o.m.data(), &o.mlen, sm.data(), smlen, key.data());
    return o;
  }
  static opened open(const bytes &sm) { return open(sm, pk(), sm.size()); }
  // The result of opening; a refusal must leave mlen as it was, and m too,
  // except that -3 zeroes the message's bytes of m.
  static int open_result(const bytes &sm, const bytes &key) {
    const opened o = open(sm, key, sm.size());
    if (o.result != 0) {
      EXPECT_EQ(o.mlen, 0xDEADBEEFull);
      bytes expected(sm.size() + 1, 0xC3);
      if (o.result == result_bad_digest) std::fill_n(expected.begin(), sm.size() - P::signature_bytes, 0);
      EXPECT_EQ(o.m, expected);
    }
    return o.result;
  }
  static int open_result(const bytes &sm) { return open_result(sm, pk()); }
  // sm with z[j] replaced by value (the rest and the digest unchanged).
  static bytes with_z(bytes sm, int j, int64_t value) {
    poly<P> z;
    uint8_t digest[32];
    unpack_signature<P>(digest, z, sm.data());
    z[j] = value;
    pack_signature<P>(sm.data(), digest, z);
    return sm;
  }
};
TYPED_TEST_SUITE(Signing, Sets, SetName);

TYPED_TEST(Signing, MatchesTheModelSigner) {
  using P = TypeParam;
  struct signing_case {
    bytes rnd, m;
    model_signature<P> expected;
  };
  std::vector<signing_case> cases;
  int z_rejects = 0, w_rejects = 0, retried = 0, odd = 0, even = 0;
  for (uint64_t r = 0; r < 3; ++r) {
    for (uint64_t mlen : {uint64_t{0}, uint64_t{33}, uint64_t{200}}) {
      signing_case c{numbered_seed(r, 41), random_bytes(mlen, 100 + r), {}};
      c.expected = model_sign<P>(this->sk(), c.m, c.rnd);
      ASSERT_GT(c.expected.attempts, 0);
      z_rejects += c.expected.z_rejects;
      w_rejects += c.expected.w_rejects;
      retried += c.expected.attempts > 1;
      (c.expected.attempts % 2 ? odd : even) += 1;
      cases.push_back(c);
    }
  }
  // Rejections of both kinds are part of what is compared, and with two
  // attempts together, accepting the first of a pair (its second dropped)
  // and the second.
  EXPECT_GT(z_rejects, 0);
  EXPECT_GT(w_rejects, 0);
  EXPECT_GT(retried, 0);
  EXPECT_GT(odd, 0);
  EXPECT_GT(even, 0);
  for_each_kernel_set([&] {
    for_each_attempt_width([&] {
      for (const signing_case &c : cases) {
        bytes sig(P::signature_bytes);
        ASSERT_EQ(crypto_sign_signature_derand<P>(sig.data(), c.m.data(), c.m.size(), this->sk().data(), c.rnd.data()),
                  0);
        EXPECT_TRUE(same_bytes(sig, c.expected.sig)) << "rnd " << to_hex(c.rnd) << " mlen " << c.m.size();
        EXPECT_TRUE(same_bytes(this->sign(c.m, c.rnd), concat(c.expected.sig, c.m)));
      }
    });
  });
}

TYPED_TEST(Signing, SignedMessagesOpenToTheirMessage) {
  using P = TypeParam;
  for (uint64_t mlen : {uint64_t{0}, uint64_t{1}, uint64_t{59}, uint64_t{3300}}) {
    const bytes m = random_bytes(mlen, mlen + 7);
    const bytes sm = this->sign(m, numbered_seed(mlen, 42));
    ASSERT_EQ(sm.size(), P::signature_bytes + mlen);
    EXPECT_EQ(bytes(sm.begin() + P::signature_bytes, sm.end()), m);
    const auto o = this->open(sm);
    EXPECT_EQ(o.result, 0) << "mlen " << mlen;
    EXPECT_EQ(o.mlen, mlen);
    EXPECT_EQ(bytes(o.m.begin(), o.m.begin() + mlen), m);
    EXPECT_EQ(o.m[mlen], 0xC3) << "nothing written beyond the message";
    EXPECT_EQ(crypto_sign_verify<P>(sm.data(), m.data(), mlen, this->pk().data()), 0);
  }
}

TYPED_TEST(Signing, SameRandomnessSameSignatureAndFreshRandomnessAnother) {
  using P = TypeParam;
  const bytes m = random_bytes(40, 1);
  EXPECT_EQ(this->sign(m, numbered_seed(5, 43)), this->sign(m, numbered_seed(5, 43)));
  EXPECT_NE(this->sign(m, numbered_seed(5, 43)), this->sign(m, numbered_seed(6, 43)));

  // Through randombytes: one draw of 32 bytes per call, none when opening.
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(200 - i);
  randombytes_init(entropy, nullptr, 256);
  uint8_t drawn[32];
  randombytes(drawn, 32);
  const drbg_state after_one_draw = DRBG_ctx;
  randombytes_init(entropy, nullptr, 256);
  bytes sm(P::signature_bytes + m.size());
  uint64_t smlen = 0;
  ASSERT_EQ(crypto_sign<P>(sm.data(), &smlen, m.data(), m.size(), this->sk().data()), 0);
  EXPECT_EQ(smlen, sm.size());
  EXPECT_EQ(std::memcmp(DRBG_ctx.Key, after_one_draw.Key, 32), 0);
  EXPECT_EQ(std::memcmp(DRBG_ctx.V, after_one_draw.V, 16), 0);
  EXPECT_EQ(sm, this->sign(m, bytes(drawn, drawn + 32)));
  EXPECT_EQ(this->open(sm).result, 0);
  EXPECT_EQ(std::memcmp(DRBG_ctx.V, after_one_draw.V, 16), 0);

  bytes again(sm.size());
  ASSERT_EQ(crypto_sign<P>(again.data(), &smlen, m.data(), m.size(), this->sk().data()), 0);
  EXPECT_NE(again, sm) << "the running generator gives another signature";
  randombytes_init(entropy, nullptr, 256);
  ASSERT_EQ(crypto_sign<P>(again.data(), &smlen, m.data(), m.size(), this->sk().data()), 0);
  EXPECT_EQ(again, sm) << "the same generator state gives the same signature";
}

TYPED_TEST(Signing, ShorterThanASignatureIsRefused) {
  using P = TypeParam;
  const bytes sm = this->sign(bytes{}, numbered_seed(0, 44));
  EXPECT_EQ(this->open(sm).result, 0);
  for (uint64_t smlen : {uint64_t{0}, uint64_t{1}, uint64_t{P::signature_bytes - 1}}) {
    const auto o = this->open(sm, this->pk(), smlen);
    EXPECT_EQ(o.result, result_too_short) << smlen;
    EXPECT_EQ(o.mlen, 0xDEADBEEFull);
    EXPECT_EQ(o.m, bytes(sm.size() + 1, 0xC3));
  }
}

TYPED_TEST(Signing, ResponseRangeIsCheckedFirstAndInclusive) {
  using P = TypeParam;
  const bytes sm = this->sign(random_bytes(20, 3), numbered_seed(1, 44));
  const bytes zero_key(P::public_key_bytes, 0);
  const int64_t bound = P::z_bound, most_negative = -(int64_t{1} << (P::z_bits - 1));
  for (int j : {0, 1, P::n / 2, P::n - 1}) {
    // At the bound the range test passes and the changed z fails the digest.
    EXPECT_EQ(this->open_result(this->with_z(sm, j, bound)), result_bad_digest) << j;
    EXPECT_EQ(this->open_result(this->with_z(sm, j, -bound)), result_bad_digest) << j;
    for (int64_t out : {bound + 1, -bound - 1, most_negative, -most_negative - 1}) {
      bytes bad = this->with_z(sm, j, out);
      EXPECT_EQ(this->open_result(bad), result_z_out_of_range) << j << " " << out;
      EXPECT_EQ(this->open_result(bad, zero_key), result_z_out_of_range) << "whatever the key";
      bad[P::packed_z_bytes] ^= 0xFF;
      EXPECT_EQ(this->open_result(bad), result_z_out_of_range) << "whatever the digest";
      EXPECT_EQ(crypto_sign_verify<P>(bad.data(), bad.data() + P::signature_bytes, 20, this->pk().data()),
                result_z_out_of_range);
    }
  }
}

TYPED_TEST(Signing, EveryLowBitOfTheFirst256BytesIsCaught) {
  const bytes sm = this->sign(random_bytes(59, 4), numbered_seed(2, 44));
  for (int i = 0; i < 256; ++i) {
    bytes bad = sm;
    bad[i] ^= 1;
    const int r = this->open_result(bad);
    EXPECT_TRUE(r == result_z_out_of_range || r == result_bad_digest) << "byte " << i << ": " << r;
  }
}

TYPED_TEST(Signing, ChangedDigestMessageOrKeyFailsTheDigest) {
  using P = TypeParam;
  const bytes m = random_bytes(59, 5);
  const bytes sm = this->sign(m, numbered_seed(3, 44));
  for (uint64_t i = 0; i < 32; ++i) {
    bytes bad = sm;
    bad[P::packed_z_bytes + i] ^= 0x80;
    EXPECT_EQ(this->open_result(bad), result_bad_digest) << "digest byte " << i;
  }
  for (uint64_t i : {uint64_t{0}, uint64_t{29}, uint64_t{58}}) {
    bytes bad = sm;
    bad[P::signature_bytes + i] ^= 0x01;
    EXPECT_EQ(this->open_result(bad), result_bad_digest) << "message byte " << i;
    EXPECT_EQ(crypto_sign_verify<P>(bad.data(), bad.data() + P::signature_bytes, 59, this->pk().data()),
              result_bad_digest);
  }
  EXPECT_EQ(this->open_result(bytes(sm.begin(), sm.end() - 1)), result_bad_digest) << "message cut short";
  EXPECT_EQ(this->open_result(concat(sm, bytes{0})), result_bad_digest) << "message extended";
  EXPECT_EQ(this->open_result(sm, keys<P>(1).pk), result_bad_digest) << "another key pair's public key";
  EXPECT_EQ(this->open_result(sm), 0);
}

TYPED_TEST(Signing, AttemptLimitLeavesTheSignatureUntouched) {
  using P = TypeParam;
  const bytes m = random_bytes(10, 6);
  bytes sig(P::signature_bytes, 0x5A);
  const bytes canary = sig;
  EXPECT_EQ(detail::sign_signature_limited<P>(sig.data(), m.data(), m.size(), this->sk().data(),
                                              numbered_seed(0, 45).data(), 0),
            result_sign_exhausted);
  EXPECT_EQ(sig, canary);
  // Randomness whose first attempts are all rejected.
  for (uint64_t r = 0; r < 40; ++r) {
    const bytes rnd = numbered_seed(r, 45);
    const model_signature<P> expected = model_sign<P>(this->sk(), m, rnd);
    // Three or more, and even: with two attempts together, an odd limit
    // leaves a last attempt alone, and the limit itself cuts off a pair.
    if (expected.attempts < 3 || expected.attempts % 2 != 0) continue;
    for_each_kernel_set([&] {
      for_each_attempt_width([&] {
        sig = canary;
        for (int limit = 1; limit < expected.attempts; ++limit) {
          EXPECT_EQ(detail::sign_signature_limited<P>(sig.data(), m.data(), m.size(), this->sk().data(), rnd.data(),
                                                      limit),
                    result_sign_exhausted)
              << "limit " << limit;
          EXPECT_EQ(sig, canary);
        }
        for (int limit : {expected.attempts, expected.attempts + 1}) {
          std::fill(sig.begin(), sig.end(), 0x5A);
          EXPECT_EQ(detail::sign_signature_limited<P>(sig.data(), m.data(), m.size(), this->sk().data(), rnd.data(),
                                                      limit),
                    result_ok)
              << "limit " << limit;
          EXPECT_EQ(sig, expected.sig);
        }
        // Without a limit below 256 the same randomness signs.
        EXPECT_EQ(this->sign(m, rnd), concat(expected.sig, m));
      });
    });
    return;
  }
  FAIL() << "no randomness needing an even number of attempts, at least four";
}

// Signing that reads the message once gives the scheme's signature, a long
// message confirmed with the two sponges of its last pass one after the
// other or side by side in lanes (at block offsets that differ between the
// lanes for Vorlan-p-III, and chunks that end anywhere in a block), and
// refuses a refused prefix.
TYPED_TEST(Signing, ReadOnceGivesTheSchemesSignatureEitherWayOfConfirming) {
  using P = TypeParam;
  auto expanded = std::make_unique<expanded_secret_key<P>>();
  expand_secret_key<P>(*expanded, this->sk().data());
  const uint8_t refused[2] = {'N', 'o'};
  for (uint64_t mlen : {message_copy_bytes, message_copy_bytes + 1, uint64_t{5000}, uint64_t{65536 + 13}}) {
    const bytes m = random_bytes(mlen, mlen), rnd = numbered_seed(mlen, 46);
    bytes expected(P::signature_bytes);
    ASSERT_EQ(crypto_sign_signature_derand<P>(expected.data(), m.data(), mlen, this->sk().data(), rnd.data()), 0);
    bytes no = m;
    no[0] = 'N';
    no[1] = 'o';
    for_each_kernel_set([&] {
      for_each_attempt_width([&] {
        for (int confirm : {1, 2}) {
          detail::force_confirm_sponges_together(confirm);
          SCOPED_TRACE(testing::Message() << "mlen " << mlen << ", confirming sponges together: " << confirm);
          bytes sig(P::signature_bytes), prepared(P::signature_bytes);
          EXPECT_EQ(signature_read_once<P>(sig.data(), m.data(), mlen, this->sk().data(), rnd.data(), refused), 0);
          EXPECT_EQ(sig, expected);
          EXPECT_EQ(signature_expanded_read_once<P>(prepared.data(), m.data(), mlen, *expanded, rnd.data(), refused),
                    0);
          EXPECT_EQ(prepared, expected);
          EXPECT_EQ(signature_read_once<P>(sig.data(), no.data(), mlen, this->sk().data(), rnd.data(), refused),
                    result_refused_prefix);
        }
        detail::force_confirm_sponges_together(0);
      });
    });
  }
}

// The rejection bounds hit exactly. With s = 0 and e = 0 the first attempt's
// y, v and challenge do not depend on the secret polynomials, so one chosen
// coefficient of s or e_i moves one coefficient of z or w to any value within
// 128 of where it was: exactly onto a bound (accepted) or one beyond it
// (rejected). The randomness counters were found by trying counters until
// the attempt had a coefficient within reach of the bound.
enum class bound_kind { z, low, w };
struct bound_case {
  const char *name;
  bound_kind kind;
  int sign;
  uint64_t counter_p1, counter_p3;
};
const bound_case bound_cases[] = {
    {"z at +(B - L_S)", bound_kind::z, 1, 5, 104},
    {"z at -(B - L_S)", bound_kind::z, -1, 60, 6},
    {"low part at +(2^(d-1) - L_E)", bound_kind::low, 1, 12, 93},
    {"low part at -(2^(d-1) - L_E)", bound_kind::low, -1, 3, 48},
    {"w at +((q-1)/2 - L_E)", bound_kind::w, 1, 288, 1939},
    {"w at -((q-1)/2 - L_E)", bound_kind::w, -1, 2204, 553},
};

template <class P>
class SigningBounds : public ::testing::Test {
 protected:
  bytes m{'e', 'd', 'g', 'e'};
  bytes seed_a = numbered_seed(1, 20), seed_y = numbered_seed(2, 20);

  // A secret key with s and e all zero but coefficient `at` of polynomial
  // `which` (0 for s, i for e_i) set to delta.
  bytes secret_key(int which, int at, int delta) const {
    bytes sk(P::secret_key_bytes, 0);
    sk[P::n * which + at] = static_cast<uint8_t>(delta);
    std::copy(seed_a.begin(), seed_a.end(), sk.begin() + P::seed_a_offset);
    std::copy(seed_y.begin(), seed_y.end(), sk.begin() + P::seed_y_offset);
    return sk;
  }
  // The matching public key t_i = a_i s + e_i mod q.
  bytes public_key(const bytes &sk, const ntt_poly_k<P> &a) const {
    poly<P> s;
    for (int j = 0; j < P::n; ++j) s[j] = static_cast<int8_t>(sk[j]);
    ntt_poly<P> s_hat;
    poly_ntt<P>(s_hat, s);
    poly_k<P> t;
    for (int i = 0; i < P::k; ++i) {
      poly_mul<P>(t[i], a[i], s_hat);
      for (int j = 0; j < P::n; ++j)
        t[i][j] = ((t[i][j] + static_cast<int8_t>(sk[P::n * (i + 1) + j])) % P::q + P::q) % P::q;
    }
    bytes pk(P::public_key_bytes);
    pack_public_key<P>(pk.data(), t, seed_a.data());
    return pk;
  }
};
TYPED_TEST_SUITE(SigningBounds, Sets, SetName);

TYPED_TEST(SigningBounds, ExactlyOnTheBoundSignsAndOneBeyondIsRejected) {
  using P = TypeParam;
  for_each_kernel_set([&] {
    const int64_t zb = P::z_bound, lb = P::low_bound, wb = P::w_bound;
    ntt_poly_k<P> a;
    poly_uniform<P>(a, this->seed_a.data());
    for (const bound_case &bc : bound_cases) {
      SCOPED_TRACE(bc.name);
      const bytes rnd = numbered_seed(P::n == 1024 ? bc.counter_p1 : bc.counter_p3, 21);
      const bytes zero_sk = this->secret_key(0, 0, 0);
      const attempt<P> at = model_attempt<P>(a, model_signature_seed<P>(zero_sk.data(), rnd, this->m), 1, this->m);
      // The coefficient to move (index into z, or into v_1 .. v_k), its value,
      // and the values exactly on and one beyond the bound.
      int index = -1;
      int64_t current = 0, on = 0, beyond = 0;
      const int limit = bc.kind == bound_kind::z ? P::n : P::kn;
      for (int t = 0; t < limit && index < 0; ++t) {
        const int64_t x = bc.kind == bound_kind::z ? at.y[t] : model_centre<P>(at.v[t]);
        const int64_t value = bc.kind == bound_kind::low ? model_low_part<P>(x) : x;
        const int64_t target = bc.sign * (bc.kind == bound_kind::z ? zb : bc.kind == bound_kind::low ? lb : wb);
        if (std::abs(value - target) <= 120) {
          index = t;
          current = value;
          // z passes at the bound itself; the strict w tests pass one inside it.
          on = bc.kind == bound_kind::z ? target : target - bc.sign;
          beyond = bc.kind == bound_kind::z ? target + bc.sign : target;
        }
      }
      ASSERT_GE(index, 0) << "no coefficient within reach";
      const int which = bc.kind == bound_kind::z ? 0 : 1 + index / P::n;
      const int j0 = index % P::n;

      bool tested = false;
      for (int l = 0; l < P::h && !tested; ++l) {
        // The entry (p, g) of c maps coefficient m0 of the secret polynomial onto j0.
        const int p = at.c.positions[l];
        const int m0 = (j0 - p + P::n) % P::n;
        const int sigma = at.c.signs[l] * (m0 + p >= P::n ? -1 : 1);
        // z = y + s c moves by +delta sigma; w = v - e c by -delta sigma.
        const int dir = bc.kind == bound_kind::z ? 1 : -1;
        const int64_t delta_on = (on - current) * dir * sigma, delta_beyond = (beyond - current) * dir * sigma;
        ASSERT_TRUE(delta_on >= -128 && delta_on <= 127 && delta_beyond >= -128 && delta_beyond <= 127);
        const bytes sk_on = this->secret_key(which, m0, static_cast<int>(delta_on));
        const bytes sk_beyond = this->secret_key(which, m0, static_cast<int>(delta_beyond));
        // The other coefficients moved by the same entry must stay clear of the bounds.
        const model_signature<P> expected = model_sign<P>(sk_on, this->m, rnd, 1);
        if (expected.attempts != 1 || model_sign<P>(sk_beyond, this->m, rnd, 1).attempts != 0) continue;
        tested = true;

        bytes sig(P::signature_bytes, 0x5A);
        const bytes canary = sig;
        EXPECT_EQ(detail::sign_signature_limited<P>(sig.data(), this->m.data(), this->m.size(), sk_beyond.data(),
                                                    rnd.data(), 1),
                  result_sign_exhausted);
        EXPECT_EQ(sig, canary);
        EXPECT_EQ(detail::sign_signature_limited<P>(sig.data(), this->m.data(), this->m.size(), sk_on.data(),
                                                    rnd.data(), 1),
                  result_ok);
        EXPECT_EQ(sig, expected.sig);
        if (bc.kind == bound_kind::z) {
          poly<P> z;
          uint8_t digest[32];
          unpack_signature<P>(digest, z, sig.data());
          EXPECT_EQ(z[j0], on);
        }
        // The signature made at the bound verifies under the matching public key.
        EXPECT_EQ(crypto_sign_verify<P>(sig.data(), this->m.data(), this->m.size(), this->public_key(sk_on, a).data()),
                  result_ok);
      }
      EXPECT_TRUE(tested) << "no challenge entry left the other coefficients clear";
    }
  });
}

}  // namespace
}  // namespace vorlan::test
