#pragma once

#include <cstdint>

namespace vorlan::hardening {

// gauss_accept_threshold(e) for e = 0 .. count-1, from a unit built with
// -ffp-contract=fast -funsafe-math-optimizations, and on x86 -mfma (which
// needs an FMA unit there).
void contracted_thresholds(uint64_t *out, uint32_t count);

}  // namespace vorlan::hardening
