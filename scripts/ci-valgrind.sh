#!/usr/bin/env bash
# The whole test suite once under valgrind memcheck, in an optimised build with
# debug information: no invalid access, no use of uninitialised memory, no
# leak. Every test executable runs once (two at a time); the known-answer
# tests read VORLAN_KAT_RECORDS records of each file (default 10 here), and
# the hardening tests leave out the two loops that repeat one verification
# thousands of times (they run in every other build of the suite).
# BUILD_DIR picks the build directory (default build/hard-valgrind); extra
# arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_cmd valgrind valgrind

build=${BUILD_DIR:-build/hard-valgrind}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON "$@" >/dev/null
cmake --build "$build"
export VORLAN_KAT_RECORDS=${VORLAN_KAT_RECORDS:-10}

mapfile -t executables < <(find "$build/tests" -type f -executable -name 'test_*' | sort)
[ ${#executables[@]} -gt 0 ] || { echo "no test executables under $build/tests"; exit 1; }

run_one() {  # executable: runs it under memcheck, log next to it
  local exe=$1 filter=
  case $(basename "$exe") in
    test_hardening) filter=--gtest_filter=-*SingleBitFlips*:*RandomSignatures* ;;
  esac
  local start=$SECONDS
  if (cd "$(dirname "$exe")" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes \
        --num-callers=30 "./$(basename "$exe")" $filter) </dev/null >"$exe.memcheck.log" 2>&1; then
    echo "ok    $(basename "$exe") ($((SECONDS - start)) s)"
  else
    echo "FAIL  $(basename "$exe") ($((SECONDS - start)) s): $exe.memcheck.log"
    grep -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|.*definitely lost|.*indirectly lost)|FAILED' \
      "$exe.memcheck.log" | head -20
    return 1
  fi
}
export -f run_one
printf '%s\n' "${executables[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {}
