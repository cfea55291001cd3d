// Forcing a kernel set in the tests: for a scope, for each runnable set in
// turn, or for two sets to compare their results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/kernel_set.h"

namespace vorlan::test {

// Forces a set while in scope and restores the default (best) one after.
class set_guard {
 public:
  explicit set_guard(kernel_set p) : ok_(detail::force_set_for_testing(p)) {}
  ~set_guard() { (void)detail::force_set_for_testing(detail::best_set()); }
  set_guard(const set_guard &) = delete;
  set_guard &operator=(const set_guard &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The sets this build and processor can run, portable first.
inline std::vector<kernel_set> runnable_sets() {
  std::vector<kernel_set> p;
  for (int i = 0; i < kernel_set_count; ++i)
    if (detail::cpu_supports(static_cast<kernel_set>(i))) p.push_back(static_cast<kernel_set>(i));
  return p;
}

inline const char *set_name(kernel_set p) { return detail::set_name(p); }

// Skips the test where there is no AVX2 set (and so no vector set at all).
#define VORLAN_REQUIRE_AVX2()                                                  \
  do {                                                                         \
    if (!::vorlan::detail::cpu_supports_avx2()) GTEST_SKIP() << "no AVX2 set"; \
  } while (0)

// Runs f() on the portable set and on the set fast; returns both results.
template <class F>
auto on_sets(kernel_set fast, F &&f) {
  decltype(f()) portable, other;
  {
    set_guard g(kernel_set::portable);
    portable = f();
  }
  {
    set_guard g(fast);
    other = f();
  }
  return std::make_pair(portable, other);
}

// Forces the avx512 set's 8-way Keccak onto zmm whole or ymm halves, for its
// scope.
class zmm_guard {
 public:
  explicit zmm_guard(detail::zmm_width w) { detail::set_zmm_width_for_testing(w); }
  ~zmm_guard() { detail::set_zmm_width_for_testing(detail::zmm_width::detected); }
  zmm_guard(const zmm_guard &) = delete;
  zmm_guard &operator=(const zmm_guard &) = delete;
};

// Runs body once under each kernel set this processor can run, then
// restores the set that was in force, so a comparison with a model covers
// every implementation a user may get.
template <class Body>
void for_each_kernel_set(Body body) {
  const kernel_set before = detail::active_set();
  for (int i = 0; i < kernel_set_count; ++i) {
    const kernel_set path = static_cast<kernel_set>(i);
    if (!detail::force_set_for_testing(path)) continue;
    SCOPED_TRACE(std::string(detail::set_name(path)) + " kernels");
    body();
  }
  detail::force_set_for_testing(before);
}

}  // namespace vorlan::test
