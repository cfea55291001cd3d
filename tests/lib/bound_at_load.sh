#!/usr/bin/env bash
# Each shared object named must be bound when it loads (the dynamic section's
# BIND_NOW, or NOW among its flags): a lazy binding's resolver saves the
# vector registers on the stack of a first call, where a secret may be left.
# The control: the same check on an object linked lazily must fail.
# Usage: bound_at_load.sh C_COMPILER SHARED_OBJECT...
set -euo pipefail
cc=$1
shift
bound() { readelf -d "$1" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'int f(int x) { return x + 1; }' >"$work/lazy.c"
"$cc" -shared -fPIC -Wl,-z,lazy -o "$work/lazy.so" "$work/lazy.c"
if bound "$work/lazy.so"; then echo "FAIL  the check finds a lazily bound object bound at load"; exit 1; fi
status=0
for so in "$@"; do
  if bound "$so"; then echo "ok    $so"; else echo "FAIL  $so is bound lazily"; status=1; fi
done
exit $status
