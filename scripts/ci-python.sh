#!/usr/bin/env bash
# The Python package from this tree, with Debian's own Python and packages
# (installed through require.sh, so nothing is fetched but from the Debian
# archive):
#  1. builds the vorlan tool and the OpenSSL provider, which the tests that
#     exchange files and keys with them use (VORLAN_TOOL, VORLAN_PROVIDER_DIR),
#     and vorlan_call_timing, the C side of the overhead benchmark;
#  2. builds the package into a fresh virtual environment (which sees the
#     system's pybind11, setuptools, pytest and cryptography) and runs its tests;
#  3. builds a source distribution, copies it alone to an empty directory,
#     builds a wheel from it there, installs the wheel into a second fresh
#     environment and runs the sdist's own tests against it, outside the tree;
#  4. prints the benchmark of the package's overhead.
# VENV picks the first environment's directory (default build/python-venv).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
. scripts/require.sh
require_build_tools
require_cmd openssl openssl
require_file /usr/bin/python3 python3
require_file /usr/bin/python3-config python3-dev
require_file "/usr/lib/python3.*/ensurepip/__init__.py" python3-venv
require_file /usr/lib/python3/dist-packages/setuptools/__init__.py python3-setuptools
require_file /usr/lib/python3/dist-packages/wheel/__init__.py python3-wheel
require_file /usr/include/pybind11/pybind11.h pybind11-dev
require_file /usr/lib/python3/dist-packages/pybind11/__init__.py python3-pybind11
require_file /usr/lib/python3/dist-packages/pytest/__init__.py python3-pytest
require_file /usr/lib/python3/dist-packages/cryptography/__init__.py python3-cryptography
require_file /usr/lib/python3/dist-packages/build/__init__.py python3-build
require_ready

echo "== the vorlan tool and the provider, for the tests that use them, and the benchmark's C side"
tools=build/python-tools
cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_BENCHMARKS=ON \
  -DVORLAN_BUILD_PROGRAMS=ON -DVORLAN_BUILD_TOOL=ON -DVORLAN_BUILD_PROVIDER=ON >/dev/null
cmake --build "$tools" --target vorlan_tool vorlan_provider vorlan_call_timing -j "${VORLAN_JOBS:-5}" >/dev/null
export VORLAN_TOOL=$tree/$tools/cli/vorlan VORLAN_PROVIDER_DIR=$tree/$tools/provider

echo "== the package, built from the tree"
# Debian's Python by its path: another one may come first on PATH.
venv=${VENV:-build/python-venv}
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --no-build-isolation --no-index --quiet ./python
"$venv/bin/python" -m pytest -q -rs -p no:cacheprovider python/tests
# The extension is bound at load, as the library is.
bash tests/lib/bound_at_load.sh cc "$("$venv/bin/python" -c 'import vorlan._vorlan as m; print(m.__file__)')"

echo "== the package, built from its source distribution alone"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m build --sdist --no-isolation --outdir "$work/dist" python >"$work/sdist.log"
sdists=("$work"/dist/vorlan-*.tar.gz)
[ ${#sdists[@]} -eq 1 ] && [ -f "${sdists[0]}" ] || { echo "expected one sdist, got: ${sdists[*]}" >&2; exit 1; }
mkdir "$work/empty"
cp "${sdists[0]}" "$work/empty/"
(
  # Nothing of the tree from here on: not its paths, not the test variables.
  unset VORLAN_TOOL VORLAN_PROVIDER_DIR VORLAN_SOURCE_DIR VORLAN_KAT_DIR
  cd "$work/empty"
  tar xzf vorlan-*.tar.gz
  rm vorlan-*.tar.gz
  src=$(echo "$PWD"/vorlan-*)
  /usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/wheels" "$src" >"$work/wheel.log" 2>&1 ||
    { tail -n 40 "$work/wheel.log"; exit 1; }
  if grep -qF "$tree" "$work/wheel.log"; then
    echo "the build from the sdist read the tree:" >&2
    grep -F "$tree" "$work/wheel.log" | head -n 5 >&2
    exit 1
  fi
  /usr/bin/python3 -m venv --system-site-packages "$work/venv"
  "$work/venv/bin/python" -m pip install --no-index --no-deps --quiet "$work"/wheels/vorlan-*.whl
  mkdir "$work/run"
  cd "$work/run"
  "$work/venv/bin/python" -c 'import sys, vorlan; assert vorlan.__file__.startswith(sys.argv[1]), vorlan.__file__' \
    "$work/venv/"
  "$work/venv/bin/python" -m pytest -q -rs -p no:cacheprovider "$src/tests"
)

echo "== the overhead of the Python layer"
"$venv/bin/python" python/benchmarks/overhead.py --call-timing "$tools/bench/vorlan_call_timing"
