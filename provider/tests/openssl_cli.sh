#!/usr/bin/env bash
# The provider through the real openssl command, for one parameter set: keys
# (genpkey, pkey in PEM and DER, encrypted PKCS#8, -pubout, -text, -check, a
# key of mismatched halves refused),
# raw signatures (pkeyutl -rawin), a CA, a request and a leaf certificate, the
# chain checked and a tampered certificate refused, a revocation list with the
# leaf not revoked and revoked, loading through openssl.cnf, and signatures
# exchanged with keys of the vorlan tool.
# Usage: openssl_cli.sh MODULE_DIR VORLAN_TOOL SET WORK_DIR, SET p-I or p-III.
# VORLAN_TEST_PRELOAD, when set, is preloaded into openssl (the sanitizer
# runtime an instrumented module needs).
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
module_dir=$(realpath "$1")
tool=$(realpath "$2")
set_name=$3
work=$4

. "$here/steps.sh"
set_facts "$set_name"
contains() { grep -q -- "$2" "$1"; }

echo "a message for $long" >msg
echo "a message for $long, altered" >msg.altered

# Keys.
step "genpkey $alg" ossl genpkey "${prov[@]}" -algorithm "$alg" -out ca.key
step "genpkey by lower-case name" ossl genpkey "${prov[@]}" -algorithm "$(echo "$alg" | tr A-Z a-z)" -out leaf.key
step "private key PEM is PKCS#8" contains ca.key "BEGIN PRIVATE KEY"
step "pkey PEM to DER" ossl pkey "${prov[@]}" -in ca.key -outform DER -out ca.key.der
step "pkey DER to PEM" ossl pkey "${prov[@]}" -inform DER -in ca.key.der -out ca.key.again
step "PEM and DER round trip gives the same key" cmp ca.key ca.key.again
step "pkey -pubout" ossl pkey "${prov[@]}" -in ca.key -pubout -out ca.pub
step "pkey -pubout DER" ossl pkey "${prov[@]}" -in ca.key -pubout -outform DER -out ca.pub.der
step "public key DER back to PEM" sh -c "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey ${prov[*]} -pubin -inform DER -in ca.pub.der | cmp - ca.pub"
step "pkey -check" ossl pkey "${prov[@]}" -in ca.key -check -noout
# The private key's forms: the seed form by default, the expanded form (the
# secret key and its public key) when the configuration puts it first; each
# read unless the configuration leaves it out; a list with another name
# keeps the provider from loading.
provider_conf expanded.cnf "vorlan.output_formats = expanded, seed-only"
provider_conf read-expanded.cnf "vorlan.input_formats = expanded"
provider_conf read-seed.cnf "vorlan.input_formats = seed-only"
provider_conf bad-formats.cnf "vorlan.output_formats = seed-only, priv-only"
step "the seed form by default: a few dozen bytes" test "$(stat -c %s ca.key.der)" -lt 100
step "output_formats = expanded: the expanded form" sh -c \
  "OPENSSL_CONF=expanded.cnf LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey -in ca.key -outform DER -out ca.key.expanded.der && test \$(stat -c %s ca.key.expanded.der) -gt $pk_bytes"
step "the expanded form is the same key" sh -c \
  "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey ${prov[*]} -inform DER -in ca.key.expanded.der -pubout | cmp - ca.pub"
refuse "input_formats = expanded: the seed form is not read" "Could not read key\|Could not find private key" \
  with_conf read-expanded.cnf pkey -in ca.key -noout
step "input_formats = expanded: the expanded form is read" with_conf read-expanded.cnf pkey -inform DER \
  -in ca.key.expanded.der -noout
refuse "input_formats = seed-only: the expanded form is not read" "Could not read key\|Could not find private key" \
  with_conf read-seed.cnf pkey -inform DER -in ca.key.expanded.der -noout
step "input_formats = seed-only: the seed form is read" with_conf read-seed.cnf pkey -in ca.key -noout
# OpenSSL 3.5's -provparam sets them for one command, after the provider is loaded.
if openssl version | grep -q "^OpenSSL 3\.[5-9]"; then
  step "-provparam vorlan:vorlan.output_formats=expanded" sh -c \
    "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey ${prov[*]} -provparam vorlan:vorlan.output_formats=expanded -in ca.key -outform DER | cmp - ca.key.expanded.der"
  refuse "-provparam vorlan:vorlan.input_formats=expanded" "Could not read key\|Could not find private key" \
    ossl pkey "${prov[@]}" -provparam vorlan:vorlan.input_formats=expanded -in ca.key -noout
fi
step "an unknown form keeps the provider from loading" sh -c \
  "! OPENSSL_CONF=bad-formats.cnf LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl list -providers 2>/dev/null | grep -q vorlan"
