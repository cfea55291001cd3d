/*
 * Produces reproducible random bytes by running AES-256 over counters. randombytes_init folds a
 * seed into DRBG_ctx; randombytes then encrypts successive values of V and finishes by replacing
 * Key and V through AES256_CTR_DRBG_Update. The seed expander keeps its own state in the caller's
 * struct and shares only the block encryption and the counter increment with the generator.
 */
#include "random/kat_rng.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorlan {

drbg_state DRBG_ctx{};

namespace {

constexpr size_t SEED_BYTES = 48;

// Adds one to the big-endian number in bytes[0 .. len-1], wrapping to zero.
void increment_be(uint8_t *bytes, size_t len) {
  // The carry moves left only while a byte wraps: 00 ff becomes 01 00, and 01 02 stops after the
  // last byte.
  for (size_t i = len; i-- > 0;) {
    if (++bytes[i] != 0) {
      return;
    }
  }
}

}  // namespace

void handleErrors() {
  ERR_print_errors_fp(stderr);
  abort();
}

// A fresh cipher context per block: no cipher state outlives one call.
void AES256_ECB(const uint8_t *key, const uint8_t *in, uint8_t *out) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    handleErrors();
  }
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1) {
    handleErrors();
  }
  int len = 0;
  // In ECB mode a whole 16-byte block comes out of the update call; no final call is made, since
  // that would append a padding block.
  if (EVP_EncryptUpdate(ctx, out, &len, in, 16) != 1) {
    handleErrors();
  }
  EVP_CIPHER_CTX_free(ctx);
}

void AES256_CTR_DRBG_Update(const uint8_t *provided_data, uint8_t *Key, uint8_t *V) {
  uint8_t temp[SEED_BYTES];
  // Three blocks make 48 bytes: 32 for the new Key and 16 for the new V. They gather in temp
  // because the old Key must encrypt all three.
  for (size_t j = 0; j < 3; j++) {
    increment_be(V, 16);
    AES256_ECB(Key, V, temp + 16 * j);
  }
  if (provided_data != nullptr) {
    for (size_t i = 0; i < SEED_BYTES; i++) {
      temp[i] ^= provided_data[i];
    }
  }
  memcpy(Key, temp, 32);
  memcpy(V, temp + 32, 16);
}

void randombytes_init(const uint8_t *entropy_input, const uint8_t *personalization,
                      [[maybe_unused]] int security_strength) {
  uint8_t seed_material[SEED_BYTES];
  memcpy(seed_material, entropy_input, SEED_BYTES);
  if (personalization != nullptr) {
    for (size_t i = 0; i < SEED_BYTES; i++) {
      seed_material[i] ^= personalization[i];
    }
  }
  // Starting from zeros makes the result depend on the seed material alone, whatever was drawn
  // before.
  memset(DRBG_ctx.Key, 0, sizeof DRBG_ctx.Key);
  memset(DRBG_ctx.V, 0, sizeof DRBG_ctx.V);
  AES256_CTR_DRBG_Update(seed_material, DRBG_ctx.Key, DRBG_ctx.V);
  DRBG_ctx.reseed_counter = 1;
}

int seedexpander_init(seedexpander_state *state, const uint8_t *seed, const uint8_t *prefix, uint64_t max_length) {
  if (max_length > SEEDEXPANDER_MAX_LENGTH) {
    return SEEDEXPANDER_MAX_LENGTH_TOO_LARGE;
  }
  state->bytes_left = max_length;
  memcpy(state->key, seed, 32);
  memcpy(state->counter, prefix, 8);
  for (size_t i = 0; i < 4; i++) {
    state->counter[8 + i] = static_cast<uint8_t>(max_length >> (24 - 8 * i));
  }
  memset(state->counter + 12, 0, 4);
  memset(state->block, 0, sizeof state->block);
  // Marks the block as used up, so the first request encrypts a fresh one.
  state->block_pos = 16;
  return SEEDEXPANDER_OK;
}

// Encrypts the counter before incrementing it, and keeps the rest of a block
// for the next request.
int seedexpander(seedexpander_state *state, uint8_t *x, uint64_t xlen) {
  if (x == nullptr) {
    return SEEDEXPANDER_NO_OUTPUT;
  }
  // The comparison is strict: after a maximum length of 10, at most 9 bytes can be drawn in total.
  if (xlen >= state->bytes_left) {
    return SEEDEXPANDER_REQUEST_TOO_LONG;
  }
  state->bytes_left -= xlen;
  uint64_t offset = 0;
  while (xlen > 0) {
    const uint64_t in_block = 16 - static_cast<uint64_t>(state->block_pos);
    // With block_pos 10, a request for 20 bytes takes 6 here, then 14 from the next block, leaving
    // block_pos at 14.
    if (xlen <= in_block) {
      memcpy(x + offset, state->block + state->block_pos, xlen);
      state->block_pos += static_cast<int32_t>(xlen);
      return SEEDEXPANDER_OK;
    }
    memcpy(x + offset, state->block + state->block_pos, in_block);
    xlen -= in_block;
    offset += in_block;
    AES256_ECB(state->key, state->counter, state->block);
    state->block_pos = 0;
    increment_be(state->counter + 12, 4);
  }
  return SEEDEXPANDER_OK;
}

}  // namespace vorlan

// The offset is 64-bit like the count, so one request may be of any size.
int randombytes(uint8_t *x, uint64_t xlen) {
  using vorlan::DRBG_ctx;
  uint8_t block[16];
  uint64_t offset = 0;
  while (xlen > 0) {
    vorlan::increment_be(DRBG_ctx.V, 16);
    vorlan::AES256_ECB(DRBG_ctx.Key, DRBG_ctx.V, block);
    // The unused tail of the last block is dropped, so two 10-byte requests give other bytes than
    // one of 20.
    const uint64_t take = xlen > 15 ? 16 : xlen;
    memcpy(x + offset, block, take);
    offset += take;
    xlen -= take;
  }
  // Runs even when xlen is 0, so an empty request still changes what later ones return.
  vorlan::AES256_CTR_DRBG_Update(nullptr, DRBG_ctx.Key, DRBG_ctx.V);
  DRBG_ctx.reseed_counter++;
  return 0;
}
