// Keccak-f[1600] (FIPS 202), its sponge, SHAKE128/256 and cSHAKE128/256 with an
// empty function name and a two-byte customisation string (SP 800-185).
#include "sha3/fips202.h"

#include <cstring>
#include <utility>

#include "common/wipe.hpp"
#include "sha3/cshake_prefix.hpp"
#include "sha3/keccak_kernels.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan {

namespace {

struct portable_tag {};
using scalar_ops = keccak::scalar_ops<portable_tag>;
using keccak::load64;
using keccak::store64;

// The permutation the sponge uses: that of the kernel set in force.
inline void permute(keccak_state s) { detail::active_keccak().permute(s); }

// ---------------------------------------------------------------------------
// Byte view of the state: byte j is byte j mod 8 of lane j / 8, little-endian.

inline void xor_byte(keccak_state s, unsigned pos, uint8_t b) { s[pos / 8] ^= uint64_t{b} << (8 * (pos % 8)); }

// XORs len bytes into the state starting at byte pos (pos + len <= 200).
void xor_bytes(keccak_state s, unsigned pos, const uint8_t *in, unsigned len) {
  while (len > 0 && pos % 8 != 0) {
    xor_byte(s, pos++, *in++);
    --len;
  }
  while (len >= 8) {
    s[pos / 8] ^= load64(in);
    pos += 8;
    in += 8;
    len -= 8;
  }
  while (len > 0) {
    xor_byte(s, pos++, *in++);
    --len;
  }
}

// XORs one whole block of r bytes into lanes 0 .. r/8 - 1.
inline void xor_block(keccak_state s, unsigned r, const uint8_t *in) {
  for (unsigned i = 0; i < r / 8; ++i) s[i] ^= load64(in + 8 * i);
}

// Padding of a final block holding pos message bytes (0 <= pos < r): the block
// has pad at byte pos and 0x80 ORed into byte r - 1. XORing that block into
// the state equals XORing those (at most two) nonzero bytes.
inline void xor_padding(keccak_state s, unsigned r, unsigned pos, uint8_t pad) {
  if (pos == r - 1) {
    xor_byte(s, pos, static_cast<uint8_t>(pad | 0x80));
  } else {
    xor_byte(s, pos, pad);
    xor_byte(s, r - 1, 0x80);
  }
}

// XORs len more message bytes into a state that holds pos bytes of the
// current block (0 <= pos < r), permuting after every full block; returns the
// new pos.
unsigned absorb_from(keccak_state s, unsigned r, unsigned pos, const uint8_t *in, uint64_t len) {
  // Complete a block begun earlier.
  if (pos > 0 && len > 0) {
    const unsigned take = len < r - pos ? static_cast<unsigned>(len) : r - pos;
    xor_bytes(s, pos, in, take);
    pos += take;
    in += take;
    len -= take;
    if (pos == r) {
      permute(s);
      pos = 0;
    }
  }
  // Whole blocks straight from the input (pos is 0 here whenever len > 0).
  while (len >= r) {
    xor_block(s, r, in);
    permute(s);
    in += r;
    len -= r;
  }
  if (len > 0) {
    xor_bytes(s, pos, in, static_cast<unsigned>(len));
    pos += static_cast<unsigned>(len);
  }
  return pos;
}

// Clears the state and absorbs the cSHAKE prefix block
// bytepad(encode_string("") || encode_string(S), r) with S = (custom & 0xFF, custom >> 8).
void cshake_prefix(keccak_state s, unsigned r, uint16_t custom) {
  for (unsigned i = 0; i < 25; ++i) s[i] = 0;
  s[0] = keccak::cshake_prefix_lane(r, custom);
  permute(s);
}

// The cSHAKE128 states after the prefix blocks of 0 .. cshake128_prefixes_cached - 1,
// each its own constant expression (a compiler's step limit applies to each).
struct prefix_state {
  uint64_t s[25];
};
struct prefix_table {
  prefix_state e[cshake128_prefixes_cached];
};

constexpr prefix_state permuted_prefix(uint16_t custom) {
  prefix_state p{};
  p.s[0] = keccak::cshake_prefix_lane(SHAKE128_RATE, custom);
  keccak::permute<scalar_ops>(p.s);
  return p;
}

template <unsigned custom>
constexpr prefix_state prefix_of = permuted_prefix(custom);

template <unsigned... custom>
constexpr prefix_table make_prefix_table(std::integer_sequence<unsigned, custom...>) {
  return prefix_table{{prefix_of<custom>...}};
}

constexpr prefix_table prefix_states =
    make_prefix_table(std::make_integer_sequence<unsigned, cshake128_prefixes_cached>{});

// Squeezes outlen bytes from an absorbed state: whole blocks straight into
// output, a final partial block through a local buffer. Counted down, not
// divided: this unit holds no division instruction.
void squeeze_bytes(uint8_t *output, uint64_t outlen, keccak_state s, unsigned r) {
  while (outlen >= r) {
    sponge_squeeze(output, 1, s, r);
    output += r;
    outlen -= r;
  }
  if (outlen > 0) {
    uint8_t t[SHAKE128_RATE];
    const scoped_wipe wipe_t(t);
    sponge_squeeze(t, 1, s, r);
    std::memcpy(output, t, static_cast<size_t>(outlen));
  }
}

// Overwrites the stack just below the caller's frame, where the permutation
// that has just returned kept its lane copies and spill slots: they cannot be
// wiped from inside without keeping every lane in memory, and they hold the
// sponge's (secret) state. Not inlined, so that its array lies where those
// frames were; a unit built for the baseline, so every path may call it.
// AddressSanitizer's redzones make every frame between the caller and the
// permutation larger, so the area reaches further there.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t stack_wipe_bytes = 32768;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t stack_wipe_bytes = 32768;
#else
constexpr size_t stack_wipe_bytes = 4096;
#endif
#else
constexpr size_t stack_wipe_bytes = 4096;
#endif

[[gnu::noinline]] void wipe_stack_below() {
  uint8_t area[stack_wipe_bytes];
  secure_wipe(area, sizeof area);
}

void shake_pieces(uint8_t *output, uint64_t outlen, const keccak_piece *pieces, size_t npieces, unsigned r) {
  keccak_state s = {0};
  const scoped_wipe wipe_s(s);
  keccak_absorb_pieces(s, r, pieces, npieces, 0x1F);
  squeeze_bytes(output, outlen, s, r);
  wipe_stack_below();
}

void shake_oneshot(uint8_t *output, uint64_t outlen, const uint8_t *input, uint64_t inlen, unsigned r) {
  keccak_state s = {0};
  const scoped_wipe wipe_s(s);
  keccak_absorb(s, r, input, inlen, 0x1F);
  squeeze_bytes(output, outlen, s, r);
  wipe_stack_below();
}

void cshake_oneshot(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen,
                    unsigned r) {
  keccak_state s;
  const scoped_wipe wipe_s(s);
  cshake_prefix(s, r, custom);
  keccak_absorb(s, r, input, inlen, 0x04);
  squeeze_bytes(output, outlen, s, r);
  wipe_stack_below();
}

}  // namespace

