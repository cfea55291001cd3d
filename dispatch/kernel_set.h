// Which kernel set runs: one choice per process, the same for every kernel,
// the best set this build holds and this processor can run. The layers map the
// choice to their own kernels in one place each (sha3/keccak_kernels.cpp,
// scheme/kernels.cpp); nothing else asks which set is in force.
#pragma once

namespace vorlan {

// Ordered from the least to the most capable: the default is the last one
// that is built and supported. A new set is one more entry here, its line in
// set_built and cpu_supports, and its entries in each layer's tables. The x86
// and the Arm sets are never built together, so the Arm ones follow the x86
// ones and each architecture's order holds on its own; neon_sha3 is neon with
// the SHA-3 instructions in its Keccak.
enum class kernel_set { portable, avx2, avx512, neon, neon_sha3 };

inline constexpr int kernel_set_count = 5;

namespace detail {

// Whether this build holds the set's kernels (CMake builds the AVX2 units only
// for an x86-64 target and without VORLAN_PORTABLE, the AVX-512 units only
// with them and VORLAN_AVX512, the NEON ones only for an aarch64 target and
// without VORLAN_PORTABLE).
constexpr bool set_built(kernel_set p) {
  switch (p) {
    case kernel_set::portable: return true;
    case kernel_set::avx2:
#if defined(VORLAN_HAVE_AVX2)
      return true;
#else
      return false;
#endif
    case kernel_set::avx512:
#if defined(VORLAN_HAVE_AVX512)
      return true;
#else
      return false;
#endif
    case kernel_set::neon:
    case kernel_set::neon_sha3:
#if defined(VORLAN_HAVE_NEON)
      return true;
#else
      return false;
#endif
  }
  return false;
}

// Whether the set is built and this processor and operating system can run it.
bool cpu_supports(kernel_set p);

inline bool cpu_supports_avx2() { return cpu_supports(kernel_set::avx2); }
inline bool cpu_supports_avx512() { return cpu_supports(kernel_set::avx512); }

// The most capable set cpu_supports allows.
kernel_set best_set();

// The set in force: best_set() unless a test or the benchmark has forced
// another. Thread-safe; the capability checks run at most once.
kernel_set active_set();

// Internal seam for tests and the benchmark: forces a set for the whole
// process. Returns false (and changes nothing) if the set cannot run here.
bool force_set_for_testing(kernel_set path);

// How the avx512 set runs its 8-way Keccak: one permutation of eight states
// on zmm registers where the processor executes zmm whole
// (cpu_runs_zmm_whole()), else two 4-way ones on ymm, which cost less where
// zmm is split in two. The output is the same either way. Thread-safe; asked
// by sha3/keccak_kernels.cpp alone.
bool zmm_full_width();

// Internal seam for tests and the benchmark: forces either choice for the
// whole process, or (detected) restores the processor's.
enum class zmm_width { detected, halves, whole };
void set_zmm_width_for_testing(zmm_width w);

// "portable", "avx2", "avx512", "neon", "neon-sha3": for messages of the tests
// and the benchmark.
const char *set_name(kernel_set p);

// A layer's table of each set: those this build holds, the others null.
template <class T>
struct set_tables {
  const T *portable = nullptr;
  const T *avx2 = nullptr;
  const T *avx512 = nullptr;
  const T *neon = nullptr;
  const T *neon_sha3 = nullptr;
};

// The table of set p, or the portable one where the build holds none for p.
template <class T>
const T &table_for(const set_tables<T> &tables, kernel_set p) {
  static_assert(kernel_set_count == 5, "one member of set_tables per set");
  const T *const by_set[kernel_set_count] = {tables.portable, tables.avx2, tables.avx512, tables.neon,
                                             tables.neon_sha3};
  const T *chosen = by_set[static_cast<int>(p)];
  return chosen != nullptr ? *chosen : *tables.portable;
}

}  // namespace detail
}  // namespace vorlan
