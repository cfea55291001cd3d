#!/usr/bin/env bash
# Cross builds with Debian's cross compilers, run under qemu-user
# (cmake/toolchains/, docs/platforms.md):
# - aarch64 and s390x (big-endian): the whole suite, each test program run
#   once under the emulator with all its tests (ctest's one process per test
#   would spend most of the time starting the emulator), less the 4 GiB
#   hashing tests, which take minutes emulated and run natively anyway;
# - armhf, i686 and riscv64: both known-answer files through kat_verify and
#   kat_verify_p3, a round trip through the vorlan tool, and the fixtures of
#   tests/data/cross.
# The target's OpenSSL and GoogleTest are Debian's .deb files unpacked
# (scripts/cross-packages.sh); riscv64, which Debian 12 has no packages for,
# gets libcrypto built from Debian's source (scripts/cross-openssl.sh).
# CROSS_ARCHES picks the architectures (default: all five); BUILD_PREFIX
# starts the build directories' names (default build/ci-cross).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools
require_cmd qemu-aarch64 qemu-user
require_cmd dpkg-deb dpkg
for triplet in aarch64-linux-gnu s390x-linux-gnu arm-linux-gnueabihf i686-linux-gnu riscv64-linux-gnu; do
  require_cmd "$triplet-g++" "g++-$triplet"
done
require_ready

prefix=${BUILD_PREFIX:-build/ci-cross}
arches=${CROSS_ARCHES:-aarch64 s390x armhf i686 riscv64}
mkdir -p "$prefix"
root=$(pwd)
status=0
fail() { echo "FAIL  $*"; status=1; }
# Without debug information: the build is most of the stage's time.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

# Debian's architecture names and what each target runs.
declare -A deb_arch=([aarch64]=arm64 [s390x]=s390x [armhf]=armhf [i686]=i386 [riscv64]=riscv64)
declare -A suite=([aarch64]=whole [s390x]=whole [armhf]=kat [i686]=kat [riscv64]=kat)

packages_for() {  # arch dir
  if [ "$1" = riscv64 ]; then
    bash scripts/cross-openssl.sh riscv64-linux-gnu riscv64-linux-gnu linux64-riscv64 "$2"
  elif [ "${suite[$1]}" = whole ]; then
    bash scripts/cross-packages.sh "${deb_arch[$1]}" "$2"
  else
    bash scripts/cross-packages.sh "${deb_arch[$1]}" "$2" libssl-dev libssl3
  fi
}

# Loops that take minutes emulated and run natively in every other stage
# (docs/platforms.md): 4 GiB of hashing, every bit flip of a signature, the
# benchmarks' 1000 iterations, signing a large file, sealing a key at every
# scrypt cost (66 s of s390x's 121 s in the tool's tests; the other tool tests
# seal and open keys at the low cost).
slow_loops='Beyond4GiB.*:*EverySingleBitFlip*:*SignBench*:ToolTest.LargeFile:ToolTest.EveryCostKeygenWritesIsReadBack'

