#!/usr/bin/env bash
# Builds Vorlan with its tests (warnings are errors) and runs the whole suite.
# Extra arguments go to cmake's configure step, e.g. -DCMAKE_CXX_COMPILER=clang++.
# BUILD_DIR picks the build directory (default build/test).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_ready

build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
