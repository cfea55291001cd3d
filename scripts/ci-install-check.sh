#!/usr/bin/env bash
# Installs Vorlan into a temporary prefix with a plain cmake --install, checks
# the two components (vorlan: the library; vorlan_tool: the tool and its man
# page) and the installed tool, then builds and runs the example projects
# against that prefix alone: the CMake package (C; C++ shared and static) and
# pkg-config (C, C++, and C against the static library); then loads the
# OpenSSL provider from where it was installed.
# BUILD_DIR picks the library's build directory (default build/install); extra
# arguments go to its configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd pkg-config pkg-config
require_cmd make make
require_cmd groff groff-base
require_ready

root=$PWD
build=${BUILD_DIR:-build/install}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc)

listing() { (cd "$1" && find . -type f -o -type l | sort); }

echo "== cmake --install: the library, the tool and its man page, into $prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$prefix" >/dev/null
listing "$prefix"

# Each component on its own holds its part and nothing else.
cmake --install "$build" --prefix "$work/library" --component vorlan >/dev/null
cmake --install "$build" --prefix "$work/tool" --component vorlan_tool >/dev/null
cmake --install "$build" --prefix "$work/provider" --component vorlan_provider >/dev/null
tool_files=$(listing "$work/tool" | paste -sd ' ')
[ "$tool_files" = "./bin/vorlan ./share/man/man1/vorlan.1" ] || { echo "component vorlan_tool holds: $tool_files"; exit 1; }
provider_files=$(listing "$work/provider" | paste -sd ' ')
case $provider_files in ''|*/ossl-modules/vorlan.so) ;; *) echo "component vorlan_provider holds: $provider_files"; exit 1 ;; esac
! listing "$work/library" | grep -q 'ossl-modules/vorlan\.so$' || { echo "component vorlan holds the provider"; exit 1; }
[ "$( (listing "$work/library"; listing "$work/tool"; listing "$work/provider") | sort)" = "$(listing "$prefix")" ] ||
  { echo "the components together differ from the whole install"; exit 1; }

echo "== the installed tool and man page"
tool=$prefix/bin/vorlan
cmp "$prefix/share/man/man1/vorlan.1" docs/vorlan.1
# The page renders without a warning.
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/vorlan.1" 2>&1)
[ -z "$warnings" ] || { echo "man page warnings: $warnings"; exit 1; }
# The tool carries the library inside: it runs with nothing of Vorlan on the
# library path, and names its version.
! ldd "$tool" | grep -q libvorlan || { echo "the installed tool needs libvorlan.so"; exit 1; }
"$tool" --version | grep -q "$(sed -n 's/^project(vorlan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
echo "a file the installed tool signs" >"$work/message"
"$tool" keygen -p p-I --no-passphrase -o "$work/key" >/dev/null
"$tool" sign -s "$work/key.sec" -o "$work/message.sig" "$work/message"
"$tool" verify -p "$work/key.pub" -x "$work/message.sig" "$work/message"
echo "changed" >>"$work/message"
if "$tool" verify -q -p "$work/key.pub" -x "$work/message.sig" "$work/message"; then
  echo "the installed tool accepted a changed file"; exit 1
fi
provider=no
grep -q '^VORLAN_BUILD_PROVIDER:BOOL=ON' "$build/CMakeCache.txt" && provider=yes

echo "== examples through find_package(vorlan CONFIG REQUIRED)"
for example in c cpp; do
  cmake -S "$root/examples/$example" -B "$work/build-$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/build-$example"
done
"$work/build-c/sign_verify_c"
"$work/build-c/sign_verify_c_static"
# The library checks the installed tool's signature (the file was changed
# above, so the signature is made anew).
"$tool" sign -s "$work/key.sec" -o "$work/message.sig" "$work/message"
"$work/build-c/verify_file_c" "$work/key.pub" "$work/message.sig" "$work/message"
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
