// Keccak-f[1600], its sponge, and SHAKE128/256 and cSHAKE128/256 with an empty
// function name and a two-byte customisation string given as one 16-bit value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

using keccak_state = uint64_t[25];

inline constexpr unsigned SHAKE128_RATE = 168;
inline constexpr unsigned SHAKE256_RATE = 136;

// One contiguous piece of a message absorbed in several parts.
struct keccak_piece {
  const uint8_t *data;
  uint64_t len;
};

// The 24 round constants RC of FIPS 202 in round order (iota XORs entry i into
// lane 0 in round i).
extern const uint64_t KeccakF_RoundConstants[24];

// Keccak-f[1600] = Keccak-p[1600, 24] in place; lane x + 5y is A[x, y].
void KeccakF1600_StatePermute(keccak_state state);

// Absorbs the whole input and XORs in the final padding; does not clear the
// state first and does not permute after the last block.
void keccak_absorb(keccak_state state, unsigned r, const uint8_t *input, uint64_t inlen, uint8_t pad);

// As keccak_absorb, for a message given as npieces pieces one after another:
// the result is exactly that of absorbing their concatenation.
void keccak_absorb_pieces(keccak_state state, unsigned r, const keccak_piece *pieces, size_t npieces, uint8_t pad);

// A sponge fed in any number of calls, for a message that arrives in pieces
// whose number is not known in advance. Start with a zero state and pos 0.
struct keccak_stream {
  keccak_state state;
  unsigned pos;  // bytes of the current block already absorbed, below the rate
};

// Absorbs len more bytes; the result after keccak_absorb_end is exactly that
// of keccak_absorb over everything fed, in order.
void keccak_absorb_more(keccak_stream &st, unsigned r, const uint8_t *in, uint64_t len);
// XORs in the final padding (as keccak_absorb does); squeeze next.
void keccak_absorb_end(keccak_stream &st, unsigned r, uint8_t pad);
// outlen bytes of a stream ended with keccak_absorb_end.
void shake_stream_squeeze(uint8_t *output, uint64_t outlen, keccak_stream &st, unsigned r);

// Writes nblocks * r bytes, permuting before each block.
void sponge_squeeze(uint8_t *output, uint64_t nblocks, keccak_state state, unsigned r);

// SHAKE128: _absorb takes the whole input, padded, into a state the caller
// zeroed; _squeezeblocks permutes and writes nblocks rate blocks; the plain
// call does both for outlen bytes. SHAKE256 and the cSHAKEs below likewise.
void shake128_absorb(keccak_state state, const uint8_t *input, uint32_t inlen);
void shake128_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state);
void shake128(uint8_t *output, uint64_t outlen, const uint8_t *input, uint64_t inlen);

// cSHAKE128 with an empty function name and the customisation string
// custom & 0xFF, custom >> 8; its _absorb zeroes the state itself.
void cshake128_simple_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen);
void cshake128_simple_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state);
void cshake128_simple(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen);

// The state of cSHAKE128 after the prefix block of each customisation value
// below cshake128_prefixes_cached is a constant of the value alone, computed
// at build time into read-only data: a stream starting there yields its first
// block one permutation sooner. cshake128_prefix_state(custom) is its 25
// lanes (custom < cshake128_prefixes_cached).
inline constexpr unsigned cshake128_prefixes_cached = 320;
const uint64_t *cshake128_prefix_state(uint16_t custom);

// cshake128_simple_absorb and cshake128_simple from the cached prefix state
// where there is one. The address read depends on custom: for public
// customisation values and inputs only (poly_uniform's); nothing is wiped.
void cshake128_public_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen);
void cshake128_public(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen);

void shake256_absorb(keccak_state state, const uint8_t *input, uint32_t inlen);
void shake256_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state);
void shake256(uint8_t *output, uint64_t outlen, const uint8_t *input, uint64_t inlen);

void cshake256_simple_absorb(keccak_state state, uint16_t custom, const uint8_t *input, uint64_t inlen);
void cshake256_simple_squeezeblocks(uint8_t *output, uint64_t nblocks, keccak_state state);
void cshake256_simple(uint8_t *output, uint64_t outlen, uint16_t custom, const uint8_t *input, uint64_t inlen);

// The one-shot calls wipe the stack below them, where the permutation keeps
// copies of its lanes; a caller of the _absorb and _squeezeblocks calls above
// whose state is secret calls this once it is done with them, from a frame
// at least as high as the one that called them.
void keccak_wipe_stack_below();

// One-shot SHAKE over a message given in pieces, so callers never build a
// message-sized buffer.
void shake128_pieces(uint8_t *output, uint64_t outlen, const keccak_piece *pieces, size_t npieces);
void shake256_pieces(uint8_t *output, uint64_t outlen, const keccak_piece *pieces, size_t npieces);

}  // namespace vorlan
