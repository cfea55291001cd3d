// Eight independent Keccak-f[1600] states permuted together, and SHAKE/cSHAKE
// computed eight at a time on them. Outputs are those of eight single calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha3/fips202.h"
#include "sha3/keccak4x.h"

namespace vorlan {

// Lane-interleaved: word 8*i + j is lane i of state j, so one 512-bit load
// holds lane i of all eight states (and each half, one 256-bit load, lane i
// of four).
struct keccak_state8x {
  static constexpr unsigned ways = 8;
  alignas(64) uint64_t s[25 * ways];
};

// Permutes all eight states with the kernel set in force: one zmm permutation
// where the processor runs zmm whole (detail::zmm_full_width()), else two of
// the set's 4-way ones (eight single ones on the portable set).
void KeccakF1600_StatePermute8x(keccak_state8x &state);

// out[j] = first outlen bytes of SHAKE over the concatenation of pieces[j][0 ..
// npieces-1] for j = 0 .. 7. The eight messages must have the same piece lengths.
void shake128_x8_pieces(uint8_t *const out[8], uint64_t outlen, const keccak_piece *const pieces[8], size_t npieces);
void shake256_x8_pieces(uint8_t *const out[8], uint64_t outlen, const keccak_piece *const pieces[8], size_t npieces);

// cshake*_simple_x4_with_passenger with eight lanes: nout (1 .. 8) outputs
// in lanes 0 .. nout-1, and when a lane is left free (nout < 8) and p wants
// blocks, p's next blocks in lane 7 at no permutation of their own. p may be
// null. The input must fit in one block with its padding.
void cshake128_simple_x8_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p);
void cshake256_simple_x8_with_passenger(uint8_t *const out[], unsigned nout, uint64_t outlen, const uint16_t custom[],
                                        const uint8_t *in, uint64_t inlen, cshake128_passenger *p);

// out[j] = first outlen bytes of SHAKE over the concatenation of
// pieces[j][0 .. npieces[j]-1], for the lanes j < lanes (1 .. 8): the
// x4_each functions of keccak4x.h with eight lanes (messages of any lengths,
// absorbed in lockstep). For public inputs: nothing is wiped.
void shake128_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes);
void shake256_x8_each(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[], const size_t npieces[],
                      unsigned lanes);

// cshake128_lanes of keccak4x.h with eight lanes, under the same calls: a
// stream under a customisation value below cshake128_prefixes_cached starts
// from the same cached prefix state. For public inputs: nothing is wiped.
using cshake128_lanes8 = cshake128_lanes_of<keccak_state8x>;

namespace detail {

// The 8-way permutations behind the dispatch, for tests and the benchmark.
// Eight single permutations: the reference.
void KeccakF1600_StatePermute8x_portable(keccak_state8x &state);
#if defined(VORLAN_HAVE_AVX2)
// Each half through a copy on the AVX2 4-way permutation.
void KeccakF1600_StatePermute8x_avx2(keccak_state8x &state);
#endif
#if defined(VORLAN_HAVE_AVX512)
// Need AVX-512 F: one permutation on zmm registers, and each half on ymm
// registers in place (for processors that run zmm as two halves).
void KeccakF1600_StatePermute8x_avx512(keccak_state8x &state);
void KeccakF1600_StatePermute8x_avx512_ymm(keccak_state8x &state);
#endif
#if defined(VORLAN_HAVE_NEON)
// Each half through a copy on the NEON 4-way permutations.
void KeccakF1600_StatePermute8x_neon(keccak_state8x &state);
void KeccakF1600_StatePermute8x_neon_sha3(keccak_state8x &state);
#endif

}  // namespace detail
}  // namespace vorlan
