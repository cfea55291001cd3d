#!/usr/bin/env bash
# Instructions executed per operation on each aarch64 kernel set, counted by
# qemu-user: with its translation log (the instructions of each block) and
# its execution log (every block run, chaining off) the sum is exact, checked
# first against a count with one instruction per block. Each figure is the
# difference between two repeat counts of vorlan_opcount, divided by their
# difference, so start-up and set-up cancel; the transforms less the copy that
# restores their input. Prints a Markdown table.
# Usage: scripts/count-instructions.sh [BUILD_DIR]  (an aarch64 build with the
# target vorlan_opcount built; default build/aarch64). QEMU_CPU (default max)
# must have the SHA-3 instructions for the last column.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/aarch64}
prog=$build/bench/vorlan_opcount
[ -x "$prog" ] || { echo "no $prog: build the target vorlan_opcount for aarch64 first" >&2; exit 1; }
command -v qemu-aarch64 >/dev/null || { echo "needs qemu-aarch64 (Debian: qemu-user)" >&2; exit 1; }
qemu=(qemu-aarch64 -cpu "${QEMU_CPU:-max}" -L "${QEMU_LD_PREFIX:-/usr/aarch64-linux-gnu}")
tmp=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)/vorlan-count.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
sets=(portable neon neon-sha3)

# Instructions of one run: the size of each block from its translation (the
# latest before it runs), summed over the runs of blocks.
count() {  # op set repeats
  "${qemu[@]}" -d in_asm,nochain,exec -D "$tmp/log" "$prog" "$@" || { echo "vorlan_opcount $* failed" >&2; exit 1; }
  awk '/^IN:/ { inb = 1; n = 0; next }
       inb && /^0x/ { if (n == 0) { pc = $1; sub(":", "", pc) } n++; next }
       inb { if (n) size[pc] = n; inb = 0 }
       /^Trace/ { split($4, a, "/"); p = a[2]; sub(/^0+/, "", p); total += size["0x" p] }
       END { printf "%d\n", total }' "$tmp/log"
  rm -f "$tmp/log"
}

# The control: one instruction per block, counted line by line.
single=$("${qemu[@]}" -singlestep -d nochain,exec -D "$tmp/log" "$prog" permute4x neon 2 && grep -c '^Trace' "$tmp/log")
rm -f "$tmp/log"
summed=$(count permute4x neon 2)
[ "$single" = "$summed" ] || { echo "block sums $summed differ from the single-step count $single" >&2; exit 1; }

per_op() {  # op set low high
  local lo hi
  lo=$(count "$1" "$2" "$3")
  hi=$(count "$1" "$2" "$4")
  echo $(( (hi - lo) / ($4 - $3) ))
}

row() {  # label op low high [subtract-op [items per op]]
  local label=$1 op=$2 lo=$3 hi=$4 base=${5:-} items=${6:-1} s v first=
  local -a vals=()
  for s in "${sets[@]}"; do
    v=$(per_op "$op" "$s" "$lo" "$hi")
    [ -z "$base" ] || v=$(( v - $(per_op "$base" "$s" "$lo" "$hi") ))
    v=$(( v / items ))
    vals+=("$v")
  done
  first=${vals[0]}
  printf '| %s | %s | %s (%s) | %s (%s) |\n' "$label" "$first" "${vals[1]}" \
    "$(awk -v a="$first" -v b="${vals[1]}" 'BEGIN { printf "%.2f", a / b }')" "${vals[2]}" \
    "$(awk -v a="$first" -v b="${vals[2]}" 'BEGIN { printf "%.2f", a / b }')"
}

echo "| operation | portable | neon (portable / neon) | neon-sha3 (portable / neon-sha3) |"
echo "|---|---:|---:|---:|"
row "Keccak-f[1600], four states" permute4x 1 11
row "Keccak-f[1600], one state" permute 1 11
for p in p1 p3; do
  row "transform, $p" "ntt-$p" 1 11 "copy-$p"
  row "inverse transform, $p" "nttinv-$p" 1 11 "copy-$p"
  row "pointwise product, $p" "pointwise-$p" 1 11 "copy-$p"
  row "key generation, $p" "keygen-$p" 0 "${KEYGENS:-4}"
  row "signing, $p" "sign-$p" 0 "${SIGNATURES:-8}"
  row "verification, $p" "verify-$p" 0 "${VERIFICATIONS:-8}"
  row "verification, four keys side by side (per item), $p" "verify4-$p" 0 "$(( ${VERIFICATIONS:-8} / 4 ))" "" 4
done
