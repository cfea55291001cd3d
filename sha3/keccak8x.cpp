// SHAKE and cSHAKE eight at a time over lane-interleaved states.
#include "sha3/keccak8x.h"

#include <cstring>

#include "common/wipe.hpp"
#include "sha3/keccak_kernels.h"
#include "sha3/lanes_sponge.hpp"

namespace vorlan {

namespace {

// Runs eight Keccak states through whichever permutation fits the processor, and binds the
// lane-generic sponge templates to the eight-lane state. The hashing entry points add only a rate
// and the state type; absorbing, padding and squeezing are left to those templates. The
// permutation goes through the dispatch table, whose 8-way entry may be one of the functions
// defined here.
constexpr unsigned ways = keccak_state8x::ways;

// Each half of the eight states through a copy on a 4-way permutation.
template <void (*permute4x)(keccak_state4x &)>
void permute_by_halves(keccak_state8x &state) {
  // A half cannot be permuted in place by a 4-way kernel: its rows lie 8 words apart in state,
  // while keccak_state4x packs them 4 apart.
  keccak_state4x half;
  const scoped_wipe wipe_half(half);
  for (unsigned h = 0; h < 2; ++h) {
    // With h = 1 and i = 2, words 20 to 23 of state (lane 2 of states 4 to 7) become words 8 to 11
    // of half. The 25 rows fill all 100 words, so half needs no initialising.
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
    // Declared after one, so it is destroyed first, while one still exists, on each pass.
    const scoped_wipe wipe_one(one);
    // Lane 2 of state 3, for example, is word 8 * 2 + 3 = 19.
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
  shake_equal<keccak_state8x>(SHAKE128_RATE, out, outlen, pieces, npieces);
}

void shake256_x8_pieces(uint8_t *const out[8], uint64_t outlen, const keccak_piece *const pieces[8], size_t npieces) {
  shake_equal<keccak_state8x>(SHAKE256_RATE, out, outlen, pieces, npieces);
}

void cshake128_simple_x8_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_with_passenger<keccak_state8x>(SHAKE128_RATE, out, nout, outlen, custom, in, inlen, p);
}

// The rate here governs the outputs alone: p's taker still receives blocks of SHAKE128_RATE bytes.
void cshake256_simple_x8_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p) {
  cshake_with_passenger<keccak_state8x>(SHAKE256_RATE, out, nout, outlen, custom, in, inlen, p);
}

void shake128_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes) {
  shake_each<keccak_state8x>(SHAKE128_RATE, out, outlen, pieces, npieces, lanes);
}

void shake256_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes) {
  shake_each<keccak_state8x>(SHAKE256_RATE, out, outlen, pieces, npieces, lanes);
}

// The headers only declare these templates, so callers that include nothing more link against the
// instantiations made here.
template void cshake128_lanes_init(cshake128_lanes8 &);
template void cshake128_lanes_start(cshake128_lanes8 &, unsigned, uint16_t, const uint8_t *, uint64_t);
template void cshake128_lanes_stop(cshake128_lanes8 &, unsigned);
template unsigned cshake128_lanes_step(cshake128_lanes8 &, uint8_t *const[]);

}  // namespace vorlan
