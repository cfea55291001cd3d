// The sponge code of the lane-interleaved states written once over the number
// of lanes: S is keccak_state4x or keccak_state8x, whose word S::ways * i + j
// is lane i of state j. Included by keccak4x.cpp and keccak8x.cpp only; the
// helpers keep internal linkage there, as they had in each unit, so the
// compiler inlines them as freely.
#pragma once

#include <bit>
#include <cstring>

#include "common/wipe.hpp"
#include "sha3/cshake_prefix.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan {
namespace {  // NOLINT(google-build-namespaces): private to the two units above

using keccak::load64;
using keccak::store64;

[[gnu::always_inline]] inline void permute_lanes(keccak_state4x &s) { KeccakF1600_StatePermute4x(s); }
[[gnu::always_inline]] inline void permute_lanes(keccak_state8x &s) { KeccakF1600_StatePermute8x(s); }

template <class S>
[[gnu::always_inline]] inline void xor_byte(S &s, unsigned j, unsigned pos, uint8_t b) {
  s.s[S::ways * (pos / 8) + j] ^= uint64_t{b} << (8 * (pos % 8));
}

// XORs len bytes into state j starting at byte pos (pos + len <= 200).
template <class S>
void xor_bytes(S &s, unsigned j, unsigned pos, const uint8_t *in, unsigned len) {
  for (; len > 0 && pos % 8 != 0; --len) xor_byte(s, j, pos++, *in++);
  for (; len >= 8; len -= 8, pos += 8, in += 8) s.s[S::ways * (pos / 8) + j] ^= load64(in);
  for (; len > 0; --len) xor_byte(s, j, pos++, *in++);
}

// The padding of a message whose last byte went to pos - 1 in state j.
template <class S>
void pad(S &s, unsigned j, unsigned r, unsigned pos, uint8_t suffix) {
  if (pos == r - 1) {
    xor_byte(s, j, pos, static_cast<uint8_t>(suffix | 0x80));
  } else {
    xor_byte(s, j, pos, suffix);
    xor_byte(s, j, r - 1, 0x80);
  }
}

// Clears state j and loads the cSHAKE prefix block for custom (empty N),
// still to be permuted.
template <class S>
void load_prefix(S &s, unsigned j, unsigned r, uint16_t custom) {
  for (unsigned i = 0; i < 25; ++i) s.s[S::ways * i + j] = 0;
  s.s[j] = keccak::cshake_prefix_lane(r, custom);
}

// XORs a one-block message with its cSHAKE padding into state j.
template <class S>
void absorb_short(S &s, unsigned j, unsigned r, const uint8_t *in, unsigned inlen) {
  xor_bytes(s, j, 0, in, inlen);
  pad(s, j, r, inlen, 0x04);
}

// Rate block of state j to out (take <= r bytes of it; a part block through
// a copy, wiped).
template <class S>
void store_block(uint8_t *out, const S &s, unsigned j, unsigned r, uint64_t take) {
  if (take == r) {
    for (unsigned i = 0; i < r / 8; ++i) store64(out + 8 * i, s.s[S::ways * i + j]);
    return;
  }
  uint8_t t[SHAKE128_RATE];
  const scoped_wipe wipe_t(t);
  for (unsigned i = 0; i < r / 8; ++i) store64(t + 8 * i, s.s[S::ways * i + j]);
  std::memcpy(out, t, static_cast<size_t>(take));
}

// Starts a cSHAKE128 stream of a short input (< 167 bytes) in state j, under
// a public customisation value: from its cached prefix state, absorbed (its
// first block follows the next permutation), where there is one; else its
// prefix block, to be permuted before the input is absorbed. Returns whether
// the input is in.
template <class S>
bool start_public_stream(S &s, unsigned j, uint16_t custom, const uint8_t *in, unsigned inlen) {
  if (custom >= cshake128_prefixes_cached) {
    load_prefix(s, j, SHAKE128_RATE, custom);
    return false;
  }
  const uint64_t *p = cshake128_prefix_state(custom);
  for (unsigned i = 0; i < 25; ++i) s.s[S::ways * i + j] = p[i];
  absorb_short(s, j, SHAKE128_RATE, in, inlen);
  return true;
}

// Absorbs one message per lane, all of equal piece lengths, and pads them;
// as keccak_absorb_pieces on each state.
template <class S>
void absorb_equal(S &s, unsigned r, const keccak_piece *const pieces[], size_t npieces, uint8_t suffix) {
  unsigned pos = 0;
  for (size_t k = 0; k < npieces; ++k) {
    const uint64_t len = pieces[0][k].len;
    for (uint64_t done = 0; done < len;) {
      const uint64_t room = r - pos;
      const unsigned take = static_cast<unsigned>(len - done < room ? len - done : room);
      for (unsigned j = 0; j < S::ways; ++j) xor_bytes(s, j, pos, pieces[j][k].data + done, take);
      pos += take;
      done += take;
      if (pos == r) {
        permute_lanes(s);
        pos = 0;
      }
    }
  }
  for (unsigned j = 0; j < S::ways; ++j) pad(s, j, r, pos, suffix);
}

// Squeezes outlen bytes of every lane j into out[j].
template <class S>
void squeeze_all(uint8_t *const out[], uint64_t outlen, S &s, unsigned r) {
  for (uint64_t done = 0; done < outlen;) {
    permute_lanes(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    for (unsigned j = 0; j < S::ways; ++j) store_block(out[j] + done, s, j, r, take);
    done += take;
  }
}

// SHAKE of one message per lane, all of equal piece lengths.
template <class S>
void shake_equal(unsigned r, uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                 size_t npieces) {
  S s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  absorb_equal(s, r, pieces, npieces, 0x1F);
  squeeze_all(out, outlen, s, r);
}

// The passenger's rate block in the last lane after a permutation, and its
// state kept as of that block (the lane may be permuted on after it wants no
// more).
template <class S>
void passenger_emit(cshake128_passenger &p, const S &s) {
  uint8_t block[SHAKE128_RATE];
  const scoped_wipe wipe_block(block);
  for (unsigned i = 0; i < 25; ++i) p.s[i] = s.s[S::ways * i + S::ways - 1];
  for (unsigned i = 0; i < SHAKE128_RATE / 8; ++i) store64(block + 8 * i, p.s[i]);
  --p.blocks_left;
  p.take(p, block);
}

// cshake*_simple_x4/x8_with_passenger at rate r.
template <class S>
void cshake_with_passenger(unsigned r, uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                           const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  constexpr unsigned last = S::ways - 1;
  S s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  for (unsigned j = 0; j < nout; ++j) load_prefix(s, j, r, custom[j]);
  const bool ride = p != nullptr && nout < S::ways && p->blocks_left > 0;
  bool absorb_next = false;  // the passenger's prefix is being permuted
  if (ride && !p->started) {
    absorb_next = !start_public_stream(s, last, p->custom, p->in, p->inlen);
    p->started = true;
  } else if (ride) {
    for (unsigned i = 0; i < 25; ++i) s.s[S::ways * i + last] = p->s[i];
  }
  permute_lanes(s);
  for (unsigned j = 0; j < nout; ++j) absorb_short(s, j, r, in, static_cast<unsigned>(inlen));
  if (absorb_next) {
    absorb_short(s, last, SHAKE128_RATE, p->in, p->inlen);
  } else if (ride) {
    passenger_emit(*p, s);
  }
  for (uint64_t done = 0; done < outlen;) {
    permute_lanes(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    for (unsigned j = 0; j < nout; ++j) store_block(out[j] + done, s, j, r, take);
    done += take;
    if (ride && p->blocks_left > 0) passenger_emit(*p, s);
  }
}

// Where each lane of shake_each is in its message.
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
template <class S>
void absorb_next_block(S &s, unsigned j, unsigned r, lane_reader &l) {
  unsigned pos = 0;
  while (pos < r && l.piece < l.npieces) {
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

// shake*_x4/x8_each at rate r. Public inputs: nothing is wiped.
template <class S>
void shake_each(unsigned r, uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                const size_t npieces[], unsigned lanes) {
  S s;
  std::memset(s.s, 0, sizeof s.s);
  lane_reader l[S::ways] = {};
  for (unsigned j = 0; j < lanes; ++j) {
    l[j].pieces = pieces[j];
    l[j].npieces = npieces[j];
  }
  for (unsigned done = outlen == 0 ? lanes : 0; done < lanes;) {
    for (unsigned j = 0; j < lanes; ++j)
      if (!l[j].padded) absorb_next_block(s, j, r, l[j]);
    permute_lanes(s);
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

// Stores the cSHAKE128 rate block of each lane j in mask at out[j]. Where
// both lanes of a pair yield (on a little-endian machine), two rows at a
// time: one 16-byte store holds a lane's words of both, half the stores of
// one word at a time.
template <class S>
void store_rate_blocks(const S &s, unsigned mask, uint8_t *const out[]) {
  constexpr unsigned words = SHAKE128_RATE / 8;
  for (unsigned j = 0; j < S::ways; j += 2) {
    const unsigned pair = mask >> j & 3;
    unsigned i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      if (pair == 3) {
        using u64x2 = uint64_t __attribute__((vector_size(16)));
        for (; i + 2 <= words; i += 2) {
          u64x2 a, b;  // rows i and i + 1 of lanes j and j + 1
          std::memcpy(&a, &s.s[S::ways * i + j], 16);
          std::memcpy(&b, &s.s[S::ways * (i + 1) + j], 16);
          const u64x2 first = __builtin_shufflevector(a, b, 0, 2), second = __builtin_shufflevector(a, b, 1, 3);
          std::memcpy(out[j] + 8 * i, &first, 16);
          std::memcpy(out[j + 1] + 8 * i, &second, 16);
        }
      }
    }
    for (unsigned k = j; k < j + 2; ++k)
      if (mask >> k & 1)
        for (unsigned w = i; w < words; ++w) store64(out[k] + 8 * w, s.s[S::ways * w + k]);
  }
}

}  // namespace

// The cshake128_lanes calls of keccak4x.h, instantiated in keccak4x.cpp and
// keccak8x.cpp. Public inputs: nothing is wiped.

template <class S>
void cshake128_lanes_init(cshake128_lanes_of<S> &c) {
  std::memset(c.s.s, 0, sizeof c.s.s);
  for (unsigned j = 0; j < S::ways; ++j) {
    c.phase[j] = 0;
    c.in[j] = nullptr;
    c.inlen[j] = 0;
  }
}

template <class S>
void cshake128_lanes_start(cshake128_lanes_of<S> &c, unsigned lane, uint16_t custom, const uint8_t *in,
                           uint64_t inlen) {
  c.in[lane] = in;
  c.inlen[lane] = static_cast<unsigned>(inlen);
  c.phase[lane] = start_public_stream(c.s, lane, custom, in, c.inlen[lane]) ? 2 : 1;
}

template <class S>
void cshake128_lanes_stop(cshake128_lanes_of<S> &c, unsigned lane) {
  c.phase[lane] = 0;
}

template <class S>
unsigned cshake128_lanes_step(cshake128_lanes_of<S> &c, uint8_t *const out[]) {
  uint8_t any = 0;
  for (unsigned j = 0; j < S::ways; ++j) any |= c.phase[j];
  if (any == 0) return 0;
  permute_lanes(c.s);
  unsigned yields = 0;
  for (unsigned j = 0; j < S::ways; ++j) {
    if (c.phase[j] == 1) {
      absorb_short(c.s, j, SHAKE128_RATE, c.in[j], c.inlen[j]);
      c.phase[j] = 2;
    } else if (c.phase[j] == 2) {
      yields |= 1u << j;
    }
  }
  store_rate_blocks(c.s, yields, out);
  return yields;
}

}  // namespace vorlan
