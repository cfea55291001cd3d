#!/usr/bin/env bash
# Keys between the vorlan tool and openssl with the provider, for one set:
# a key made by vorlan keygen, exported (SubjectPublicKeyInfo, PKCS#8 in the
# clear and encrypted, PEM and DER), used by openssl pkeyutl -sign -rawin and
# its signature checked by the tool; a key made by openssl genpkey, imported
# (PEM, DER, PKCS#8 encrypted with PBKDF2 and with scrypt), signing with
# vorlan sign --whole and checked by openssl pkeyutl -verify -rawin; and
# every refusal with its message.
# Usage: tool_keys.sh MODULE_DIR VORLAN_TOOL SET WORK_DIR, SET p-I or p-III.
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
module_dir=$(realpath "$1")
tool=$(realpath "$2")
set_name=$3
work=$4
umask 022

. "$here/steps.sh"
set_facts "$set_name"
# refuse DESCRIPTION STATUS EXPECTED_TEXT COMMAND...: the command must exit
# with STATUS and say EXPECTED_TEXT.
refuse() {
  local what=$1 status=$2 expected=$3 got=0
  shift 3
  "$@" >step.log 2>&1 || got=$?
  if [ "$got" -ne "$status" ]; then
    fail "$what (exit $got, expected $status)"
    sed 's/^/      /' step.log
  elif ! grep -q -- "$expected" step.log; then
    fail "$what (refused without \"$expected\")"
    sed 's/^/      /' step.log
  else
    ok "$what"
  fi
}
mode_is() { [ "$(stat -c %a "$1")" = "$2" ]; }
b64body() { sed -n '2,$p' "$1" | grep -v 'comment:' | base64 -d; }
key_id() { head -n 1 "$1" | awk '{ print $NF }'; }

echo "a message for $long" >msg
echo "a message for $long, altered" >msg.altered
echo "first passphrase" >pass1
echo "second passphrase" >pass2
echo "not the passphrase" >wrong

# The tool's key, to openssl.
step "vorlan keygen (encrypted)" "$tool" keygen -p "$set_name" -o tool --passphrase-file pass1 --scrypt-log2n 10
step "export the public key (PEM)" "$tool" export -p tool.pub -o tool.pub.pem
step "export the public key (DER)" "$tool" export -p tool.pub -o tool.pub.der --der
step "openssl reads the exported public key" ossl pkey "${prov[@]}" -pubin -in tool.pub.pem -outform DER -out tool.pub.der.again
step "the DER export is openssl's DER of it" cmp tool.pub.der tool.pub.der.again
b64body tool.pub >tool.pk
step "the exported public key holds the tool's key" sh -c "tail -c $pk_bytes tool.pub.der | cmp - tool.pk"
step "export the secret key in the clear (PEM)" "$tool" export -s tool.sec --passphrase-file pass1 --no-passphrase \
  -o tool.key.pem
step "openssl checks its halves" ossl pkey "${prov[@]}" -in tool.key.pem -check -noout
step "export the secret key encrypted (PEM)" "$tool" export -s tool.sec --passphrase-file pass1 \
  --new-passphrase-file pass2 -o tool.enc.pem
step "it is PBES2 with scrypt and AES-256-CBC" sh -c \
  "openssl asn1parse -in tool.enc.pem | grep -q ':scrypt' && openssl asn1parse -in tool.enc.pem | grep -q aes-256-cbc"
step "export the secret key encrypted (DER)" "$tool" export -s tool.sec --passphrase-file pass1 \
  --new-passphrase-file pass2 --der -o tool.enc.der
step "secret outputs are mode 0600" sh -c "[ \$(stat -c %a tool.key.pem) = 600 ] && [ \$(stat -c %a tool.enc.der) = 600 ]"
step "public outputs follow the umask (0644)" mode_is tool.pub.pem 644
step "openssl decrypts the DER with the passphrase" ossl pkcs8 "${prov[@]}" -inform DER -in tool.enc.der \
  -passin file:pass2 -out tool.dec.pem
step "to the key exported in the clear" cmp tool.dec.pem tool.key.pem
refuse "openssl refuses the wrong passphrase" 1 "" ossl pkey "${prov[@]}" -in tool.enc.pem -passin file:wrong -noout
step "openssl signs with the exported key" ossl pkeyutl "${prov[@]}" -sign -rawin -inkey tool.enc.pem \
  -passin file:pass2 -in msg -out msg.sig
