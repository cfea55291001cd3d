// Shared pieces of the library tests: the two sets as test parameters, a key
// pair and signature made once per set, and output buffers with canaries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/sets.hpp"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "tests/common/bytes.h"

namespace vorlan::lib {

// For gtest's messages: the set's name, not its bytes.
inline void PrintTo(const api_set &s, std::ostream *os) { *os << s.name; }

namespace test {

using ::vorlan::test::bytes;
using ::vorlan::test::concat;
using ::vorlan::test::from_hex;

inline std::string set_tag(const testing::TestParamInfo<api_set> &info) { return info.param.tag; }

// A deterministic key pair and a detached signature of msg under it.
struct signed_material {
  bytes pk, sk, msg, sig;
};

inline signed_material make_material(const api_set &s, uint8_t seed_byte) {
  signed_material m{bytes(s.public_key_bytes), bytes(s.secret_key_bytes), bytes(41), bytes(s.signature_bytes)};
  for (size_t i = 0; i < m.msg.size(); ++i) m.msg[i] = static_cast<uint8_t>(seed_byte + 3 * i);
  const uint8_t seed[VORLAN_SEED_BYTES] = {seed_byte, 0x5e};
  const uint8_t rnd[VORLAN_SEED_BYTES] = {seed_byte, 0x7a};
  EXPECT_EQ(s.keypair_derand(m.pk.data(), m.sk.data(), seed), VORLAN_OK);
  EXPECT_EQ(s.signature_derand(m.sig.data(), m.msg.data(), m.msg.size(), m.sk.data(), rnd), VORLAN_OK);
  return m;
}

// make_material with a message of 700 bytes, longer than a block of either
// rate, so that splits of it fall inside and across blocks.
inline signed_material make_long_material(const api_set &s, uint8_t seed_byte) {
  signed_material m = make_material(s, seed_byte);
  m.msg.resize(700);
  for (size_t i = 0; i < m.msg.size(); ++i) m.msg[i] = static_cast<uint8_t>(i * 7 + seed_byte);
  EXPECT_EQ(s.signature(m.sig.data(), m.msg.data(), m.msg.size(), m.sk.data()), VORLAN_OK);
  return m;
}

// The material of seed byte 1 for set s, made on first use.
inline const signed_material &material_for(const api_set &s) {
  static const signed_material made[] = {make_material(api_sets[0], 1), make_material(api_sets[1], 1)};
  return made[std::string_view(s.tag) == api_sets[0].tag ? 0 : 1];
}

// An output buffer of exactly n bytes between two runs of canary bytes, at an
// odd address so no call may rely on alignment.
class guarded {
 public:
  explicit guarded(size_t n) : n_(n), buf_(n + 2 * pad + 1, canary) {}
  uint8_t *data() { return buf_.data() + pad + 1; }
  bytes contents() const { return bytes(buf_.begin() + pad + 1, buf_.begin() + pad + 1 + n_); }
  size_t size() const { return n_; }
  // Whether the canaries are intact, and whether the buffer itself is too.
  bool canaries_intact() const { return untouched_range(0, pad + 1) && untouched_range(pad + 1 + n_, buf_.size()); }
  bool untouched() const { return untouched_range(0, buf_.size()); }

  static constexpr uint8_t canary = 0xC5;

 private:
  static constexpr size_t pad = 16;
  bool untouched_range(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i)
      if (buf_[i] != canary) return false;
    return true;
  }
  size_t n_;
  bytes buf_;
};

// Fields of a packed area: width bits from bit `at` upwards, least
// significant first.
inline uint64_t get_bits(const bytes &b, uint64_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{(b[(at + i) / 8] >> ((at + i) % 8)) & 1u} << i;
  return v;
}

inline void set_bits(bytes &b, uint64_t at, int width, uint64_t v) {
  for (int i = 0; i < width; ++i) {
    const uint64_t bit = at + i;
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    b[bit / 8] = static_cast<uint8_t>(((v >> i) & 1) ? b[bit / 8] | mask : b[bit / 8] & ~mask);
  }
}

// Where the response sits in a signature (z[j] is coefficient j), and t in a
// public key (all k polynomials in a row).
struct layout {
  int n, z_bits;
  int64_t z_bound;
  int kn, q_log;
  int64_t q;
};

inline layout layout_of(const api_set &s) {
  if (std::string_view(s.tag) == "p1") return {P1::n, P1::z_bits, P1::z_bound, P1::kn, P1::q_log, P1::q};
  return {P3::n, P3::z_bits, P3::z_bound, P3::kn, P3::q_log, P3::q};
}

// Writes v as coefficient j of the response: z_bits-bit two's complement.
inline void set_z(bytes &sig, const layout &l, int j, int64_t v) {
  set_bits(sig, uint64_t(j) * l.z_bits, l.z_bits, static_cast<uint64_t>(v));
}

inline uint64_t t_field(const bytes &pk, const layout &l, int v) {
  return get_bits(pk, uint64_t(v) * l.q_log, l.q_log);
}

inline void set_t_field(bytes &pk, const layout &l, int v, uint64_t value) {
  set_bits(pk, uint64_t(v) * l.q_log, l.q_log, value);
}

// Hands out msg in pieces of the given sizes (cycled), failing after
// fail_after pieces if that is set; counts the calls.
struct pieces {
  const bytes *msg;
  std::vector<size_t> sizes;
  int fail_after = -1;
  size_t at = 0;
  int calls = 0;

  static int next(void *context, const uint8_t **chunk, size_t *len) {
    pieces &p = *static_cast<pieces *>(context);
    if (p.fail_after >= 0 && p.calls == p.fail_after) return 1;
    const size_t n = std::min(p.sizes[static_cast<size_t>(p.calls) % p.sizes.size()], p.msg->size() - p.at);
    ++p.calls;
    *chunk = p.msg->data() + p.at;
    *len = n;
    p.at += n;
    return 0;
  }
};

int verify_in_pieces(const api_set &s, const bytes &sig, const bytes &msg, const bytes &pk, std::vector<size_t> sizes,
                     int fail_after = -1) {
  pieces p{&msg, std::move(sizes), fail_after};
  return s.verify_stream(sig.data(), pieces::next, &p, pk.data());
}

}  // namespace test
}  // namespace vorlan::lib
