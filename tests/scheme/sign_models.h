// Plain models of the pieces of signing: the masking polynomial, the rounding
// and hash of the challenge, the challenge expansion over any block source,
// the sparse product and the rejection tests. The signing and verification
// tests assemble whole signatures from them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "scheme/poly.hpp"
#include "scheme_util.h"

namespace vorlan::test {

// One coefficient of the masking polynomial from its three bytes, low byte first.
template <class P>
int64_t y_from_bytes(uint8_t b0, uint8_t b1, uint8_t b2) {
  const uint32_t u = uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16;
  return static_cast<int64_t>(u & ((uint32_t{1} << (P::B_bits + 1)) - 1)) - P::B;
}

template <class P>
std::vector<int64_t> model_sample_y(const bytes &seed, int32_t nonce) {
  const uint16_t custom = static_cast<uint16_t>((static_cast<uint32_t>(nonce) & 0xFF) << 8);
  const bytes r = set_sampler_cshake<P>(seed.data(), custom, 3 * P::n);
  std::vector<int64_t> y(P::n);
  for (int j = 0; j < P::n; ++j) y[j] = y_from_bytes<P>(r[3 * j], r[3 * j + 1], r[3 * j + 2]);
  return y;
}

template <class P>
int64_t model_centre(int64_t x) {
  return x > (P::q - 1) / 2 ? x - P::q : x;
}

// Low d bits as a value in (-2^(d-1), 2^(d-1)].
template <class P>
int64_t model_low_part(int64_t x) {
  int64_t r = x & ((int64_t{1} << P::d) - 1);
  if (r > (int64_t{1} << (P::d - 1))) r -= int64_t{1} << P::d;
  return r;
}

template <class P>
uint8_t model_round(int64_t x) {
  const int64_t c = model_centre<P>(x);
  return static_cast<uint8_t>((c - model_low_part<P>(c)) >> P::d);
}

// SHAKE of the rounded bytes of v (k polynomials one after another) followed by m.
template <class P>
bytes model_hash_vm(const std::vector<int64_t> &v, const bytes &m) {
  bytes in;
  for (int64_t x : v) in.push_back(model_round<P>(x));
  in.insert(in.end(), m.begin(), m.end());
  return set_shake<P>(in, 32);
}

struct challenge {
  std::vector<int32_t> positions;
  std::vector<int16_t> signs;
  int repeats = 0;  // positions skipped because already chosen
  int blocks = 1;   // 168-byte blocks read
};

// The challenge from block b = 0, 1, ... of 168 bytes.
template <class P>
challenge model_encode_c(const std::function<bytes(int)> &block) {
  challenge c;
  bytes R = block(0);
  std::vector<int> mark(P::n, 0);
  int o = 0;
  while (static_cast<int>(c.positions.size()) < P::h) {
    const int p = (R[o] * 256 + R[o + 1]) & (P::n - 1);
    if (mark[p] == 0) {
      const int16_t sign = (R[o + 2] & 1) ? -1 : 1;
      mark[p] = sign;
      c.positions.push_back(p);
      c.signs.push_back(sign);
      o += 3;
    } else {
      ++c.repeats;
      o += 2;
    }
    if (o > 165 && static_cast<int>(c.positions.size()) < P::h) {
      R = block(c.blocks++);
      o = 0;
    }
  }
  return c;
}

template <class P>
challenge model_encode_c(const bytes &digest) {
  return model_encode_c<P>([&](int b) {
    bytes R(168);
    cshake128_simple(R.data(), R.size(), static_cast<uint16_t>(b), digest.data(), 32);
    return R;
  });
}

// f * c in Z[x]/(x^n + 1): entry (p, g) adds g f[j] to x^(j+p), negated where it wraps.
template <class P, class T>
std::vector<int64_t> model_sparse_mul(const T *f, const challenge &c) {
  std::vector<int64_t> prod(P::n, 0);
  for (size_t e = 0; e < c.positions.size(); ++e)
    for (int j = 0; j < P::n; ++j) {
      const int idx = j + c.positions[e];
      const int64_t term = static_cast<int64_t>(c.signs[e]) * static_cast<int64_t>(f[j]);
      if (idx < P::n)
        prod[idx] += term;
      else
        prod[idx - P::n] -= term;
    }
  return prod;
}

template <class P>
bool model_z_passes(const std::vector<int64_t> &z) {
  for (int64_t v : z)
    if (v > P::B - P::L_S || v < -(P::B - P::L_S)) return false;
  return true;
}

// The signer's test on one coefficient of w.
template <class P>
bool model_w_coefficient_passes(int64_t w) {
  const int64_t x = model_centre<P>(w);
  const int64_t half = int64_t{1} << (P::d - 1);
  const int64_t u = x - ((x + half - 1) >> P::d) * (int64_t{1} << P::d);
  return std::abs(x) < (P::q - 1) / 2 - P::L_E && std::abs(u) < half - P::L_E;
}

template <class P>
bool model_w_passes(const std::vector<int64_t> &w) {
  for (int64_t v : w)
    if (!model_w_coefficient_passes<P>(v)) return false;
  return true;
}

template <class P>
bytes model_pack_signature(const std::vector<int64_t> &z, const bytes &digest) {
  bytes sig = bitwise_pack(P::n, P::z_bits, [&](int j) { return z[j] & ((int64_t{1} << P::z_bits) - 1); });
  sig.insert(sig.end(), digest.begin(), digest.end());
  return sig;
}

// The first values of one signing attempt, which depend on the public seed,
// the per-signature seed and the nonce but not on s or e.
template <class P>
struct attempt {
  std::vector<int64_t> y;
  std::vector<int64_t> v;  // a_i y, k polynomials one after another
  bytes digest;
  challenge c;
};

template <class P>
attempt<P> model_attempt(const ntt_poly_k<P> &a, const bytes &seed, int32_t nonce, const bytes &m) {
  attempt<P> at;
  at.y = model_sample_y<P>(seed, nonce);
  poly<P> y;
  std::copy(at.y.begin(), at.y.end(), y.c);
  ntt_poly<P> y_hat;
  poly_ntt<P>(y_hat, y);
  for (int i = 0; i < P::k; ++i) {
    poly<P> vi;
    poly_mul<P>(vi, a[i], y_hat);
    at.v.insert(at.v.end(), vi.c, vi.c + P::n);
  }
  at.digest = model_hash_vm<P>(at.v, m);
  at.c = model_encode_c<P>(at.digest);
  return at;
}

// The per-signature seed: SHAKE over seed_y, the 32 random bytes and m.
template <class P>
bytes model_signature_seed(const uint8_t *sk, const bytes &rnd, const bytes &m) {
  bytes in(sk + P::seed_y_offset, sk + P::seed_y_offset + 32);
  in.insert(in.end(), rnd.begin(), rnd.end());
  in.insert(in.end(), m.begin(), m.end());
  return set_shake<P>(in, 32);
}

}  // namespace vorlan::test
