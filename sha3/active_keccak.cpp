// The library's permutations in force: the chosen set's, no more. A unit of
// its own, so that a test program may link a counting definition in its place
// (sha3/keccak_counting.cpp).
#include "sha3/keccak_kernels.h"

namespace vorlan::detail {

const keccak_kernels &active_keccak() { return keccak_kernels_for(active_set()); }

}  // namespace vorlan::detail
