#!/usr/bin/env bash
# Constant-time check: ct/ct_check.cpp, with the secret inputs marked, runs
# key generation and signing of both sets (calls), the branch-free parts on
# their own (parts) and three negative controls, which must be reported
# (a secret branch, a secret index, a verification of a signature marked
# secret). Two tools watch the secrets:
#   valgrind  memcheck, on the AVX2 set (the run-time dispatch build, with
#             g++ and with clang++, since whether a comparison becomes a branch
#             is the compiler's choice) and on the portable build. Every report
#             not listed in ct/accepted.supp or ct/pending.supp fails (both
#             lists are empty today, so every report fails); the controls run
#             again with the lists in force, which must not hide them.
#   msan      clang++'s MemorySanitizer, on the AVX-512 set, which valgrind
#             cannot run (its CPUID hides AVX-512), and on the portable one.
#             The library's declassification points (scheme/ct.hpp) unpoison
#             as valgrind's client requests mark defined. The AVX2 set is
#             left to valgrind: MemorySanitizer has no model of some AVX2
#             instructions it uses (vptest) and would check their operands as
#             if they were branches.
#   bash scripts/ci-ct.sh [valgrind|msan ...]   both tools by default
# Every run names the set it ran on, and a run on another set than the
# one asked for fails, so a quiet fallback shows. A level is left out only
# where ct_check says this processor cannot run it, and then fails too where
# /proc/cpuinfo shows the set's features (a check that quietly saw nothing).
# BUILD_DIR picks the build directories' prefix (default build/hard-ct);
# extra arguments after -- go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
tools=()
while [ $# -gt 0 ]; do
  case $1 in
    valgrind | msan) tools+=("$1") ;;
    --) shift; break ;;
    *) echo "usage: scripts/ci-ct.sh [valgrind|msan ...] [-- CMAKE_ARGUMENTS]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#tools[@]} -gt 0 ] || tools=(valgrind msan)

. scripts/require.sh
require_build_tools
for tool in "${tools[@]}"; do
  case $tool in
    valgrind)
      require_cmd valgrind valgrind
      require_cmd clang++ clang ;;
    msan)
      require_cmd clang++ clang
      require_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.msan-x86_64.a" libclang-rt-14-dev ;;
  esac
done
require_ready

base=${BUILD_DIR:-build/hard-ct}
status=0

# The tool's command before ct_check, and the line in its log that a report
# leaves.
watch=()
report_line=
use_tool() {  # valgrind | msan
  case $1 in
    valgrind)
      watch=(valgrind --tool=memcheck -v --error-exitcode=1 --track-origins=yes --num-callers=30 --read-inline-info=yes)
      report_line='ERROR SUMMARY: [1-9]' ;;
    msan)
      watch=()
      report_line='MemorySanitizer: use-of-uninitialized-value'
      export MSAN_OPTIONS="halt_on_error=1 exitcode=1 ${MSAN_OPTIONS:-}" ;;
  esac
}

run() {  # label, expect (pass|report), level, mode, tool arguments ...
  local label=$1 expect=$2 level=$3 mode=$4 log=$build/$1-$3.log outcome
  shift 4
  if "${watch[@]}" "$@" "$build/ct_check" "$mode" "$level" >"$log" 2>&1; then outcome=pass; else outcome=report; fi
  local ran errors
  ran=$(sed -n 's/^ct_check [a-z-]*: level //p' "$log" | head -1)
  errors=$(grep -Eo 'ERROR SUMMARY: [0-9]+ errors' "$log" | tail -1 || true)
  echo "$label on ${ran:-?}: $outcome${errors:+ ($errors)}"
  grep -Eo 'used_suppression: +[0-9]+ [a-z0-9-]+' "$log" | sed 's/used_suppression: */  accepted: /' | sort -u -k3 || true
  if [ "$ran" != "$level" ]; then
    status=1
    echo "  expected level $level"
  fi
  if [ "$outcome" != "$expect" ]; then
    status=1
    echo "  expected $expect; the report:"
    grep -Ev '^(==[0-9]+== *)?$' "$log" | sed -n '1,150p' | sed 's/^/  /'
  elif [ "$expect" = report ] && ! grep -Eq "$report_line" "$log"; then
    status=1
    echo "  failed without the tool's report:"
    sed -n '1,20p' "$log" | sed 's/^/  /'
  fi
}

runnable() {  # level, the /proc/cpuinfo flags it needs ...: whether to check it on this machine
  local level=$1 probe
  shift
  probe=$("${watch[@]}" "$build/ct_check" probe "$level" 2>&1 || true)
  grep -q "level $level cannot run here" <<<"$probe" || return 0
  echo "ct ($tool): this processor cannot run the $level level; it is left out"
  if [ -r /proc/cpuinfo ] && awk -v need="$*" '/^flags/ { for (i = 2; i <= NF; i++) f[$i] = 1 }
      END { n = split(need, w, " "); for (i = 1; i <= n; i++) if (!f[w[i]]) exit 1; exit 0 }' /proc/cpuinfo; then
    echo "ct ($tool): but /proc/cpuinfo shows $*"
    status=1
  fi
  return 1
}

build_ct() {  # build directory, cmake arguments ...: configures and builds ct_check there
  build=$1
  shift
  cmake -S ct -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build" --target vorlan_ct_check
}

check_levels() {  # levels ...: every check on each, with ct_check of $build
  local level accepted=() pending=() control
  if [ "$tool" = valgrind ]; then
    accepted=(--suppressions=ct/accepted.supp --suppressions=ct/pending.supp)
    pending=(--suppressions=ct/pending.supp)
  fi
  for level; do
    run calls pass "$level" calls "${accepted[@]}"
    run parts pass "$level" parts "${pending[@]}"
    for control in negative-branch negative-index negative-library; do
      run "$control" report "$level" "$control"
      # The accepted entries must not hide a secret branch either.
      [ ${#accepted[@]} -eq 0 ] || run "$control-suppressed" report "$level" "$control" "${accepted[@]}"
    done
  done
  if grep -qs 'used_suppression: .*pending-' "$build"/calls-*.log "$build"/parts-*.log; then
    echo "open findings still listed in ct/pending.supp (see docs/hardening.md)"
  fi
}

for tool in "${tools[@]}"; do
  use_tool "$tool"
  case $tool in
    valgrind)
      for variant in dispatch clang portable; do
        echo "--- valgrind, $variant"
        case $variant in
          dispatch) build_ct "$base-dispatch" "$@" ;;
          clang) build_ct "$base-clang" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" ;;
          portable) build_ct "$base-portable" -DVORLAN_PORTABLE=ON "$@" ;;
        esac
        if [ $variant = portable ]; then
          check_levels portable
        elif runnable avx2 avx2; then
          check_levels avx2
        fi
      done ;;
    msan)
      echo "--- MemorySanitizer"
      build_ct "$base-msan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLAN_CT_TOOL=msan "$@"
      levels=(portable)
      if runnable avx512 avx512f avx512vl avx512bw avx512dq; then levels+=(avx512); fi
      check_levels "${levels[@]}" ;;
  esac
done
exit $status
