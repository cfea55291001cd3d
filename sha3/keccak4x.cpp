// SHAKE and cSHAKE four at a time over lane-interleaved states.
#include "sha3/keccak4x.h"

#include <bit>
#include <cstring>

#include "common/wipe.hpp"
#include "sha3/cshake_prefix.hpp"
#include "sha3/keccak_kernels.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan {

namespace {

using keccak::load64;
using keccak::store64;

inline void xor_byte(keccak_state4x &s, unsigned j, unsigned pos, uint8_t b) {
  s.s[4 * (pos / 8) + j] ^= uint64_t{b} << (8 * (pos % 8));
}

// XORs len bytes into state j starting at byte pos (pos + len <= 200).
void xor_bytes(keccak_state4x &s, unsigned j, unsigned pos, const uint8_t *in, unsigned len) {
  while (len > 0 && pos % 8 != 0) {
    xor_byte(s, j, pos++, *in++);
    --len;
  }
  while (len >= 8) {
    s.s[4 * (pos / 8) + j] ^= load64(in);
    pos += 8;
    in += 8;
    len -= 8;
  }
  while (len > 0) {
    xor_byte(s, j, pos++, *in++);
    --len;
  }
}

// Absorbs four messages of equal piece lengths and pads them; as
// keccak_absorb_pieces on each state.
void absorb_x4(keccak_state4x &s, unsigned r, const keccak_piece *const pieces[4], size_t npieces, uint8_t pad) {
  unsigned pos = 0;
  for (size_t k = 0; k < npieces; ++k) {
    uint64_t done = 0;
    const uint64_t len = pieces[0][k].len;
    while (done < len) {
      const uint64_t room = r - pos;
      const unsigned take = static_cast<unsigned>(len - done < room ? len - done : room);
      for (unsigned j = 0; j < 4; ++j) xor_bytes(s, j, pos, pieces[j][k].data + done, take);
      pos += take;
      done += take;
      if (pos == r) {
        KeccakF1600_StatePermute4x(s);
        pos = 0;
      }
    }
  }
  for (unsigned j = 0; j < 4; ++j) {
    if (pos == r - 1) {
      xor_byte(s, j, pos, static_cast<uint8_t>(pad | 0x80));
    } else {
      xor_byte(s, j, pos, pad);
      xor_byte(s, j, r - 1, 0x80);
    }
  }
}

void squeeze_x4(uint8_t *const out[4], uint64_t outlen, keccak_state4x &s, unsigned r) {
  uint64_t done = 0;
  while (done < outlen) {
    KeccakF1600_StatePermute4x(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    if (take == r) {
      for (unsigned i = 0; i < r / 8; ++i)
        for (unsigned j = 0; j < 4; ++j) store64(out[j] + done + 8 * i, s.s[4 * i + j]);
    } else {
      uint8_t t[SHAKE128_RATE];
      const scoped_wipe wipe_t(t);
      for (unsigned j = 0; j < 4; ++j) {
        for (unsigned i = 0; i < r / 8; ++i) store64(t + 8 * i, s.s[4 * i + j]);
        std::memcpy(out[j] + done, t, static_cast<size_t>(take));
      }
    }
    done += take;
  }
}

// Clears state j and loads the cSHAKE prefix block for custom (still to be permuted).
void load_prefix(keccak_state4x &s, unsigned j, unsigned r, uint16_t custom) {
  for (unsigned i = 0; i < 25; ++i) s.s[4 * i + j] = 0;
  s.s[j] = keccak::cshake_prefix_lane(r, custom);
}

// XORs a one-block message with its cSHAKE padding into state j.
void absorb_short(keccak_state4x &s, unsigned j, unsigned r, const uint8_t *in, unsigned inlen) {
  xor_bytes(s, j, 0, in, inlen);
  if (inlen == r - 1) {
    xor_byte(s, j, inlen, 0x04 | 0x80);
  } else {
    xor_byte(s, j, inlen, 0x04);
    xor_byte(s, j, r - 1, 0x80);
  }
}

// Starts a cSHAKE128 stream of a short input (< 167 bytes) in state j, under
// a public customisation value: from its cached prefix state, absorbed (its
// first block follows the next permutation), where there is one; else its
// prefix block, to be permuted before the input is absorbed. Returns whether
// the input is in.
bool start_public_stream(keccak_state4x &s, unsigned j, uint16_t custom, const uint8_t *in, unsigned inlen) {
  if (custom >= cshake128_prefixes_cached) {
    load_prefix(s, j, SHAKE128_RATE, custom);
    return false;
  }
  const uint64_t *p = cshake128_prefix_state(custom);
  for (unsigned i = 0; i < 25; ++i) s.s[4 * i + j] = p[i];
  absorb_short(s, j, SHAKE128_RATE, in, inlen);
  return true;
}

// Gives lane j the next block of c, or leaves it idle when none is left.
void start_block_job(cshake128_long_and_blocks &c, unsigned j) {
  if (c.next_job < c.nblocks) {
    c.job[j] = static_cast<int>(c.next_job);
    c.absorbed[j] = start_public_stream(c.s, j, static_cast<uint16_t>(c.first_custom + c.next_job), c.in, c.inlen);
    ++c.next_job;
  } else {
    c.job[j] = -2;
  }
}

void cshake_x4(unsigned r, uint8_t *const out[4], uint64_t outlen, const uint16_t custom[4], const uint8_t *in,
               uint64_t inlen) {
  keccak_state4x s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  for (unsigned j = 0; j < 4; ++j) load_prefix(s, j, r, custom[j]);
  KeccakF1600_StatePermute4x(s);
  const keccak_piece piece{in, inlen};
  const keccak_piece *const pieces[4] = {&piece, &piece, &piece, &piece};
  absorb_x4(s, r, pieces, 1, 0x04);
  squeeze_x4(out, outlen, s, r);
}

// The passenger's rate block in lane 3 after a permutation, and its state kept
// as of that block (the lane may be permuted on after it wants no more).
void passenger_emit(cshake128_passenger &p, const keccak_state4x &s) {
  uint8_t block[SHAKE128_RATE];
  for (unsigned i = 0; i < 25; ++i) p.s[i] = s.s[4 * i + 3];
  for (unsigned i = 0; i < SHAKE128_RATE / 8; ++i) store64(block + 8 * i, p.s[i]);
  --p.blocks_left;
  p.take(p, block);
}

void cshake_x4_with_passenger(unsigned r, uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                      const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  keccak_state4x s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  for (unsigned j = 0; j < nout; ++j) load_prefix(s, j, r, custom[j]);
  const bool ride = p != nullptr && nout < 4 && p->blocks_left > 0;
  bool absorb_next = false;  // the passenger's prefix is being permuted
  if (ride && !p->started) {
    absorb_next = !start_public_stream(s, 3, p->custom, p->in, p->inlen);
    p->started = true;
  } else if (ride) {
    for (unsigned i = 0; i < 25; ++i) s.s[4 * i + 3] = p->s[i];
  }
  KeccakF1600_StatePermute4x(s);
  for (unsigned j = 0; j < nout; ++j) absorb_short(s, j, r, in, static_cast<unsigned>(inlen));
  if (absorb_next) {
    absorb_short(s, 3, SHAKE128_RATE, p->in, p->inlen);
  } else if (ride) {
    passenger_emit(*p, s);
  }
  uint8_t t[SHAKE128_RATE];
  const scoped_wipe wipe_t(t);
  for (uint64_t done = 0; done < outlen;) {
    KeccakF1600_StatePermute4x(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    for (unsigned j = 0; j < nout; ++j) {
      uint8_t *dst = take == r ? out[j] + done : t;
      for (unsigned i = 0; i < r / 8; ++i) store64(dst + 8 * i, s.s[4 * i + j]);
      if (take < r) std::memcpy(out[j] + done, t, static_cast<size_t>(take));
    }
    done += take;
    if (ride && p->blocks_left > 0) passenger_emit(*p, s);
  }
}

void shake_x4(unsigned r, uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces) {
  keccak_state4x s;
  const scoped_wipe wipe_s(s);
  std::memset(s.s, 0, sizeof s.s);
  absorb_x4(s, r, pieces, npieces, 0x1F);
  squeeze_x4(out, outlen, s, r);
}

}  // namespace

namespace detail {

void KeccakF1600_StatePermute4x_portable(keccak_state4x &state) {
  for (unsigned j = 0; j < 4; ++j) {
    keccak_state one;
    const scoped_wipe wipe_one(one);
    for (unsigned i = 0; i < 25; ++i) one[i] = state.s[4 * i + j];
    KeccakF1600_StatePermute(one);
    for (unsigned i = 0; i < 25; ++i) state.s[4 * i + j] = one[i];
  }
}

}  // namespace detail

void KeccakF1600_StatePermute4x(keccak_state4x &state) { detail::active_keccak().permute4x(state); }

namespace {

// Stores the rate block of each lane j in mask at dst[j]. With all four
// lanes on a little-endian machine, two rows at a time: one 16-byte store
// holds a lane's words of both (half the stores of one word at a time).
void store_rate_blocks(const keccak_state4x &s, unsigned mask, uint8_t *const dst[4]) {
  constexpr unsigned words = SHAKE128_RATE / 8;
  unsigned i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (mask == 0xF) {
      using u64x2 = uint64_t __attribute__((vector_size(16)));
      for (; i + 2 <= words; i += 2) {
        u64x2 a0, a1, b0, b1;  // rows i and i + 1, lanes 0-1 and 2-3
        std::memcpy(&a0, &s.s[4 * i], 16);
        std::memcpy(&a1, &s.s[4 * i + 2], 16);
        std::memcpy(&b0, &s.s[4 * i + 4], 16);
        std::memcpy(&b1, &s.s[4 * i + 6], 16);
        const u64x2 l0 = __builtin_shufflevector(a0, b0, 0, 2), l1 = __builtin_shufflevector(a0, b0, 1, 3);
        const u64x2 l2 = __builtin_shufflevector(a1, b1, 0, 2), l3 = __builtin_shufflevector(a1, b1, 1, 3);
        std::memcpy(dst[0] + 8 * i, &l0, 16);
        std::memcpy(dst[1] + 8 * i, &l1, 16);
        std::memcpy(dst[2] + 8 * i, &l2, 16);
        std::memcpy(dst[3] + 8 * i, &l3, 16);
      }
    }
  }
  for (unsigned j = 0; j < 4; ++j)
    if (mask >> j & 1)
      for (unsigned k = i; k < words; ++k) store64(dst[j] + 8 * k, s.s[4 * k + j]);
}

// Moves what len wants of c's pending block (not empty) to out.
template <class C>
void read_pending(C &c, uint8_t *&out, uint64_t &len) {
  const unsigned take = len < c.pending_len ? static_cast<unsigned>(len) : c.pending_len;
  std::memcpy(out, c.pending + (SHAKE128_RATE - c.pending_len), take);
  c.pending_len -= take;
  out += take;
  len -= take;
}

// One permutation of all lanes, then each lane's next step: a lane whose
// prefix was permuted absorbs its input; a block lane whose input was
// permuted stores its block and takes the next one; the long-output lane
// stores its rate block at long_out. Returns whether it did.
bool mixed_step(cshake128_long_and_blocks &c, uint8_t *long_out) {
  constexpr unsigned r = SHAKE128_RATE;
  KeccakF1600_StatePermute4x(c.s);
  bool emitted = false;
  unsigned restart = 0, stores = 0;
  uint8_t *dst[4] = {};
  for (unsigned j = 0; j < 4; ++j) {
    if (c.job[j] == -2) continue;
    if (!c.absorbed[j]) {
      absorb_short(c.s, j, r, c.in, c.inlen);
      c.absorbed[j] = true;
      continue;
    }
    dst[j] = c.job[j] >= 0 ? c.blocks[c.job[j]] : long_out;
    stores |= 1u << j;
    if (c.job[j] >= 0) {
      restart |= 1u << j;
    } else {
      emitted = true;
    }
  }
  store_rate_blocks(c.s, stores, dst);
  for (unsigned j = 0; j < 4; ++j)  // in lane order: the blocks' order
    if (restart >> j & 1) start_block_job(c, j);
  return emitted;
}

}  // namespace

void cshake128_long_and_blocks_init(cshake128_long_and_blocks &c, uint16_t custom, uint8_t (*blocks)[SHAKE128_RATE],
                                    size_t nblocks, uint16_t first_custom, const uint8_t *in, uint64_t inlen) {
  std::memset(c.s.s, 0, sizeof c.s.s);
  c.blocks = blocks;
  c.nblocks = nblocks;
  c.next_job = 0;
  c.first_custom = first_custom;
  c.in = in;
  c.inlen = static_cast<unsigned>(inlen);
  c.pending_len = 0;
  c.job[0] = -1;
  c.absorbed[0] = start_public_stream(c.s, 0, custom, in, c.inlen);
  for (unsigned j = 1; j < 4; ++j) start_block_job(c, j);
}

// Whole rate blocks of the long output go straight to out; a part block
// through pending.
void cshake128_long_and_blocks_read(cshake128_long_and_blocks &c, uint8_t *out, uint64_t len) {
  constexpr unsigned r = SHAKE128_RATE;
  while (len > 0) {
    if (c.pending_len == 0) {
      if (len >= r) {
        if (mixed_step(c, out)) {
          out += r;
          len -= r;
        }
      } else if (mixed_step(c, c.pending)) {
        c.pending_len = r;
      }
      continue;
    }
    read_pending(c, out, len);
  }
}

void cshake128_long_and_blocks_finish(cshake128_long_and_blocks &c) {
  c.pending_len = 0;
  start_block_job(c, 0);
  while (c.job[0] != -2 || c.job[1] != -2 || c.job[2] != -2 || c.job[3] != -2) mixed_step(c, c.pending);
}

namespace {

// The next len bytes of a long output from its pending block, stepping the
// lanes whenever it is used up.
template <class C, void (*step)(C &)>
void read_long(C &c, uint8_t *out, uint64_t len) {
  while (len > 0) {
    if (c.pending_len == 0) {
      step(c);
      continue;
    }
    read_pending(c, out, len);
  }
}

// One permutation of all lanes. The first one is of the streams' prefixes,
// after which they absorb their input, and of the long output's prefix too
// unless it started from its cached state; every later one yields a rate
// block of each lane: the long output's into pending, the streams' while
// they are short.
void streams_step(cshake128_long_and_streams &c) {
  constexpr unsigned r = SHAKE128_RATE;
  KeccakF1600_StatePermute4x(c.s);
  const bool first = c.steps++ == 0;
  if (first && !c.long_ahead) absorb_short(c.s, 0, r, c.in, c.inlen);
  if (!first || c.long_ahead) {
    for (unsigned i = 0; i < r / 8; ++i) store64(c.pending + 8 * i, c.s.s[4 * i]);
    c.pending_len = r;
  }
  if (first) {
    for (unsigned j = 1; j < 4; ++j) absorb_short(c.s, j, r, c.streams_in, c.streams_inlen);
    return;
  }
  if (c.streams_done >= c.streams_len) return;
  const uint64_t left = c.streams_len - c.streams_done;
  const unsigned take = left < r ? static_cast<unsigned>(left) : r;
  uint8_t t[r];
  const scoped_wipe wipe_t(t);
  for (unsigned j = 1; j < 4; ++j) {
    for (unsigned i = 0; i < r / 8; ++i) store64(t + 8 * i, c.s.s[4 * i + j]);
    std::memcpy(c.streams[j - 1] + c.streams_done, t, take);
  }
  c.streams_done += take;
}

// Lane j of s as a single state, and back.
void lane_out(keccak_state out, const keccak_state4x &s, unsigned j) {
  for (unsigned i = 0; i < 25; ++i) out[i] = s.s[4 * i + j];
}
void lane_in(keccak_state4x &s, unsigned j, const keccak_state in) {
  for (unsigned i = 0; i < 25; ++i) s.s[4 * i + j] = in[i];
}

// squeeze_x4 of lanes 0 and 1 only (out[0], out[1]).
void squeeze_pair(uint8_t *const out[4], uint64_t outlen, keccak_state4x &s, unsigned r) {
  uint64_t done = 0;
  while (done < outlen) {
    KeccakF1600_StatePermute4x(s);
    const uint64_t take = outlen - done < r ? outlen - done : r;
    uint8_t t[SHAKE128_RATE];
    const scoped_wipe wipe_t(t);
    for (unsigned j = 0; j < 2; ++j) {
      for (unsigned i = 0; i < (take + 7) / 8; ++i) store64(t + 8 * i, s.s[4 * i + j]);
      std::memcpy(out[j] + done, t, static_cast<size_t>(take));
    }
    done += take;
  }
}

}  // namespace

void cshake128_long_and_streams_init(cshake128_long_and_streams &c, uint16_t custom, const uint8_t *in, uint64_t inlen,
                                     uint8_t *const streams[3], uint64_t streams_len, const uint16_t streams_custom[3],
                                     const uint8_t *streams_in, uint64_t streams_inlen) {
  std::memset(c.s.s, 0, sizeof c.s.s);
  c.long_ahead = start_public_stream(c.s, 0, custom, in, static_cast<unsigned>(inlen));
  for (unsigned j = 1; j < 4; ++j) {
    load_prefix(c.s, j, SHAKE128_RATE, streams_custom[j - 1]);
    c.streams[j - 1] = streams[j - 1];
  }
  c.streams_len = streams_len;
  c.streams_done = 0;
  c.steps = 0;
  c.in = in;
  c.inlen = static_cast<unsigned>(inlen);
  c.streams_in = streams_in;
  c.streams_inlen = static_cast<unsigned>(streams_inlen);
  c.pending_len = 0;
}

void cshake128_long_and_streams_read(cshake128_long_and_streams &c, uint8_t *out, uint64_t len) {
  read_long<cshake128_long_and_streams, streams_step>(c, out, len);
}

void cshake128_long_and_streams_finish(cshake128_long_and_streams &c) {
  while (c.steps == 0 || c.streams_done < c.streams_len) streams_step(c);
}

void cshake128_simple_x4(uint8_t *const out[4], uint64_t outlen, const uint16_t custom[4], const uint8_t *in,
                         uint64_t inlen) {
  cshake_x4(SHAKE128_RATE, out, outlen, custom, in, inlen);
}

void cshake256_simple_x4(uint8_t *const out[4], uint64_t outlen, const uint16_t custom[4], const uint8_t *in,
                         uint64_t inlen) {
  cshake_x4(SHAKE256_RATE, out, outlen, custom, in, inlen);
}

void cshake128_simple_x4_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_x4_with_passenger(SHAKE128_RATE, out, nout, outlen, custom, in, inlen, p);
}

