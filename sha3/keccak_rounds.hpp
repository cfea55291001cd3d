// The rounds of Keccak-f[1600] written once over an abstract lane type, so the
// portable permutation, the single-lane BMI2 one and the four-lane AVX2 one are
// the same code. The includer supplies Ops with static members
//   V bxor(V, V), V andn(V a, V b) = ~a & b, template <unsigned n> V rol(V),
//   V constant(uint64_t)
// and must give Ops internal linkage (an unnamed namespace): the round template
// is then instantiated separately in every unit, each with that unit's flags.
// Ops may also supply V xor5(V, V, V, V, V) and V chi(V a, V b, V c) =
// a ^ (~b & c), where it has three-input instructions for them. The rounds are
// constexpr, so scalar lanes also permute at compile time (the cached cSHAKE
// prefix states, fips202.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vorlan::keccak {

// rc(t) of FIPS 202 Algorithm 5: the output bit of the LFSR with polynomial
// x^8 + x^6 + x^5 + x^4 + 1 after t steps.
constexpr bool lfsr_rc(unsigned t) {
  t %= 255;
  unsigned R = 1;  // R[0] is bit 0
  for (unsigned i = 0; i < t; ++i) {
    R <<= 1;                    // R = 0 || R, bit 8 is the old R[7]
    if (R & 0x100) R ^= 0x171;  // R[0], R[4], R[5], R[6] ^= R[8]; truncate to 8 bits
  }
  return (R & 1) != 0;
}

// RC[ir]: bit 2^j - 1 is rc(j + 7 ir) for j = 0 .. 6 (FIPS 202 Algorithm 6).
// Plain arrays, not std::array: units built with other instruction sets must
// not emit shared out-of-line accessors.
struct round_constant_table {
  uint64_t v[24];
  constexpr uint64_t operator[](unsigned i) const { return v[i]; }
};
struct rho_table {
  unsigned v[25];
  constexpr unsigned operator[](unsigned i) const { return v[i]; }
};

constexpr round_constant_table make_round_constants() {
  round_constant_table rc{};
  for (unsigned ir = 0; ir < 24; ++ir) {
    uint64_t c = 0;
    for (unsigned j = 0; j < 7; ++j)
      if (lfsr_rc(j + 7 * ir)) c |= uint64_t{1} << ((1u << j) - 1);
    rc.v[ir] = c;
  }
  return rc;
}

// rho offsets (FIPS 202 Algorithm 2): starting at (x, y) = (1, 0), lane (x, y)
// gets (t+1)(t+2)/2 mod 64 for t = 0 .. 23 and (x, y) moves to (y, 2x + 3y).
// Indexed by x + 5y; lane (0, 0) keeps offset 0.
constexpr rho_table make_rho_offsets() {
  rho_table rho{};
  unsigned x = 1, y = 0;
  for (unsigned t = 0; t < 24; ++t) {
    rho.v[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const unsigned nx = y, ny = (2 * x + 3 * y) % 5;
    x = nx;
    y = ny;
  }
  return rho;
}

inline constexpr round_constant_table round_constants = make_round_constants();
inline constexpr rho_table rho = make_rho_offsets();

static_assert(round_constants[0] == 0x0000000000000001ULL);
static_assert(round_constants[1] == 0x0000000000008082ULL);
static_assert(round_constants[2] == 0x800000000000808AULL);
static_assert(round_constants[22] == 0x0000000080000001ULL);
static_assert(round_constants[23] == 0x8000000080008008ULL);

// Published rho offsets: lanes (1,0), (2,0), (0,1), (4,4) and (0,0).
static_assert(rho[0] == 0 && rho[1] == 1 && rho[2] == 62 && rho[5] == 36 && rho[24] == 14);
static_assert(rho[3] == 28 && rho[4] == 27 && rho[6] == 44 && rho[12] == 43 && rho[18] == 21);

// Scalar lanes. The Tag is the includer's own (unnamed-namespace) type, which
// keeps each unit's instantiation, built with that unit's flags, to itself.
template <class Tag>
struct scalar_ops {
  static constexpr uint64_t bxor(uint64_t a, uint64_t b) { return a ^ b; }
  static constexpr uint64_t andn(uint64_t a, uint64_t b) { return ~a & b; }
  template <unsigned n>
  static constexpr uint64_t rol(uint64_t v) {
    if constexpr (n == 0) {
      return v;
    } else {
      return (v << n) | (v >> (64 - n));
    }
  }
  static constexpr uint64_t constant(uint64_t c) { return c; }
};

// Little-endian lanes of the byte view (no alignment needed): a plain copy
// on a little-endian host, byte by byte elsewhere. For the portable units only.
inline uint64_t load64(const uint8_t *x) {
  uint64_t r = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&r, x, 8);
  } else {
    for (unsigned i = 0; i < 8; ++i) r |= uint64_t{x[i]} << (8 * i);
  }
  return r;
}

