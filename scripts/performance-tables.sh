#!/usr/bin/env bash
# The tables of docs/performance.md, measured here: builds what it needs in
# Release, runs each benchmark (the single-threaded ones pinned to one core)
# and prints the page's tables as Markdown on stdout, each under the page's
# heading with the machine, compiler, build type and date; progress on stderr.
#
#   scripts/performance-tables.sh [--quick] [--aarch64]
#
#   --quick      a few iterations of each, to check that everything runs (the
#                figures are then too noisy to keep)
#   --aarch64    also the instruction counts of the aarch64 kernel sets under
#                qemu-user (scripts/count-instructions.sh; a cross build, long)
#   PERF_CPU     the core the single-threaded benchmarks are pinned to (default 3)
#   PERF_BUILD   the build directory (default build/perf)
#   PERF_JOBS    parallel build jobs (default 5)
#   OPENSSL35_DIR  as for scripts/openssl35.sh (default build/openssl-3.5): when
#                its prefix is built, the comparison with ML-DSA and Ed25519 too
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 aarch64=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --aarch64) aarch64=1 ;;
    *) echo "usage: scripts/performance-tables.sh [--quick] [--aarch64]" >&2; exit 2 ;;
  esac
done
. scripts/require.sh
require_build_tools
require_cmd taskset util-linux
require_file /usr/bin/time time
if [ $aarch64 = 1 ]; then
  require_cmd qemu-aarch64 qemu-user
  require_cmd aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
fi
require_ready

build=${PERF_BUILD:-build/perf}
cpu=${PERF_CPU:-3}
jobs=${PERF_JOBS:-5}
peer_prefix=$(realpath -m "${OPENSSL35_DIR:-build/openssl-3.5}")/prefix
[ -f "$peer_prefix/.complete" ] || peer_prefix=
if [ $quick = 1 ]; then
  signatures=20 prepared=20 many_keys=10 read_once=10 attempts_long=10 batch_runs=1 peer_rounds=20 file_mib=8
else
  signatures=1000 prepared=400 many_keys=200 read_once=200 attempts_long=300 batch_runs=7 peer_rounds=1000 file_mib=1024
fi

say() { echo "performance-tables: $*" >&2; }

say "building $build (Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_PROGRAMS=OFF \
  -DVORLAN_BUILD_BENCHMARKS=ON -DVORLAN_BUILD_TOOL=ON -DVORLAN_BUILD_PROVIDER=OFF \
  -DVORLAN_PEER_OPENSSL="$peer_prefix" >/dev/null
targets=(vorlan_bench vorlan_prepared_bench vorlan_many_keys_bench vorlan_batch_bench vorlan_read_once_bench
         vorlan_attempts_bench vorlan_tool vorlan_file_digest)
