// The one declaration of the random source the scheme draws from. Which
// definition is linked decides the source: librandom_drbg (seeded, for
// known-answer tests) or librandom_os (the operating system).
#pragma once

#include <cstdint>

// Fills x[0 .. xlen-1] with random bytes. Returns 0; a source that cannot
// deliver does not return.
int randombytes(uint8_t *x, uint64_t xlen);
