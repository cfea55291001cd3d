#!/usr/bin/env bash
# cross-packages.sh ARCH DIR [PACKAGE...]
#
# Unpacks the Debian packages a cross build's tests and programs need for the
# architecture ARCH (Debian's name: arm64, armhf, i386, s390x) into DIR, for
# the toolchain files' VORLAN_CROSS_PACKAGES. Unpacked rather than installed:
# a foreign architecture's multiarch packages must have exactly the host's
# versions, which the archive does not always have for every architecture.
# Default packages: OpenSSL and GoogleTest. Adds ARCH to dpkg's architectures
# (root) so apt-get knows its packages.
set -euo pipefail
arch=$1
dir=$2
shift 2
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(libssl-dev libssl3 libgtest-dev libgmock-dev)

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  dpkg --add-architecture "$arch"
  apt-get update -qq
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
debs=$(mktemp -d)
chown _apt "$debs" 2>/dev/null || chmod 777 "$debs"  # apt-get downloads as user _apt
trap 'rm -rf "$debs"' EXIT
(cd "$debs" && apt-get download -qq "${packages[@]/%/:$arch}")
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
echo "cross-packages: ${packages[*]} for $arch in $dir"
