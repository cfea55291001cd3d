// The permutation counter of the tests and the benchmark: a program linking
// vorlan_keccak_counting runs every sponge's permutation through counting
// wrappers while a counter is installed. Only such programs have it; the
// library's active_keccak() reads no counter.
#pragma once

#include <cstdint>

namespace vorlan::detail {

// Permutations run through the sponges: single states (each one waits for the
// one before it in its sponge), 4-way and 8-way calls (four or eight
// independent states).
struct permutation_counts {
  uint64_t single = 0;
  uint64_t x4 = 0;
  uint64_t x8 = 0;
};

// Counts every permutation into counts until called with nullptr.
// Single-threaded use only.
void set_permutation_counter_for_testing(permutation_counts *counts);

}  // namespace vorlan::detail
