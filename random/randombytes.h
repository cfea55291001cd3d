// The one declaration of the random source behind crypto_sign_keypair and
// crypto_sign (scheme/nist_api.hpp). Which definition is linked decides the
// source: vorlan_rng (seeded, for known-answer tests) or vorlan_osrandom (the
// operating system).
#pragma once

#include <cstdint>

// Fills x[0 .. xlen-1] with random bytes. Returns 0; a source that cannot
// deliver does not return.
int randombytes(uint8_t *x, uint64_t xlen);
