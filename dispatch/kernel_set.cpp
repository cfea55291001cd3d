#include "dispatch/kernel_set.h"

#include <atomic>

#include "dispatch/cpu_features.h"

namespace vorlan::detail {

namespace {

// -1: not decided yet; otherwise the kernel_set value. Deciding twice in a
// race gives the same answer, so a relaxed flag is enough.
std::atomic<int> g_set{-1};

// The forced zmm_width (detected: none).
std::atomic<zmm_width> g_zmm{zmm_width::detected};

}  // namespace

bool cpu_supports(kernel_set p) {
  if (!set_built(p)) return false;
  switch (p) {
    case kernel_set::portable: return true;
    case kernel_set::avx2: return cpu_has_avx2_fma_bmi2();
    case kernel_set::avx512:
      // The set extends the AVX2 one and runs its kernels where it has none.
      return cpu_has_avx2_fma_bmi2() && cpu_has_avx512_f_vl_bw_dq();
    case kernel_set::neon: return cpu_has_neon();
    case kernel_set::neon_sha3: return cpu_has_neon() && cpu_has_neon_sha3();
  }
  return false;
}

kernel_set best_set() {
  for (int p = kernel_set_count - 1; p > 0; --p)
    if (cpu_supports(static_cast<kernel_set>(p))) return static_cast<kernel_set>(p);
  return kernel_set::portable;
}

kernel_set active_set() {
  int p = g_set.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(best_set());
    int expected = -1;
    if (!g_set.compare_exchange_strong(expected, p, std::memory_order_relaxed)) p = expected;
  }
  return static_cast<kernel_set>(p);
}

bool force_set_for_testing(kernel_set path) {
  if (!cpu_supports(path)) return false;
  g_set.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

bool zmm_full_width() {
  switch (g_zmm.load(std::memory_order_relaxed)) {
    case zmm_width::halves: return false;
    case zmm_width::whole: return true;
    case zmm_width::detected: break;
  }
  return cpu_runs_zmm_whole();
}

void set_zmm_width_for_testing(zmm_width w) { g_zmm.store(w, std::memory_order_relaxed); }

const char *set_name(kernel_set p) {
  switch (p) {
    case kernel_set::portable: return "portable";
    case kernel_set::avx2: return "avx2";
    case kernel_set::avx512: return "avx512";
    case kernel_set::neon: return "neon";
    case kernel_set::neon_sha3: return "neon-sha3";
  }
  return "?";
}

}  // namespace vorlan::detail
