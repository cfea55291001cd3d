#!/usr/bin/env bash
# test_tool_round_trips.sh SOURCE_DIR TOOL [RUNNER...]: the vorlan tool as a
# user runs it, started through RUNNER (e.g. wine64 for the Windows build;
# none natively), for platforms where the GoogleTest programs of tests/cli,
# which start it with fork and a pseudo-terminal, do not run:
# - both sets: keygen (passphrase file and none), sign and verify of a
#   binary file holding CR LF, lone CR, ^Z and NUL bytes, prehashed and
#   --whole, from a file, from standard input and to standard output;
# - an output replaced only with --force, a key pair likewise;
# - the secret key and the passphrase file refused as outputs, with --force
#   and under a second name (hard link, symbolic link);
# - passphrases from a file (CR LF or LF line end), a wrong one refused, none
#   asked for without a terminal;
# - the default key directory from VORLAN_KEY_DIR;
# - the fixtures made on other architectures and by vorlan 0.1;
# - kat generate to a file and to standard output, the same bytes.
# Options are spelled long: the letters may change, the names stay.
set -uo pipefail
src=$(cd "$1" && pwd)
tool=$(realpath "$2")
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
checks=0

vorlan() { "${runner[@]}" "$tool" "$@"; }
# expect STATUS WHAT COMMAND...: the command's exit status must be STATUS;
# its standard error is kept in last.err, its output in last.out.
expect() {
  local want=$1 what=$2
  shift 2
  "$@" >last.out 2>last.err
  local got=$?
  checks=$((checks + 1))
  if [ "$got" != "$want" ]; then
    echo "FAIL  $what: status $got, expected $want"
    sed 's/^/      /' last.err | head -5
    failures=$((failures + 1))
  fi
}
# check WHAT CONDITION...: a test(1) or command condition that must hold.
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || { echo "FAIL  $what"; failures=$((failures + 1)); }
}
said() { tr -d '\r' <last.err | grep -q "$1"; }

printf 'round trip passphrase\r\n' >pass.crlf
printf 'round trip passphrase\n' >pass.lf
printf 'another passphrase\n' >pass.wrong
# Every byte that text mode would change or stop at.
printf 'line one\r\nlone CR\r here\n\x1a after ^Z\r\n\0NUL\x1a' >binary
cp binary binary.orig
for i in 0 1 2 3; do cat binary; done >binary.long

for set in p-I p-III; do
  expect 0 "$set keygen --passphrase-file" \
    vorlan keygen --set "$set" --output "$set" --passphrase-file pass.crlf --scrypt-log2n 10
  expect 0 "$set keygen --no-passphrase" vorlan keygen --set "$set" --output "$set-plain" --no-passphrase
  for key in "$set" "$set-plain"; do
    for whole in "" --whole; do
      what="$set ${key#"$set"} ${whole:-prehashed}"
      sig=binary.$key$whole.vsig
      expect 0 "$what: sign" vorlan sign --secret-key "$key.sec" --passphrase-file pass.lf $whole --output "$sig" binary
      expect 0 "$what: verify" vorlan verify --public-key "$key.pub" --signature "$sig" binary
      expect 0 "$what: verify standard input" vorlan verify --public-key "$key.pub" --signature "$sig" - <binary
      expect 1 "$what: another file fails" vorlan verify --public-key "$key.pub" --signature "$sig" binary.long
      # Standard input signed to standard output, both binary.
      vorlan sign --secret-key "$key.sec" --passphrase-file pass.lf $whole - <binary.long >long.vsig 2>last.err
      expect 0 "$what: a signature of standard input on standard output verifies" \
        vorlan verify --public-key "$key.pub" --signature long.vsig binary.long
    done
  done
  check "$set: the signed file is unchanged" cmp -s binary binary.orig
  check "$set: the public key has no CR" test "$(tr -dc '\r' <"$set.pub" | wc -c)" = 0
  expect 1 "$set: a wrong passphrase" vorlan sign --secret-key "$set.sec" --passphrase-file pass.wrong \
    --output wrong.vsig binary
  check "$set: nothing written under a wrong passphrase" test ! -e wrong.vsig
done