# A PrivateKeyInfo of one pair's secret key and another's public key: refused,
# not loaded with the wrong public half (the command's key loader keeps the
# decoders' reasons to itself; test_provider_evp checks the reason).
ossl pkey "${prov[@]}" -in leaf.key -pubout -outform DER -out leaf.pub.der
{ head -c $(($(stat -c %s ca.key.expanded.der) - pk_bytes)) ca.key.expanded.der; tail -c "$pk_bytes" leaf.pub.der; } >mixed.key.der
# (OpenSSL 3.5 words it "Could not find private key".)
refuse "private key with another pair's public key" "Could not read key\|Could not find private key" \
  ossl pkey "${prov[@]}" -inform DER -in mixed.key.der -pubout
step "pkey -text" ossl pkey "${prov[@]}" -in ca.key -text -noout -out ca.key.txt
step "text names the set, the seed and both parts" sh -c "grep -q '^$long Private-Key:' ca.key.txt && grep -q '^seed:' ca.key.txt && grep -q '^priv:' ca.key.txt && grep -q '^pub:' ca.key.txt"
step "pkey -pubin -text" ossl pkey "${prov[@]}" -pubin -in ca.pub -text -noout -out ca.pub.txt
step "public text has no private part" sh -c "grep -q '^$long Public-Key:' ca.pub.txt && ! grep -q '^priv:' ca.pub.txt"

# Encrypted PKCS#8, by pkey and by pkcs8.
step "pkey -aes256 encrypts" ossl pkey "${prov[@]}" -in ca.key -aes256 -passout pass:vorlan-test -out ca.key.enc
step "encrypted PEM label" contains ca.key.enc "BEGIN ENCRYPTED PRIVATE KEY"
step "encrypted key opens with its passphrase" ossl pkey "${prov[@]}" -in ca.key.enc -passin pass:vorlan-test -out ca.key.dec
step "decrypted key is the key" cmp ca.key ca.key.dec
# A wrong passphrase fails the CBC padding check in all but about one try in
# 256 (the key and salt are new each run); then the decrypted bytes are noise,
# which the decoders must refuse in turn.
refuse "encrypted key with a wrong passphrase" "bad decrypt\|DECODER routines.*unsupported" ossl pkey "${prov[@]}" -in ca.key.enc -passin pass:wrong -noout
step "pkcs8 -topk8 -v2 DER" ossl pkcs8 "${prov[@]}" -topk8 -v2 aes-128-cbc -in ca.key -passout pass:x -outform DER -out ca.p8.der
step "pkcs8 DER opens" sh -c "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl pkey ${prov[*]} -inform DER -in ca.p8.der -passin pass:x | cmp - ca.key"

# Raw signatures.
step "pkeyutl -sign -rawin" ossl pkeyutl "${prov[@]}" -sign -rawin -inkey ca.key -in msg -out msg.sig
step "signature size" test "$(stat -c %s msg.sig)" -eq "$sig_bytes"
step "pkeyutl -verify -rawin" ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -inkey ca.pub -in msg -sigfile msg.sig
refuse "altered message not verified" "Signature Verification Failure" \
  ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -inkey ca.pub -in msg.altered -sigfile msg.sig
refuse "signature by another key not verified" "Signature Verification Failure" \
  ossl pkeyutl "${prov[@]}" -verify -rawin -inkey leaf.key -in msg -sigfile msg.sig
head -c $((sig_bytes - 1)) msg.sig >msg.sig.short
refuse "short signature not verified" "Signature Verification Failure" \
  ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -inkey ca.pub -in msg -sigfile msg.sig.short
printf 'VORLAN-STATEMENT\0\001\014Vorlan-p-III' >msg.statement
refuse "a message that begins like a file statement is not signed" "reserved for file statements" \
  ossl pkeyutl "${prov[@]}" -sign -rawin -inkey ca.key -in msg.statement -out msg.statement.sig
# OpenSSL 3.5's pkeyutl refuses -digest itself for a key type that signs the
# message as it is, before the provider is reached.
refuse "a digest is refused" "no digest may be given\|-digest (prehash) is not supported with $alg" \
  ossl pkeyutl "${prov[@]}" -sign -rawin -digest sha256 -inkey ca.key -in msg -out msg.sha.sig
refuse "dgst -sha256 -sign is refused" "no digest may be given" \
  ossl dgst "${prov[@]}" -sha256 -sign ca.key -out msg.dgst.sig msg

# A CA, a request, a leaf.
step "req -x509: self-signed CA" ossl req "${prov[@]}" -x509 -new -key ca.key -subj "/CN=Vorlan test CA $set_name" \
  -days 30 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem
step "req -new: request" ossl req "${prov[@]}" -new -key leaf.key -subj "/CN=leaf $set_name" -out leaf.csr
step "req -verify" ossl req "${prov[@]}" -verify -in leaf.csr -noout
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' >leaf.ext
step "x509 -req -CA: leaf" ossl x509 "${prov[@]}" -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days 10 -extfile leaf.ext -out leaf.pem
step "x509 -text names the algorithm" sh -c "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl x509 ${prov[*]} -in leaf.pem -noout -text | grep -q 'Signature Algorithm: $long'"
step "verify the chain" ossl verify "${prov[@]}" -CAfile ca.pem leaf.pem
step "verify -x509_strict -check_ss_sig" ossl verify "${prov[@]}" -x509_strict -check_ss_sig -CAfile ca.pem leaf.pem

