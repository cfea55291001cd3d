#!/usr/bin/env bash
# Windows x86-64: the library (libvorlan.dll, exporting exactly the API of
# include/vorlan/vorlan.h, and libvorlan.a, whose global names beside the
# API's are its own renamed ones, NAME.vorlan_lib), kat_verify, kat_verify_p3, vorlan_bench and the vorlan
# tool, built with MinGW-w64 (cmake/toolchains/mingw-w64-x86_64.cmake) and run under wine:
# - both known-answer files through kat_verify and kat_verify_p3 (the best
#   level), and every record of both on every kernel level this processor has
#   through test_kat;
# - every test program that builds for Windows, each once with all its tests
#   (docs/platforms.md lists what is left out, and why);
# - the tool's round trips (tests/cli/test_tool_round_trips.sh): keys, signatures
#   of binary files, --force, outputs refused by file identity, passphrase
#   files, the fixtures made on other architectures.
# The target's libcrypto is built from Debian's OpenSSL source
# (scripts/cross-openssl.sh), GoogleTest from Debian's googletest source
# (scripts/mingw-googletest.sh).
# BUILD_DIR names the build directory (default build/ci-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_cmd cmake cmake
require_cmd ninja ninja-build
require_cmd x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
require_cmd x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
require_file /usr/lib/wine/wine64 wine64
require_cmd wine wine
require_file /usr/src/googletest/CMakeLists.txt googletest
require_ready

start=$(date +%s)
b=${BUILD_DIR:-build/ci-windows}
root=$(pwd)
mkdir -p "$b"
packages=$root/$b/packages
status=0
fail() { echo "FAIL  $*"; status=1; }

bash scripts/cross-openssl.sh x86_64-w64-mingw32 x86_64-w64-mingw32 mingw64 "$packages" >"$b/openssl.log" 2>&1 ||
  { tail -20 "$b/openssl.log"; exit 1; }
bash scripts/mingw-googletest.sh "$packages/usr" >"$b/googletest.log" 2>&1 || { tail -20 "$b/googletest.log"; exit 1; }
echo "ok    the target's libcrypto and GoogleTest ($(( $(date +%s) - start )) s)"

# Test discovery at test time: the build runs nothing under wine.
cmake -S . -B "$b/build" -G Ninja --toolchain "$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DVORLAN_CROSS_PACKAGES="$packages" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DVORLAN_BUILD_TOOL=ON -DVORLAN_BUILD_PROVIDER=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  >"$b/configure.log" 2>&1 || { tail -20 "$b/configure.log"; exit 1; }
b=$b/build

# The test programs that build for Windows: all but those that map memory
# (mmap) for guard pages and painted stacks, check ELF files, or start the
# tool with fork (docs/platforms.md).
tests=(test_lib_api test_lib_kat test_lib_stream test_lib_statement test_lib_header test_lib_cpp
       test_lib_two_copies test_lib_threads test_lib_public_key test_lib_prepared test_lib_open_race test_lib_sign_race
       test_ring test_ring_wide_int test_keys test_sign test_kat test_kat_rng test_os_random test_wide_int test_kernels
       test_cli_formats)
targets=(vorlan vorlan_static vorlan_kat_verify vorlan_kat_verify_p3 vorlan_bench vorlan_tool)
for t in "${tests[@]}"; do targets+=("vorlan_$t"); done
cmake --build "$b" --target "${targets[@]}" >"$b/build.log" 2>&1 || { grep -A5 FAILED "$b/build.log" | head -40; exit 1; }
echo "ok    built ($(( $(date +%s) - start )) s)"
mapfile -t wine < <(sed -n 's/^VORLAN_CROSS_EMULATOR:INTERNAL=//p' "$b/CMakeCache.txt" | tr ';' '\n')

# The API's names, from the header; the DLL's export table and the static
# library's global definitions must be exactly these.
api=$(grep -o 'VORLAN_API[^(]*[ *]vorlan_[a-z0-9_]*(' include/vorlan/vorlan.h | grep -o 'vorlan_[a-z0-9_]*' | sort)
exported=$(x86_64-w64-mingw32-objdump -p "$b/lib/libvorlan.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
# Beside the API the static library's globals are its own, renamed (NAME.vorlan_lib: cmake/combine-objects.sh).
global=$(x86_64-w64-mingw32-nm -g --defined-only "$b/lib/libvorlan.a" | awk 'NF == 3 { print $3 }' | grep -v '\.vorlan_lib$' | sort)
for what in exported global; do
  if [ "${!what}" = "$api" ]; then
    echo "ok    libvorlan.$([ $what = exported ] && echo dll exports || echo a defines globally) the $(wc -l <<<"$api") names of the API and nothing else"
  else
    fail "libvorlan: $what names differ from the API's:"
    diff <(echo "$api") <(echo "${!what}") | head -20
  fi
done

# kat_verify reads ../../KAT from where it runs.
mkdir -p "$b/run/kat" && ln -sfn "$root/KAT" "$b/KAT"
for p in kat_verify kat_verify_p3; do
  # Text-mode output: lines end in CR LF.
  out=$(cd "$b/run/kat" && "${wine[@]}" "$root/$b/programs/$p.exe" 2>&1 | tr -d '\r') || { fail "$p"; echo "$out" | tail -5; continue; }
  grep -q "^Known Answer Tests PASSED\. *$" <<<"$out" && echo "ok    $p: Known Answer Tests PASSED." || fail "$p printed no verdict"
done
"${wine[@]}" "$b/bench/vorlan_bench.exe" --help >/dev/null 2>&1 || true

passed=0
mkdir -p "$b/suite-logs"
for t in "${tests[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  exe=$(find "$b/tests" -name "$t.exe" | head -1)
  log=$b/suite-logs/$t
  (cd "$(dirname "$exe")" && "${wine[@]}" "./$t.exe" --gtest_brief=1 >"$root/$log" 2>&1
   echo $? >"$root/$log.status") &
done
wait
for t in "${tests[@]}"; do
  log=$b/suite-logs/$t
  if [ "$(cat "$log.status")" != 0 ]; then
    fail "$t"
    tail -30 "$log"
  fi
  passed=$((passed + $(tr -d '\r' <"$log" | grep -o '^\[  PASSED  \] [0-9]*' | grep -o '[0-9]*$' || echo 0)))
done
[ "$passed" -gt 500 ] || fail "only $passed tests ran"
echo "ok    ${#tests[@]} test programs under wine, $passed tests passed"
# The levels test_kat and test_kernels ran on (what the processor has under wine).
echo "      $(tr -d '\r' <"$b/suite-logs/test_kernels" | grep -o '^\[ level    \] default.*' | head -1)"

# The tool as a user runs it.
if bash tests/cli/test_tool_round_trips.sh . "$b/cli/vorlan.exe" "${wine[@]}" >"$b/tool.log" 2>&1; then
  echo "ok    the tool under wine: $(tail -1 "$b/tool.log" | sed 's/^tool round trips: //')"
else
  fail "the tool under wine"
  grep -A3 '^FAIL' "$b/tool.log" | head -30
fi
echo "      windows: $(( $(date +%s) - start )) s"
exit $status
