#!/usr/bin/env bash
# Vorlan certificates in two X.509 parsers other than OpenSSL's: Debian's
# python3-cryptography (/usr/bin/python3) and Debian's Go (crypto/x509). With
# the default OIDs (2.25 and a 128-bit UUID component) both refuse the
# certificate; with OIDs of a short arc set in the provider's configuration
# (here IANA's documentation arc 1.3.6.1.4.1.32473, RFC 5612, standing in for
# a deployer's own) both parse it and name the configured OID. The provider
# so configured makes, signs and verifies under the configured OIDs only, and
# refuses a configuration that names no OID or one OID for both sets.
# Usage: oid_parsers.sh MODULE_DIR WORK_DIR. Exit 77 (skipped) without the
# parsers (packages python3-cryptography, golang-go).
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
module_dir=$(realpath "$1")
work=$2
python=/usr/bin/python3
if ! "$python" -c "import cryptography.x509" 2>/dev/null || ! command -v go >/dev/null; then
  echo "skipped: needs Debian's python3-cryptography and golang-go"
  exit 77
fi
. "$here/steps.sh"
# Go builds offline, with its caches in the work directory.
export GOCACHE=$PWD/gocache GOPATH=$PWD/gopath GOPROXY=off GO111MODULE=off GOTOOLCHAIN=local GOTELEMETRY=off

cat >parse.py <<'EOF'
import sys
from cryptography import x509
try:
    cert = x509.load_pem_x509_certificate(open(sys.argv[1], "rb").read())
    print("parsed:", cert.signature_algorithm_oid.dotted_string)
except ValueError as e:
    print("refused:", e)
    sys.exit(1)
EOF
cat >parse.go <<'EOF'
package main

import (
	"crypto/x509"
	"encoding/asn1"
	"encoding/pem"
	"fmt"
	"os"
)

// The signature algorithm's OID as the certificate holds it: crypto/x509
// knows it by no name, so it is read from the raw AlgorithmIdentifier.
func main() {
	data, _ := os.ReadFile(os.Args[1])
	block, _ := pem.Decode(data)
	if block == nil {
		fmt.Println("refused: no PEM block")
		os.Exit(2)
	}
	cert, err := x509.ParseCertificate(block.Bytes)
	if err != nil {
		fmt.Println("refused:", err)
		os.Exit(1)
	}
	var outer struct {
		TBS       asn1.RawValue
		Algorithm struct{ OID asn1.ObjectIdentifier }
		Signature asn1.BitString
	}
	if _, err := asn1.Unmarshal(cert.Raw, &outer); err != nil {
		fmt.Println("refused:", err)
		os.Exit(1)
	}
	fmt.Println("parsed:", outer.Algorithm.OID.String())
}
EOF
go_parse() { timeout 120 go run parse.go "$@"; }

short_p1=1.3.6.1.4.1.32473.1.1
short_p3=1.3.6.1.4.1.32473.1.3
provider_conf short.cnf "vorlan.oid_p1 = $short_p1" "vorlan.oid_p3 = $short_p3"
provider_conf same.cnf "vorlan.oid_p1 = $short_p1" "vorlan.oid_p3 = $short_p1"
provider_conf malformed.cnf "vorlan.oid_p1 = 1.3.6.1.4.1.32473..1"
short() { with_conf short.cnf "$@"; }
# expect DESCRIPTION STATUS TEXT COMMAND...: exit status and a line of output.
expect() {
  local what=$1 status=$2 text=$3 got=0
  shift 3
  "$@" >step.log 2>&1 || got=$?
  if [ "$got" -eq "$status" ] && grep -q -- "$text" step.log; then ok "$what"; else
    fail "$what (exit $got)"
    sed 's/^/      /' step.log
  fi
}

for set_name in p-I p-III; do
  case $set_name in
    p-I) alg=VORLAN-P-I default_oid=2.25.16281752730595947603921294895280505840.1 short_oid=$short_p1 ;;
    p-III) alg=VORLAN-P-III default_oid=2.25.16281752730595947603921294895280505840.2 short_oid=$short_p3 ;;
  esac
  ossl genpkey "${prov[@]}" -algorithm "$alg" -out "$set_name.default.key"
  ossl req "${prov[@]}" -x509 -new -key "$set_name.default.key" -subj "/CN=$set_name default" -days 2 \
    -out "$set_name.default.pem"
  expect "$set_name, default OID: python3-cryptography refuses the certificate" 1 \
    "refused: error parsing asn1 value.*AlgorithmIdentifier::oid" "$python" parse.py "$set_name.default.pem"
  expect "$set_name, default OID: Go's crypto/x509 refuses the certificate" 1 "refused: x509: malformed OID" \
    go_parse "$set_name.default.pem"

  step "$set_name, short OID: genpkey by the configured OID" short genpkey -algorithm "$short_oid" \
    -out "$set_name.short.key"
  step "$set_name, short OID: a self-signed certificate" short req -x509 -new -key "$set_name.short.key" \
    -subj "/CN=$set_name short" -days 2 -out "$set_name.short.pem"
  step "$set_name, short OID: it verifies" short verify -CAfile "$set_name.short.pem" "$set_name.short.pem"
  step "$set_name, short OID: the certificate holds it" \
    sh -c "openssl asn1parse -in $set_name.short.pem | grep -q ':$short_oid\$'"
  expect "$set_name, short OID: python3-cryptography parses the certificate" 0 "parsed: $short_oid\$" \
    "$python" parse.py "$set_name.short.pem"
  expect "$set_name, short OID: Go's crypto/x509 parses the certificate" 0 "parsed: $short_oid\$" \
    go_parse "$set_name.short.pem"
  expect "$set_name, short OID: a key under the default OID is another algorithm's" 1 "Could not read" \
    short pkey -in "$set_name.default.key" -noout
  expect "$set_name, the default provider reads no key of the configured OID" 1 "Could not read" \
    ossl pkey "${prov[@]}" -in "$set_name.short.key" -noout
  step "$set_name: $default_oid is still the default" \
    sh -c "openssl asn1parse -in $set_name.default.pem | grep -q ':$default_oid\$'"
done
for bad in same malformed; do
  if OPENSSL_CONF=$bad.cnf LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} timeout 60 openssl list -providers 2>/dev/null | grep -q vorlan; then
    fail "a configuration with $bad OIDs loads the provider"
  else
    ok "a configuration with $bad OIDs keeps the provider from loading"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures step(s) failed"
  exit 1
fi
echo "all steps passed"
