// SHAKE and cSHAKE eight at a time over lane-interleaved states.
#include "sha3/keccak8x.h"

#include <bit>
#include <cstring>

#include "common/wipe.hpp"
#include "sha3/keccak_kernels.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan {

namespace {

using keccak::load64;
using keccak::store64;

constexpr unsigned ways = 8;

inline void xor_byte(keccak_state8x &s, unsigned j, unsigned pos, uint8_t b) {
  s.s[ways * (pos / 8) + j] ^= uint64_t{b} << (8 * (pos % 8));
}

// XORs len bytes into state j starting at byte pos (pos + len <= 200).
void xor_bytes(keccak_state8x &s, unsigned j, unsigned pos, const uint8_t *in, unsigned len) {
  for (; len > 0 && pos % 8 != 0; --len) xor_byte(s, j, pos++, *in++);
  for (; len >= 8; len -= 8, pos += 8, in += 8) s.s[ways * (pos / 8) + j] ^= load64(in);
  for (; len > 0; --len) xor_byte(s, j, pos++, *in++);
}

// The padding of a message whose last byte went to pos - 1 in state j.
void pad(keccak_state8x &s, unsigned j, unsigned r, unsigned pos, uint8_t suffix) {
  if (pos == r - 1) {
    xor_byte(s, j, pos, static_cast<uint8_t>(suffix | 0x80));
  } else {
    xor_byte(s, j, pos, suffix);
    xor_byte(s, j, r - 1, 0x80);
  }
}

// The cSHAKE prefix block for custom (empty N) into cleared state j, still to
// be permuted.
void load_prefix(keccak_state8x &s, unsigned j, unsigned r, uint16_t custom) {
  for (unsigned i = 0; i < 25; ++i) s.s[ways * i + j] = 0;
  const uint8_t prefix[8] = {0x01, static_cast<uint8_t>(r), 0x01, 0x00, 0x01, 0x10,
                             static_cast<uint8_t>(custom & 0xFF), static_cast<uint8_t>(custom >> 8)};
  s.s[j] = load64(prefix);
}

// Rate block of state j to out (take <= r bytes of it).
void store_block(uint8_t *out, const keccak_state8x &s, unsigned j, unsigned r, uint64_t take) {
  if (take == r) {
    for (unsigned i = 0; i < r / 8; ++i) store64(out + 8 * i, s.s[ways * i + j]);
    return;
  }
  uint8_t t[SHAKE128_RATE];
  const scoped_wipe wipe_t(t);
  for (unsigned i = 0; i < r / 8; ++i) store64(t + 8 * i, s.s[ways * i + j]);
  std::memcpy(out, t, static_cast<size_t>(take));
}

// The passenger's rate block in lane 7 after a permutation, and its state kept as
// of that block (the lane may be permuted on after it wants no more).
void passenger_emit(cshake128_passenger &p, const keccak_state8x &s) {
  uint8_t block[SHAKE128_RATE];
  const scoped_wipe wipe_block(block);
  for (unsigned i = 0; i < 25; ++i) p.s[i] = s.s[ways * i + ways - 1];
  for (unsigned i = 0; i < SHAKE128_RATE / 8; ++i) store64(block + 8 * i, p.s[i]);
  --p.blocks_left;
  p.take(p, block);
}

void cshake_x8_beside(unsigned r, uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                      const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  keccak_state8x s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  for (unsigned j = 0; j < nout; ++j) load_prefix(s, j, r, custom[j]);
  const bool ride = p != nullptr && nout < ways && p->blocks_left > 0;
  const bool fresh = ride && !p->started;
  if (fresh) {
    load_prefix(s, ways - 1, SHAKE128_RATE, p->custom);
    p->started = true;
  } else if (ride) {
    for (unsigned i = 0; i < 25; ++i) s.s[ways * i + ways - 1] = p->s[i];
  }
  KeccakF1600_StatePermute8x(s);
  for (unsigned j = 0; j < nout; ++j) {
    xor_bytes(s, j, 0, in, static_cast<unsigned>(inlen));
    pad(s, j, r, static_cast<unsigned>(inlen), 0x04);
  }
  if (fresh) {
    xor_bytes(s, ways - 1, 0, p->in, p->inlen);
    pad(s, ways - 1, SHAKE128_RATE, p->inlen, 0x04);
  } else if (ride) {
    passenger_emit(*p, s);
  }
  for (uint64_t done = 0; done < outlen;) {
    KeccakF1600_StatePermute8x(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    for (unsigned j = 0; j < nout; ++j) store_block(out[j] + done, s, j, r, take);
    done += take;
    if (ride && p->blocks_left > 0) passenger_emit(*p, s);
  }
}

// Absorbs eight messages of equal piece lengths and pads them, then squeezes.
void shake_x8(unsigned r, uint8_t *const out[ways], uint64_t outlen, const keccak_piece *const pieces[ways],
              size_t npieces) {
  keccak_state8x s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  unsigned pos = 0;
  for (size_t k = 0; k < npieces; ++k) {
    const uint64_t len = pieces[0][k].len;
    for (uint64_t done = 0; done < len;) {
      const uint64_t room = r - pos;
      const unsigned take = static_cast<unsigned>(len - done < room ? len - done : room);
      for (unsigned j = 0; j < ways; ++j) xor_bytes(s, j, pos, pieces[j][k].data + done, take);
      pos += take;
      done += take;
      if (pos == r) {
        KeccakF1600_StatePermute8x(s);
        pos = 0;
      }
    }
  }
  for (unsigned j = 0; j < ways; ++j) pad(s, j, r, pos, 0x1F);
  for (uint64_t done = 0; done < outlen;) {
    KeccakF1600_StatePermute8x(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    for (unsigned j = 0; j < ways; ++j) store_block(out[j] + done, s, j, r, take);
    done += take;
  }
}

// Stores the rate block of each lane j in mask at out[j]. Where both lanes
// of a pair yield (on a little-endian machine), two rows at a time: one
// 16-byte store holds a lane's words of both, half the stores of one word at
// a time.
void store_rate_blocks(const keccak_state8x &s, unsigned mask, uint8_t *const out[]) {
  constexpr unsigned words = SHAKE128_RATE / 8;
  for (unsigned j = 0; j < ways; j += 2) {
    const unsigned pair = mask >> j & 3;
    unsigned i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      if (pair == 3) {
        using u64x2 = uint64_t __attribute__((vector_size(16)));
        for (; i + 2 <= words; i += 2) {
          u64x2 a, b;  // rows i and i + 1 of lanes j and j + 1
          std::memcpy(&a, &s.s[ways * i + j], 16);
          std::memcpy(&b, &s.s[ways * (i + 1) + j], 16);
          const u64x2 first = __builtin_shufflevector(a, b, 0, 2), second = __builtin_shufflevector(a, b, 1, 3);
          std::memcpy(out[j] + 8 * i, &first, 16);
          std::memcpy(out[j + 1] + 8 * i, &second, 16);
        }
      }
    }
    for (unsigned k = j; k < j + 2; ++k)
      if (mask >> k & 1)
        for (unsigned w = i; w < words; ++w) store64(out[k] + 8 * w, s.s[ways * w + k]);
  }
}

// Where each lane of shake_x8_each is in its message.
struct lane_reader {
  const keccak_piece *pieces;
  size_t npieces, piece = 0;
  uint64_t offset = 0;  // in pieces[piece]
  bool padded = false;
  uint64_t squeezed = 0;
};

// XORs the next rate block of lane j's message into the state, and its
// padding where the message ends within the block (a message that fills the
// block exactly is padded in the next one).
void absorb_next_block(keccak_state8x &s, unsigned j, unsigned r, lane_reader &l) {
  unsigned pos = 0;
  for (; pos < r && l.piece < l.npieces;) {
    const keccak_piece &p = l.pieces[l.piece];
    const uint64_t left = p.len - l.offset;
    const unsigned take = static_cast<unsigned>(left < r - pos ? left : r - pos);
    xor_bytes(s, j, pos, p.data + l.offset, take);
    pos += take;
    l.offset += take;
    if (l.offset == p.len) {
      ++l.piece;
      l.offset = 0;
    }
  }
  if (pos == r) return;
  pad(s, j, r, pos, 0x1F);
  l.padded = true;
}

void shake_x8_each(unsigned r, uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                   const size_t npieces[], unsigned lanes) {
  keccak_state8x s;
  std::memset(s.s, 0, sizeof s.s);
  lane_reader l[ways] = {};
  for (unsigned j = 0; j < lanes; ++j) {
    l[j].pieces = pieces[j];
    l[j].npieces = npieces[j];
  }
  for (unsigned done = outlen == 0 ? lanes : 0; done < lanes;) {
    for (unsigned j = 0; j < lanes; ++j)
      if (!l[j].padded) absorb_next_block(s, j, r, l[j]);
    KeccakF1600_StatePermute8x(s);
    // Every padded lane squeezes: its first block follows the permutation of
    // its padding, each later one the next permutation.
    for (unsigned j = 0; j < lanes; ++j) {
      if (!l[j].padded || l[j].squeezed == outlen) continue;
      const uint64_t take = outlen - l[j].squeezed < r ? outlen - l[j].squeezed : r;
      store_block(out[j] + l[j].squeezed, s, j, r, take);
      l[j].squeezed += take;
      if (l[j].squeezed == outlen) ++done;
    }
  }
}

// Each half of the eight states through a copy on a 4-way permutation.
template <void (*permute4x)(keccak_state4x &)>
void permute_by_halves(keccak_state8x &state) {
  keccak_state4x half;
  const scoped_wipe wipe_half(half);
  for (unsigned h = 0; h < 2; ++h) {
    for (unsigned i = 0; i < 25; ++i) std::memcpy(&half.s[4 * i], &state.s[ways * i + 4 * h], 4 * sizeof half.s[0]);
    permute4x(half);
    for (unsigned i = 0; i < 25; ++i) std::memcpy(&state.s[ways * i + 4 * h], &half.s[4 * i], 4 * sizeof half.s[0]);
  }
}

}  // namespace

namespace detail {

void KeccakF1600_StatePermute8x_portable(keccak_state8x &state) {
  for (unsigned j = 0; j < ways; ++j) {
    keccak_state one;
    const scoped_wipe wipe_one(one);
    for (unsigned i = 0; i < 25; ++i) one[i] = state.s[ways * i + j];
    KeccakF1600_StatePermute(one);
    for (unsigned i = 0; i < 25; ++i) state.s[ways * i + j] = one[i];
  }
}

#if defined(VORLAN_HAVE_AVX2)
void KeccakF1600_StatePermute8x_avx2(keccak_state8x &state) {
  permute_by_halves<KeccakF1600_StatePermute4x_avx2>(state);
}
#endif
#if defined(VORLAN_HAVE_NEON)
void KeccakF1600_StatePermute8x_neon(keccak_state8x &state) {
  permute_by_halves<KeccakF1600_StatePermute4x_neon>(state);
}
void KeccakF1600_StatePermute8x_neon_sha3(keccak_state8x &state) {
  permute_by_halves<KeccakF1600_StatePermute4x_neon_sha3>(state);
}
#endif

}  // namespace detail

void KeccakF1600_StatePermute8x(keccak_state8x &state) { detail::active_keccak().permute8x(state); }

void shake128_x8_pieces(uint8_t *const out[8], uint64_t outlen, const keccak_piece *const pieces[8], size_t npieces) {
  shake_x8(SHAKE128_RATE, out, outlen, pieces, npieces);
}

void shake256_x8_pieces(uint8_t *const out[8], uint64_t outlen, const keccak_piece *const pieces[8], size_t npieces) {
  shake_x8(SHAKE256_RATE, out, outlen, pieces, npieces);
}

void cshake128_simple_x8_beside(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_x8_beside(SHAKE128_RATE, out, nout, outlen, custom, in, inlen, p);
}

void cshake256_simple_x8_beside(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_x8_beside(SHAKE256_RATE, out, nout, outlen, custom, in, inlen, p);
}

void shake128_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                      const size_t npieces[], unsigned lanes) {
  shake_x8_each(SHAKE128_RATE, out, outlen, pieces, npieces, lanes);
}

