#!/usr/bin/env bash
# Vorlan as a CMake user meets it (tests/consumer):
# - as a subproject through add_subdirectory and through FetchContent from a
#   local git repository: the parent's build type is kept, only the library is
#   built, nothing is installed, every target is named vorlan_..., and with
#   every part turned on the tree still configures beside the parent's own
#   kat_verify target;
# - on its own without OpenSSL and GoogleTest: the library configures and
#   builds, the parts that need them are left out, or stop with the package
#   name when they were asked for;
# - built with sanitizer flags given the way fuzzing services give them.
# BUILD_DIR picks the build directories' prefix (default build/subproject).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd clang++ clang
require_cmd git git
require_ready

root=$PWD
base=$(realpath -m "${BUILD_DIR:-build/subproject}")
rm -rf "$base"
mkdir -p "$base"
status=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; status=1; }

# consumer NAME CMAKE_ARGS...: configures, builds and runs the consumer, then
# checks that Vorlan built no program and that installing the parent installs
# only the parent's program.
consumer() {
  local name=$1 build=$base/$1
  shift
  if ! cmake -S tests/consumer -B "$build" -G Ninja "$@" >"$build.log" 2>&1 ||
     ! cmake --build "$build" >>"$build.log" 2>&1; then
    fail "$name: configure or build (see $build.log)"; tail -20 "$build.log"; return
  fi
  "$build/consumer" >/dev/null && "$build/consumer_static" >/dev/null || { fail "$name: the program failed"; return; }
  local ours=$build/vorlan
  [ -d "$ours" ] || ours=$build/_deps/vorlan-build
  compgen -G "$ours/lib/libvorlan.so*" >/dev/null || { fail "$name: no libvorlan.so in $ours"; return; }
  local programs
  programs=$(find "$ours" -path '*/CMakeFiles' -prune -o -type f -executable ! -name '*.so*' -print)
  [ -z "$programs" ] || { fail "$name: Vorlan built more than the library: $programs"; return; }
  cmake --install "$build" --prefix "$build/prefix" >>"$build.log" 2>&1
  local installed
  installed=$(cd "$build/prefix" && find . -type f -o -type l | sort | paste -sd ' ')
  [ "$installed" = "./bin/consumer" ] || { fail "$name: installed $installed"; return; }
  ok "$name"
}

no_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
consumer subdirectory -DVORLAN_FROM=subdirectory -DVORLAN_SOURCE="$root" "${no_packages[@]}"
consumer subdirectory-debug-shared -DVORLAN_FROM=subdirectory -DVORLAN_SOURCE="$root" -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_SHARED_LIBS=ON

# FetchContent from a git repository holding the tree as it is now.
repo=$base/vorlan.git
mkdir -p "$repo"
git ls-files -z --cached --others --exclude-standard | xargs -0 -I{} sh -c '[ -e "$1" ] && printf "%s\0" "$1"' _ {} |
  tar --null -T - -cf - | tar -xf - -C "$repo"
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.name=ci -c user.email=ci@localhost commit -qm snapshot
consumer fetch -DVORLAN_FROM=fetch -DVORLAN_GIT="$repo" -DVORLAN_GIT_TAG="$(git -C "$repo" rev-parse HEAD)"

# Every part on, beside the parent's kat_verify: configuring checks the names.
every_part=(-DVORLAN_BUILD_TESTS=ON -DVORLAN_BUILD_PROGRAMS=ON -DVORLAN_BUILD_BENCHMARKS=ON -DVORLAN_BUILD_TOOL=ON)
if cmake -S tests/consumer -B "$base/every-part" -G Ninja -DVORLAN_FROM=subdirectory -DVORLAN_SOURCE="$root" \
     "${every_part[@]}" >"$base/every-part.log" 2>&1; then
  ok "every part on: every target named vorlan_..."
else
  fail "every part on (see $base/every-part.log)"; grep -A3 -E 'Error|clash' "$base/every-part.log" | head -30
fi

# On its own without the packages: the defaulted parts drop out with a
# message, the library builds; a part asked for stops with the package name.
build=$base/no-packages
if cmake -S . -B "$build" -G Ninja "${no_packages[@]}" >"$build.log" 2>&1 &&
   cmake --build "$build" >>"$build.log" 2>&1 &&
   grep -q "VORLAN_BUILD_TOOL is off" "$build.log" && grep -q "VORLAN_BUILD_TESTS is off" "$build.log" &&
   [ -f "$build/lib/libvorlan.a" ] && [ ! -e "$build/cli/vorlan" ]; then
  ok "no OpenSSL, no GoogleTest: the library alone"
else
  fail "no OpenSSL, no GoogleTest (see $build.log)"; tail -20 "$build.log"
fi
asked() {  # option package
  local log=$base/asked-$1.log
  if cmake -S . -B "$base/asked-$1" -G Ninja "${no_packages[@]}" "-D$1=ON" >"$log" 2>&1; then
    fail "-D$1=ON without its packages configured"
  elif tr -s ' \n' ' ' <"$log" | grep -q "apt-get install $2"; then  # cmake wraps its messages
    ok "-D$1=ON without its packages: names $2"
  else
    fail "-D$1=ON: the message names no package"; tail -10 "$log"
  fi
}
asked VORLAN_BUILD_TOOL libssl-dev
asked VORLAN_BUILD_PROGRAMS libssl-dev
asked VORLAN_BUILD_TESTS "libssl-dev libgtest-dev libgmock-dev"

# The flags of a fuzzing service's build, in the environment.
build=$base/fuzzing-flags
if CC=clang CXX=clang++ CFLAGS="-fsanitize=address,fuzzer-no-link" CXXFLAGS="-fsanitize=address,fuzzer-no-link" \
     cmake -S . -B "$build" -G Ninja -DVORLAN_BUILD_TESTS=OFF >"$build.log" 2>&1 &&
   cmake --build "$build" >>"$build.log" 2>&1; then
  ok "CFLAGS=CXXFLAGS=-fsanitize=address,fuzzer-no-link: configures and builds"
else
  fail "fuzzing flags (see $build.log)"; grep -E 'error|undefined' "$build.log" | head -20
fi
exit $status
