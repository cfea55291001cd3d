// The sampler's acceptance threshold compiled with the options the build
// forbids for it (contraction, FMA, unsafe math, see CMakeLists.txt), under a
// namespace of its own so that nothing of the library is replaced by it.
#define vorlan vorlan_contracted
#include "scheme/sample.hpp"
#undef vorlan

#include "tests/hardening/fp_contracted.h"

namespace vorlan::hardening {

void contracted_thresholds(uint64_t *out, uint32_t count) {
  for (uint32_t e = 0; e < count; ++e) out[e] = vorlan_contracted::gauss_accept_threshold(e);
}

}  // namespace vorlan::hardening
