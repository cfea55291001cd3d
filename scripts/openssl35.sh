#!/usr/bin/env bash
# Builds OpenSSL 3.5 (the source package of Debian's next release) into a
# private prefix, for the tests that need what Debian 12's OpenSSL 3.0 lacks
# (TLS 1.3 and CMS with provider keys, the message-signing interface, ML-DSA).
# The source comes through a private apt configuration whose one deb-src line
# names the mirror this machine's own apt sources use, read here at run time.
# A prefix that is already built is kept (the build takes minutes).
#   OPENSSL35_DIR   where to build (default build/openssl-3.5); the prefix is
#                   $OPENSSL35_DIR/prefix, its openssl $OPENSSL35_DIR/prefix/bin/openssl
# Prints the prefix on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd dpkg-source dpkg-dev
require_cmd perl perl
require_cmd make make
require_ready

top=$(realpath -m "${OPENSSL35_DIR:-build/openssl-3.5}")
prefix=$top/prefix
if [ -x "$prefix/bin/openssl" ] && [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$top/apt/lists/partial" "$top/apt/cache/archives/partial" "$top/src"

# The mirror of the machine's Debian sources: the first URI of a stanza (or
# line) that serves the release's main archive, not its security updates.
mirror=
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
    /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "openssl35: no Debian mirror found in this machine's apt sources" >&2; exit 1; }

echo "deb-src [trusted=yes] $mirror trixie main" >"$top/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$top/apt/sources.list" -o "Dir::Etc::SourceParts=-"
          -o "Dir::State::Lists=$top/apt/lists" -o "Dir::Cache=$top/apt/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -qq update
(cd "$top/src" && apt-get "${apt_opts[@]}" -qq source --download-only openssl &&
   dpkg-source --no-check -x openssl_*.dsc openssl >/dev/null)

(cd "$top/src/openssl" &&
   ./Configure --prefix="$prefix" --libdir=lib no-tests no-docs >/dev/null &&
   make -j"$(nproc)" >/dev/null &&
   make install_sw install_ssldirs >/dev/null 2>&1)
touch "$prefix/.complete"
echo "$prefix"
