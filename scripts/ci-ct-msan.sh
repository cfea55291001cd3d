#!/usr/bin/env bash
# Constant-time check of the AVX-512 level, which valgrind cannot run (its
# CPUID hides AVX-512, so scripts/ci-ct.sh checks the AVX2 and portable
# levels): the same program, ct/ct_check.cpp, built with clang++ and
# MemorySanitizer. The secrets are poisoned, the library's declassification
# points (scheme/ct.hpp) unpoison as valgrind's client requests mark defined,
# and MemorySanitizer stops at any branch or address that depends on a secret.
# Key generation and signing and the branch-free parts run on the AVX-512
# level and on the portable one, each printing the level it ran; the negative
# controls must be reported on the same levels. The AVX2 level is left to
# valgrind: MemorySanitizer has no model of some AVX2 instructions it uses
# (vptest) and would check their operands as if they were branches.
# BUILD_DIR picks the build directory (default build/ct-msan); extra arguments
# go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd clang++ clang
require_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.msan-x86_64.a" libclang-rt-14-dev
require_ready

build=${BUILD_DIR:-build/ct-msan}
cmake -S ct -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLAN_CT_TOOL=msan \
  "$@" >/dev/null
cmake --build "$build" --target vorlan_ct_check

# The AVX-512 level is left out only where ct_check says this processor
# cannot run it; any other failure of the probe is a finding, which the run
# below reports. Where /proc/cpuinfo shows the level's features, leaving it
# out is a failure too (a check that quietly saw nothing).
levels=(portable)
probe=$("$build/ct_check" parts avx512 2>&1 || true)
if grep -q "level avx512 cannot run here" <<<"$probe"; then
  echo "ct-msan: this processor cannot run the AVX-512 level; checking the portable level only"
  if [ -r /proc/cpuinfo ] && awk '/^flags/ { for (i = 2; i <= NF; i++) f[$i] = 1 }
      END { exit !(f["avx512f"] && f["avx512vl"] && f["avx512bw"] && f["avx512dq"]) }' /proc/cpuinfo; then
    echo "ct-msan: but /proc/cpuinfo shows avx512f, avx512vl, avx512bw and avx512dq"
    exit 1
  fi
else
  levels+=(avx512)
fi

export MSAN_OPTIONS="halt_on_error=1 exitcode=1 ${MSAN_OPTIONS:-}"
status=0
run() {  # label, expect (pass|report), level, mode
  local label=$1 expect=$2 level=$3 mode=$4 log=$build/$1-$3.log outcome
  if "$build/ct_check" "$mode" "$level" >"$log" 2>&1; then outcome=pass; else outcome=report; fi
  # The level the program says it ran, so a quiet fallback shows.
  local ran
  ran=$(sed -n 's/^ct_check [a-z-]*: level //p' "$log" | head -1)
  echo "$label on $ran: $outcome"
  if [ "$ran" != "$level" ]; then
    status=1
    echo "  expected level $level"
  fi
  if [ "$outcome" != "$expect" ]; then
    status=1
    echo "  expected $expect; the report:"
    sed -n '1,60p' "$log" | sed 's/^/  /'
  elif [ "$expect" = report ] && ! grep -q 'MemorySanitizer: use-of-uninitialized-value' "$log"; then
    status=1
    echo "  failed without MemorySanitizer's report:"
    sed -n '1,20p' "$log" | sed 's/^/  /'
  fi
}
for level in "${levels[@]}"; do
  run calls pass "$level" calls
  run parts pass "$level" parts
  run negative-branch report "$level" negative-branch
  run negative-index report "$level" negative-index
  run negative-library report "$level" negative-library
done
exit $status
