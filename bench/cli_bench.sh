#!/usr/bin/env bash
# The vorlan tool on large and many files (not a test: it prints figures as
# Markdown tables).
#
#   bench/cli_bench.sh [BUILD_DIR] [SIZE_MIB]     (defaults: build/release, 1024)
#
# For each set: one SHAKE256 pass over a SIZE_MIB file read as the tool reads
# it (vorlan_file_digest), then prehashed sign and verify of the same file,
# each as a multiple of that pass, and a whole-message signature and its
# verification, with peak memory (GNU time). Then 1000 small signed files
# verified in one call on 1 thread and on all cores. Each figure is the best
# of three runs; the file is read once before timing, so every run reads from
# the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
size_mib=${2:-1024}
if [ ! -x "$build/cli/vorlan" ] || [ ! -x "$build/bench/vorlan_file_digest" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vorlan_tool vorlan_file_digest >/dev/null
fi
vorlan=$(realpath "$build/cli/vorlan")
digest=$(realpath "$build/bench/vorlan_file_digest")
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((size_mib << 20)) /dev/urandom > big
cat big > /dev/null

# best of three: seconds and peak KiB of a command
measure() {
  local best= kib=
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o t "$@" >/dev/null 2>&1
    read -r s k < t
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; kib=$k; fi
  done
  echo "$best $kib"
}

ratio() {  # a b [format]: a / b, or - where b rounded to 0
  awk -v a="$1" -v b="$2" -v f="${3:-%.2f}" 'BEGIN { if (b > 0) printf f, a / b; else printf "-" }'
}

row() {  # set step seconds pass-seconds kib
  printf '| Vorlan-%s | %s | %s | %s | %s KiB |\n' "$1" "$2" "$3" "$(ratio "$3" "$4")" "$5"
}

echo "$size_mib MiB file:"
echo
echo "| set | step | seconds | × one SHAKE256 pass | peak memory |"
echo "|---|---|---:|---:|---:|"
for set in p-I p-III; do
  "$vorlan" keygen -p $set -o $set --no-passphrase >/dev/null
  read -r pass kib < <(measure "$digest" big)
  row $set "SHAKE256 pass" "$pass" "$pass" "$kib"
  read -r s kib < <(measure "$vorlan" sign -s $set.sec -o big.vsig -f big)
  row $set "sign (prehashed)" "$s" "$pass" "$kib"
  read -r s kib < <(measure "$vorlan" verify -q -p $set.pub big)
  row $set "verify (prehashed)" "$s" "$pass" "$kib"
  read -r s kib < <(measure "$vorlan" sign --whole -s $set.sec -o big.whole -f big)
  row $set "sign (--whole)" "$s" "$pass" "$kib"
  read -r s kib < <(measure "$vorlan" verify -q -p $set.pub -x big.whole big)
  row $set "verify (whole message)" "$s" "$pass" "$kib"
done

mkdir many
for i in $(seq 1000); do echo "small file $i" > many/f$i; done
small=$(seq -f 'many/f%g' 1000)
echo
echo "1000 small signed files verified in one call (verify -j N):"
echo
echo "| set | threads | seconds | files/s |"
echo "|---|---:|---:|---:|"
for set in p-I p-III; do
  "$vorlan" sign -s $set.sec -t bench $small >/dev/null
  for threads in 1 $(nproc); do
    read -r s _ < <(measure "$vorlan" verify -q -j "$threads" -p $set.pub $small)
    printf '| Vorlan-%s | %s | %s | %s |\n' "$set" "$threads" "$s" "$(ratio 1000 "$s" %.0f)"
  done
done
