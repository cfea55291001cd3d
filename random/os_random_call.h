// The operating-system random source where the system has one call for random
// bytes and no device to fall back to: BCryptGenRandom (the system's preferred
// generator) on Windows, getentropy under Emscripten, which asks the platform's
// crypto.getRandomValues (node's crypto in node). randombytes
// (random/randombytes.h) retries a failed request and, after
// GIVE_UP_AFTER_TRIES failures in a row, ends the process with one line on
// standard error; rndbytes pauses a second before each retry and never gives up.
//
// The declarations in detail exist for tests: they swap the call for a fake to
// reach the chunking, the retries and the give-up path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "random/randombytes.h"

namespace vorlan {

// Fills x[0 .. n-1], pausing one second before each retry of a failed request;
// never gives up. Nothing in the project calls it: it is offered beside
// randombytes, as on the other systems (random/os_random.h).
void rndbytes(uint8_t *x, uint64_t n);

namespace detail {

struct os_random_calls {
  // Fills x[0 .. n-1] (n <= OS_RANDOM_MAX_REQUEST); false when the system refused.
  bool (*fill)(uint8_t *x, size_t n);
  unsigned (*sleep)(unsigned seconds);
  const char *name;  // the system call, for the give-up line
};

// The real calls until a test replaces them.
extern os_random_calls os_random;

// The real ones, for a test to restore.
os_random_calls real_os_random_calls();

// The longest request one call is given: getentropy's limit, and for
// BCryptGenRandom a size well within its ULONG length.
#if defined(_WIN32)
inline constexpr size_t OS_RANDOM_MAX_REQUEST = size_t{1} << 20;
#else
inline constexpr size_t OS_RANDOM_MAX_REQUEST = 256;
#endif

// randombytes gives up after this many failed requests in a row.
inline constexpr int GIVE_UP_AFTER_TRIES = 100;

}  // namespace detail
}  // namespace vorlan
