#include "dispatch/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace vorlan::detail {

namespace {

#if defined(__x86_64__)
bool detect_avx2_fma_bmi2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
  if ((c & fma) == 0 || (c & osxsave) == 0 || (c & avx) == 0) return false;
  // XGETBV(0): XMM (bit 1) and YMM (bit 2) state saved by the OS.
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8;
  return (b & bmi1) != 0 && (b & avx2) != 0 && (b & bmi2) != 0;
}
#endif

#if defined(__aarch64__) && defined(__linux__)
bool hwcap_has(unsigned long bits) { return (getauxval(AT_HWCAP) & bits) == bits; }
#endif

}  // namespace

bool cpu_has_neon() {
#if defined(__aarch64__) && defined(__linux__)
  static const bool has = hwcap_has(HWCAP_ASIMD);
  return has;
#elif defined(__aarch64__)
  return true;
#else
  return false;
#endif
}

bool cpu_has_neon_sha3() {
#if defined(__aarch64__) && defined(__linux__)
  static const bool has = hwcap_has(HWCAP_SHA3);
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx2_fma_bmi2() {
#if defined(__x86_64__)
  static const bool has = detect_avx2_fma_bmi2();
  return has;
#else
  return false;
#endif
}

}  // namespace vorlan::detail
