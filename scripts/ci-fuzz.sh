#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, address and undefined-behaviour
# sanitizers over the library, the provider's decoders and the tool's file
# parsers), seeds each one's corpus, replays every kept regression input and
# fuzzes each target for FUZZ_SECONDS (default 20).
#   bash scripts/ci-fuzz.sh [TARGET ...]   the targets of the table below, or all
# A finding fails the run and is copied to fuzz/regressions/<target>/, where
# it is kept (committed with its fix) and replayed by every later run.
# BUILD_DIR picks the build directory (default build/hard-fuzz); the corpora
# stay there between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_fuzz_tools
require_ready

build=${BUILD_DIR:-build/hard-fuzz}
seconds=${FUZZ_SECONDS:-20}
case $seconds in '' | *[!0-9]*) echo "FUZZ_SECONDS is a number of seconds, not '$seconds'" >&2; exit 2 ;; esac

# The targets and the longest input each is given.
declare -A max_len=(
  [fuzz_open_p1]=$((14880 + 2848 + 1024))  # public key, signature, a message of 1 KiB
  [fuzz_open_p3]=$((39712 + 6176 + 1024))
  [fuzz_kat_read]=65536                    # one Vorlan-p-I record is about 46 KiB of text
  [fuzz_kat_check]=65536
  [fuzz_provider_decode]=60000             # a Vorlan-p-III PrivateKeyInfo is 52128 bytes
  [fuzz_cli_files]=65536                   # a Vorlan-p-III public key file is about 54 KB of text
)
all=(fuzz_open_p1 fuzz_open_p3 fuzz_kat_read fuzz_kat_check fuzz_provider_decode fuzz_cli_files)
targets=("${all[@]}")
[ $# -eq 0 ] || targets=("$@")
for name in "${targets[@]}"; do
  [ -n "${max_len[$name]:-}" ] || { echo "no fuzz target $name; the targets: ${all[*]}" >&2; exit 2; }
done

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${targets[@]/#/vorlan_}" vorlan_fuzz_make_seeds vorlan_fuzz_make_provider_seeds \
  vorlan_tool

first_record() {  # response file: its header and first record, as text
  awk '{ print } /^sm = / { exit }' "$1"
}
tool_files() {  # corpus directory: key pairs of both sets, plain and sealed, and their signatures
  # Sealed at the cheapest scrypt cost, so the harness also opens them; with
  # and without comments.
  local tool=$build/vorlan/cli/vorlan work set
  work=$(mktemp -d)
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
  cp "$work"/*.pub "$work"/*.sec "$work"/*.sig "$1/"
  rm -rf "$work"
}
seed() {  # target, corpus directory
  case $1 in
    fuzz_open_p1) "$build/make_seeds" p1 KAT/PQCsignKAT_Vorlan-p-I.rsp "$2" 12 ;;
    fuzz_open_p3) "$build/make_seeds" p3 KAT/PQCsignKAT_Vorlan-p-III.rsp "$2" 12 ;;
    fuzz_kat_check)
      first_record KAT/PQCsignKAT_Vorlan-p-I.rsp >"$2/record0"
      printf 'count = 0\nseed = 00\nmlen = 1\nmsg = 7\n' >"$2/short" ;;
    fuzz_kat_read)  # two bytes of field length, then the stream
      { printf '\x30\x00'; first_record KAT/PQCsignKAT_Vorlan-p-I.rsp | cut -c 1-200; } >"$2/record0"
      printf '\x03\x00count = 12\nmsg = \t 0A1b2\n= ff' >"$2/short" ;;
    fuzz_provider_decode) "$build/make_provider_seeds" "$2" ;;
    fuzz_cli_files) tool_files "$2" ;;
  esac
}

status=0
for name in "${targets[@]}"; do
  corpus=$build/corpus/$name
  regressions=fuzz/regressions/$name
  artifacts=$build/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  seed "$name" "$corpus"

  # Kept findings first, each on its own: any failure is a regression.
  for input in "$regressions"/*; do
    [ -f "$input" ] || continue
    "$build/$name" "$input" >/dev/null 2>&1 || { echo "regression input fails again: $input"; status=1; }
  done

  log=$build/$name.log
  if "$build/$name" -max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1; then
    echo "ok    $name: $(grep -Eo 'number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$') executions in $seconds s"
  else
    status=1
    echo "FAIL  $name"
    tail -n 60 "$log"
    mkdir -p "$regressions"
    for found in "$artifacts"*; do
      [ -f "$found" ] || continue
      cp "$found" "$regressions/"
      echo "finding kept as $regressions/$(basename "$found"): commit it with the fix"
    done
  fi
done
exit $status
