// A fine-grained counter for timing the scheme's calls: the processor's own
// where user space can read it, a monotonic clock otherwise.
#pragma once

#include <cstdint>

namespace vorlan {

// One read of the counter cpucycles_source() names. Deliberately unfenced:
// the benchmark's intervals are two plain reads around the call.
uint64_t cpucycles();

// What cpucycles counts, e.g. "rdtsc (time-stamp counter)", for the
// benchmarks' headers: only on x86 is it the processor's cycles.
const char *cpucycles_source();

}  // namespace vorlan
