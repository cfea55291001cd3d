#!/usr/bin/env bash
# WebAssembly with Emscripten: the library, kat_verify and kat_verify_p3 run
# under node over both known-answer files, and the npm package (js/): its
# tests under node's test runner (every known-answer record through the
# package, the calls' refusals, no secret left in the module's memory), a page
# verifying a signature in headless Chromium, npm pack, and the tarball
# installed into a clean directory without the network, running the example.
# Prints the .wasm's size and the package's timings under node.
# The programs' libcrypto is built from Debian's OpenSSL source
# (scripts/cross-openssl.sh). BUILD_DIR names the build directory (default
# build/ci-wasm).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_cmd cmake cmake
require_cmd ninja ninja-build
require_cmd emcc emscripten
require_cmd node nodejs
require_cmd npm npm
# Emscripten's JavaScript optimizer needs acorn, which node finds through NODE_PATH.
require_file /usr/share/nodejs/acorn/package.json node-acorn
require_cmd chromium chromium
require_ready
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

start=$(date +%s)
b=${BUILD_DIR:-build/ci-wasm}
root=$(pwd)
mkdir -p "$b"
packages=$root/$b/packages
status=0
fail() { echo "FAIL  $*"; status=1; }

bash scripts/cross-openssl.sh '' wasm32-emscripten linux-generic32 "$packages" CC=emcc AR=emar RANLIB=emranlib \
  no-threads no-secure-memory no-afalgeng no-ui-console >"$b/openssl.log" 2>&1 || { tail -20 "$b/openssl.log"; exit 1; }
echo "ok    the target's libcrypto ($(( $(date +%s) - start )) s)"

# The programs read the known-answer files from the real file system.
emcmake cmake -S . -B "$b/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DOPENSSL_INCLUDE_DIR="$packages/usr/include" -DOPENSSL_CRYPTO_LIBRARY="$packages/usr/lib/wasm32-emscripten/libcrypto.a" \
  -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_TOOL=OFF -DVORLAN_BUILD_PROVIDER=OFF -DVORLAN_BUILD_BENCHMARKS=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1" >"$b/configure.log" 2>&1 ||
  { tail -20 "$b/configure.log"; exit 1; }
b=$b/build
cmake --build "$b" --target vorlan_static vorlan_kat_verify vorlan_kat_verify_p3 vorlan_wasm >"$b/build.log" 2>&1 ||
  { grep -A5 FAILED "$b/build.log" | head -40; tail -5 "$b/build.log"; exit 1; }
echo "ok    built ($(( $(date +%s) - start )) s)"

# kat_verify reads ../../KAT from where it runs. Node's fetch would be taken
# for loading the .wasm by this Emscripten, which cannot fetch a file path.
mkdir -p "$b/run/kat" && ln -sfn "$root/KAT" "$b/KAT"
for p in kat_verify kat_verify_p3; do
  out=$(cd "$b/run/kat" && node --no-experimental-fetch "$root/$b/programs/$p.js" 2>&1) || { fail "$p"; echo "$out" | tail -5 | cut -c1-300; continue; }
  grep -q "^Known Answer Tests PASSED\. *$" <<<"$out" && echo "ok    $p under node: Known Answer Tests PASSED." || fail "$p printed no verdict"
done

package=$root/$b/js/package
wasm_bytes=$(node -e 'const s = require("fs").readFileSync(process.argv[1], "latin1");
  const m = /data:application\/octet-stream;base64,([A-Za-z0-9+\/=]+)/.exec(s);
  console.log(Buffer.from(m[1], "base64").length)' "$package/vorlan_wasm.js")
echo "      vorlan_wasm.js: $(stat -c %s "$package/vorlan_wasm.js") bytes, the .wasm in it $wasm_bytes bytes ($(node -e 'const z = require("zlib"), s = require("fs").readFileSync(process.argv[1], "latin1");
  console.log(z.gzipSync(Buffer.from(/base64,([A-Za-z0-9+\/=]+)/.exec(s)[1], "base64")).length)' "$package/vorlan_wasm.js") gzipped)"

# The package's tests: node's test runner prints its own summary.
(cd "$package" && VORLAN_KAT_DIR="$root/KAT" node --test test/*.test.js) >"$b/node-test.log" 2>&1 || fail "node --test"
tail -9 "$b/node-test.log"

(cd "$package" && node page/check-page.js) || fail "the page in headless Chromium"

# npm pack, then a clean directory installs the tarball with no network and runs the example.
rm -f "$package"/vorlan-*.tgz
tarball=$(cd "$package" && npm pack --silent 2>/dev/null | tail -1)
clean=$(mktemp -d)
trap 'rm -rf "$clean"' EXIT
cp "$package/example/example.js" "$clean/"
if (cd "$clean" && npm install --offline --no-audit --no-fund --silent "$package/$tarball" >/dev/null 2>&1) &&
   out=$(cd "$clean" && node example.js) && grep -q "verifies: true" <<<"$out"; then
  echo "ok    npm pack: $tarball ($(stat -c %s "$package/$tarball") bytes) installs offline; the example: $out"
else
  fail "installing $tarball into a clean directory and running the example"
fi

(cd "$package" && node bench/bench.js 100)
echo "      wasm: $(( $(date +%s) - start )) s"
exit $status
