// The processor's time-stamp counter, for timing the scheme's calls.
#pragma once

#include <cstdint>

namespace vorlan {

// One RDTSC read, (high half << 32) | low half. Deliberately unfenced: the
// benchmark's intervals are two plain reads around the call.
uint64_t cpucycles();

}  // namespace vorlan
