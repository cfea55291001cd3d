#!/usr/bin/env bash
# The portable path holds no vector code, checked on what the compiler made:
# 1. controls: the disassembly check flags a vectorised unit and passes the
#    same unit built for the baseline;
# 2. a VORLAN_PORTABLE library: no vector code in any object or in the linked
#    library, no intrinsics header and no -m vector flag in any unit;
# 3. the default library: the same for every unit not named for a kernel set,
#    and in the linked library vector code only in functions named for one (an
#    inline function emitted by a vector unit and kept by the linker for
#    portable callers would show there);
# 4. the library's units cross-compiled for aarch64, where no x86 code or
#    flag may be reached (needs g++-aarch64-linux-gnu).
# x86-64 only (the disassembly is of x86-64 code). BUILD_PREFIX starts the
# build directories' names (default build/ci-portable).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd objdump binutils
[ "$(uname -m)" = x86_64 ] || { echo "ci-portable: x86-64 only, skipped on $(uname -m)"; exit 0; }

# The names every vector kernel set's units and functions carry.
levels='avx2|bmi2|avx512|neon'
prefix=${BUILD_PREFIX:-build/ci-portable}
mkdir -p "$prefix"
status=0
fail() { echo "FAIL  $*"; status=1; }

# 1. Controls.
control=$prefix/control.cpp
printf '%s\n' '#include <cstdint>' \
  'void scale(int64_t *a, int64_t n) { for (int64_t i = 0; i < n; ++i) a[i] = a[i] * 3 + (a[i] >> 7); }' >"$control"
c++ -O3 -c "$control" -o "$prefix/control-baseline.o"
c++ -O3 -mavx2 -mbmi2 -c "$control" -o "$prefix/control-avx2.o"
scripts/vector-code.sh "$prefix/control-baseline.o" >/dev/null || fail "control: baseline code reported as vector code"
if scripts/vector-code.sh "$prefix/control-avx2.o" >/dev/null; then fail "control: AVX2 code not seen"; fi
scripts/vector-code.sh --allow '^scale' "$prefix/control-avx2.o" >/dev/null || fail "control: --allow not applied"

# Units of a library build that are not named for a kernel set; and the
# checks on how they were compiled.
portable_objects() {  # build
  find "$1/dispatch" "$1/sha3" "$1/scheme" "$1/random" "$1/lib" -name '*.o' ! -name 'vorlan_combined.o' |
    grep -Ev "/[^/]*($levels)[^/]*\.o$|/($levels)/"
}
check_units() {  # build
  local b=$1 objs deps hdr commands vector_flags flags
  mapfile -t objs < <(portable_objects "$b")
  [ ${#objs[@]} -ge 8 ] || fail "$b: only ${#objs[@]} portable units found"
  scripts/vector-code.sh "${objs[@]}" || fail "$b: vector code in a portable unit"
  deps=$(ninja -C "$b" -t deps "${objs[@]#"$b"/}")
  grep -q 'sha3/fips202\.h' <<<"$deps" || fail "$b: no header dependencies recorded (the header check would see nothing)"
  hdr=$(grep -E '(intrin|arm_neon|arm_sve)\.h' <<<"$deps" || true)
  [ -z "$hdr" ] || fail "$b: a portable unit includes an intrinsics header: $hdr"
  commands=$(ninja -C "$b" -t commands vorlan | grep -- ' -c ')
  vector_flags=' -m(avx|bmi|fma|sse3|ssse3|sse4|f16c|pclmul|aes|sha|arch=)[^ ]*'
  flags=$(grep -Ev -- "-c [^ ]*($levels)[^ ]*\.cpp" <<<"$commands" | grep -Eo -- "$vector_flags" | sort -u || true)
  [ -z "$flags" ] || fail "$b: a portable unit is compiled with $flags"
  if grep -Eq -- "-c [^ ]*($levels)[^ ]*\.cpp" <<<"$commands"; then
    grep -Eq -- "$vector_flags" <<<"$commands" || fail "$b: the kernel sets' units show no -m flag (the flag check would see nothing)"
  fi
  echo "ok    $b: ${#objs[@]} portable units without vector code"
}

build_library() {  # build cmake-args...
  local b=$1; shift
  cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$b" --target vorlan >/dev/null
}

# 2. The portable build: nothing anywhere.
build_library "$prefix/portable" -DVORLAN_PORTABLE=ON
check_units "$prefix/portable"
scripts/vector-code.sh "$prefix/portable/lib/vorlan_combined.o" "$prefix"/portable/lib/libvorlan.so.*.*.* ||
  fail "portable build: vector code in the library"

# 3. The default build.
build_library "$prefix/default"
check_units "$prefix/default"
scripts/vector-code.sh --allow "$levels" "$prefix"/default/lib/libvorlan.so.*.*.* ||
  fail "default build: vector code outside the kernel sets' functions"
[ "$status" = 0 ] && echo "ok    default build: vector code only in the kernel sets' functions"

# 4. A target without x86.
require_cmd aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
cross=$prefix/aarch64
cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_BUILD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  --toolchain "$PWD/cmake/toolchains/aarch64.cmake" >/dev/null
if cmake --build "$cross" --target vorlan_dispatch vorlan_sha3 vorlan_scheme vorlan_api >"$cross/build.log" 2>&1; then
  echo "ok    aarch64: the library's units compile"
else
  fail "aarch64: the library's units do not compile (see $cross/build.log)"; tail -20 "$cross/build.log"
fi
exit $status
