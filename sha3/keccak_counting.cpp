// active_keccak() for the test programs that count permutations: linked as an
// object of the program, it takes the place of the library's definition
// (sha3/active_keccak.cpp), which the linker then leaves in the archive.
#include "sha3/keccak_counting.h"

#include "sha3/keccak_kernels.h"

namespace vorlan {

namespace {

detail::permutation_counts *g_counts = nullptr;

void counted_permute(keccak_state state) {
  ++g_counts->single;
  detail::keccak_kernels_for(detail::active_set()).permute(state);
}

void counted_permute4x(keccak_state4x &state) {
  ++g_counts->x4;
  detail::keccak_kernels_for(detail::active_set()).permute4x(state);
}

void counted_permute8x(keccak_state8x &state) {
  ++g_counts->x8;
  detail::keccak_kernels_for(detail::active_set()).permute8x(state);
}

constexpr detail::keccak_kernels counting_set = {counted_permute, counted_permute4x, counted_permute8x};

}  // namespace

const detail::keccak_kernels &detail::active_keccak() {
  if (g_counts != nullptr) return counting_set;
  return keccak_kernels_for(active_set());
}

void detail::set_permutation_counter_for_testing(permutation_counts *counts) { g_counts = counts; }

}  // namespace vorlan