void cshake256_simple_x4_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_x4_with_passenger(SHAKE256_RATE, out, nout, outlen, custom, in, inlen, p);
}

void shake128_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces) {
  shake_x4(SHAKE128_RATE, out, outlen, pieces, npieces);
}

void shake256_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces) {
  shake_x4(SHAKE256_RATE, out, outlen, pieces, npieces);
}

namespace {

// Where each lane of shake_x4_each is in its message.
struct lane_reader {
  const keccak_piece *pieces;
  size_t npieces, piece = 0;
  uint64_t offset = 0;  // in pieces[piece]
  bool padded = false;
  uint64_t squeezed = 0;
};

// XORs the next rate block of lane j's message into the state, and its
// padding where the message ends within the block.
void absorb_next_block(keccak_state4x &s, unsigned j, unsigned r, lane_reader &l, uint8_t pad) {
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
  if (pos == r) return;  // a message that fills the block exactly is padded in the next one
  if (pos == r - 1) {
    xor_byte(s, j, pos, static_cast<uint8_t>(pad | 0x80));
  } else {
    xor_byte(s, j, pos, pad);
    xor_byte(s, j, r - 1, 0x80);
  }
  l.padded = true;
}

void shake_x4_each(unsigned r, uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                   const size_t npieces[], unsigned lanes) {
  keccak_state4x s;
  std::memset(s.s, 0, sizeof s.s);
  lane_reader l[4] = {};
  for (unsigned j = 0; j < lanes; ++j) {
    l[j].pieces = pieces[j];
    l[j].npieces = npieces[j];
  }
  unsigned done = outlen == 0 ? lanes : 0;
  uint8_t t[SHAKE128_RATE];
  while (done < lanes) {
    for (unsigned j = 0; j < lanes; ++j)
      if (!l[j].padded) absorb_next_block(s, j, r, l[j], 0x1F);
    KeccakF1600_StatePermute4x(s);
    // Every padded lane squeezes: its first block follows the permutation of
    // its padding, each later one the next permutation.
    for (unsigned j = 0; j < lanes; ++j) {
      if (!l[j].padded || l[j].squeezed == outlen) continue;
      const uint64_t take = outlen - l[j].squeezed < r ? outlen - l[j].squeezed : r;
      for (unsigned i = 0; i < r / 8; ++i) store64(t + 8 * i, s.s[4 * i + j]);
      std::memcpy(out[j] + l[j].squeezed, t, static_cast<size_t>(take));
      l[j].squeezed += take;
      if (l[j].squeezed == outlen) ++done;
    }
  }
}

}  // namespace

