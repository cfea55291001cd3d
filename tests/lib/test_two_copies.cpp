// libvorlan.a linked into a program that has a second copy of the scheme,
// drawing from the seeded generator: each copy keeps its own random source,
// and neither's internal names reach the other.
#include <gtest/gtest.h>

#include "lib_test_util.hpp"
#include "random/rng.h"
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

}  // namespace
}  // namespace vorlan::lib::test