# Every GoogleTest program of the build, each once with all its tests, as
# many at a time as there are cores (each emulator is one thread); the
# longest first, so that none is left running alone at the end.
run_whole_suite() {  # arch build emulator...
  local arch=$1 b=$2 t log passed=0 programs
  shift 2
  mapfile -t programs < <(find "$b/tests" -type f -name 'test_*' -perm -u+x |
    awk '{ print (/hardening|kat|cli_tool|programs|sign/ ? 0 : 1), $0 }' | sort | cut -d' ' -f2-)
  mkdir -p "$b/suite-logs"
  for t in "${programs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    log=$b/suite-logs/$(basename "$t")
    (cd "$(dirname "$t")" && "$@" "./$(basename "$t")" --gtest_brief=1 --gtest_filter="-$slow_loops" >"$root/$log" 2>&1
     echo $? >"$root/$log.status") &
  done
  wait
  for t in "${programs[@]}"; do
    log=$b/suite-logs/$(basename "$t")
    if [ "$(cat "$log.status")" != 0 ]; then
      fail "$arch: $(basename "$t")"
      tail -40 "$log"
    fi
    passed=$((passed + $(grep -o '^\[  PASSED  \] [0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)))
  done
  [ "$passed" -gt 1000 ] || fail "$arch: only $passed tests ran"
  echo "ok    $arch: ${#programs[@]} test programs under qemu, $passed tests passed"
}

# Known answers of both files, a tool round trip, the committed fixtures.
run_kat_and_tool() {  # arch build emulator...
  local arch=$1 b=$2 work set out
  shift 2
  # kat_verify reads ../../KAT from where it runs.
  work=$prefix/run/$arch
  rm -rf "$work" && mkdir -p "$work" && ln -sfn "$root/KAT" "$prefix/KAT"
  for p in kat_verify kat_verify_p3; do
    out=$(cd "$work" && "$@" "$root/$b/programs/$p" 2>&1) || { fail "$arch: $p"; echo "$out" | tail -5; continue; }
    grep -q "^Known Answer Tests PASSED\. *$" <<<"$out" || { fail "$arch: $p printed no verdict"; continue; }
    echo "ok    $arch: $p: Known Answer Tests PASSED."
  done
  local tool=("$@" "$b/cli/vorlan") pass=tests/data/cross/passphrase
  printf 'signed on %s\n' "$arch" >"$work/msg"
  for set in p-I p-III; do
    if "${tool[@]}" keygen -p "$set" -o "$work/$set" --passphrase-file "$pass" --scrypt-log2n 10 >/dev/null &&
       "${tool[@]}" sign -s "$work/$set.sec" --passphrase-file "$pass" -o "$work/$set.sig" "$work/msg" &&
       "${tool[@]}" verify -q -p "$work/$set.pub" -x "$work/$set.sig" "$work/msg"; then
      echo "ok    $arch: vorlan keygen, sign, verify ($set)"
    else
      fail "$arch: vorlan round trip ($set)"
    fi
    printf 'x' >>"$work/msg"
    if "${tool[@]}" verify -q -p "$work/$set.pub" -x "$work/$set.sig" "$work/msg" 2>/dev/null; then
      fail "$arch: an altered file verified ($set)"
    fi
    for made in tests/data/cross/*/; do
      "${tool[@]}" verify -q -p "$made$set.pub" -x "$made$set.sig" tests/data/cross/message ||
        fail "$arch: the fixture made on $(basename "$made") ($set)"
    done
  done
  echo "ok    $arch: the fixtures of $(ls -d tests/data/cross/*/ | xargs -n1 basename | tr '\n' ' ')verify"
}

# The foreign architectures apt-get must know, with one update for all.
added=0
for arch in $arches; do
  a=${deb_arch[$arch]}
  [ "$a" = riscv64 ] && continue  # built from source
  dpkg --print-foreign-architectures | grep -qx "$a" || { dpkg --add-architecture "$a"; added=1; }
done
[ "$added" = 0 ] || apt-get update -qq

for arch in $arches; do
  start=$(date +%s)
  b=$prefix/$arch
  packages_for "$arch" "$prefix/packages/$arch" >"$prefix/packages-$arch.log" 2>&1 ||
    { fail "$arch: the target's packages"; tail -20 "$prefix/packages-$arch.log"; continue; }
  tests=OFF
  [ "${suite[$arch]}" = whole ] && tests=ON
  cmake -S . -B "$b" -G Ninja --toolchain "$root/cmake/toolchains/$arch.cmake" \
    -DVORLAN_CROSS_PACKAGES="$root/$prefix/packages/$arch" "${flags[@]}" -DVORLAN_BUILD_TESTS=$tests \
    -DVORLAN_BUILD_BENCHMARKS=OFF >"$b.configure.log" 2>&1 || { fail "$arch: configure"; tail -20 "$b.configure.log"; continue; }
  if [ "$tests" = ON ]; then targets=(all); else targets=(kat_verify kat_verify_p3 vorlan_tool); fi
  cmake --build "$b" --target "${targets[@]}" >"$b.build.log" 2>&1 || { fail "$arch: build"; tail -30 "$b.build.log"; continue; }
  mapfile -t emulator < <(sed -n 's/^VORLAN_CROSS_EMULATOR:INTERNAL=//p' "$b/CMakeCache.txt" | tr ';' '\n')
  if [ "$tests" = ON ]; then
    run_whole_suite "$arch" "$b" "${emulator[@]}"
  else
    run_kat_and_tool "$arch" "$b" "${emulator[@]}"
  fi
  echo "      $arch: $(( $(date +%s) - start )) s"
done
exit $status
