// The Keccak permutations of each kernel set, and the set in force. The
// sponges of fips202.cpp and keccak4x.cpp permute through active_keccak().
#pragma once

#include <cstdint>

#include "dispatch/kernel_path.h"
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
const keccak_kernels &keccak_kernels_for(kernel_path p);

// The permutations in force: the set's, or while a counter is installed,
// wrappers that count each call and then run the set's.
const keccak_kernels &active_keccak();

// Permutations run through the sponges: single states (each one waits for the
// one before it in its sponge), 4-way and 8-way calls (four or eight
// independent states).
struct permutation_counts {
  uint64_t single = 0;
  uint64_t x4 = 0;
  uint64_t x8 = 0;
};

// Seam for the benchmark: counts every permutation into counts until called
// with nullptr. Single-threaded use only.
void set_permutation_counter_for_testing(permutation_counts *counts);

}  // namespace vorlan::detail
