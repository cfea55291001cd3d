// Helpers shared by the tests of sha3/fips202.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sha3/fips202.h"
#include "tests/common/bytes.h"

namespace vorlan::test {

// The input pattern of tests/data/xof.txt: byte i is (7i + 3) mod 256.
inline bytes pattern(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((7 * i + 3) & 0xFF);
  return b;
}

// Deterministic pseudo-random generator (splitmix64) for test data.
struct splitmix {
  uint64_t x;
  uint64_t next() {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

inline bytes random_bytes(size_t n, uint64_t seed) {
  splitmix g{seed};
  bytes b(n);
  for (auto &v : b) v = static_cast<uint8_t>(g.next());
  return b;
}

// Byte j of the FIPS 202 state string: byte j mod 8 of lane j / 8, little-endian.
inline uint8_t state_byte(const keccak_state s, unsigned j) { return static_cast<uint8_t>(s[j / 8] >> (8 * (j % 8))); }

// The four XOFs through one signature, so tests can loop over them.
enum class xof { shake128, shake256, cshake128, cshake256 };

inline unsigned rate_of(xof f) { return (f == xof::shake128 || f == xof::cshake128) ? SHAKE128_RATE : SHAKE256_RATE; }

inline const char *name_of(xof f) {
  switch (f) {
    case xof::shake128: return "shake128";
    case xof::shake256: return "shake256";
    case xof::cshake128: return "cshake128";
    case xof::cshake256: return "cshake256";
  }
  return "?";
}

inline void oneshot(xof f, uint8_t *out, uint64_t outlen, uint16_t custom, const uint8_t *in, uint64_t inlen) {
  switch (f) {
    case xof::shake128: shake128(out, outlen, in, inlen); break;
    case xof::shake256: shake256(out, outlen, in, inlen); break;
    case xof::cshake128: cshake128_simple(out, outlen, custom, in, inlen); break;
    case xof::cshake256: cshake256_simple(out, outlen, custom, in, inlen); break;
  }
}

inline bytes oneshot(xof f, uint64_t outlen, uint16_t custom, const bytes &in) {
  bytes out(outlen);
  oneshot(f, out.data(), outlen, custom, in.data(), in.size());
  return out;
}

// Incremental form: absorb into a cleared state, squeeze nblocks whole blocks.
inline bytes incremental(xof f, uint64_t nblocks, uint16_t custom, const bytes &in) {
  keccak_state s = {0};
  bytes out(nblocks * rate_of(f));
  switch (f) {
    case xof::shake128:
      shake128_absorb(s, in.data(), static_cast<uint32_t>(in.size()));
      shake128_squeezeblocks(out.data(), nblocks, s);
      break;
    case xof::shake256:
      shake256_absorb(s, in.data(), static_cast<uint32_t>(in.size()));
      shake256_squeezeblocks(out.data(), nblocks, s);
      break;
    case xof::cshake128:
      cshake128_simple_absorb(s, custom, in.data(), in.size());
      cshake128_simple_squeezeblocks(out.data(), nblocks, s);
      break;
    case xof::cshake256:
      cshake256_simple_absorb(s, custom, in.data(), in.size());
      cshake256_simple_squeezeblocks(out.data(), nblocks, s);
      break;
  }
  return out;
}

inline constexpr xof all_xofs[] = {xof::shake128, xof::shake256, xof::cshake128, xof::cshake256};

}  // namespace vorlan::test
