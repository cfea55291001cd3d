#!/usr/bin/env bash
# vorlan beside minisign and signify (Debian packages minisign and
# signify-openbsd, run as black boxes): time and peak memory of signing and
# verifying one SIZE_MIB file, sizes of keys and signatures, exit statuses.
#
#   bench/compare_tools.sh [BUILD_DIR] [SIZE_MIB]     (defaults: build/release, 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
size_mib=${2:-1024}
vorlan=$(realpath "$build/cli/vorlan")
signify=$(command -v signify-openbsd || command -v signify)
minisign=$(command -v minisign)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_mib << 20)) /dev/urandom > big
cat big > /dev/null

run() {  # label, command...: seconds, peak KiB, status (best time of three)
  local label=$1 best= kib= st=
  shift
  for _ in 1 2 3; do
    set +e
    /usr/bin/time -f "%e %M %x" -o t "$@" >/dev/null 2>&1 </dev/null
    set -e
    read -r s k x < t
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; kib=$k; st=$x; fi
  done
  printf '%-34s %8s s %9s KiB  status %s\n' "$label" "$best" "$kib" "$st"
}

"$vorlan" keygen -p p-I -o v1 --no-passphrase >/dev/null
"$vorlan" keygen -p p-III -o v3 --no-passphrase >/dev/null
"$minisign" -G -W -f -p m.pub -s m.key >/dev/null 2>&1
"$signify" -G -n -p s.pub -s s.sec

run "vorlan p-I sign" "$vorlan" sign -s v1.sec -o big.v1 -f big
run "vorlan p-I verify" "$vorlan" verify -q -p v1.pub -x big.v1 big
run "vorlan p-III sign" "$vorlan" sign -s v3.sec -o big.v3 -f big
run "vorlan p-III verify" "$vorlan" verify -q -p v3.pub -x big.v3 big
run "vorlan p-I sign --whole" "$vorlan" sign --whole -s v1.sec -o big.w1 -f big
run "vorlan p-I verify (whole)" "$vorlan" verify -q -p v1.pub -x big.w1 big
run "minisign sign" "$minisign" -S -s m.key -m big -x big.minisig
run "minisign verify" "$minisign" -V -q -p m.pub -m big -x big.minisig
run "signify sign" "$signify" -S -s s.sec -m big -x big.sig
run "signify verify" "$signify" -V -q -p s.pub -m big -x big.sig

echo "sizes in bytes (public key file, secret key file, signature file):"
for f in v1.pub v1.sec big.v1 v3.pub v3.sec big.v3 m.pub m.key big.minisig s.pub s.sec big.sig; do
  printf '  %-12s %6s\n' "$f" "$(stat -c %s $f)"
done
echo "exit statuses: bad signature / missing file / wrong key"
echo x >> big
"$vorlan" verify -q -p v3.pub -x big.v3 big 2>/dev/null; a=$?
"$minisign" -V -q -p m.pub -m big -x big.minisig 2>/dev/null; b=$?
"$signify" -V -q -p s.pub -m big -x big.sig 2>/dev/null; c=$?
"$vorlan" verify -q -p v3.pub -x big.v3 nothing 2>/dev/null; d=$?
"$minisign" -V -q -p m.pub -m nothing -x big.minisig 2>/dev/null; e=$?
"$signify" -V -q -p s.pub -m nothing -x big.sig 2>/dev/null; f=$?
echo "  vorlan $a / $d; minisign $b / $e; signify $c / $f"
