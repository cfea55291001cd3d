#include "lib/sha256.hpp"

#include <algorithm>
#include <cstring>

namespace vorlan::lib {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes, and of the square roots of the first 8 (FIPS 180-4, 4.2.2 and
// 5.3.3): computed from that rule, with the published first and last entries
// checked below.
constexpr bool is_prime(uint32_t n) {
  for (uint32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return n >= 2;
}

constexpr uint32_t nth_prime(int index) {
  uint32_t n = 1;
  for (int found = -1; found < index;)
    if (is_prime(++n)) ++found;
  return n;
}

// The 32 bits after the point of prime^(1/root), by Newton's method in
// double: its 50 bits after the point leave the 32 wanted exact unless one
// lay within 2^-18 of a boundary, which the checks below and SHA-256's test
// vectors would show.
constexpr uint32_t fraction_bits(uint32_t prime, int root) {
  const double p = prime;
  double x = p;
  for (int i = 0; i < 200; ++i) x = root == 2 ? (x + p / x) / 2 : (2 * x + p / (x * x)) / 3;
  const double whole = static_cast<double>(static_cast<uint32_t>(x));
  return static_cast<uint32_t>((x - whole) * 4294967296.0);
}

constexpr std::array<uint32_t, 64> make_k() {
  std::array<uint32_t, 64> k{};
  for (int i = 0; i < 64; ++i) k[i] = fraction_bits(nth_prime(i), 3);
  return k;
}

constexpr std::array<uint32_t, 8> make_h0() {
  std::array<uint32_t, 8> h{};
  for (int i = 0; i < 8; ++i) h[i] = fraction_bits(nth_prime(i), 2);
  return h;
}

constexpr std::array<uint32_t, 64> k = make_k();
constexpr std::array<uint32_t, 8> h0 = make_h0();
static_assert(k[0] == 0x428a2f98 && k[1] == 0x71374491 && k[63] == 0xc67178f2);
static_assert(h0[0] == 0x6a09e667 && h0[7] == 0x5be0cd19);

constexpr uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

uint32_t load_be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

sha256::sha256() { std::memcpy(h_, h0.data(), sizeof h_); }

void sha256::compress(const uint8_t *block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int t = 0; t < 64; ++t) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
}

void sha256::update(std::span<const uint8_t> bytes) {
  total_ += bytes.size();
  while (!bytes.empty()) {
    const size_t take = std::min(sizeof block_ - used_, bytes.size());
    std::memcpy(block_ + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ == sizeof block_) {
      compress(block_);
      used_ = 0;
    }
  }
}

sha256_digest sha256::finish() {
  const uint64_t bits = total_ * 8;
  // 0x80, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  const uint8_t one = 0x80;
  update({&one, 1});
  static constexpr uint8_t zeros[64] = {};
  update({zeros, (sizeof block_ + 56 - used_) % sizeof block_});
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update(length);
  sha256_digest out;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
  return out;
}

sha256_digest sha256_of(std::span<const uint8_t> bytes) {
  sha256 h;
  h.update(bytes);
  return h.finish();
}

}  // namespace vorlan::lib
