#!/usr/bin/env bash
# The library's threading test built with ThreadSanitizer (library, scheme and
# random source instrumented alike) and run: eight threads signing and
# verifying at once; then the random source's own test of concurrent first
# use, which reaches the device fallback the library's calls cannot force.
# Uses clang++ when present, else g++.
# BUILD_DIR picks the build directory (default build/tsan); extra arguments go
# to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_ready

build=${BUILD_DIR:-build/tsan}
compilers=()
if command -v clang++ >/dev/null; then compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_SANITIZE=thread -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  "${compilers[@]}" "$@" >/dev/null
cmake --build "$build" --target vorlan_test_lib_threads vorlan_test_os_random

# The sanitizer's shadow memory wants a fixed address layout; without address
# randomisation its mappings cannot collide with the program's.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"${run[@]}" "$build/tests/lib/test_lib_threads"
"${run[@]}" "$build/tests/random/test_os_random" --gtest_filter='*Concurrent*'
