#include "programs/cpucycles.h"

#include <ctime>

namespace vorlan {

// Counters Linux lets user space read on every processor of the architecture:
// x86's time-stamp counter; ARMv8's virtual generic timer (CNTVCT_EL0, enabled
// for EL0 by the kernel); the z/Architecture TOD clock (STCKF, in units of
// 2^-12 microseconds); RISC-V's time CSR (rdcycle traps on recent kernels).
// 32-bit ARM has no counter every core offers to user space, so it takes the
// monotonic clock, as does any other architecture.
#if defined(__x86_64__) || defined(__i386__)
uint64_t cpucycles() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}
const char *cpucycles_source() { return "rdtsc (time-stamp counter)"; }
#elif defined(__aarch64__)
uint64_t cpucycles() {
  uint64_t v = 0;
  __asm__ volatile("mrs %0, cntvct_el0" : "=r"(v));
  return v;
}
const char *cpucycles_source() { return "cntvct_el0 (generic timer ticks, not cycles)"; }
#elif defined(__s390x__)
uint64_t cpucycles() {
  uint64_t clock = 0;
  __asm__ volatile("stckf %0" : "=Q"(clock) : : "cc");
  return clock;
}
const char *cpucycles_source() { return "stckf (TOD clock, 1/4096 us, not cycles)"; }
#elif defined(__riscv) && __riscv_xlen == 64
uint64_t cpucycles() {
  uint64_t v = 0;
  __asm__ volatile("rdtime %0" : "=r"(v));
  return v;
}
const char *cpucycles_source() { return "rdtime (timer ticks, not cycles)"; }
#else
uint64_t cpucycles() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}
const char *cpucycles_source() { return "clock_gettime(CLOCK_MONOTONIC) (nanoseconds, not cycles)"; }
#endif

}  // namespace vorlan
