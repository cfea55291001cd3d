#!/usr/bin/env bash
# cross-openssl.sh TRIPLET MULTIARCH OPENSSL_TARGET DIR [CONFIGURE_OPTION...]
#
# Builds OpenSSL's libcrypto for a target whose Debian release has no
# packages of its own (riscv64 on bookworm has only the cross compiler), from
# the source Debian ships, and installs its headers and static library into
# DIR as the unpacked packages of scripts/cross-packages.sh would lie, for the
# toolchain files' VORLAN_CROSS_PACKAGES. Only what the programs and the tool
# use is built (AES, SHA-2, scrypt, the random generator); about 1.5 minutes
# on two cores. E.g. cross-openssl.sh riscv64-linux-gnu riscv64-linux-gnu linux64-riscv64 build/cross/riscv64
# Windows: cross-openssl.sh x86_64-w64-mingw32 x86_64-w64-mingw32 mingw64 DIR.
# An empty TRIPLET takes the compiler from the options, as for WebAssembly:
# cross-openssl.sh '' wasm32-emscripten linux-generic32 DIR CC=emcc AR=emar RANLIB=emranlib no-threads ...
set -euo pipefail
triplet=$1
multiarch=$2
target=$3
dir=$4
shift 4
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ -f "$dir/usr/lib/$multiarch/libcrypto.a" ] && { echo "cross-openssl: already in $dir"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown _apt "$work" 2>/dev/null || chmod 777 "$work"  # apt-get downloads as user _apt
# Debian's source archive through apt, with lists of its own: the machine's
# sources stay as they are.
mkdir -p "$work/lists/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/sources.list"
apt=(apt-get -qq -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o Dir::State::Lists="$work/lists")
"${apt[@]}" update
(cd "$work" && "${apt[@]}" source --download-only openssl)
tar -xzf "$work"/openssl_*.orig.tar.gz -C "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -1)

cd "$src"
./Configure "$target" ${triplet:+--cross-compile-prefix="$triplet-"} --prefix="$dir/usr" --libdir="lib/$multiarch" \
  no-shared no-asm no-tests no-engine no-dso no-module no-legacy no-ssl no-tls no-dtls no-comp no-ocsp \
  no-cms no-ts no-srp no-ct no-cmp no-rfc3779 no-sm2 no-sm3 no-sm4 no-siphash no-whirlpool no-idea no-des \
  no-rc2 no-rc4 no-bf no-cast no-camellia no-aria no-seed no-mdc2 no-md4 no-rmd160 no-ec no-dh no-dsa \
  no-uplink no-autoload-config "$@" >/dev/null
make -j"$(nproc)" build_libs >"$work/make.log" 2>&1 || { tail -20 "$work/make.log"; exit 1; }
make install_dev >/dev/null
echo "cross-openssl: libcrypto for ${triplet:-$multiarch} in $dir"
