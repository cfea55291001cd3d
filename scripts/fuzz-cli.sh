#!/usr/bin/env bash
# Fuzzes the vorlan tool's key, secret-key and signature file parsers for
# SECONDS (first argument, default 60). Builds the libFuzzer harness and the
# tool with clang and the address and undefined-behaviour sanitizers, seeds
# the corpus with real files the tool writes, and fuzzes. The kept findings
# in fuzz/regressions/fuzz_cli_files/ are read first, so one that fails again
# fails the run; a new finding is written there, to be committed with its fix.
# BUILD_DIR picks the build directory (default build/fuzz-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_fuzz_tools
require_ready

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: scripts/fuzz-cli.sh [SECONDS]" >&2; exit 2 ;; esac
build=${BUILD_DIR:-build/fuzz-cli}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVORLAN_BUILD_TESTS=OFF -DVORLAN_SANITIZE=address,undefined \
  -DVORLAN_FUZZ_CLI=ON >/dev/null
cmake --build "$build" --target vorlan_fuzz_cli_files vorlan_tool

# Seeds: key pairs of both sets, plain and encrypted at the cheapest scrypt
# cost (so the harness also opens them), with and without comments, and
# signatures made with them.
corpus=$build/corpus
regressions=fuzz/regressions/fuzz_cli_files
mkdir -p "$corpus" "$regressions"
tool=$build/cli/vorlan
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo fuzz >"$work/pass"
echo "signed by the fuzzing seeds" >"$work/msg"
for set in p-I p-III; do
  "$tool" keygen -p "$set" --no-passphrase -o "$work/plain-$set" >/dev/null
  "$tool" keygen -p "$set" --passphrase-file "$work/pass" --scrypt-log2n 10 -c "seed key $set" \
    -o "$work/sealed-$set" >/dev/null
  "$tool" sign -s "$work/plain-$set.sec" -o "$work/plain-$set.sig" "$work/msg"
  "$tool" sign -s "$work/sealed-$set.sec" --passphrase-file "$work/pass" -c "seed signature" \
    -o "$work/sealed-$set.sig" "$work/msg"
done
cp "$work"/*.pub "$work"/*.sec "$work"/*.sig "$corpus/"

# A Vorlan-p-III public key file is about 54 KB of text.
log=$build/fuzz_cli_files.log
if "$build/cli/fuzz/fuzz_cli_files" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$regressions/" "$corpus" "$regressions" >"$log" 2>&1; then
  echo "ok    fuzz_cli_files: $(grep -Eo 'number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$') executions in $seconds s"
else
  echo "FAIL  fuzz_cli_files (the input is kept in $regressions/: commit it with the fix)"
  tail -n 60 "$log"
  exit 1
fi
