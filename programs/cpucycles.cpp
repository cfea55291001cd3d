#include "programs/cpucycles.h"

#if !defined(__x86_64__)
#error "cpucycles reads the x86-64 time-stamp counter"
#endif

namespace vorlan {

uint64_t cpucycles() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace vorlan
