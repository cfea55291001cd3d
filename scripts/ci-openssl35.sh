#!/usr/bin/env bash
# The provider on OpenSSL 3.5: scripts/openssl35.sh builds 3.5 into a private
# prefix under build/ (kept between runs of the same checkout), then one
# build of vorlan.so and its test programs against the system's OpenSSL 3.0
# headers runs, against 3.5's libraries and openssl command: the provider's
# in-process tests, the openssl command's walk-through, TLS 1.3 handshakes
# and CMS signatures (ctest's provider35_ tests). The same build holds
# vorlan_peer_bench (VORLAN_PEER_OPENSSL: ML-DSA and Ed25519 of 3.5 beside
# Vorlan), run for a few rounds to show it works.
# BUILD_DIR picks the build directory (default build/ci-openssl35); extra
# arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_ready

prefix=$(bash scripts/openssl35.sh | tail -n 1)
build=${BUILD_DIR:-build/ci-openssl35}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DVORLAN_OPENSSL35_PREFIX="$prefix" -DVORLAN_PEER_OPENSSL="$prefix" "$@" >/dev/null
cmake --build "$build" --target vorlan_provider vorlan_tool vorlan_provider_evp_program vorlan_provider_tls_program \
  test_provider_evp test_provider_codec test_provider_key test_provider_wipe test_provider_memory vorlan_peer_bench
ctest --test-dir "$build" -j "$(nproc)" -R '^provider35_' --output-on-failure
# The in-process tests, with 3.5's libcrypto in place of the system's.
LD_LIBRARY_PATH=$prefix/lib ctest --test-dir "$build" -j "$(nproc)" -R '^(Sets/)?Provider' --output-on-failure
"$build/bench/vorlan_peer_bench" 10 >"$build/peer_bench.log" || { cat "$build/peer_bench.log"; exit 1; }