void shake256_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                      const size_t npieces[], unsigned lanes) {
  shake_x8_each(SHAKE256_RATE, out, outlen, pieces, npieces, lanes);
}

void cshake128_lanes_init(cshake128_lanes8 &c) {
  std::memset(c.s.s, 0, sizeof c.s.s);
  for (unsigned j = 0; j < ways; ++j) {
    c.phase[j] = 0;
    c.in[j] = nullptr;
    c.inlen[j] = 0;
  }
}

void cshake128_lanes_start(cshake128_lanes8 &c, unsigned lane, uint16_t custom, const uint8_t *in, uint64_t inlen) {
  c.in[lane] = in;
  c.inlen[lane] = static_cast<unsigned>(inlen);
  if (custom < cshake128_prefixes_cached) {
    const uint64_t *p = cshake128_prefix_state(custom);
    for (unsigned i = 0; i < 25; ++i) c.s.s[ways * i + lane] = p[i];
    xor_bytes(c.s, lane, 0, in, c.inlen[lane]);
    pad(c.s, lane, SHAKE128_RATE, c.inlen[lane], 0x04);
    c.phase[lane] = 2;
  } else {
    load_prefix(c.s, lane, SHAKE128_RATE, custom);
    c.phase[lane] = 1;
  }
}

void cshake128_lanes_stop(cshake128_lanes8 &c, unsigned lane) { c.phase[lane] = 0; }

unsigned cshake128_lanes_step(cshake128_lanes8 &c, uint8_t *const out[8]) {
  uint8_t any = 0;
  for (unsigned j = 0; j < ways; ++j) any |= c.phase[j];
  if (any == 0) return 0;
  KeccakF1600_StatePermute8x(c.s);
  unsigned yields = 0;
  for (unsigned j = 0; j < ways; ++j) {
    if (c.phase[j] == 1) {
      xor_bytes(c.s, j, 0, c.in[j], c.inlen[j]);
      pad(c.s, j, SHAKE128_RATE, c.inlen[j], 0x04);
      c.phase[j] = 2;
    } else if (c.phase[j] == 2) {
      yields |= 1u << j;
    }
  }
  store_rate_blocks(c.s, yields, out);
  return yields;
}

}  // namespace vorlan
