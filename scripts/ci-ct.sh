#!/usr/bin/env bash
# Constant-time check under valgrind memcheck, for the run-time dispatch and
# the portable builds: key generation and signing of both sets with their
# secret inputs marked undefined (every report not listed in ct/accepted.supp
# or ct/pending.supp fails; both lists are empty today, so every report
# fails), the branch-free parts on their own, and the negative controls, which
# must be reported, with and without the lists.
# BUILD_DIR picks the build directories' prefix (default build/hard-ct);
# extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd valgrind valgrind
require_ready

# Both code paths, the run-time dispatch (AVX2 kernels on this machine) and
# the portable build, with g++; the dispatch build with clang++ as well, since
# whether a comparison becomes a branch is the compiler's choice.
base=${BUILD_DIR:-build/hard-ct}
memcheck=(valgrind --tool=memcheck -v --error-exitcode=1 --track-origins=yes --num-callers=30 --read-inline-info=yes)
status=0
run() {  # label, expect (pass|report), valgrind arguments ...
  local label=$1 expect=$2
  shift 2
  local log=$build/$label.log
  if "${memcheck[@]}" "$@" >"$log" 2>&1; then outcome=pass; else outcome=report; fi
  local errors
  errors=$(grep -Eo 'ERROR SUMMARY: [0-9]+ errors' "$log" | tail -1 || true)
  # The level ct_check ran on (valgrind's CPUID hides AVX-512: scripts/ci-ct-msan.sh checks that level).
  local ran
  ran=$(sed -n 's/^ct_check [a-z-]*: level //p' "$log" | head -1)
  echo "$label on ${ran:-?}: $outcome ($errors)"
  grep -Eo 'used_suppression: +[0-9]+ [a-z0-9-]+' "$log" | sed 's/used_suppression: */  accepted: /' | sort -u -k3 || true
  if [ "$outcome" != "$expect" ]; then
    status=1
    echo "  expected $expect; valgrind's report:"
    grep -E '^==[0-9]+== ' "$log" | grep -Ev '^==[0-9]+== *$' | sed -n '1,150p' | sed 's/^/  /'
  fi
}
for variant in dispatch portable clang; do
  build=$base-$variant
  extra=()
  [ $variant = portable ] && extra=(-DVORLAN_PORTABLE=ON)
  [ $variant = clang ] && extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  cmake -S ct -B "$build" -G Ninja "${extra[@]}" "$@" >/dev/null
  cmake --build "$build" --target vorlan_ct_check
  echo "--- $variant"
  accepted=(--suppressions=ct/accepted.supp --suppressions=ct/pending.supp)
  run calls pass "${accepted[@]}" "$build/ct_check" calls
  run parts pass --suppressions=ct/pending.supp "$build/ct_check" parts
  run negative-branch report "$build/ct_check" negative-branch
  run negative-index report "$build/ct_check" negative-index
  run negative-library report "$build/ct_check" negative-library
  # The accepted entries must not hide a secret branch either: the controls run
  # again with the suppressions in force.
  run negative-branch-suppressed report "${accepted[@]}" "$build/ct_check" negative-branch
  run negative-index-suppressed report "${accepted[@]}" "$build/ct_check" negative-index
  run negative-library-suppressed report "${accepted[@]}" "$build/ct_check" negative-library
  if grep -q 'used_suppression: .*pending-' "$build/calls.log" "$build/parts.log"; then
    echo "open findings still listed in ct/pending.supp (see docs/hardening.md)"
  fi
done
exit $status
