// SHAKE and cSHAKE four at a time over lane-interleaved states.
#include "sha3/keccak4x.h"

#include <cstring>

#include "common/wipe.hpp"
#include "sha3/keccak_kernels.h"
#include "sha3/lanes_sponge.hpp"

namespace vorlan {

namespace {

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
  absorb_equal(s, r, pieces, 1, 0x04);
  squeeze_all(out, outlen, s, r);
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

// squeeze_all of lanes 0 and 1 only (out[0], out[1]).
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
  cshake_with_passenger<keccak_state4x>(SHAKE128_RATE, out, nout, outlen, custom, in, inlen, p);
}

void cshake256_simple_x4_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_with_passenger<keccak_state4x>(SHAKE256_RATE, out, nout, outlen, custom, in, inlen, p);
}

void shake128_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces) {
  shake_equal<keccak_state4x>(SHAKE128_RATE, out, outlen, pieces, npieces);
}

void shake256_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces) {
  shake_equal<keccak_state4x>(SHAKE256_RATE, out, outlen, pieces, npieces);
}

void shake128_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes) {
  shake_each<keccak_state4x>(SHAKE128_RATE, out, outlen, pieces, npieces, lanes);
}

void shake256_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes) {
  shake_each<keccak_state4x>(SHAKE256_RATE, out, outlen, pieces, npieces, lanes);
}

template void cshake128_lanes_init(cshake128_lanes &);
template void cshake128_lanes_start(cshake128_lanes &, unsigned, uint16_t, const uint8_t *, uint64_t);
template void cshake128_lanes_stop(cshake128_lanes &, unsigned);
template unsigned cshake128_lanes_step(cshake128_lanes &, uint8_t *const[]);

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
  for (unsigned j = 0; j < 2; ++j) pad(p.s, j, r, p.pos[j], 0x1F);
  uint8_t *const outs[4] = {a, b, nullptr, nullptr};
  squeeze_pair(outs, outlen, p.s, r);
}

}  // namespace vorlan