step "openssl verifies under the exported public key" ossl pkeyutl "${prov[@]}" -verify -rawin -pubin \
  -inkey tool.pub.pem -in msg -sigfile msg.sig
{ echo "vorlan signature $long id $(key_id tool.pub)"; base64 -w 64 msg.sig; } >msg.vsig
step "the tool verifies openssl's signature under its own key" "$tool" verify -p tool.pub -x msg.vsig msg
refuse "and refuses it for another message" 1 "signature does not match" "$tool" verify -p tool.pub -x msg.vsig \
  msg.altered
(umask 077 && "$tool" export -p tool.pub -o tool.pub.private.pem >/dev/null)
step "the umask is honoured (077: 0600)" mode_is tool.pub.private.pem 600

# openssl's key, to the tool: written in the seed form (the default), and
# in the expanded form (the provider configured so) for the steps that cut
# the key's bytes apart.
provider_conf expanded.cnf "vorlan.output_formats = expanded"
expanded() { with_conf expanded.cnf "$@"; }
step "openssl genpkey $alg" ossl genpkey "${prov[@]}" -algorithm "$alg" -out gen.key
step "in the seed form: a PrivateKeyInfo of a few dozen bytes" \
  sh -c "test \$(LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey ${prov[*]} -in gen.key -outform DER | wc -c) -lt 100"
expanded pkey -in gen.key -outform DER -out gen.expanded.der
expanded pkey -in gen.key -out gen.expanded.pem
step "openssl pkey -pubout" ossl pkey "${prov[@]}" -in gen.key -pubout -out gen.pub.pem
step "import the PEM private key (encrypted .sec)" "$tool" import -o gen --new-passphrase-file pass1 \
  --scrypt-log2n 10 gen.key
step "NAME.sec is mode 0600" mode_is gen.sec 600
step "vorlan sign --whole with the imported key" "$tool" sign --whole -s gen.sec --passphrase-file pass1 \
  -o msg.gen.vsig msg
b64body msg.gen.vsig >msg.gen.sig
step "openssl verifies the tool's signature" ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -inkey gen.pub.pem \
  -in msg -sigfile msg.gen.sig
refuse "openssl refuses it for another message" 1 "Signature Verification Failure" ossl pkeyutl "${prov[@]}" -verify \
  -rawin -pubin -inkey gen.pub.pem -in msg.altered -sigfile msg.gen.sig
step "import the public key" "$tool" import -o genpub gen.pub.pem
step "it is the public key written beside the secret key" cmp gen.pub genpub.pub
step "the tool verifies under it" "$tool" verify -p genpub.pub -x msg.gen.vsig msg
step "import the private key in the clear" "$tool" import -o plain --no-passphrase gen.key
ossl pkey "${prov[@]}" -in gen.key -outform DER -out gen.key.der
step "import the DER private key" "$tool" import -o der --no-passphrase gen.key.der
step "to the same secret key" cmp plain.sec der.sec
ossl pkey "${prov[@]}" -pubin -in gen.pub.pem -outform DER -out gen.pub.der
step "import the DER public key" "$tool" import -o derpub gen.pub.der
step "to the same public key" cmp gen.pub derpub.pub
ossl pkcs8 "${prov[@]}" -topk8 -v2 aes-256-cbc -in gen.key -passout file:pass2 -out gen.pbkdf2.pem
step "import PKCS#8 encrypted with PBKDF2" "$tool" import -o pbkdf2 --passphrase-file pass2 --no-passphrase \
  gen.pbkdf2.pem
step "to the same secret key" cmp plain.sec pbkdf2.sec
ossl pkcs8 "${prov[@]}" -topk8 -scrypt -v2 aes-256-cbc -in gen.key -passout file:pass2 -outform DER -out gen.scrypt.der
step "import DER PKCS#8 encrypted with scrypt" "$tool" import -o scrypt --passphrase-file pass2 --no-passphrase \
  gen.scrypt.der
step "to the same secret key" cmp plain.sec scrypt.sec
refuse "a wrong passphrase" 1 "wrong passphrase" "$tool" import -o wrongpass --passphrase-file wrong \
  --no-passphrase gen.pbkdf2.pem