[ -z "$peer_prefix" ] || targets+=(vorlan_peer_bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

# What every table says of where it was measured.
model=$(awk -F': ' '/^model name/ { name = $2 } /^cpu family/ { family = $2 } /^model\t/ { m = $2 }
                   END { if (name != "") printf "%s (family %s, model %s)", name, family, m }' /proc/cpuinfo)
grep -qw avx512f /proc/cpuinfo && model="$model with AVX-512"
grep -qw hypervisor /proc/cpuinfo && vm=", a virtual machine" || vm=
cxx=$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' "$build/CMakeCache.txt")
compiler=$("$cxx" --version | head -n 1)
commit=$(git rev-parse --short HEAD)
# Uncommitted changes to what is measured (the docs are not).
git diff --quiet HEAD -- . ':!docs' 2>/dev/null || commit="$commit with changes"
where="${model:-$(uname -m)}, $(nproc) vCPUs$vm; $compiler, Release, $(date -u +%F), commit $commit"
[ $quick = 0 ] || where="$where, --quick (too few iterations to quote)"
caption() {  # what was run, and how
  printf '\n*%s; %s; load average %s at the start.*\n\n' "$where" "$1" "$(cut -d' ' -f1 /proc/loadavg)"
}
pinned() { taskset -c "$cpu" "$@"; }

bench=$build/bench
if [ -n "$peer_prefix" ]; then
  say "vorlan_peer_bench $peer_rounds"
  echo "## Against ML-DSA and Ed25519"
  caption "\`vorlan_peer_bench $peer_rounds\` pinned to CPU $cpu"
  pinned "$bench/vorlan_peer_bench" "$peer_rounds"
else
  say "no OpenSSL 3.5 prefix under ${OPENSSL35_DIR:-build/openssl-3.5} (scripts/openssl35.sh builds one): no comparison"
fi

say "vorlan_bench --markdown $signatures"
echo
echo "## Kernel sets side by side"
caption "\`vorlan_bench --markdown $signatures\` pinned to CPU $cpu"
pinned "$bench/vorlan_bench" --markdown "$signatures"

say "vorlan_prepared_bench $prepared"
echo
echo "## Prepared keys and verify_batch's grouping"
caption "\`vorlan_prepared_bench $prepared\` pinned to CPU $cpu"
pinned "$bench/vorlan_prepared_bench" "$prepared"

# The vector sets only: the portable one has no lanes to share.
levels=$(grep -qw avx2 /proc/cpuinfo && echo avx2 avx512 || echo neon neon-sha3)
say "vorlan_many_keys_bench $many_keys 64 $levels"
echo
echo "## Many keys at once"
caption "\`vorlan_many_keys_bench $many_keys 64 $levels\` pinned to CPU $cpu"
# shellcheck disable=SC2086  # the sets are separate arguments
pinned "$bench/vorlan_many_keys_bench" "$many_keys" 64 $levels

say "vorlan_read_once_bench $read_once"
echo
echo "## Reading the message once"
caption "\`vorlan_read_once_bench $read_once\` pinned to CPU $cpu"
pinned "$bench/vorlan_read_once_bench" "$read_once"

say "vorlan_attempts_bench $signatures, vorlan_attempts_bench $attempts_long 65536, vorlan_read_once_bench --confirm $read_once"
echo
echo "## Side by side in lanes: signing's attempts and the confirming pass"
caption "\`vorlan_attempts_bench $signatures\` pinned to CPU $cpu"
pinned "$bench/vorlan_attempts_bench" "$signatures"
caption "\`vorlan_attempts_bench $attempts_long 65536\` pinned to CPU $cpu"
pinned "$bench/vorlan_attempts_bench" "$attempts_long" 65536
caption "\`vorlan_read_once_bench --confirm $read_once\` pinned to CPU $cpu"
pinned "$bench/vorlan_read_once_bench" --confirm "$read_once"

say "vorlan_batch_bench $batch_runs"
echo
echo "## Batch verification"
caption "\`vorlan_batch_bench $batch_runs\` on every core"
"$bench/vorlan_batch_bench" "$batch_runs"

say "bench/cli_bench.sh $build $file_mib"
echo
echo "## The vorlan tool on large and many files"
caption "\`bench/cli_bench.sh $build $file_mib\`, the file in the page cache"
bench/cli_bench.sh "$build" "$file_mib"

if [ $aarch64 = 1 ]; then
  cross=$build-aarch64
  say "building $cross and counting instructions under qemu-aarch64"
  # The target's OpenSSL, which the measuring tools' generator links.
  bash scripts/cross-packages.sh arm64 "$cross-packages" libssl-dev libssl3 >/dev/null
  cmake --no-warn-unused-cli -S . -B "$cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DVORLAN_CROSS_PACKAGES="$(realpath "$cross-packages")" -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_PROGRAMS=OFF -DVORLAN_BUILD_TOOL=OFF -DVORLAN_BUILD_PROVIDER=OFF \
    -DVORLAN_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$cross" -j "$jobs" --target vorlan_opcount >/dev/null
  echo
  echo "## aarch64"
  where="qemu-user $(qemu-aarch64 --version | awk 'NR == 1 { print $3 }') -cpu max, $(aarch64-linux-gnu-g++ --version | head -n 1), Release, $(date -u +%F), commit $commit"
  caption "instructions counted by \`scripts/count-instructions.sh $cross\`"
  scripts/count-instructions.sh "$cross"
fi
