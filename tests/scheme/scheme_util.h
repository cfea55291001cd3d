// Helpers shared by the key, signing and known-answer tests of both parameter sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "dispatch/kernel_set.h"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "sha3/fips202.h"
#include "tests/common/kernel_sets.h"
#include "tests/sha3/sha3_test_util.h"

namespace vorlan::test {

using Sets = ::testing::Types<P1, P3>;

// "P1" / "P3" in the names of typed tests.
struct SetName {
  template <class P>
  static std::string GetName(int) {
    return std::is_same_v<P, P1> ? "P1" : "P3";
  }
};

// The set's SHAKE (seed expansion, per-signature seed, challenge digest),
// called directly so the tests do not share the scheme's dispatch.
template <class P>
bytes set_shake(const bytes &in, uint64_t outlen) {
  bytes out(outlen);
  if constexpr (std::is_same_v<P, P1>)
    shake128(out.data(), outlen, in.data(), in.size());
  else
    shake256(out.data(), outlen, in.data(), in.size());
  return out;
}

// The set's cSHAKE of the samplers (Gaussian and masking polynomial).
template <class P>
bytes set_sampler_cshake(const uint8_t *seed, uint16_t custom, uint64_t outlen) {
  bytes out(outlen);
  if constexpr (std::is_same_v<P, P1>)
    cshake128_simple(out.data(), outlen, custom, seed, 32);
  else
    cshake256_simple(out.data(), outlen, custom, seed, 32);
  return out;
}

// Equal byte strings; on failure names the length or the first differing byte
// instead of printing kilobytes.
inline ::testing::AssertionResult same_bytes(const bytes &got, const bytes &expected) {
  if (got.size() != expected.size())
    return ::testing::AssertionFailure() << "length " << got.size() << ", expected " << expected.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != expected[i])
      return ::testing::AssertionFailure()
             << "byte " << i << " is " << int(got[i]) << ", expected " << int(expected[i]);
  return ::testing::AssertionSuccess();
}

// A 32-byte seed numbered by a test: the counter's bytes under SHAKE128.
inline bytes numbered_seed(uint64_t number, uint8_t domain = 0) {
  bytes in(9);
  for (int i = 0; i < 8; ++i) in[i] = static_cast<uint8_t>(number >> (8 * i));
  in[8] = domain;
  bytes out(32);
  shake128(out.data(), 32, in.data(), in.size());
  return out;
}

// Sets bit u of a little-endian bit string (bit u mod 8 of byte u / 8).
inline void set_bit(bytes &b, uint64_t u) { b[u / 8] = static_cast<uint8_t>(b[u / 8] | (1u << (u % 8))); }
inline int get_bit(const uint8_t *b, uint64_t u) { return (b[u / 8] >> (u % 8)) & 1; }

// Writes `count` fields of `width` bits bit by bit, least significant first.
template <class Get>
bytes bitwise_pack(int count, int width, Get value) {
  bytes out((static_cast<uint64_t>(count) * width + 7) / 8);
  for (int v = 0; v < count; ++v) {
    const uint64_t x = static_cast<uint64_t>(value(v));
    for (int t = 0; t < width; ++t)
      if ((x >> t) & 1) set_bit(out, static_cast<uint64_t>(v) * width + t);
  }
  return out;
}

}  // namespace vorlan::test
