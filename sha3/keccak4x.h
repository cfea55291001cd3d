// Four independent Keccak-f[1600] states permuted together, and SHAKE/cSHAKE
// computed four at a time on them. Outputs are those of four single calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha3/fips202.h"

namespace vorlan {

// Lane-interleaved: word 4*i + j is lane i of state j, so one 256-bit load
// holds lane i of all four states.
struct keccak_state4x {
  static constexpr unsigned ways = 4;
  alignas(32) uint64_t s[25 * ways];
};

// Permutes all four states with the kernel set in force (four portable
// permutations one after another on the portable set).
void KeccakF1600_StatePermute4x(keccak_state4x &state);

// out[j] = first outlen bytes of cSHAKE(in, N empty, S from custom[j]) for
// j = 0 .. 3, one input shared by the four.
void cshake128_simple_x4(uint8_t *const out[4], uint64_t outlen, const uint16_t custom[4], const uint8_t *in,
                         uint64_t inlen);
void cshake256_simple_x4(uint8_t *const out[4], uint64_t outlen, const uint16_t custom[4], const uint8_t *in,
                         uint64_t inlen);

// out[j] = first outlen bytes of SHAKE over the concatenation of pieces[j][0 ..
// npieces-1]. The four messages must have the same piece lengths.
void shake128_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces);
void shake256_x4_pieces(uint8_t *const out[4], uint64_t outlen, const keccak_piece *const pieces[4], size_t npieces);

// cSHAKE128 of one input: a long output under one customisation value, read
// in pieces, and single 168-byte blocks under first_custom, first_custom + 1,
// ... computed in the lanes the long output leaves free (then in all four).
// The input must fit in one block with its padding (inlen < 167). Each stream
// under a value below cshake128_prefixes_cached starts from its cached prefix
// state: for public inputs and customisation values (poly_uniform's).
struct cshake128_long_and_blocks {
  keccak_state4x s;
  int job[4];        // per lane: index of the block it computes, -1 the long output, -2 idle
  bool absorbed[4];  // whether the lane's input is in (else its prefix was just loaded)
  uint8_t (*blocks)[SHAKE128_RATE];
  size_t nblocks, next_job;
  uint16_t first_custom;
  const uint8_t *in;
  unsigned inlen;
  uint8_t pending[SHAKE128_RATE];  // long output squeezed, not yet read
  unsigned pending_len;
};

void cshake128_long_and_blocks_init(cshake128_long_and_blocks &c, uint16_t custom, uint8_t (*blocks)[SHAKE128_RATE],
                                    size_t nblocks, uint16_t first_custom, const uint8_t *in, uint64_t inlen);
// The next len bytes of the long output (blocks fill meanwhile).
void cshake128_long_and_blocks_read(cshake128_long_and_blocks &c, uint8_t *out, uint64_t len);
// Ends the long output and completes every block.
void cshake128_long_and_blocks_finish(cshake128_long_and_blocks &c);

// cSHAKE128 of one input, a long output under one customisation value read
// in pieces (lane 0), beside three whole outputs of streams_len bytes, each
// cSHAKE128 of a second input under its own customisation value (lanes 1 .. 3),
// which come free in the lanes the long output leaves idle. Both inputs must
// fit in one block with their padding (< 167 bytes). The state holds the three
// outputs: wipe it where they are secret. The long output's customisation
// value and input are public: it starts from its cached prefix state where
// there is one (cshake128_prefix_state), a block ahead of the three.
struct cshake128_long_and_streams {
  keccak_state4x s;
  uint8_t *streams[3];
  uint64_t streams_len, streams_done;  // bytes of each stream written so far
  unsigned steps;                      // permutations so far
  bool long_ahead;                     // the long output started from its cached prefix state
  const uint8_t *in;
  unsigned inlen;
  const uint8_t *streams_in;
  unsigned streams_inlen;
  uint8_t pending[SHAKE128_RATE];  // long output squeezed, not yet read
  unsigned pending_len;
};

void cshake128_long_and_streams_init(cshake128_long_and_streams &c, uint16_t custom, const uint8_t *in, uint64_t inlen,
                                     uint8_t *const streams[3], uint64_t streams_len, const uint16_t streams_custom[3],
                                     const uint8_t *streams_in, uint64_t streams_inlen);
// The next len bytes of the long output (the streams fill meanwhile).
void cshake128_long_and_streams_read(cshake128_long_and_streams &c, uint8_t *out, uint64_t len);
// Completes the three streams.
void cshake128_long_and_streams_finish(cshake128_long_and_streams &c);

// A cSHAKE128 stream of one short input (< 167 bytes) that rides in the lane
// a 4-way call below leaves free: one rate block per permutation, handed to
// take, continued across calls (its state waits here between them), until
// blocks_left is 0 (take may set it so). Once started, the rest can also be
// squeezed from s with cshake128_simple_squeezeblocks. Its customisation value
// and input are public: it starts from its cached prefix state where there is
// one (cshake128_prefix_state).
struct cshake128_passenger {
  keccak_state s;
  bool started;
  uint16_t custom;
  const uint8_t *in;
  unsigned inlen;
  uint64_t blocks_left;
  void (*take)(cshake128_passenger &p, const uint8_t block[SHAKE128_RATE]);
  void *context;  // the taker's
};

