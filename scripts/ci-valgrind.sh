#!/usr/bin/env bash
# The whole test suite once under valgrind memcheck, in an optimised build with
# debug information: no invalid access, no use of uninitialised memory, no
# leak. Every test executable runs once (two at a time). Left out here, since
# they repeat what is kept thousands of times over, and run in every other
# build of the suite: known-answer records past the tenth (records 64 and 70
# of Vorlan-p-III stay, whose sampler runs past a block), the hardening tests'
# single-bit flips and random signatures, the hash test over 4 GiB of input,
# Vorlan-p-III's run of the batch grouping test (its Vorlan-p-I run stays).
# Reports that are no fault of the code under test are listed in
# tests/hardening/valgrind.supp.
# BUILD_DIR picks the build directory (default build/hard-valgrind); extra
# arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_cmd valgrind valgrind
require_ready

build=${BUILD_DIR:-build/hard-valgrind}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
cmake --build "$build"
suppressions=$(realpath tests/hardening/valgrind.supp)

test_dirs=("$build/tests")
[ -d "$build/provider/tests" ] && test_dirs+=("$build/provider/tests")  # the OpenSSL provider's
mapfile -t executables < <(find "${test_dirs[@]}" -type f -executable -name 'test_*' | sort)
[ ${#executables[@]} -gt 0 ] || { echo "no test executables under $build/tests"; exit 1; }

run_one() {  # executable: runs it under memcheck, log next to it
  local exe=$1 filter=() memcheck_extra=()
  case $(basename "$exe") in
    test_hardening) filter=('--gtest_filter=-*EverySingleBitFlip*:*RandomSignatures*') ;;
    test_fips202) filter=('--gtest_filter=-Beyond4GiB.*') ;;  # hashes 4 GiB: hours under memcheck
    # Measures the stack by reading an ended thread's stack, which memcheck
    # counts as freed (bench/stack_probe.cpp: mark it defined first under memcheck).
    # The grouping test's 4,157 items: Vorlan-p-I's run takes the same
    # grouping code through both planning windows in a quarter of the time.
    test_lib_batch) filter=('--gtest_filter=-*FitsTheHelpersStack*:*GroupingByKeyBytes*/p3') ;;
    test_lib_batch_lanes) filter=('--gtest_filter=-*WithinTheDocumentedStack*') ;;
    # A writer thread races with open and signing on purpose; memcheck runs one thread at
    # a time, so the race is left to the other builds.
    test_lib_open_race | test_lib_sign_race) filter=('--gtest_filter=-*') ;;
    test_kat) filter=('--gtest_filter=KatFiles.*:*.Record/count_?:*KatVorlanPIII.Record/count_64:*KatVorlanPIII.Record/count_70') ;;
    # Its own operator new (which counts what the library allocates) takes
    # malloc's memory; memcheck pairs the frees of what libstdc++ allocates
    # through it with its own new, and calls them mismatched. The peak-memory
    # test reads its figure from the kernel, which memcheck's own memory spoils.
    test_lib_files) memcheck_extra=(--show-mismatched-frees=no)
                    filter=('--gtest_filter=-FileVerifyPath.ReadsALargeFileInBoundedMemory') ;;
  esac
  local start=$SECONDS
  if (cd "$(dirname "$exe")" && valgrind --tool=memcheck --error-exitcode=99 --suppressions="$suppressions" --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes \
        --num-callers=30 "${memcheck_extra[@]}" "./$(basename "$exe")" "${filter[@]}") </dev/null >"$exe.memcheck.log" 2>&1; then
    echo "ok    $(basename "$exe") ($((SECONDS - start)) s)"
  else
    echo "FAIL  $(basename "$exe") ($((SECONDS - start)) s): $exe.memcheck.log"
    grep -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|.*definitely lost|.*indirectly lost)|FAILED' \
      "$exe.memcheck.log" | head -20
    return 1
  fi
}
export -f run_one
export suppressions
printf '%s\n' "${executables[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {}
