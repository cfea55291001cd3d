// The seeded random source: the AES-256 CTR_DRBG of NIST SP 800-90A without
// derivation function, additional input or reseed interval, so a recorded
// 48-byte seed reproduces every byte the scheme draws. Beside it an AES-256
// counter-mode seed expander with a 32-bit block counter. Block encryption is
// OpenSSL's; every failure of it ends the process.
//
// randombytes itself (global, random/randombytes.h) draws from DRBG_ctx.
#pragma once

#include <cstdint>

#include "random/randombytes.h"

namespace vorlan {

struct drbg_state {
  uint8_t Key[32];
  uint8_t V[16];           // big-endian 128-bit counter, byte 0 most significant
  int32_t reseed_counter;  // randombytes calls since randombytes_init, plus one; never read
};

// The one generator state of the process, all zero until randombytes_init.
// Unguarded: for a single thread.
extern drbg_state DRBG_ctx;

// Replaces all of DRBG_ctx. entropy_input is 48 bytes; personalization is 48
// bytes or null; security_strength is accepted and ignored.
void randombytes_init(const uint8_t *entropy_input, const uint8_t *personalization, int security_strength);

// The SP 800-90A update with a 48-byte seed length: Key (32 bytes) and V
// (16 bytes) are rewritten in place. provided_data is 48 bytes or null.
void AES256_CTR_DRBG_Update(const uint8_t *provided_data, uint8_t *Key, uint8_t *V);

// One AES-256 encryption of the 16-byte block in under the 32-byte key.
void AES256_ECB(const uint8_t *key, const uint8_t *in, uint8_t *out);

// Prints OpenSSL's queued errors to standard error and aborts.
[[noreturn]] void handleErrors();

// The seed expander: nothing in the project calls it; it is kept because this
// source is required to offer it, and its tests keep it working.
struct seedexpander_state {
  uint8_t block[16];    // the current output block
  int32_t block_pos;    // first byte of block not yet handed out; 16 when none is left
  uint64_t bytes_left;  // a request must be strictly smaller than this
  uint8_t key[32];
  // bytes 0..7 the caller's prefix, 8..11 the maximum length and 12..15 the
  // block counter, both 32-bit big-endian
  uint8_t counter[16];
};

inline constexpr int SEEDEXPANDER_OK = 0;
inline constexpr int SEEDEXPANDER_MAX_LENGTH_TOO_LARGE = -1;
inline constexpr int SEEDEXPANDER_NO_OUTPUT = -2;
inline constexpr int SEEDEXPANDER_REQUEST_TOO_LONG = -3;

// The maximum length must fit the 32-bit field of the counter block.
inline constexpr uint64_t SEEDEXPANDER_MAX_LENGTH = 0xFFFFFFFFu;

// seed is 32 bytes, prefix 8. Returns SEEDEXPANDER_OK, or
// SEEDEXPANDER_MAX_LENGTH_TOO_LARGE with state untouched.
[[nodiscard]] int seedexpander_init(seedexpander_state *state, const uint8_t *seed, const uint8_t *prefix,
                                    uint64_t max_length);

// Writes the next xlen bytes of the stream to x. Returns SEEDEXPANDER_OK,
// SEEDEXPANDER_NO_OUTPUT for a null x, or SEEDEXPANDER_REQUEST_TOO_LONG unless
// xlen < bytes_left; a refused request changes nothing.
[[nodiscard]] int seedexpander(seedexpander_state *state, uint8_t *x, uint64_t xlen);

}  // namespace vorlan
