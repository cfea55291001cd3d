#!/usr/bin/env bash
# TLS 1.3 handshakes with certificates of Vorlan-p-I, Vorlan-p-III, ECDSA
# P-256 and ML-DSA-65 on one OpenSSL (3.5 or later, the openssl on PATH and
# its libraries): for each, a root, an intermediate and a server certificate
# of that algorithm, the server sending leaf and intermediate, the client
# verifying them against the root; then ROUNDS handshakes of
# vorlan_provider_tls_program (client and server in one process and one
# thread, no network), one after the other. Prints a table: the bytes each
# side sent and the median time of a whole handshake (both sides' work).
# Usage: tls_bench.sh MODULE_DIR TLS_PROGRAM WORK_DIR [ROUNDS, default 200]
set -euo pipefail
module_dir=$(realpath "$1")
program=$(realpath "$2")
work=$3
rounds=${4:-200}
mkdir -p "$work"
cd "$work"
prov=(-provider-path "$module_dir" -provider vorlan -provider default)
ossl() { timeout 120 openssl "$@" 2>/dev/null; }

keygen() {  # algorithm out
  case $1 in
    P-256) ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$2" ;;
    *) ossl genpkey "${prov[@]}" -algorithm "$1" -out "$2" ;;
  esac
}

printf '| certificates | client sent (bytes) | server sent (bytes) | handshake, median (µs) |\n|---|---|---|---|\n'
for alg in P-256 ML-DSA-65 VORLAN-P-I VORLAN-P-III; do
  d=$alg
  mkdir -p "$d"
  for name in root inter server; do keygen "$alg" "$d/$name.key"; done
  ossl req "${prov[@]}" -x509 -new -key "$d/root.key" -subj "/CN=root" -days 3 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" -out "$d/root.pem"
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n' >"$d/ca.ext"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectAltName=DNS:localhost\n' >"$d/leaf.ext"
  for pair in inter:root:ca server:inter:leaf; do
    IFS=: read -r name issuer ext <<<"$pair"
    ossl req "${prov[@]}" -new -key "$d/$name.key" -subj "/CN=$name" -out "$d/$name.csr"
    ossl x509 "${prov[@]}" -req -in "$d/$name.csr" -CA "$d/$issuer.pem" -CAkey "$d/$issuer.key" -CAcreateserial \
      -days 2 -extfile "$d/$ext.ext" -out "$d/$name.pem"
  done
  cat "$d/server.pem" "$d/inter.pem" >"$d/chain.pem"
  out=$(timeout 600 "$program" "$module_dir" "$d/chain.pem" "$d/server.key" "$d/root.pem" --bench "$rounds")
  bytes=$(sed -n 's/^bytes: client sent \([0-9]*\), server sent \([0-9]*\)$/\1 | \2/p' <<<"$out")
  median=$(sed -n 's/^handshake: median \([0-9.]*\) us.*/\1/p' <<<"$out")
  echo "| $alg | $bytes | $median |"
done
