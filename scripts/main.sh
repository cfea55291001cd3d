#!/usr/bin/env bash
# Builds Vorlan in Release and runs the main job: both known-answer checkers and
# both benchmarks. Exits non-zero if any of them fails. Builds the vorlan tool
# too (build/release/cli/vorlan).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_ready

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF >/dev/null
# Everything the configuration holds, so that cmake --install works next.
cmake --build "$build"

# The programs read ../../KAT, which from build/release is the project's KAT/.
status=0
for program in kat_verify kat_verify_p3 sign_bench sign_bench_p1; do
  echo "== $program"
  (cd "$build" && "./programs/$program") || { echo "== $program FAILED (exit status $?)"; status=1; }
done
echo "== the vorlan tool: $build/cli/vorlan"
exit $status
