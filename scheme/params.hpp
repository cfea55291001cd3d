// What every parameter set provides, and the values derived from its symbols.
// A set is a type with static constexpr members (params_p1.hpp, params_p3.hpp);
// the scheme is a family of templates over that type, so both sets live in one
// binary without copied sources.
#pragma once

#include <cstdint>

namespace vorlan {

enum class xof : uint8_t { shake128, shake256 };

namespace detail {

// b^e mod m for m < 2^32.
constexpr uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t m) {
  uint64_t r = 1 % m;
  b %= m;
  while (e != 0) {
    if (e & 1) r = r * b % m;
    b = b * b % m;
    e >>= 1;
  }
  return r;
}

// -q^-1 mod 2^32 for odd q, by Newton iteration on the 2-adic inverse.
constexpr uint32_t neg_inverse_mod_2_32(uint32_t q) {
  uint32_t x = q;  // correct to 3 bits for odd q
  for (int i = 0; i < 5; ++i) x *= 2u - q * x;
  return static_cast<uint32_t>(0u - x);
}

constexpr int bit_length(uint64_t v) {
  int b = 0;
  while (v != 0) {
    ++b;
    v >>= 1;
  }
  return b;
}

constexpr int log2_exact(uint64_t v) { return bit_length(v) - 1; }

}  // namespace detail

// Values that follow from a set's symbols, in the form the scheme uses them.
template <class S>
struct derived : S {
  static constexpr int b = detail::log2_exact(S::n);
  static constexpr int64_t q_half = (S::q - 1) / 2;  // centring threshold
  static constexpr int64_t half_step = int64_t{1} << (S::d - 1);
  static constexpr int z_bits = S::B_bits + 1;  // packed response width
  static constexpr int kn = S::k * S::n;
  static constexpr uint32_t qinv = detail::neg_inverse_mod_2_32(static_cast<uint32_t>(S::q));
  static constexpr int64_t r_mod_q = static_cast<int64_t>((uint64_t{1} << 32) % S::q);
  static constexpr int64_t psi =
      static_cast<int64_t>(detail::pow_mod(S::primitive_root, (S::q - 1) / (2 * S::n), S::q));
  // 2^22 * R mod q, for both sets. poly_mul returns n R^-1 times the inverse
  // transform of the pointwise product, so poly_mul(a_i, poly_ntt(f)) is
  // uniform_factor = 2^22 n / R times the ring product of f with the
  // polynomial whose transform holds the sampled values: 1 for n = 1024
  // (Vorlan-p-I), 2 for n = 2048 (Vorlan-p-III). The keys and signatures of
  // both sets are defined with this constant, not with R^2 n^-1 mod q.
  static constexpr int64_t uniform_scale = static_cast<int64_t>(detail::pow_mod(2, 22 + 32, S::q));
  static constexpr int64_t uniform_factor = (int64_t{1} << 22) * S::n >> 32;
  static_assert(uniform_factor * (int64_t{1} << 32) == (int64_t{1} << 22) * S::n, "2^22 n is a multiple of R");
  static_assert(static_cast<uint64_t>(uniform_scale) == detail::pow_mod(2, 64, S::q) *
                                                            detail::pow_mod(S::n, S::q - 2, S::q) % S::q *
                                                            static_cast<uint64_t>(uniform_factor) % S::q,
                "uniform_scale = uniform_factor R^2 n^-1 mod q");

  static constexpr int64_t z_bound = S::B - S::L_S;         // response bound
  static constexpr int64_t w_bound = q_half - S::L_E;       // centred w bound
  static constexpr int64_t low_bound = half_step - S::L_E;  // low-part bound

  static constexpr int gauss_block_bytes = 8 * S::n;
  static constexpr int gauss_block_words = S::n;
  static constexpr int uniform_buffer_bytes = S::uniform_blocks * 168;

  static constexpr uint64_t seed_bytes = 32;
  static constexpr uint64_t public_key_bytes = uint64_t(S::k) * S::n * S::q_log / 8 + seed_bytes;
  static constexpr uint64_t secret_key_bytes = uint64_t(S::k + 1) * S::n + 2 * seed_bytes;
  static constexpr uint64_t packed_z_bytes = uint64_t(S::n) * z_bits / 8;
  static constexpr uint64_t signature_bytes = packed_z_bytes + seed_bytes;
  static constexpr uint64_t packed_t_bytes = uint64_t(S::k) * S::n * S::q_log / 8;
  static constexpr uint64_t seed_a_offset = uint64_t(S::k + 1) * S::n;  // in the secret key
  static constexpr uint64_t seed_y_offset = seed_a_offset + seed_bytes;

  static_assert(detail::bit_length(S::q) == S::q_log, "q_log is the bit length of q");
  static_assert(S::B == (int64_t{1} << S::B_bits) - 1, "B = 2^B_bits - 1");
  static_assert(int64_t{1} << b == S::n, "n is a power of two");
  static_assert((S::q - 1) % (2 * S::n) == 0, "q = 1 mod 2n, so psi exists");
  static_assert(detail::pow_mod(psi, S::n, S::q) == uint64_t(S::q - 1), "psi^n = -1");
  static_assert(uint32_t(S::q) * qinv == 0xFFFFFFFFu, "q * qinv = -1 mod 2^32");
  static_assert((S::n * z_bits) % 8 == 0 && (S::k * S::n * S::q_log) % 8 == 0, "whole bytes");
  static_assert(S::uniform_blocks * 168 % 16 == 0, "the first buffer is read in groups of 16 bytes");
};

}  // namespace vorlan
