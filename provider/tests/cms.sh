#!/usr/bin/env bash
# CMS and S/MIME signatures with a Vorlan signer on OpenSSL 3.5 (the openssl
# on PATH), for one parameter set: openssl cms -sign and -verify, detached
# and with the content inside, DER and S/MIME; altered content and a flipped
# signature byte refused; what is required (-md, a signer certificate fit
# for S/MIME) and what does not work (openssl smime, PKCS#7) shown failing.
# Every command is bounded in time.
# Usage: cms.sh MODULE_DIR SET WORK_DIR, SET p-I or p-III.
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
module_dir=$(realpath "$1")
set_name=$2
work=$3
. "$here/steps.sh"
set_facts "$set_name"
require_openssl35
printf 'a document signed with %s\n' "$long" >msg
printf 'a document signed with %s!\n' "$long" >msg.altered

# A root and a signer fit for S/MIME (digitalSignature, emailProtection), and
# one whose certificate is for TLS servers only.
for name in root signer tls; do ossl genpkey "${prov[@]}" -algorithm "$alg" -out $name.key; done
ossl req "${prov[@]}" -x509 -new -key root.key -subj "/CN=Vorlan CMS root $set_name" -days 3 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem 2>/dev/null
issue() {  # name extensions
  printf "$2" >$1.ext
  ossl req "${prov[@]}" -new -key $1.key -subj "/CN=$1 $set_name/emailAddress=$1@example.org" -out $1.csr 2>/dev/null
  ossl x509 "${prov[@]}" -req -in $1.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile $1.ext \
    -out $1.pem 2>/dev/null
}
issue signer 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=emailProtection\n'
issue tls 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n'
sign=(cms "${prov[@]}" -sign -binary -signer signer.pem -inkey signer.key -md sha512)
verify=(cms "${prov[@]}" -verify -binary -CAfile root.pem)

# Detached, DER.
step "cms -sign: detached, DER" ossl "${sign[@]}" -in msg -outform DER -out detached.der
step "cms -verify: detached" ossl "${verify[@]}" -in detached.der -inform DER -content msg -out /dev/null
step "the signer's algorithm is $long" sh -c "LD_PRELOAD=\${VORLAN_TEST_PRELOAD:-} openssl cms ${prov[*]} -cmsout -print -in detached.der -inform DER | grep -q 'algorithm: $long'"
refuse "detached: altered content refused" "content verify error" \
  ossl "${verify[@]}" -in detached.der -inform DER -content msg.altered -out /dev/null
size=$(stat -c %s detached.der)
flip detached.der $((size - 20)) detached-sig.der
refuse "detached: a flipped signature byte refused" "provider signature failure:.*$alg" \
  ossl "${verify[@]}" -in detached-sig.der -inform DER -content msg -out /dev/null

# The content inside, DER.
step "cms -sign -nodetach" ossl "${sign[@]}" -nodetach -in msg -outform DER -out attached.der
step "cms -verify: content inside, given back as it was" ossl "${verify[@]}" -in attached.der -inform DER -out attached.out
step "the content given back is the message" cmp attached.out msg
offset=$(grep -boa "a document signed" attached.der | head -n 1 | cut -d: -f1)
flip attached.der $((offset + 3)) attached-content.der
refuse "content inside: altered content refused" "content verify error" \
  ossl "${verify[@]}" -in attached-content.der -inform DER -out /dev/null
size=$(stat -c %s attached.der)
flip attached.der $((size - 20)) attached-sig.der
refuse "content inside: a flipped signature byte refused" "provider signature failure:.*$alg" \
  ossl "${verify[@]}" -in attached-sig.der -inform DER -out /dev/null

# S/MIME (multipart/signed, the signature base64-encoded in its own part).
step "cms -sign: S/MIME" ossl "${sign[@]}" -in msg -out msg.smime
step "S/MIME is multipart/signed" grep -q "multipart/signed" msg.smime
step "cms -verify: S/MIME" ossl "${verify[@]}" -in msg.smime -out smime.out
step "S/MIME: the content given back is the message" cmp smime.out msg
sed 's/a document signed/a document Signed/' msg.smime >msg.smime.altered
refuse "S/MIME: altered content refused" "content verify error" \
  ossl "${verify[@]}" -in msg.smime.altered -out /dev/null

# What is required, and what does not work.
refuse "no -md: refused (CMS needs a digest for its signed attributes)" "no default digest" \
  ossl cms "${prov[@]}" -sign -binary -signer signer.pem -inkey signer.key -in msg -outform DER -out nomd.der
step "cms -sign with a TLS server's certificate" ossl cms "${prov[@]}" -sign -binary -signer tls.pem -inkey tls.key \
  -md sha512 -in msg -outform DER -out tls.der
refuse "a signer certificate not fit for S/MIME is refused on -verify" "unsuitable certificate purpose" \
  ossl "${verify[@]}" -in tls.der -inform DER -content msg -out /dev/null
refuse "openssl smime (PKCS#7) cannot sign with a $long key" "signing not supported for this key type" \
  ossl smime "${prov[@]}" -sign -binary -signer signer.pem -inkey signer.key -md sha512 -in msg -out p7.smime

echo "sizes ($long): detached CMS $(stat -c %s detached.der) bytes of DER, with the content $(stat -c %s attached.der)"
if [ "$failures" -ne 0 ]; then
  echo "$failures step(s) failed"
  exit 1
fi
echo "all steps passed"
