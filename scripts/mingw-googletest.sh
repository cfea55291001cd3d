#!/usr/bin/env bash
# mingw-googletest.sh DIR
#
# Builds GoogleTest and GoogleMock for Windows x86-64 from the source Debian
# ships in /usr/src/googletest (package googletest; Debian has no MinGW
# GoogleTest) with the project's toolchain file, and installs them into the
# prefix DIR, where cmake/toolchains/mingw-w64-x86_64.cmake finds them through
# VORLAN_CROSS_PACKAGES. About half a minute on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ -f "$dir/lib/cmake/GTest/GTestConfig.cmake" ] && { echo "mingw-googletest: already in $dir"; exit 0; }
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S /usr/src/googletest -B "$build" -G Ninja --toolchain "$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir" -Dgtest_disable_pthreads=ON >"$build/configure.log" 2>&1 ||
  { tail -20 "$build/configure.log"; exit 1; }
cmake --build "$build" >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }
cmake --install "$build" >/dev/null
echo "mingw-googletest: GoogleTest for x86_64-w64-mingw32 in $dir"