void shake128_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                      const size_t npieces[], unsigned lanes) {
  shake_x4_each(SHAKE128_RATE, out, outlen, pieces, npieces, lanes);
}

void shake256_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                      const size_t npieces[], unsigned lanes) {
  shake_x4_each(SHAKE256_RATE, out, outlen, pieces, npieces, lanes);
}

void cshake128_lanes_init(cshake128_lanes &c) {
  std::memset(c.s.s, 0, sizeof c.s.s);
  for (unsigned j = 0; j < 4; ++j) {
    c.phase[j] = 0;
    c.in[j] = nullptr;
    c.inlen[j] = 0;
  }
}

void cshake128_lanes_start(cshake128_lanes &c, unsigned lane, uint16_t custom, const uint8_t *in, uint64_t inlen) {
  c.in[lane] = in;
  c.inlen[lane] = static_cast<unsigned>(inlen);
  c.phase[lane] = start_public_stream(c.s, lane, custom, in, c.inlen[lane]) ? 2 : 1;
}

void cshake128_lanes_stop(cshake128_lanes &c, unsigned lane) { c.phase[lane] = 0; }

unsigned cshake128_lanes_step(cshake128_lanes &c, uint8_t *const out[4]) {
  if ((c.phase[0] | c.phase[1] | c.phase[2] | c.phase[3]) == 0) return 0;
  KeccakF1600_StatePermute4x(c.s);
  unsigned yields = 0;
  for (unsigned j = 0; j < 4; ++j) {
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

// ---------------------------------------------------------------------------
// Two sponges in lanes 0 and 1

void keccak_pair_init(keccak_pair &p, const keccak_stream &a, const keccak_stream &b) {
  std::memset(p.s.s, 0, sizeof p.s.s);
  lane_in(p.s, 0, a.state);
  lane_in(p.s, 1, b.state);
  p.pos[0] = a.pos;
  p.pos[1] = b.pos;
  p.held_len = 0;
  p.waiting = 0;
}

void keccak_pair_absorb_each(keccak_pair &p, unsigned r, const uint8_t *a, const uint8_t *b, uint64_t len) {
  const uint8_t *in[2] = {a, b};
  while (len > 0) {
    const unsigned take = static_cast<unsigned>(len < r - p.pos[0] ? len : r - p.pos[0]);
    for (unsigned j = 0; j < 2; ++j) {
      xor_bytes(p.s, j, p.pos[j], in[j], take);
      in[j] += take;
      p.pos[j] += take;
    }
    len -= take;
    if (p.pos[0] == r) {
      KeccakF1600_StatePermute4x(p.s);
      p.pos[0] = p.pos[1] = 0;
    }
  }
}

void keccak_pair_absorb(keccak_pair &p, unsigned r, const uint8_t *in, uint64_t len) {
  // Each lane reads its own bytes: the waiting lane the held ones first,
  // then in; the other lane in alone.
  const unsigned w = p.waiting;
  unsigned held_done = 0;
  uint64_t done[2] = {0, 0};
  while (true) {
    for (unsigned j = 0; j < 2; ++j) {
      unsigned room = r - p.pos[j];
      if (j == w) {
        const unsigned from_held = room < p.held_len - held_done ? room : p.held_len - held_done;
        xor_bytes(p.s, j, p.pos[j], p.held + held_done, from_held);
        held_done += from_held;
        p.pos[j] += from_held;
        room -= from_held;
      }
      const unsigned take = static_cast<unsigned>(len - done[j] < room ? len - done[j] : room);
      xor_bytes(p.s, j, p.pos[j], in + done[j], take);
      done[j] += take;
      p.pos[j] += take;
    }
    if (p.pos[0] != r || p.pos[1] != r) break;
    KeccakF1600_StatePermute4x(p.s);
    p.pos[0] = p.pos[1] = 0;
  }
  // At most one lane has bytes left (both would be full otherwise): it waits
  // with them, fewer than r (the lanes' positions differ by less than r).
  uint8_t rest[SHAKE128_RATE];
  unsigned rest_len = 0;
  unsigned left = w;
  for (unsigned j = 0; j < 2; ++j) {
    const uint64_t in_left = len - done[j];
    const unsigned from_held = j == w ? p.held_len - held_done : 0;
    if (in_left + from_held == 0) continue;
    std::memcpy(rest, p.held + held_done, from_held);  // empty unless j == w
    std::memcpy(rest + from_held, in + done[j], static_cast<size_t>(in_left));
    rest_len = from_held + static_cast<unsigned>(in_left);
    left = j;
  }
  std::memcpy(p.held, rest, rest_len);
  p.held_len = rest_len;
  p.waiting = p.pos[0] == r ? 0 : p.pos[1] == r ? 1 : left;
}

void keccak_pair_split(const keccak_pair &p, unsigned r, keccak_stream &a, keccak_stream &b) {
  keccak_stream *const out[2] = {&a, &b};
  for (unsigned j = 0; j < 2; ++j) {
    keccak_stream &st = *out[j];
    lane_out(st.state, p.s, j);
    st.pos = p.pos[j];
    if (st.pos == r) {
      detail::active_keccak().permute(st.state);
      st.pos = 0;
    }
    if (j == p.waiting) keccak_absorb_more(st, r, p.held, p.held_len);
  }
}

void keccak_pair_shake_out(keccak_pair &p, unsigned r, uint8_t *a, uint8_t *b, uint64_t outlen) {
  uint8_t *const out[2] = {a, b};
  if (p.pos[0] == r || p.pos[1] == r || p.held_len != 0) {
    // Out of step: each lane on its own.
    keccak_stream st[2];
    const scoped_wipe wipe_st(st);
    keccak_pair_split(p, r, st[0], st[1]);
    for (unsigned j = 0; j < 2; ++j) {
      keccak_absorb_end(st[j], r, 0x1F);
      shake_stream_squeeze(out[j], outlen, st[j], r);
    }
    return;
  }
  for (unsigned j = 0; j < 2; ++j) {
    if (p.pos[j] == r - 1) {
      xor_byte(p.s, j, p.pos[j], 0x1F | 0x80);
    } else {
      xor_byte(p.s, j, p.pos[j], 0x1F);
      xor_byte(p.s, j, r - 1, 0x80);
    }
  }
  uint8_t *const outs[4] = {a, b, nullptr, nullptr};
  squeeze_pair(outs, outlen, p.s, r);
}

}  // namespace vorlan
