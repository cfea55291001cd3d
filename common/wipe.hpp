// Clearing secret working memory before a call returns, in a way the compiler
// cannot remove as a dead store.
//
// Always inlined, with builtins only: the AVX2 units wipe with these too, and
// must not emit a shared out-of-line copy built for AVX2 that the portable
// path could then be linked against.
#pragma once

#include <cstddef>

namespace vorlan {

[[gnu::always_inline]] inline void secure_wipe(void *p, size_t n) {
  __builtin_memset(p, 0, n);
  // The empty asm may read all of memory through p, so the stores must happen.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Wipes an object (or array) when the scope that declared the guard ends, on
// every return path.
class scoped_wipe {
 public:
  template <class T>
  [[gnu::always_inline]] explicit scoped_wipe(T &object) : p_(&object), n_(sizeof object) {}
  scoped_wipe(const scoped_wipe &) = delete;
  scoped_wipe &operator=(const scoped_wipe &) = delete;
  [[gnu::always_inline]] ~scoped_wipe() { secure_wipe(p_, n_); }

 private:
  void *p_;
  size_t n_;
};

}  // namespace vorlan
