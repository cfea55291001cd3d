#!/usr/bin/env bash
# make-cross-fixtures.sh BUILD NAME
#
# Makes the cross-architecture fixtures in tests/data/cross/NAME with the
# vorlan tool of the build directory BUILD (under its emulator if it is a
# cross build): for p-I and p-III a key pair (the secret key sealed under
# tests/data/cross/passphrase at a low scrypt cost, to stay quick under
# qemu) and a signature of tests/data/cross/message. The suite checks every
# NAME on every architecture (tests/cli/test_cross_fixtures.cpp).
# E.g. make-cross-fixtures.sh build/s390x s390x
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
name=$2
data=tests/data/cross
# The toolchain files keep their emulator in the cache; empty in a native build.
emulator=$(sed -n 's/^VORLAN_CROSS_EMULATOR:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')
tool() { $emulator "$build/cli/vorlan" "$@"; }
mkdir -p "$data/$name"
for set in p-I p-III; do
  tool keygen -p "$set" -o "$data/$name/$set" -c "made on $name" --passphrase-file "$data/passphrase" \
    --scrypt-log2n 10 --force
  tool sign -s "$data/$name/$set.sec" --passphrase-file "$data/passphrase" -o "$data/$name/$set.sig" \
    -c "made on $name" -f "$data/message"
  tool verify -p "$data/$name/$set.pub" -x "$data/$name/$set.sig" "$data/message"
done