const uint64_t KeccakF_RoundConstants[24] = {
    keccak::round_constants.v[0],  keccak::round_constants.v[1],  keccak::round_constants.v[2],
    keccak::round_constants.v[3],  keccak::round_constants.v[4],  keccak::round_constants.v[5],
    keccak::round_constants.v[6],  keccak::round_constants.v[7],  keccak::round_constants.v[8],
    keccak::round_constants.v[9],  keccak::round_constants.v[10], keccak::round_constants.v[11],
    keccak::round_constants.v[12], keccak::round_constants.v[13], keccak::round_constants.v[14],
    keccak::round_constants.v[15], keccak::round_constants.v[16], keccak::round_constants.v[17],
    keccak::round_constants.v[18], keccak::round_constants.v[19], keccak::round_constants.v[20],
    keccak::round_constants.v[21], keccak::round_constants.v[22], keccak::round_constants.v[23]};

// ---------------------------------------------------------------------------
// Permutation and sponge

void KeccakF1600_StatePermute(keccak_state state) { keccak::permute<scalar_ops>(state); }

void keccak_absorb(keccak_state state, unsigned r, const uint8_t *input, uint64_t inlen, uint8_t pad) {
  while (inlen >= r) {
    xor_block(state, r, input);
    permute(state);
    input += r;
    inlen -= r;
  }
  // Final block: r zero bytes, the remaining input, pad, and 0x80 ORed into byte r - 1.
  uint8_t t[200] = {0};
  const scoped_wipe wipe_t(t);
  if (inlen > 0) std::memcpy(t, input, static_cast<size_t>(inlen));
  t[inlen] = pad;
  t[r - 1] |= 0x80;
  xor_block(state, r, t);
}