inline void store64(uint8_t *x, uint64_t u) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, &u, 8);
  } else {
    for (unsigned i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(u >> (8 * i));
  }
}

// pi moves lane (x, y) to (y, 2x + 3y). So output lane (x', y') of rho-pi comes
// from input lane (x, y) with y = x' and x = x' + 3y' mod 5.
constexpr unsigned pi_source(unsigned xo, unsigned yo) { return (xo + 3 * yo) % 5 + 5 * xo; }

template <class Ops, class V>
[[gnu::always_inline]] constexpr V chi(V a, V b, V c) {
  if constexpr (requires { Ops::chi(a, b, c); }) {
    return Ops::chi(a, b, c);
  } else {
    return Ops::bxor(a, Ops::andn(b, c));
  }
}

// One output row yo of rho, pi, chi (theta's D folded into the sources).
template <class Ops, unsigned yo, class V>
[[gnu::always_inline]] constexpr void rho_pi_chi_row(V *E, const V *A, const V *D) {
  constexpr unsigned s0 = pi_source(0, yo), s1 = pi_source(1, yo), s2 = pi_source(2, yo), s3 = pi_source(3, yo),
                     s4 = pi_source(4, yo);
  const V b0 = Ops::template rol<rho[s0]>(Ops::bxor(A[s0], D[s0 % 5]));
  const V b1 = Ops::template rol<rho[s1]>(Ops::bxor(A[s1], D[s1 % 5]));
  const V b2 = Ops::template rol<rho[s2]>(Ops::bxor(A[s2], D[s2 % 5]));
  const V b3 = Ops::template rol<rho[s3]>(Ops::bxor(A[s3], D[s3 % 5]));
  const V b4 = Ops::template rol<rho[s4]>(Ops::bxor(A[s4], D[s4 % 5]));
  E[5 * yo + 0] = chi<Ops>(b0, b1, b2);
  E[5 * yo + 1] = chi<Ops>(b1, b2, b3);
  E[5 * yo + 2] = chi<Ops>(b2, b3, b4);
  E[5 * yo + 3] = chi<Ops>(b3, b4, b0);
  E[5 * yo + 4] = chi<Ops>(b4, b0, b1);
}

template <class Ops, class V>
[[gnu::always_inline]] constexpr V column(const V *A, unsigned x) {
  if constexpr (requires { Ops::xor5(A[x], A[x], A[x], A[x], A[x]); }) {
    return Ops::xor5(A[x], A[x + 5], A[x + 10], A[x + 15], A[x + 20]);
  } else {
    return Ops::bxor(Ops::bxor(Ops::bxor(A[x], A[x + 5]), Ops::bxor(A[x + 10], A[x + 15])), A[x + 20]);
  }
}

// One full round theta, rho, pi, chi, iota from A into E.
template <class Ops, class V>
[[gnu::always_inline]] constexpr void round(V *E, const V *A, uint64_t rc) {
  const V C0 = column<Ops>(A, 0), C1 = column<Ops>(A, 1), C2 = column<Ops>(A, 2), C3 = column<Ops>(A, 3),
          C4 = column<Ops>(A, 4);
  const V D[5] = {Ops::bxor(C4, Ops::template rol<1>(C1)), Ops::bxor(C0, Ops::template rol<1>(C2)),
                  Ops::bxor(C1, Ops::template rol<1>(C3)), Ops::bxor(C2, Ops::template rol<1>(C4)),
                  Ops::bxor(C3, Ops::template rol<1>(C0))};
  rho_pi_chi_row<Ops, 0>(E, A, D);
  rho_pi_chi_row<Ops, 1>(E, A, D);
  rho_pi_chi_row<Ops, 2>(E, A, D);
  rho_pi_chi_row<Ops, 3>(E, A, D);
  rho_pi_chi_row<Ops, 4>(E, A, D);
  E[0] = Ops::bxor(E[0], Ops::constant(rc));
}

// The 24 rounds on the caller's local lanes A (every index a constant, so the
// lanes live in registers or the frame, never behind a pointer the caller was
// given). Neither A nor E is wiped: a wipe would take their address and keep
// all 50 lanes in memory through the rounds (40 % slower); the callers wipe
// the states.
template <class Ops, class V>
[[gnu::always_inline]] constexpr void rounds(V *A) {
  V E[25];
  for (unsigned r = 0; r < 24; r += 2) {
    round<Ops>(E, A, round_constants.v[r]);
    round<Ops>(A, E, round_constants.v[r + 1]);
  }
}

// The rounds on local copies of the 25 lanes of state.
template <class Ops, class V>
[[gnu::always_inline]] constexpr void permute(V *state) {
  V A[25];
  for (unsigned i = 0; i < 25; ++i) A[i] = state[i];
  rounds<Ops>(A);
  for (unsigned i = 0; i < 25; ++i) state[i] = A[i];
}

}  // namespace vorlan::keccak
