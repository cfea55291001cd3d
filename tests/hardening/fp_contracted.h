#pragma once

#include <cstdint>

namespace vorlan::hardening {

// gauss_accept_threshold(e) for e = 0 .. count-1, from a unit built with
// -ffp-contract=fast -mfma -funsafe-math-optimizations (needs an FMA unit).
void contracted_thresholds(uint64_t *out, uint32_t count);

}  // namespace vorlan::hardening
