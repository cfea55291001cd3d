// libvorlan.a linked into a program that has a second copy of the scheme,
// drawing from the seeded generator (as the known-answer programs do): each copy
// keeps its own random source, and neither's internal names reach the other.
// The scheme beside the library also shows where the two differ by design: a
// coefficient t = q of the scheme's key is 0 in the library's.
#include <gtest/gtest.h>

#include "lib_test_util.hpp"
#include "random/kat_rng.h"
#include "scheme/nist_api.hpp"

namespace vorlan::lib::test {
namespace {

const uint8_t drbg_seed[48] = {7, 7, 7};

struct keys {
  bytes pk = bytes(P1::public_key_bytes), sk = bytes(P1::secret_key_bytes);
  bool operator==(const keys &) const = default;
};

// The program's own copy: key generation drawing from the seeded generator.
keys program_keys() {
  randombytes_init(drbg_seed, nullptr, 256);
  keys k;
  EXPECT_EQ(crypto_sign_keypair<P1>(k.pk.data(), k.sk.data()), 0);
  return k;
}

TEST(two_copies, EachDrawsFromItsOwnSource) {
  const keys expected = program_keys();
  EXPECT_TRUE(program_keys() == expected);

  // The library's keypair draws from the operating system: the seeded
  // generator is neither used nor advanced by it.
  const api_set &s = api_sets[0];
  randombytes_init(drbg_seed, nullptr, 256);
  keys library;
  ASSERT_EQ(s.keypair(library.pk.data(), library.sk.data()), VORLAN_OK);
  EXPECT_FALSE(library == expected);
  uint8_t seed[VORLAN_SEED_BYTES];
  randombytes(seed, sizeof seed);  // still the generator's first 32 bytes
  ASSERT_EQ(s.keypair_derand(library.pk.data(), library.sk.data(), seed), VORLAN_OK);
  EXPECT_TRUE(library == expected);
}

// Seeds whose scheme key pair holds a coefficient t = q, which the scheme's
// key generation leaves in place (found by search; about one key in 2^17).
struct key_with_q {
  uint64_t seed_counter;  // little-endian in the first 8 of 32 seed bytes
  int coefficient;
};

template <class P>
void library_writes_q_as_zero(const api_set &s, key_with_q k) {
  uint8_t seed[32] = {};
  for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(k.seed_counter >> (8 * i));
  const layout l = layout_of(s);
  bytes scheme_pk(P::public_key_bytes), scheme_sk(P::secret_key_bytes);
  ASSERT_EQ(crypto_sign_keypair_derand<P>(scheme_pk.data(), scheme_sk.data(), seed), 0);
  ASSERT_EQ(t_field(scheme_pk, l, k.coefficient), uint64_t(P::q)) << "the seed no longer gives t = q";

  bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
  ASSERT_EQ(s.keypair_derand(pk.data(), sk.data(), seed), VORLAN_OK);
  EXPECT_EQ(sk, scheme_sk);
  bytes expected = scheme_pk;
  set_t_field(expected, l, k.coefficient, 0);
  EXPECT_EQ(pk, expected);

  // The two forms are one key to the scheme; the library takes only its own.
  const bytes msg = {'q', 0, 'q'};
  bytes sig(P::signature_bytes);
  const uint8_t rnd[32] = {3};
  ASSERT_EQ(s.signature_derand(sig.data(), msg.data(), msg.size(), sk.data(), rnd), VORLAN_OK);
  EXPECT_EQ(s.verify(sig.data(), msg.data(), msg.size(), pk.data()), VORLAN_OK);
  EXPECT_EQ(s.verify(sig.data(), msg.data(), msg.size(), scheme_pk.data()), VORLAN_ERR_PUBLIC_KEY);
  EXPECT_EQ(crypto_sign_verify<P>(sig.data(), msg.data(), msg.size(), scheme_pk.data()), 0);
  EXPECT_EQ(crypto_sign_verify<P>(sig.data(), msg.data(), msg.size(), pk.data()), 0);
}

TEST(two_copies, LibraryWritesTheSchemesCoefficientQAsZero) {
  library_writes_q_as_zero<P1>(api_sets[0], {69258, 2560});
  library_writes_q_as_zero<P3>(api_sets[1], {300510, 1541});
}

}  // namespace
}  // namespace vorlan::lib::test
