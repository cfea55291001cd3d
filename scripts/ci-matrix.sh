#!/usr/bin/env bash
# Compiler matrix: the known-answer tests (test_kat, every record of both
# files) built with g++ and clang++ at -O0, -O2 and -O3, and at -O3 with
# -march=native, -mfma and -ffp-contract=fast, and with g++ -O2 without the
# AVX-512 kernel set (-DVORLAN_AVX512=OFF, with the kernel tests), and in the optimised ones the
# dead-stack search for secrets (test_residue: what a wipe must reach depends
# on what the optimiser keeps where; at -O0 every intrinsic's temporaries and
# the permutation's frames lie beyond the stack wipes' reach, and the promise
# is made for optimised builds); then the floating-point guard:
# the library's own -ffp-contract=off must come after any contraction flag on
# the compile line of each of its units, and the sampler must refuse to build with -ffast-math or
# with x87 arithmetic. In every configuration the object code of the units that
# handle secrets (scheme/ with its AVX2 kernels, sha3/) must hold no integer
# division (scripts/check-no-division.sh), and a unit that divides, built with
# the same flags, must be caught.
# BUILD_PREFIX starts the build directories' names (default build/hard-matrix).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_test_tools
require_cmd clang++ clang
require_ready

prefix=${BUILD_PREFIX:-build/hard-matrix}
configs=("-O0" "-O2" "-O3" "-O3 -march=native -mfma -ffp-contract=fast")
# Each row: compiler, flags, CMake options. The last two build the AVX2 kernel
# set alone (VORLAN_AVX512=OFF) and the portable one alone (VORLAN_PORTABLE=ON),
# and run the kernel tests (test_kernels: every set built against the portable
# one) beside the known answers and the residue test.
rows=()
for cxx in g++ clang++; do
  for flags in "${configs[@]}"; do rows+=("$cxx|$flags|"); done
done
rows+=("g++|-O2|-DVORLAN_AVX512=OFF" "g++|-O2|-DVORLAN_PORTABLE=ON")
status=0
for row in "${rows[@]}"; do
  IFS='|' read -r cxx flags options <<<"$row"
  cc=gcc; [ "$cxx" = clang++ ] && cc=clang
  tests=(test_kat test_residue)
  [ -z "$options" ] || tests+=(test_kernels)
  label="$cxx $flags${options:+ $options}"
  build=$(realpath -m "$prefix-$(echo "$cxx$flags$options" | sed 's/++/xx/' | tr -c 'A-Za-z0-9\n' '-' | tr -s '-')")
  start=$SECONDS
  # shellcheck disable=SC2086 # the row's options, word by word
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" $options >/dev/null
  if ! cmake --build "$build" --target "${tests[@]/#/vorlan_}" >"$build/build.log" 2>&1; then
    echo "FAIL  $label: build (see $build/build.log)"; tail -20 "$build/build.log"; status=1; continue
  fi
  built=$((SECONDS - start))
  ok=1
  for t in "${tests[@]}"; do
    [ "$t" = test_residue ] && [ "$flags" = "-O0" ] && continue
    exe=$(find "$build/tests" -type f -executable -name "$t" | head -1)
    if ! (cd "$(dirname "$exe")" && "./$t" >"$build/$t.log" 2>&1); then
      echo "FAIL  $label: $t (see $build/$t.log)"
      grep -E 'FAILED|Failure|left secrets|elements at' "$build/$t.log" | head; ok=0; status=1
    fi
  done
  [ $ok = 0 ] || echo "ok    $label (build ${built} s, test $((SECONDS - start - built)) s)"
  # No integer division in the secret-handling units; the control shows the
  # check sees one where the compiler emits it.
  # Every object of the scheme, hashing and dispatch libraries, so a new
  # kernel unit is checked without being named here.
  mapfile -t objects < <(find "$build/scheme" "$build/sha3" "$build/dispatch" -path '*CMakeFiles/vorlan_*.dir/*' \
                              -name '*.o' | sort)
  if [ "${#objects[@]}" -lt 5 ]; then echo "FAIL  $label: found only ${#objects[@]} objects to check"; status=1; fi
  if ! bash scripts/check-no-division.sh "${objects[@]}" >"$build/division.log" 2>&1; then
    echo "FAIL  $label: integer division in a secret-handling unit"; cat "$build/division.log"; status=1
  fi
  # shellcheck disable=SC2086 # the configuration's flags, word by word
  echo 'unsigned divide(unsigned a, unsigned b) { return a / b; }' |
    $cxx $flags -c -x c++ - -o "$build/division_control.o"
  if bash scripts/check-no-division.sh "$build/division_control.o" >/dev/null 2>&1; then
    echo "FAIL  $label: the division check missed the control's division"; status=1
  fi
  # The guard: on the line of every unit of the scheme library (each may
  # instantiate the sampler), its -ffp-contract=off comes after the
  # contraction flag given here.
  if [[ "$flags" == *-ffp-contract=fast* ]]; then
    lines=$(grep -o '"command": "[^"]*/scheme/[^"]*\.cpp"' "$build/compile_commands.json" || true)
    total=$(grep -c . <<<"$lines" || true)
    overridden=$(sed 's/.*-ffp-contract=fast//' <<<"$lines" | grep -c -- '-ffp-contract=off' || true)
    if [ "$total" = 0 ] || [ "$overridden" != "$total" ]; then
      echo "FAIL  $label: -ffp-contract=fast is not overridden on $((total - overridden)) of $total scheme units"
      status=1
    fi
  fi
done

# Options that would change the sampler's rounding must stop the build.
for cxx in g++ clang++; do
  for bad in "-ffast-math" "-Ofast" "-mfpmath=387"; do
    if echo '#include "scheme/sample.hpp"' | $cxx -std=c++20 -I. $bad -fsyntax-only -x c++ - 2>/dev/null; then
      echo "FAIL  $cxx $bad: the sampler builds"; status=1
    else
      echo "ok    $cxx $bad: refused"
    fi
  done
done
exit $status
