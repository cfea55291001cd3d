// A valid key pair and signed message per parameter set, and the bit-level
// access the malformed-input tests use to build hostile signatures. The field
// access is written here again, independently of the scheme's packers, so a
// fault in those cannot hide itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "scheme/sign.hpp"
#include "tests/common/build_kind.h"
#include "tests/common/bytes.h"

namespace vorlan::hardening {

using ::vorlan::test::bytes;
using ::vorlan::test::concat;

using ::vorlan::test::instrumented;
using ::vorlan::test::optimised;
using Sets = ::testing::Types<P1, P3>;

struct SetName {
  template <class P>
  static std::string GetName(int) {
    return std::is_same_v<P, P1> ? "P1" : "P3";
  }
};

inline bytes filled(uint64_t len, uint8_t byte) { return bytes(len, byte); }

// 32 bytes that differ per tag: enough for derandomised calls in tests.
inline bytes tagged_seed(uint8_t tag) {
  bytes s(32);
  for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(tag * 31 + i * 7 + 1);
  return s;
}

template <class P>
struct key_pair {
  bytes pk = bytes(P::public_key_bytes);
  bytes sk = bytes(P::secret_key_bytes);
};

template <class P>
key_pair<P> make_key_pair(uint8_t tag) {
  key_pair<P> kp;
  const bytes seed = tagged_seed(tag);
  EXPECT_EQ(crypto_sign_keypair_derand<P>(kp.pk.data(), kp.sk.data(), seed.data()), result_ok);
  return kp;
}

// Detached signature of msg (exactly signature_bytes long).
template <class P>
bytes make_signature(const bytes &sk, const bytes &msg, uint8_t tag) {
  bytes sig(P::signature_bytes);
  const bytes rnd = tagged_seed(static_cast<uint8_t>(tag + 100));
  EXPECT_EQ(crypto_sign_signature_derand<P>(sig.data(), msg.data(), msg.size(), sk.data(), rnd.data()), result_ok);
  return sig;
}

// width bits of a little-endian bit string from bit `first`, least significant first.
inline uint64_t get_bits(const bytes &b, uint64_t first, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t((b[(first + i) / 8] >> ((first + i) % 8)) & 1) << i;
  return v;
}

inline void set_bits(bytes &b, uint64_t first, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) {
    const uint64_t bit = first + i;
    const uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
    b[bit / 8] = static_cast<uint8_t>(((value >> i) & 1) ? (b[bit / 8] | m) : (b[bit / 8] & ~m));
  }
}

// Field j of z as the signature stores it, read as two's complement.
template <class P>
int64_t z_field(const bytes &sig, int j) {
  const uint64_t top = uint64_t{1} << (P::z_bits - 1);
  const uint64_t v = get_bits(sig, uint64_t(j) * P::z_bits, P::z_bits);
  return static_cast<int64_t>(v ^ top) - static_cast<int64_t>(top);
}

template <class P>
void set_z_field(bytes &sig, int j, int64_t value) {
  set_bits(sig, uint64_t(j) * P::z_bits, P::z_bits, static_cast<uint64_t>(value));
}

// Coefficient v of t (all k polynomials in a row) in a public key.
template <class P>
uint64_t t_field(const bytes &pk, int v) {
  return get_bits(pk, uint64_t(v) * P::q_log, P::q_log);
}

template <class P>
void set_t_field(bytes &pk, int v, uint64_t value) {
  set_bits(pk, uint64_t(v) * P::q_log, P::q_log, value);
}

}  // namespace vorlan::hardening
