#!/usr/bin/env bash
# Installs libvorlan into a temporary prefix, then builds and runs the example
# projects against that prefix alone: the CMake package (C; C++ shared and
# static) and pkg-config (C, C++, and C against the static library); then
# loads the OpenSSL provider from where it was installed.
# BUILD_DIR picks the library's build directory (default build/install); extra
# arguments go to its configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd pkg-config pkg-config
require_cmd make make

root=$PWD
build=${BUILD_DIR:-build/install}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc)

echo "== libvorlan, installed into $prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF "$@" >/dev/null
targets=(vorlan vorlan_static)
provider=no
if grep -q '^VORLAN_BUILD_PROVIDER:BOOL=ON' "$build/CMakeCache.txt"; then
  targets+=(vorlan_provider)
  provider=yes
fi
cmake --build "$build" --target "${targets[@]}"
# The library's component only: the tree's programs need not be built here.
cmake --install "$build" --prefix "$prefix" --component vorlan >/dev/null
(cd "$prefix" && find . -type f -o -type l | sort)

echo "== examples through find_package(vorlan CONFIG REQUIRED)"
for example in c cpp; do
  cmake -S "$root/examples/$example" -B "$work/build-$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/build-$example"
done
"$work/build-c/sign_verify_c"
"$work/build-cpp/sign_verify_cpp"
"$work/build-cpp/sign_verify_cpp_static"

echo "== examples through pkg-config"
mkdir -p "$work/pkg-config"
PKG_CONFIG_PATH=$(find "$prefix" -name vorlan.pc -printf '%h') \
  make -C "$root/examples/pkg-config" --no-print-directory OUT="$work/pkg-config" run

if [ "$provider" = yes ]; then
  echo "== the OpenSSL provider, from the prefix"
  require_cmd openssl openssl
  # Where OpenSSL keeps its modules, relative to its prefix, under ours.
  modules=$prefix/$(realpath --relative-to="$(pkg-config --variable=prefix libcrypto)" \
                      "$(pkg-config --variable=modulesdir libcrypto)")
  [ -f "$modules/vorlan.so" ] || { echo "vorlan.so is not in $modules"; exit 1; }
  exported=$(nm -D --defined-only "$modules/vorlan.so" | awk '{ print $3 }')
  [ "$exported" = OSSL_provider_init ] || { echo "vorlan.so exports more than OSSL_provider_init: $exported"; exit 1; }
  p=(-provider-path "$modules" -provider vorlan -provider default)
  openssl genpkey "${p[@]}" -algorithm VORLAN-P-I -out "$work/key.pem"
  echo "signed through the installed module" >"$work/msg"
  openssl pkeyutl "${p[@]}" -sign -rawin -inkey "$work/key.pem" -in "$work/msg" -out "$work/msg.sig"
  openssl pkeyutl "${p[@]}" -verify -rawin -inkey "$work/key.pem" -in "$work/msg" -sigfile "$work/msg.sig"
fi

echo "== install check passed"
