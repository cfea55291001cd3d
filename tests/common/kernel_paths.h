// Forcing a kernel set in the tests: for a scope, for each runnable set in
// turn, or for two sets to compare their results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/kernel_path.h"

namespace vorlan::test {

// Forces a set while in scope and restores the default (best) one after.
class path_guard {
 public:
  explicit path_guard(kernel_path p) : ok_(detail::set_dispatch_for_testing(p)) {}
  ~path_guard() { (void)detail::set_dispatch_for_testing(detail::best_path()); }
  path_guard(const path_guard &) = delete;
  path_guard &operator=(const path_guard &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The sets this build and processor can run, portable first.
inline std::vector<kernel_path> runnable_paths() {
  std::vector<kernel_path> p;
  for (int i = 0; i < kernel_path_count; ++i)
    if (detail::cpu_supports(static_cast<kernel_path>(i))) p.push_back(static_cast<kernel_path>(i));
  return p;
}

inline const char *path_name(kernel_path p) { return detail::path_name(p); }

// Skips the test where there is no AVX2 set (and so no vector set at all).
#define VORLAN_REQUIRE_AVX2()                                                   \
  do {                                                                          \
    if (!::vorlan::detail::cpu_supports_avx2()) GTEST_SKIP() << "no AVX2 set";  \
  } while (0)

// Runs f() on the portable set and on the set fast; returns both results.
template <class F>
auto on_paths(kernel_path fast, F &&f) {
  decltype(f()) portable, other;
  {
    path_guard g(kernel_path::portable);
    portable = f();
  }
  {
    path_guard g(fast);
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
void for_each_kernel_path(Body body) {
  const kernel_path before = detail::active_path();
  for (int i = 0; i < kernel_path_count; ++i) {
    const kernel_path path = static_cast<kernel_path>(i);
    if (!detail::set_dispatch_for_testing(path)) continue;
    SCOPED_TRACE(std::string(detail::path_name(path)) + " kernels");
    body();
  }
  detail::set_dispatch_for_testing(before);
}

}  // namespace vorlan::test