void keccak_absorb_more(keccak_stream &st, unsigned r, const uint8_t *in, uint64_t len) {
  st.pos = absorb_from(st.state, r, st.pos, in, len);
}

void keccak_absorb_end(keccak_stream &st, unsigned r, uint8_t pad) {
  xor_padding(st.state, r, st.pos, pad);
  st.pos = 0;
}

void keccak_absorb_pieces(keccak_state state, unsigned r, const keccak_piece *pieces, size_t npieces, uint8_t pad) {
  unsigned pos = 0;
  for (size_t k = 0; k < npieces; ++k) pos = absorb_from(state, r, pos, pieces[k].data, pieces[k].len);
  xor_padding(state, r, pos, pad);
}

void sponge_squeeze(uint8_t *output, uint64_t nblocks, keccak_state state, unsigned r) {
  while (nblocks > 0) {
    permute(state);
    for (unsigned i = 0; i < r / 8; ++i) store64(output + 8 * i, state[i]);
    output += r;
    --nblocks;
  }
}

// ---------------------------------------------------------------------------
// SHAKE and cSHAKE

void shake128_absorb(keccak_state state, const uint8_t *input, uint32_t inlen) {
  keccak_absorb(state, SHAKE128_RATE, input, inlen, 0x1F);
}

void shake128_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state) {
  sponge_squeeze(output, nblocks, state, SHAKE128_RATE);
}

void shake128(uint8_t *output, uint64_t outlen, const uint8_t *input, uint64_t inlen) {
  shake_oneshot(output, outlen, input, inlen, SHAKE128_RATE);
}

void cshake128_simple_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  cshake_prefix(state, SHAKE128_RATE, custom);
  keccak_absorb(state, SHAKE128_RATE, input, inlen, 0x04);
}

void cshake128_simple_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state) {
  sponge_squeeze(output, nblocks, state, SHAKE128_RATE);
}

void cshake128_simple(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  cshake_oneshot(output, outlen, custom, input, inlen, SHAKE128_RATE);
}

const uint64_t *cshake128_prefix_state(uint16_t custom) { return prefix_states.e[custom].s; }

void cshake128_public_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  if (custom < cshake128_prefixes_cached) {
    std::memcpy(state, prefix_states.e[custom].s, sizeof prefix_states.e[custom].s);
  } else {
    cshake_prefix(state, SHAKE128_RATE, custom);
  }
  keccak_absorb(state, SHAKE128_RATE, input, inlen, 0x04);
}

void cshake128_public(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  keccak_state s;
  cshake128_public_absorb(s, custom, input, inlen);
  squeeze_bytes(output, outlen, s, SHAKE128_RATE);
}

void shake256_absorb(keccak_state state, const uint8_t *input, uint32_t inlen) {
  keccak_absorb(state, SHAKE256_RATE, input, inlen, 0x1F);
}

void shake256_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state) {
  sponge_squeeze(output, nblocks, state, SHAKE256_RATE);
}

void shake256(uint8_t *output, uint64_t outlen, const uint8_t *input, uint64_t inlen) {
  shake_oneshot(output, outlen, input, inlen, SHAKE256_RATE);
}

void cshake256_simple_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  cshake_prefix(state, SHAKE256_RATE, custom);
  keccak_absorb(state, SHAKE256_RATE, input, inlen, 0x04);
}

void cshake256_simple_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state) {
  sponge_squeeze(output, nblocks, state, SHAKE256_RATE);
}

void keccak_wipe_stack_below() { wipe_stack_below(); }

void cshake256_simple(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen) {
  cshake_oneshot(output, outlen, custom, input, inlen, SHAKE256_RATE);
}

void shake_stream_squeeze(uint8_t *output, uint64_t outlen, keccak_stream &st, unsigned r) {
  squeeze_bytes(output, outlen, st.state, r);
}

void shake128_pieces(uint8_t *output, uint64_t outlen, const keccak_piece *pieces, size_t npieces) {
  shake_pieces(output, outlen, pieces, npieces, SHAKE128_RATE);
}

void shake256_pieces(uint8_t *output, uint64_t outlen, const keccak_piece *pieces, size_t npieces) {
  shake_pieces(output, outlen, pieces, npieces, SHAKE256_RATE);
}

}  // namespace vorlan