// cshake*_simple_x4 for nout (1 .. 4) outputs, in lanes 0 .. nout-1, and when
// a lane is left free (nout < 4) and p wants blocks, p's next blocks in lane 3
// at no permutation of their own. p may be null.
void cshake128_simple_x4_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p);
void cshake256_simple_x4_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p);

// out[j] = first outlen bytes of SHAKE over the concatenation of
// pieces[j][0 .. npieces[j]-1], for the lanes j < lanes (1 .. 4). The messages
// may differ in length: they are absorbed in lockstep, and a lane whose
// message has ended is padded and squeezed while the others still absorb.
// For public inputs: nothing is wiped.
void shake128_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes);
void shake256_x4_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes);

// Up to four cSHAKE128 streams side by side, each of its own input (under 167
// bytes, so one block with its padding) and customisation value, one per
// lane; a lane may stop, or start a new stream, between any two steps. A
// stream under a customisation value below cshake128_prefixes_cached starts
// from its prefix block's permuted state (cshake128_prefix_state), and so
// yields its first block one permutation sooner. For public inputs and
// customisation values: nothing is wiped. The lanes of keccak_state4x or
// keccak_state8x (cshake128_lanes8), under the same calls.
template <class S>
struct cshake128_lanes_of {
  S s;
  uint8_t phase[S::ways];  // 0 idle, 1 prefix to be permuted, 2 yields a block at the next step
  const uint8_t *in[S::ways];
  unsigned inlen[S::ways];
};
using cshake128_lanes = cshake128_lanes_of<keccak_state4x>;  // cshake128_lanes8 in keccak8x.h

template <class S>
void cshake128_lanes_init(cshake128_lanes_of<S> &c);
template <class S>
void cshake128_lanes_start(cshake128_lanes_of<S> &c, unsigned lane, uint16_t custom, const uint8_t *in, uint64_t inlen);
template <class S>
void cshake128_lanes_stop(cshake128_lanes_of<S> &c, unsigned lane);
// One permutation of the lanes (none when every lane is idle): each lane
// whose stream yields writes its next rate block to out[lane]. Returns the
// mask of the lanes that did (bit j: lane j).
template <class S>
unsigned cshake128_lanes_step(cshake128_lanes_of<S> &c, uint8_t *const out[]);

// Two sponges of one rate r in lanes 0 and 1 of a 4-way state (lanes 2 and 3
// idle), each at its own position in its block: bytes fed to both are
// absorbed by each at its position, and the two permute together once both
// blocks are full. Where the positions differ, the lane whose block fills
// first waits for the other, and the bytes it has not absorbed yet (fewer
// than r) are held here. Outputs are those of two keccak_streams fed the
// same bytes. The state holds both sponges: wipe it where either is secret.
struct keccak_pair {
  keccak_state4x s;
  unsigned pos[2];              // bytes of each lane's block absorbed, up to r (r: waiting)
  uint8_t held[SHAKE128_RATE];  // bytes lane `waiting` has yet to absorb
  unsigned held_len;
  unsigned waiting;  // the lane that may be waiting, 0 or 1
};

// The pair of a and b as they stand.
void keccak_pair_init(keccak_pair &p, const keccak_stream &a, const keccak_stream &b);
// len bytes of a into lane 0 and of b into lane 1; the lanes must be at the
// same position, with nothing held (as from two streams fed equal lengths).
void keccak_pair_absorb_each(keccak_pair &p, unsigned r, const uint8_t *a, const uint8_t *b, uint64_t len);
// len more bytes into both lanes.
void keccak_pair_absorb(keccak_pair &p, unsigned r, const uint8_t *in, uint64_t len);
// The two lanes as keccak_streams a and b that were fed everything the pair
// was (the pair is unchanged).
void keccak_pair_split(const keccak_pair &p, unsigned r, keccak_stream &a, keccak_stream &b);
// Pads both lanes as SHAKE does and squeezes outlen bytes of each into a and
// b (the two sponges' outputs), permuting both together where they are in
// step.
void keccak_pair_shake_out(keccak_pair &p, unsigned r, uint8_t *a, uint8_t *b, uint64_t outlen);

namespace detail {

// The permutations behind the dispatch, for tests and the benchmark.
void KeccakF1600_StatePermute4x_portable(keccak_state4x &state);
#if defined(VORLAN_HAVE_AVX2)
// Need AVX2 (the 4x) and BMI1/BMI2 (the single-lane one): dispatch/cpu_features.h.
void KeccakF1600_StatePermute4x_avx2(keccak_state4x &state);
void KeccakF1600_StatePermute_bmi2(keccak_state state);
#endif
#if defined(VORLAN_HAVE_AVX512)
// Need AVX-512 F and VL: the 4-way and a single state on the vector units.
void KeccakF1600_StatePermute4x_avx512(keccak_state4x &state);
void KeccakF1600_StatePermute_avx512(keccak_state state);
#endif
#if defined(VORLAN_HAVE_NEON)
// Two states per call of the NEON kernel, twice; the second needs the SHA-3
// instructions (dispatch/cpu_features.h).
void KeccakF1600_StatePermute4x_neon(keccak_state4x &state);
void KeccakF1600_StatePermute4x_neon_sha3(keccak_state4x &state);
#endif

}  // namespace detail
}  // namespace vorlan
