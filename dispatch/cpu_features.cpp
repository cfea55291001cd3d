/*
 * Answers each capability question by running its detector once, in a function-local static whose
 * initialisation C++ makes thread-safe, and returning the stored answer from then on. The x86-64
 * detectors need both the CPUID feature bits and the register states enabled in XCR0, since an
 * instruction set the processor has is unusable while the OS leaves its state off. The zmm
 * question rests on vendor and family alone, so its rule is a plain function of register values.
 */
#include "dispatch/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace vorlan::detail {

namespace {

#if defined(__x86_64__)
// XGETBV(0): which register states the OS saves; only valid once CPUID
// reports OSXSAVE.
unsigned xcr0_low() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return lo;
}

// Must hold before xcr0_low runs: with OSXSAVE clear, XGETBV raises an invalid-opcode fault.
bool os_uses_xsave() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  return (c & (1u << 27)) != 0;
}

bool detect_avx512_f_vl_bw_dq() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The maximum leaf is checked first because an Intel processor answers a leaf beyond it with the
  // data of its highest basic leaf, whose bits mean something else.
  if (__get_cpuid_max(0, nullptr) < 7 || !os_uses_xsave()) return false;
  // XMM, YMM, the opmask registers, ZMM0-15 upper halves, ZMM16-31.
  constexpr unsigned zmm_state = 0x2u | 0x4u | 0x20u | 0x40u | 0x80u;
  // The mask is 0xE6. An OS that saves only x87, XMM and YMM has 0x07 here, which leaves 0x06, so
  // the answer is false.
  if ((xcr0_low() & zmm_state) != zmm_state) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned f = 1u << 16, dq = 1u << 17, bw = 1u << 30, vl = 1u << 31;
  return (b & f) != 0 && (b & dq) != 0 && (b & bw) != 0 && (b & vl) != 0;
}

bool detect_zmm_whole() {
  unsigned a = 0, b = 0, c = 0, d = 0, signature = 0;
  __cpuid(1, signature, b, c, d);
  // Leaf 0 overwrites b, c and d with the vendor words, so leaf 1's EAX is kept apart in
  // signature.
  __cpuid(0, a, b, c, d);
  return zmm_whole_by_cpuid(b, d, c, signature);
}

bool detect_avx2_fma_bmi2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
  if ((c & fma) == 0 || (c & osxsave) == 0 || (c & avx) == 0) return false;
  // XGETBV(0): XMM (bit 1) and YMM (bit 2) state saved by the OS.
  if ((xcr0_low() & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8;
  return (b & bmi1) != 0 && (b & avx2) != 0 && (b & bmi2) != 0;
}
#endif

#if defined(__aarch64__) && defined(__linux__)
bool hwcap_has(unsigned long bits) { return (getauxval(AT_HWCAP) & bits) == bits; }
#endif

}  // namespace

bool zmm_whole_by_cpuid(unsigned vendor_ebx, unsigned vendor_edx, unsigned vendor_ecx, unsigned signature) {
  // Twelve letters and the terminating null; each word packs four letters, lowest byte first, so
  // "Genu" becomes 0x756E6547.
  const auto vendor_is = [&](const char(&name)[13]) {
    const auto word = [&name](int i) {
      return unsigned(uint8_t(name[i])) | unsigned(uint8_t(name[i + 1])) << 8 | unsigned(uint8_t(name[i + 2])) << 16 |
             unsigned(uint8_t(name[i + 3])) << 24;
    };
    return vendor_ebx == word(0) && vendor_edx == word(4) && vendor_ecx == word(8);
  };
  if (vendor_is("GenuineIntel")) return true;
  if (!vendor_is("AuthenticAMD")) return false;
  // The family: the base family, plus the extended one where the base is 15.
  const unsigned base = (signature >> 8) & 0xF, family = base == 0xF ? base + ((signature >> 20) & 0xFF) : base;
  // A signature of 0x00B40F40 has base 15 and extended family 11, so family 26 passes; 0x00A20F10
  // gives 15 + 10 = 25 and does not.
  return family >= 0x1A;
}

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

bool cpu_has_avx512_f_vl_bw_dq() {
#if defined(__x86_64__)
  static const bool has = detect_avx512_f_vl_bw_dq();
  return has;
#else
  return false;
#endif
}

bool cpu_runs_zmm_whole() {
#if defined(__x86_64__)
  static const bool whole = detect_zmm_whole();
  return whole;
#else
  return false;
#endif
}

}  // namespace vorlan::detail
