// Clearing secret working memory before a call returns, in a way the compiler
// cannot remove as a dead store.
#pragma once

#include <cstddef>
#include <cstring>

namespace vorlan {

inline void secure_wipe(void *p, size_t n) {
  std::memset(p, 0, n);
  // The empty asm may read all of memory through p, so the stores must happen.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Wipes an object (or array) when the scope that declared the guard ends, on
// every return path.
class scoped_wipe {
 public:
  template <class T>
  explicit scoped_wipe(T &object) : p_(&object), n_(sizeof object) {}
  scoped_wipe(const scoped_wipe &) = delete;
  scoped_wipe &operator=(const scoped_wipe &) = delete;
  ~scoped_wipe() { secure_wipe(p_, n_); }

 private:
  void *p_;
  size_t n_;
};

}  // namespace vorlan
