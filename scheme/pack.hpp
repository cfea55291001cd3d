// Byte layouts of keys and signatures. Both packed areas are little-endian bit
// strings: field v occupies bits v*width .. v*width + width - 1, least
// significant bit first, with no padding.
#pragma once

#include <cstdint>
#include <cstring>

#include "scheme/poly.hpp"

namespace vorlan {

// Writes count fields of `width` bits (the low bits of each value) to out.
// count * width must be a multiple of 8.
template <int width, class Get>
void pack_bits(uint8_t *out, int count, Get value) {
  uint64_t acc = 0;
  int bits = 0;
  for (int v = 0; v < count; ++v) {
    acc |= (static_cast<uint64_t>(value(v)) & ((uint64_t{1} << width) - 1)) << bits;
    bits += width;
    while (bits >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

// Reads count fields of `width` bits and hands each, unsigned, to put(v, field).
template <int width, class Put>
void unpack_bits(const uint8_t *in, int count, Put put) {
  uint64_t acc = 0;
  int bits = 0;
  for (int v = 0; v < count; ++v) {
    while (bits < width) {
      acc |= static_cast<uint64_t>(*in++) << bits;
      bits += 8;
    }
    put(v, acc & ((uint64_t{1} << width) - 1));
    acc >>= width;
    bits -= width;
  }
}

// Secret key: s and e_1 .. e_k as one signed byte per coefficient (the low 8
// bits), then seed_a and seed_y.
template <class P>
void pack_secret_key(uint8_t *sk, const poly<P> &s, const poly_k<P> &e, const uint8_t seed_a[32],
                     const uint8_t seed_y[32]) {
  for (int j = 0; j < P::n; ++j) sk[j] = static_cast<uint8_t>(s[j]);
  for (int i = 0; i < P::k; ++i)
    for (int j = 0; j < P::n; ++j) sk[P::n * (i + 1) + j] = static_cast<uint8_t>(e[i][j]);
  std::memcpy(sk + P::seed_a_offset, seed_a, 32);
  std::memcpy(sk + P::seed_y_offset, seed_y, 32);
}

// Views into a secret key, read in place: no copy is made.
template <class P>
struct secret_key_view {
  const int8_t *s;
  const int8_t *e[P::k];
  const uint8_t *seed_a;
  const uint8_t *seed_y;
};

template <class P>
secret_key_view<P> unpack_secret_key(const uint8_t *sk) {
  secret_key_view<P> v;
  v.s = reinterpret_cast<const int8_t *>(sk);
  for (int i = 0; i < P::k; ++i) v.e[i] = reinterpret_cast<const int8_t *>(sk + P::n * (i + 1));
  v.seed_a = sk + P::seed_a_offset;
  v.seed_y = sk + P::seed_y_offset;
  return v;
}

// Public key: t_1 .. t_k at q_log bits each (values must lie in 0 .. 2^q_log - 1), then seed_a.
template <class P>
void pack_public_key(uint8_t *pk, const poly_k<P> &t, const uint8_t seed_a[32]) {
  pack_bits<P::q_log>(pk, P::kn, [&](int v) { return t[poly_of<P>(v)][coefficient_of<P>(v)]; });
  std::memcpy(pk + P::packed_t_bytes, seed_a, 32);
}

namespace portable {

// `unpack_t`: the k*n q_log-bit fields of t from a public key, as stored.
template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk) {
  unpack_bits<P::q_log>(pk, P::kn, [&](int v, uint64_t f) { t[v] = static_cast<uint32_t>(f); });
}

// `unpack_z`: the n z_bits-bit two's-complement fields of z from a signature.
template <class P>
void unpack_z(int64_t *z, const uint8_t *sig) {
  unpack_bits<P::z_bits>(sig, P::n, [&](int v, uint64_t f) {
    constexpr uint64_t top = uint64_t{1} << (P::z_bits - 1);
    z[v] = static_cast<int64_t>(f ^ top) - static_cast<int64_t>(top);
  });
}

}  // namespace portable

// t receives k*n values below 2^q_log (not checked against q).
template <class P>
void unpack_public_key(uint32_t *t, uint8_t seed_a[32], const uint8_t *pk) {
  std::memcpy(seed_a, pk + P::packed_t_bytes, 32);
  kernels<P>().unpack_t(std::span<uint32_t, P::kn>(t, P::kn),
                        std::span<const uint8_t, P::public_key_bytes>(pk, P::public_key_bytes));
}

// Whether every coefficient of t in pk is below q. The decoder takes values up
// to 2^q_log - 1 and verification works modulo q, so t + q would be a second
// byte form of the same key; this tells the one form apart. The same work
// whatever the key holds: every coefficient is read, none ends the loop.
template <class P>
bool public_key_reduced(const uint8_t *pk) {
  return kernels<P>().t_reduced(std::span<const uint8_t, P::public_key_bytes>(pk, P::public_key_bytes));
}

namespace portable {

// `t_reduced`, one field after another.
template <class P>
bool t_reduced(const uint8_t *pk) {
  int64_t out = 0;
  unpack_bits<P::q_log>(pk, P::kn, [&](int, uint64_t f) { out |= (P::q - 1) - static_cast<int64_t>(f); });
  return out >= 0;
}

}  // namespace portable

// Rewrites every coefficient of t equal to q as 0, its residue: key generation
// leaves q itself in place (the known-answer keys depend on it), and q is the
// only value at or above q it can write.
template <class P>
void reduce_public_key(uint8_t *pk) {
  // A group of 32 coefficients fills q_log whole words, so each group is
  // repacked on its own.
  constexpr int group = 32, group_bytes = 4 * P::q_log;
  static_assert(P::kn % group == 0);
  for (int g = 0; g < P::kn / group; ++g) {
    uint8_t *at = pk + g * group_bytes;
    uint32_t t[group];
    unpack_bits<P::q_log>(at, group, [&](int v, uint64_t f) {
      const int64_t x = static_cast<int64_t>(f);
      const int64_t is_q = ((x - P::q) | (P::q - x)) >> 63;  // 0 when x == q, else -1
      t[v] = static_cast<uint32_t>(x & is_q);
    });
    pack_bits<P::q_log>(at, group, [&](int v) { return t[v]; });
  }
}

// Signature: z as z_bits-bit two's-complement fields, then the 32-byte digest.
template <class P>
void pack_signature(uint8_t *sig, const uint8_t digest[32], const poly<P> &z) {
  pack_bits<P::z_bits>(sig, P::n, [&](int v) { return z[v]; });
  std::memcpy(sig + P::packed_z_bytes, digest, 32);
}

// z sign-extended from each field's top bit, in -2^(z_bits-1) .. 2^(z_bits-1) - 1.
template <class P>
void unpack_signature(uint8_t digest[32], poly<P> &z, const uint8_t *sig) {
  std::memcpy(digest, sig + P::packed_z_bytes, 32);
  kernels<P>().unpack_z(z, std::span<const uint8_t, P::signature_bytes>(sig, P::signature_bytes));
}

}  // namespace vorlan
