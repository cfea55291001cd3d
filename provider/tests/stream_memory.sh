#!/usr/bin/env bash
# The memory of a streamed signature through the openssl command: pkeyutl
# -rawin hands the file over in pieces, which the provider holds once. The
# peak resident size of signing and of verifying a file of 64 MiB, less that
# of a file of a few bytes, must lie between 0.9 times the file's size (the
# message is held: the measurement sees it) and 1.5 times it (it is not held
# twice).
# Usage: stream_memory.sh MODULE_DIR WORK_DIR. Exit 77 (skipped) without
# /usr/bin/time.
set -euo pipefail
module_dir=$(realpath "$1")
work=$2
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
prov=(-provider-path "$module_dir" -provider vorlan -provider default)
mib=64
openssl genpkey "${prov[@]}" -algorithm VORLAN-P-I -out key.pem
openssl pkey "${prov[@]}" -in key.pem -pubout -out key.pub
echo "a few bytes" >small
head -c $((mib << 20)) /dev/zero | tr '\0' 'v' >large

# peak_kib OUTPUT COMMAND...: runs the command, the peak resident size in KiB to OUTPUT.
peak_kib() {
  local out=$1
  shift
  /usr/bin/time -f %M -o "$out" "$@"
}
failures=0
for f in small large; do
  peak_kib "$f.sign.kib" openssl pkeyutl "${prov[@]}" -sign -rawin -inkey key.pem -in "$f" -out "$f.sig"
  peak_kib "$f.verify.kib" openssl pkeyutl "${prov[@]}" -verify -rawin -pubin -inkey key.pub -in "$f" \
    -sigfile "$f.sig" >"$f.verify.log"
  if ! grep -q "Signature Verified Successfully" "$f.verify.log"; then
    echo "FAIL  $f: not verified"
    failures=$((failures + 1))
  fi
done
message_kib=$((mib << 10))
for op in sign verify; do
  grown=$(($(cat "large.$op.kib") - $(cat "small.$op.kib")))
  if [ "$grown" -ge $((message_kib * 9 / 10)) ] && [ "$grown" -le $((message_kib * 3 / 2)) ]; then
    echo "ok    $op: ${grown} KiB more for a message of ${message_kib} KiB"
  else
    echo "FAIL  $op: ${grown} KiB more for a message of ${message_kib} KiB, not between 0.9 and 1.5 times it"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
