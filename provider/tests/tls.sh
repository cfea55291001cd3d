#!/usr/bin/env bash
# TLS 1.3 with Vorlan certificates on OpenSSL 3.5 (the openssl on PATH), for
# one parameter set: a root, an intermediate, a server and a client
# certificate of the set; s_server and s_client handshakes on 127.0.0.1 with
# -sigalgs on both sides, mutual authentication, a client that offers only
# other schemes refused; then tls_program (libssl with the provider in a
# library context of its own) with and without the client's certificate, and
# a chain of leaf, intermediate and root, which for Vorlan-p-III passes
# libssl's default limit on a certificate list of 100 KiB unless it is raised.
# Every command is bounded in time.
# Usage: tls.sh MODULE_DIR TLS_PROGRAM SET WORK_DIR, SET p-I or p-III.
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
module_dir=$(realpath "$1")
program=$(realpath "$2")
set_name=$3
work=$4
. "$here/steps.sh"
set_facts "$set_name"
require_openssl35

# Certificates: root -> intermediate -> server and client.
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ca.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n' >server.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n' >client.ext
for name in root inter server client; do ossl genpkey "${prov[@]}" -algorithm "$alg" -out $name.key; done
ossl req "${prov[@]}" -x509 -new -key root.key -subj "/CN=Vorlan TLS root $set_name" -days 3 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
issue() {  # name issuer extfile
  ossl req "${prov[@]}" -new -key "$1.key" -subj "/CN=$1 $set_name" -out "$1.csr"
  ossl x509 "${prov[@]}" -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 -extfile "$3" -out "$1.pem"
}
issue inter root ca.ext
issue server inter server.ext
issue client inter client.ext
cat server.pem inter.pem >server-chain.pem
cat server.pem inter.pem root.pem >server-chain-root.pem
cat client.pem inter.pem >client-chain.pem

# s_server on a free port of 127.0.0.1, one connection, then it exits. The
# peer is verified against the root in a store used for nothing else, so
# that the chain sent is the one given (-verifyCAfile, not -CAfile, which
# libssl would complete the chain from).
server_pid=
start_server() {  # extra s_server options
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    ossl s_server "${prov[@]}" -accept "127.0.0.1:$port" -naccept 1 -tls1_3 -cert server.pem -key server.key \
      -cert_chain inter.pem -sigalgs "$scheme" -www "$@" >server.log 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
      grep -q "^ACCEPT" server.log 2>/dev/null && return 0
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  done
  echo "no port for s_server"
  cat server.log
  return 1
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
client() {  # s_client options; sends a request, prints what both sides said
  printf 'GET / HTTP/1.0\r\n\r\n' | ossl s_client "${prov[@]}" -connect "127.0.0.1:$port" -tls1_3 -brief \
    -verifyCAfile root.pem -verify_return_error "$@" >client.log 2>&1
}
handshake() {  # the handshake completed, signed and verified with the set's scheme
  grep -q "^Verification: OK" client.log && grep -q "^Signature type: $scheme" client.log
}

start_server
if client -sigalgs "$scheme" && handshake; then ok "s_client and s_server, -sigalgs $scheme"; else
  fail "s_client and s_server, -sigalgs $scheme"
  sed 's/^/      /' client.log server.log
fi
stop_server

start_server -Verify 1 -verifyCAfile root.pem -verify_return_error
if client -sigalgs "$scheme" -cert client.pem -key client.key -cert_chain inter.pem && handshake &&
   grep -q "^depth=0 CN=client $set_name" server.log; then ok "mutual authentication"; else
  fail "mutual authentication"
  sed 's/^/      /' client.log server.log
fi
stop_server

start_server
if client -sigalgs "ecdsa_secp256r1_sha256:rsa_pss_rsae_sha256:ed25519:mldsa65"; then
  fail "a client offering only other schemes is served"
else
  if grep -q "handshake failure" client.log; then ok "a client offering only other schemes is refused"; else
    fail "a client offering only other schemes: refused without \"handshake failure\""
    sed 's/^/      /' client.log server.log
  fi
fi
stop_server

# Code points from the provider's configuration: a server and a client that
# agree on another one complete the handshake; a client on the default
# refuses a server on another (the scheme it offered is not the one signed
# with); a value out of range keeps the provider from loading.
provider_conf other.cnf "$conf_key = 0xFE31"
provider_conf bad.cnf "$conf_key = 0x10000"
start_server_conf() {  # config file: the provider loaded by it, not by options
  local saved=("${prov[@]}")
  prov=()
  OPENSSL_CONF=$1 start_server
  prov=("${saved[@]}")
}
start_server_conf other.cnf
saved=("${prov[@]}")
prov=()
if OPENSSL_CONF=other.cnf client -sigalgs "$scheme" && handshake; then ok "a configured code point on both sides"; else
  fail "a configured code point on both sides"
  sed 's/^/      /' client.log server.log
fi
prov=("${saved[@]}")
stop_server
start_server_conf other.cnf
if client -sigalgs "$scheme"; then fail "a server on another code point is accepted"; else
  ok "a client on the default code point refuses a server on another"
fi
stop_server
if OPENSSL_CONF=bad.cnf LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} timeout 60 openssl list -providers >bad.log 2>&1 &&
   grep -q vorlan bad.log; then
  fail "a code point out of range is taken"
else
  ok "a code point out of range keeps the provider from loading"
fi

# libssl with the provider in the program's own library context.
run_program() {  # description, expected exit: 0 or 1, program options
  local what=$1 expect=$2
  shift 2
  local status=0
  LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} timeout 60 "$program" "$module_dir" "$@" >program.log 2>&1 || status=$?
  if [ "$status" -eq "$expect" ] && { [ "$expect" -ne 0 ] || grep -q "server signed with: $alg" program.log; }; then
    ok "$what"
  else
    fail "$what (exit $status)"
    sed 's/^/      /' program.log
  fi
}
run_program "tls_program: handshake" 0 server-chain.pem server.key root.pem --sigalgs "$scheme"
run_program "tls_program: mutual authentication" 0 server-chain.pem server.key root.pem \
  --client client-chain.pem client.key
grep -q "client signed with: $alg" program.log && ok "tls_program: the client signed with $alg" ||
  fail "tls_program: the client signed with $alg"
# Leaf, intermediate and root: 3 certificates of the set.
chain_bytes=$(for c in server inter root; do ossl x509 "${prov[@]}" -in $c.pem -outform DER; done | wc -c)
echo "leaf + intermediate + root: $chain_bytes bytes of DER"
if [ "$chain_bytes" -gt 102400 ]; then
  run_program "tls_program: a chain of $chain_bytes bytes passes the default limit of 100 KiB: refused" 1 \
    server-chain-root.pem server.key root.pem
  grep -q "excessive message size" program.log && ok "refused as an excessive message" ||
    fail "refused as an excessive message"
fi
run_program "tls_program: that chain with the limit raised (SSL_CTX_set_max_cert_list)" 0 \
  server-chain-root.pem server.key root.pem --max-cert-list 262144

if [ "$failures" -ne 0 ]; then
  echo "$failures step(s) failed"
  exit 1
fi
echo "all steps passed"
