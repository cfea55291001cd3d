// Declassification points of the constant-time check (ct/): where the design
// lets control flow depend on a secret-derived value, or where a value becomes
// public, it is declared so to valgrind (VORLAN_CT_CHECK) or, for the sets
// valgrind cannot run, to MemorySanitizer (VORLAN_CT_MSAN). Without either
// these are identities and emit nothing.
#pragma once

#include <cstddef>

#if defined(VORLAN_CT_CHECK)
#include <valgrind/memcheck.h>
#elif defined(VORLAN_CT_MSAN)
#include <sanitizer/msan_interface.h>
#endif

namespace vorlan {

// Always inlined: a unit built for a vector set must not emit an
// out-of-line copy that the linker could pick for every caller.
[[gnu::always_inline]] inline void declassify([[maybe_unused]] const void *p, [[maybe_unused]] size_t len) {
#if defined(VORLAN_CT_CHECK)
  VALGRIND_MAKE_MEM_DEFINED(p, len);
#elif defined(VORLAN_CT_MSAN)
  __msan_unpoison(p, len);
#endif
}

// The value itself, declared public: for a decision the design reveals.
template <class T>
[[gnu::always_inline]] inline T declassified(T value) {
  declassify(&value, sizeof value);
  return value;
}

}  // namespace vorlan
