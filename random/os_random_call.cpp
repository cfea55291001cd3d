/*
 * Fills buffers from the system's random call, cut into chunks it accepts. Both rndbytes and
 * randombytes go through the replaceable os_random table and advance only after a successful
 * chunk; they differ in how they treat failure.
 */
#include "random/os_random_call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

namespace vorlan {
namespace detail {

namespace {

#if defined(_WIN32)
bool system_fill(uint8_t *x, size_t n) {
  // The system-preferred flag requires a null algorithm handle; status 0 means success.
  return BCryptGenRandom(nullptr, x, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
unsigned system_sleep(unsigned seconds) {
  // Sleep counts in milliseconds.
  Sleep(1000 * seconds);
  return 0;
}
constexpr const char *SYSTEM_CALL = "BCryptGenRandom";
#else
bool system_fill(uint8_t *x, size_t n) { return getentropy(x, n) == 0; }
unsigned system_sleep(unsigned seconds) { return ::sleep(seconds); }
constexpr const char *SYSTEM_CALL = "getentropy";
#endif

constexpr os_random_calls REAL_CALLS = {system_fill, system_sleep, SYSTEM_CALL};

}  // namespace

os_random_calls os_random = REAL_CALLS;

os_random_calls real_os_random_calls() { return REAL_CALLS; }

}  // namespace detail

void rndbytes(uint8_t *x, uint64_t n) {
  while (n > 0) {
    // The minimum is taken in 64 bits before narrowing, so a large n is not truncated where size_t
    // is 32 bits.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, detail::OS_RANDOM_MAX_REQUEST));
    if (detail::os_random.fill(x, chunk)) {
      x += chunk;
      n -= chunk;
    } else {
      // x and n are unchanged here, so the same chunk is requested again.
      detail::os_random.sleep(1);
    }
  }
}

}  // namespace vorlan

// Without any source of randomness the process cannot go on; say why once.
int randombytes(uint8_t *x, uint64_t xlen) {
  namespace d = vorlan::detail;
  int failures = 0;
  while (xlen > 0) {
    // With a limit of 256, a request for 600 bytes goes out as 256, 256 and 88.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(xlen, d::OS_RANDOM_MAX_REQUEST));
    if (d::os_random.fill(x, chunk)) {
      x += chunk;
      xlen -= chunk;
      // Only failures in a row count towards giving up.
      failures = 0;
    } else if (++failures >= d::GIVE_UP_AFTER_TRIES) {
      fprintf(stderr, "randombytes: %s failed %d times in a row\n", d::os_random.name, failures);
      abort();
    }
  }
  return 0;
}