step "and nothing written" test ! -e wrongpass.sec -a ! -e wrongpass.pub
step "round trip: the tool's export of the imported key is openssl's key, expanded" sh -c \
  "'$tool' export -s plain.sec --no-passphrase --der -o plain.der >/dev/null && cmp plain.der gen.expanded.der"
step "import the expanded form" "$tool" import -o expanded --no-passphrase gen.expanded.der
step "to the same secret key" cmp plain.sec expanded.sec

# Refusals.
refuse "a public key file given as the secret key" 2 "this is a $long public key, expected a secret key" \
  "$tool" export -s tool.pub --no-passphrase -o x.pem
refuse "a key of the other set" 2 "a $long key, where --set asks for" \
  "$tool" import -p "$other" -o otherset --no-passphrase gen.key
refuse "garbage" 2 "neither PEM nor DER of a key" "$tool" import -o garbage msg
ossl req "${prov[@]}" -x509 -new -key gen.key -subj "/CN=x" -days 1 -out cert.pem
refuse "a certificate" 2 "a CERTIFICATE block, not a key" "$tool" import -o cert cert.pem
head -n 5 gen.pub.pem >truncated.pem
refuse "a truncated PEM public key" 2 "not a SubjectPublicKeyInfo (damaged or truncated)" \
  "$tool" import -o truncated truncated.pem
head -n 5 gen.expanded.pem >truncated.key
refuse "a truncated PEM private key" 2 "not a PKCS#8 PrivateKeyInfo (damaged or truncated)" \
  "$tool" import -o truncated --no-passphrase truncated.key
expanded genpkey -algorithm "$alg" -outform DER -out second.key.der
{ head -c $(($(stat -c %s gen.expanded.der) - pk_bytes)) gen.expanded.der; tail -c "$pk_bytes" second.key.der; } >mixed.der
refuse "a private key of mismatched halves" 2 "public half is not the one its secret half makes" \
  "$tool" import -o mixed --no-passphrase mixed.der
# A public key whose first coefficient has every bit set, 2^bits - 1, is not below q.
moved_at=$(($(stat -c %s gen.pub.der) - pk_bytes))
cp gen.pub.der moved.der
printf '\377\377\377\377' | dd of=moved.der bs=1 seek="$moved_at" conv=notrunc status=none
refuse "a public key with a coefficient not below q" 1 "not in its one valid form" \
  "$tool" import -o moved moved.der
tail -c "$pk_bytes" moved.der >moved.pk
moved_id=$(openssl dgst -sha256 -binary moved.pk | head -c 8 | od -An -tx1 | tr -d ' \n')
{ echo "vorlan public key $long id $moved_id"; base64 -w 64 moved.pk; } >moved.pub
refuse "and its export" 1 "not in its one valid form" "$tool" export -p moved.pub -o moved.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null
refuse "another algorithm's private key" 2 "a private key of another algorithm" \
  "$tool" import -o ec --no-passphrase ec.key
refuse "an existing output" 2 "already exists" "$tool" import -o genpub gen.pub.pem
cp gen.pub.pem same.pub
refuse "the input as output, even with --force" 2 "same.pub: is the key same.pub" "$tool" import -o same -f same.pub
refuse "the secret key as output, even with --force" 2 "the secret key" \
  "$tool" export -s tool.sec --passphrase-file pass1 --no-passphrase -f -o tool.sec
# A PBKDF2 count past the bound: openssl's own count of 32768 (02 03 00 80 00)
# raised to 2^23 - 1 in place.
ossl pkcs8 "${prov[@]}" -topk8 -v2 aes-256-cbc -iter 32768 -in gen.key -passout file:pass2 -outform DER -out iter.der
hex=$(od -An -v -tx1 iter.der | tr -d ' \n' | sed 's/0203008000300c/02037fffff300c/')
printf '%b' "$(echo "$hex" | sed 's/../\\x&/g')" >iter.costly.der
refuse "PBKDF2 iterations past the bound, before any work" 2 "8388607 PBKDF2 iterations" \
  "$tool" import -o costly --passphrase-file pass2 --no-passphrase iter.costly.der

if [ "$failures" -ne 0 ]; then
  echo "$failures step(s) failed"
  exit 1
fi
echo "all steps passed"
