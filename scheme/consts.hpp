// Twiddle tables of the forward and inverse transforms, computed at compile time
// from psi, R = 2^32, q and bit reversal.
#pragma once

#include <array>
#include <cstdint>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {

namespace detail {

constexpr uint32_t bit_reverse(uint32_t x, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((x >> i) & 1u) << (bits - 1 - i);
  return r;
}

// zeta[k] = psi^brv((k+1) mod n) * R mod q: the usual bit-reversed table moved
// down by one place, so the forward transform reads it from index 0.
template <class P>
constexpr std::array<int64_t, P::n> make_zeta() {
  std::array<int64_t, P::n> t{};
  for (int k = 0; k < P::n; ++k) {
    uint64_t e = bit_reverse(static_cast<uint32_t>((k + 1) % P::n), P::b);
    t[k] = static_cast<int64_t>(pow_mod(P::psi, e, P::q) * uint64_t(P::r_mod_q) % P::q);
  }
  return t;
}

// zetainv[k] = psi^-(brv(k)+1) * R mod q, with psi^-1 = psi^(2n-1).
template <class P>
constexpr std::array<int64_t, P::n> make_zetainv() {
  std::array<int64_t, P::n> t{};
  for (int k = 0; k < P::n; ++k) {
    uint64_t e = 2 * uint64_t(P::n) - (bit_reverse(static_cast<uint32_t>(k), P::b) + 1);
    t[k] = static_cast<int64_t>(pow_mod(P::psi, e, P::q) * uint64_t(P::r_mod_q) % P::q);
  }
  return t;
}

}  // namespace detail

template <class P>
inline constexpr std::array<int64_t, P::n> zeta = detail::make_zeta<P>();
template <class P>
inline constexpr std::array<int64_t, P::n> zetainv = detail::make_zetainv<P>();

static_assert(zeta<P1>[0] == 152487987 && zeta<P1>[1] == 362708180 && zeta<P1>[2] == 151084668);
static_assert(zeta<P1>[1022] == 258540220 && zeta<P1>[1023] == 407142392);
static_assert(zetainv<P1>[0] == 227437893 && zetainv<P1>[1] == 259230182);
static_assert(zetainv<P1>[1022] == 333490126 && zetainv<P1>[1023] == 78835721);
static_assert(zeta<P3>[0] == 663045521 && zeta<P3>[1] == 592864312 && zeta<P3>[2] == 129934065);
static_assert(zeta<P3>[2046] == 64189114 && zeta<P3>[2047] == 905789437);
static_assert(zetainv<P3>[0] == 1065536839 && zetainv<P3>[1] == 258146786);
static_assert(zetainv<P3>[2046] == 466680432 && zetainv<P3>[2047] == 223936516);

}  // namespace vorlan
