#!/usr/bin/env bash
# Key generation and the Gaussian sampler of this tree against an older
# commit's, on one kernel set, pinned to one core: both built in Release (the
# older from git archive), then run in turn, ROUNDS times each; prints the
# medians of each side's per-run medians and of the ratios run by run (this
# tree ÷ the older), so that drift in the machine's speed hits both alike.
#
#   bench/keygen_versus.sh COMMIT [LEVEL] [ROUNDS] [KEYS]
#     LEVEL   the kernel set: avx2 (default), avx512 or portable
#     ROUNDS  runs of each side (default 11); KEYS key pairs a run (default 300)
#     PERF_CPU the core (default 3); builds under build/versus
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/keygen_versus.sh COMMIT [LEVEL] [ROUNDS] [KEYS]" >&2; exit 2; }
commit=$1 level=${2:-avx2} rounds=${3:-11} keys=${4:-300} cpu=${PERF_CPU:-3}
case $level in portable) n=0 ;; avx2) n=1 ;; avx512) n=2 ;; *) echo "unknown level $level" >&2; exit 2 ;; esac
work=build/versus
old=$work/$(git rev-parse --short "$commit")
rm -rf "$old/src" && mkdir -p "$old/src"
git archive "$commit" | tar -x -C "$old/src"
build_side() {  # source dir, build dir, program
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_PROGRAMS=OFF \
    -DVORLAN_BUILD_BENCHMARKS=OFF -DVORLAN_BUILD_TOOL=OFF -DVORLAN_BUILD_PROVIDER=OFF >/dev/null
  cmake --build "$2" -j "${PERF_JOBS:-4}" --target vorlan_scheme >/dev/null
  c++ -std=c++20 -O2 -I"$1" bench/keygen_median.cpp "$1/programs/cpucycles.cpp" -o "$3" \
    "$2/scheme/libvorlan_scheme.a" "$2/sha3/libvorlan_sha3.a" "$2/dispatch/libvorlan_dispatch.a"
}
build_side "$old/src" "$old/build" "$old/keygen_median"
build_side . "$work/this" "$work/keygen_median"
for _ in $(seq "$rounds"); do
  echo "old $(taskset -c "$cpu" "$old/keygen_median" $n "$keys")"
  echo "new $(taskset -c "$cpu" "$work/keygen_median" $n "$keys")"
done | awk -v commit="$commit" -v level="$level" '
  function median(a, k,   i, j, t) {  # of a[1..k]
    for (i = 2; i <= k; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  $1 == "old" { ++r; for (c = 1; c <= 4; ++c) o[c, r] = $(c + 1) }
  $1 == "new" { for (c = 1; c <= 4; ++c) n[c, r] = $(c + 1) }
  END {
    split("keygen Vorlan-p-I|keygen Vorlan-p-III|sample_gauss_poly Vorlan-p-I|sample_gauss_poly Vorlan-p-III", name, "|")
    printf "| %s, median cycles of %d runs each | %s | this tree | this ÷ %s (median of runs, min .. max) |\n", level, r, commit, commit
    print "|---|---:|---:|---:|"
    for (c = 1; c <= 4; ++c) {
      lo = 1e9; hi = 0
      for (i = 1; i <= r; ++i) { a[i] = o[c, i]; b[i] = n[c, i]; q[i] = n[c, i] / o[c, i]; if (q[i] < lo) lo = q[i]; if (q[i] > hi) hi = q[i] }
      printf "| %s | %d | %d | %.3f (%.3f .. %.3f) |\n", name[c], median(a, r), median(b, r), median(q, r), lo, hi
    }
  }'
