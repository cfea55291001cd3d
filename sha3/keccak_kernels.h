// The Keccak permutations of each kernel set, and the set in force. The
// sponges of fips202.cpp and keccak4x.cpp permute through active_keccak().
#pragma once

#include <cstdint>

#include "dispatch/kernel_set.h"
#include "sha3/fips202.h"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"

namespace vorlan::detail {

struct keccak_kernels {
  void (*permute)(keccak_state state);
  void (*permute4x)(keccak_state4x &state);
  void (*permute8x)(keccak_state8x &state);
};

// The set's permutations; for avx512, the 8-way one as zmm_full_width() says.
const keccak_kernels &keccak_kernels_for(kernel_set p);

// The permutations in force: keccak_kernels_for(active_set()). Defined alone
// in sha3/active_keccak.cpp, so that a test program can link its own
// definition in place of the library's (sha3/keccak_counting.cpp
// counts the calls): the library pays nothing for the count.
const keccak_kernels &active_keccak();

}  // namespace vorlan::detail
