#!/usr/bin/env bash
# Installs libvorlan into a temporary prefix, then builds and runs the example
# projects against that prefix alone: the CMake package (C; C++ shared and
# static) and pkg-config (C, C++, and C against the static library).
# BUILD_DIR picks the library's build directory (default build/install); extra
# arguments go to its configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd pkg-config pkg-config
require_cmd make make
require_ready

root=$PWD
build=${BUILD_DIR:-build/install}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc)

echo "== libvorlan, installed into $prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" --target vorlan vorlan_static
# The library's component only: the tree's programs need not be built here.
cmake --install "$build" --prefix "$prefix" --component vorlan >/dev/null
(cd "$prefix" && find . -type f -o -type l | sort)

echo "== examples through find_package(vorlan CONFIG REQUIRED)"
for example in c cpp; do
  cmake -S "$root/examples/$example" -B "$work/build-$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/build-$example"
done
"$work/build-c/sign_verify_c"
"$work/build-cpp/sign_verify_cpp"
"$work/build-cpp/sign_verify_cpp_static"

echo "== examples through pkg-config"
mkdir -p "$work/pkg-config"
PKG_CONFIG_PATH=$(find "$prefix" -name vorlan.pc -printf '%h') \
  make -C "$root/examples/pkg-config" --no-print-directory OUT="$work/pkg-config" run

echo "== install check passed"