# Replacing: a signature by a signature, anything else only with --force.
sign_p1() { vorlan sign --secret-key p-I-plain.sec "$@"; }
expect 0 "a signature replaced by a signature" sign_p1 --output binary.p-I-plain.vsig binary
echo "not a signature" >other
expect 2 "another file kept without --force" sign_p1 --output other binary
check "the other file unchanged" test "$(cat other)" = "not a signature"
expect 0 "another file replaced with --force" sign_p1 --output other --force binary
expect 0 "the replacement verifies" vorlan verify --public-key p-I-plain.pub --signature other binary
cp p-I-plain.pub pub.kept
expect 2 "a key pair kept without --force" vorlan keygen --set p-I --output p-I-plain --no-passphrase
check "the key pair unchanged" cmp -s p-I-plain.pub pub.kept
expect 0 "a key pair replaced with --force" vorlan keygen --set p-I --output p-I-plain --no-passphrase --force
check "the key pair is new" sh -c '! cmp -s p-I-plain.pub pub.kept'
check "no staged file left behind" test -z "$(ls | grep -E '\.[A-Za-z0-9]{6}$')"

# The key and the passphrase file are never an output, under any name.
cp p-I.sec key.kept
ln p-I.sec hard.sec
ln -s p-I.sec soft.sec
for out in p-I.sec hard.sec soft.sec; do
  expect 2 "the secret key as output ($out) refused with --force" \
    vorlan sign --secret-key p-I.sec --passphrase-file pass.lf --force --output "$out" binary
  check "the refusal ($out) says why" said "is the secret key"
done
expect 2 "the passphrase file as output refused" \
  vorlan sign --secret-key p-I.sec --passphrase-file pass.lf --force --output pass.lf binary
check "the secret key unchanged" cmp -s p-I.sec key.kept
check "the passphrase file unchanged" test "$(cat pass.lf)" = "round trip passphrase"
# The control: a file that is not read is replaced, so the refusals above
# are the identity check's doing.
echo "not the key" >unrelated
expect 0 "an unrelated file replaced with --force" \
  vorlan sign --secret-key p-I.sec --passphrase-file pass.lf --force --output unrelated binary
cp pass.lf phrase.sec
expect 2 "keygen refuses its passphrase file as output" \
  vorlan keygen --set p-I --output phrase --passphrase-file phrase.sec --force
check "the passphrase file unchanged by keygen" cmp -s phrase.sec pass.lf

# Without a passphrase file and without a terminal nothing waits for one.
expect 2 "no terminal, no passphrase" setsid -w "${runner[@]}" "$tool" sign --secret-key p-I.sec --output x.vsig binary </dev/null
check "the refusal names --passphrase-file" said "passphrase-file"

# The default keys in $VORLAN_KEY_DIR, the directory made on first use.
export VORLAN_KEY_DIR=$work/keys
expect 0 "keygen into the key directory" vorlan keygen --set p-I --no-passphrase
check "the key directory holds the key pair" test -f keys/vorlan.pub -a -f keys/vorlan.sec
expect 0 "sign with the default key" vorlan sign --output default.vsig binary
expect 0 "verify with the default key" vorlan verify --signature default.vsig binary
unset VORLAN_KEY_DIR

# Made elsewhere: on other architectures, and by vorlan 0.1.
cross=$src/tests/data/cross
for arch in x86_64 s390x; do
  for set in p-I p-III; do
    f=$cross/$arch/$set
    expect 0 "$arch $set: its signature verifies" vorlan verify --public-key "$f.pub" --signature "$f.sig" "$cross/message"
    expect 1 "$arch $set: not that of another file" vorlan verify --public-key "$f.pub" --signature "$f.sig" binary
    expect 0 "$arch $set: its secret key signs here" \
      vorlan sign --secret-key "$f.sec" --passphrase-file "$cross/passphrase" --output here.vsig "$cross/message"
    expect 0 "$arch $set: and that verifies" vorlan verify --public-key "$f.pub" --signature here.vsig "$cross/message"
  done
done
old=$src/tests/cli/fixtures/v0.1
for set in p-I p-III; do
  for file in message.txt empty; do
    expect 0 "vorlan 0.1 $set $file verifies" vorlan verify --public-key "$old/$set/key.pub" "$old/$set/$file"
  done
done

# Known-answer records, to a file and to standard output: the same bytes.
expect 0 "kat generate to a file" vorlan kat generate --set p-I --count 2 --output kat.rsp
vorlan kat generate --set p-I --count 2 >kat.stdout.rsp 2>last.err
check "kat generate: standard output holds the file's bytes" cmp -s kat.rsp kat.stdout.rsp
check "kat generate: no CR" test "$(tr -dc '\r' <kat.rsp | wc -c)" = 0
expect 0 "kat verify of the records" vorlan kat verify --set p-I kat.rsp

echo "tool round trips: $checks checks, $failures failed"
[ "$failures" = 0 ]