# Tampered: a byte of the signed part (in the serial number, which parses
# whatever its bits; a bit of the public key can make a coefficient reach q,
# and the key then fails to decode before any signature is checked) and a
# byte of the signature.
ossl x509 "${prov[@]}" -in leaf.pem -outform DER -out leaf.der
size=$(stat -c %s leaf.der)
flip leaf.der 20 tampered-tbs.der  # Certificate, TBSCertificate and version headers, then the serial's 20 bytes from 15
flip leaf.der $((size - 20)) tampered-sig.der
for t in tbs sig; do
  refuse "tampered certificate ($t) refused" "certificate signature failure" \
    ossl verify "${prov[@]}" -CAfile ca.pem "tampered-$t.der"
done

# A revocation list: the leaf not revoked, then revoked.
mkdir -p ca
: >ca/index.txt
echo 01 >ca/crlnumber
cat >ca.cnf <<EOF
[ ca ]
default_ca = vorlan_ca
[ vorlan_ca ]
database = ca/index.txt
crlnumber = ca/crlnumber
certificate = ca.pem
private_key = ca.key
default_md = default
default_crl_days = 30
EOF
step "ca -gencrl" ossl ca "${prov[@]}" -config ca.cnf -gencrl -out crl-empty.pem
step "crl signature verifies" sh -c "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl crl ${prov[*]} -in crl-empty.pem -CAfile ca.pem -noout 2>&1 | grep -q 'verify OK'"
step "verify -crl_check: not revoked" ossl verify "${prov[@]}" -crl_check -CAfile ca.pem -CRLfile crl-empty.pem leaf.pem
step "ca -revoke" ossl ca "${prov[@]}" -config ca.cnf -revoke leaf.pem
step "ca -gencrl with the leaf revoked" ossl ca "${prov[@]}" -config ca.cnf -gencrl -out crl-revoked.pem
refuse "verify -crl_check: revoked" "certificate revoked" \
  ossl verify "${prov[@]}" -crl_check -CAfile ca.pem -CRLfile crl-revoked.pem leaf.pem

# Loaded through a configuration file instead of options.
provider_conf openssl.cnf
step "openssl.cnf loads the provider" sh -c "OPENSSL_CONF=openssl.cnf LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl list -providers | grep -q vorlan"
step "openssl.cnf: verify without provider options" \
  env OPENSSL_CONF=openssl.cnf LD_PRELOAD="${VORLAN_TEST_PRELOAD:-}" openssl verify -CAfile ca.pem leaf.pem

# The vorlan tool's keys and the provider's keys: the same scheme.
b64body() { sed -n '2,$p' "$1" | grep -v '^comment:' | base64 -d; }
hex_id() { openssl dgst -sha256 -binary "$1" | head -c 8 | od -An -tx1 | tr -d ' \n'; }
step "vorlan keygen" "$tool" keygen -p "$set_name" -o tool --no-passphrase
b64body tool.pub >tool.pk
# A whole-message signature (--whole) is the library's detached signature of
# the raw bytes; the tool's default signs a statement of the file's digest.
step "vorlan sign --whole" "$tool" sign --whole -s tool.sec -o msg.tool.vsig msg
b64body msg.tool.vsig >msg.tool.sig
# The SubjectPublicKeyInfo of the tool's key: the fixed prefix of the set's
# structure, then the key.
{ head -c $(($(stat -c %s ca.pub.der) - pk_bytes)) ca.pub.der; cat tool.pk; } >tool.pub.der
step "openssl verifies the tool's signature" ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -keyform DER \
  -inkey tool.pub.der -in msg -sigfile msg.tool.sig
refuse "openssl refuses the tool's signature of another message" "Signature Verification Failure" \
  ossl pkeyutl "${prov[@]}" -verify -rawin -pubin -keyform DER -inkey tool.pub.der -in msg.altered -sigfile msg.tool.sig
tail -c "$pk_bytes" ca.pub.der >ca.pk
id=$(hex_id ca.pk)
{ echo "vorlan public key $long id $id"; base64 -w 64 ca.pk; } >ca.vpub
{ echo "vorlan signature $long id $id"; base64 -w 64 msg.sig; } >msg.vsig
step "the tool verifies the provider's signature" "$tool" verify -p ca.vpub -x msg.vsig msg
refuse "the tool refuses it for another message" "signature does not match" "$tool" verify -p ca.vpub -x msg.vsig msg.altered

echo "certificate sizes ($long, DER): CA $(ossl x509 "${prov[@]}" -in ca.pem -outform DER | wc -c) bytes," \
  "leaf $size bytes, CRL $(ossl crl "${prov[@]}" -in crl-revoked.pem -outform DER | wc -c) bytes"
if [ "$failures" -ne 0 ]; then
  echo "$failures step(s) failed"
  exit 1
fi
echo "all steps passed"
