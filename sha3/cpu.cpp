#include "sha3/cpu.h"

#include <atomic>

#if !defined(VORLAN_PORTABLE)
#include <cpuid.h>
#endif

namespace vorlan::detail {

namespace {

#if !defined(VORLAN_PORTABLE)
bool detect_avx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
  if ((c & fma) == 0 || (c & osxsave) == 0 || (c & avx) == 0) return false;
  // XGETBV(0): the OS must save XMM (bit 1) and YMM (bit 2) state, or using
  // the YMM registers would corrupt them across context switches.
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8;
  return (b & bmi1) != 0 && (b & avx2) != 0 && (b & bmi2) != 0;
}
#endif

// -1: not decided yet; otherwise the kernel_path value. Deciding twice in a
// race gives the same answer, so a relaxed flag is enough.
std::atomic<int> g_path{-1};

}  // namespace

bool cpu_supports_avx2() {
#if defined(VORLAN_PORTABLE)
  return false;
#else
  static const bool supported = detect_avx2();
  return supported;
#endif
}

kernel_path active_path() {
  int p = g_path.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(cpu_supports_avx2() ? kernel_path::avx2 : kernel_path::portable);
    int expected = -1;
    if (!g_path.compare_exchange_strong(expected, p, std::memory_order_relaxed)) p = expected;
  }
  return static_cast<kernel_path>(p);
}

bool set_dispatch_for_testing(kernel_path path) {
  if (path == kernel_path::avx2 && !cpu_supports_avx2()) return false;
  g_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

}  // namespace vorlan::detail
