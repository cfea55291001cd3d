#include "dispatch/kernel_path.h"

#include <atomic>

#include "dispatch/cpu_features.h"

namespace vorlan::detail {

namespace {

// -1: not decided yet; otherwise the kernel_path value. Deciding twice in a
// race gives the same answer, so a relaxed flag is enough.
std::atomic<int> g_set{-1};

// The forced zmm_width (detected: none).
std::atomic<zmm_width> g_zmm{zmm_width::detected};

}  // namespace

bool cpu_supports(kernel_path p) {
  if (!path_built(p)) return false;
  switch (p) {
    case kernel_path::portable:
      return true;
    case kernel_path::avx2:
      return cpu_has_avx2_fma_bmi2();
    case kernel_path::avx512:
      // The set extends the AVX2 one and runs its kernels where it has none.
      return cpu_has_avx2_fma_bmi2() && cpu_has_avx512_f_vl_bw_dq();
    case kernel_path::neon:
      return cpu_has_neon();
    case kernel_path::neon_sha3:
      return cpu_has_neon() && cpu_has_neon_sha3();
  }
  return false;
}

kernel_path best_path() {
  for (int p = kernel_path_count - 1; p > 0; --p)
    if (cpu_supports(static_cast<kernel_path>(p))) return static_cast<kernel_path>(p);
  return kernel_path::portable;
}

kernel_path active_path() {
  int p = g_set.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(best_path());
    int expected = -1;
    if (!g_set.compare_exchange_strong(expected, p, std::memory_order_relaxed)) p = expected;
  }
  return static_cast<kernel_path>(p);
}

bool set_dispatch_for_testing(kernel_path path) {
  if (!cpu_supports(path)) return false;
  g_set.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

bool zmm_full_width() {
  switch (g_zmm.load(std::memory_order_relaxed)) {
    case zmm_width::halves:
      return false;
    case zmm_width::whole:
      return true;
    case zmm_width::detected:
      break;
  }
  return cpu_runs_zmm_whole();
}

void set_zmm_width_for_testing(zmm_width w) { g_zmm.store(w, std::memory_order_relaxed); }

const char *path_name(kernel_path p) {
  switch (p) {
    case kernel_path::portable:
      return "portable";
    case kernel_path::avx2:
      return "avx2";
    case kernel_path::avx512:
      return "avx512";
    case kernel_path::neon:
      return "neon";
    case kernel_path::neon_sha3:
      return "neon-sha3";
  }
  return "?";
}

}  // namespace vorlan::detail
