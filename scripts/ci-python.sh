#!/usr/bin/env bash
# The Python package from this tree: installs the Debian packages it needs,
# builds it with Debian's own Python into a fresh virtual environment (which
# sees the system's pybind11, setuptools, pytest and cryptography, so nothing
# is fetched), runs its tests and prints the benchmark of its overhead.
# VENV picks the environment's directory (default build/python-venv).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_build_tools

packages=(python3-dev python3-venv python3-setuptools python3-wheel pybind11-dev python3-pybind11
          python3-pytest python3-cryptography)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# Debian's Python by its path: another one may come first on PATH.
venv=${VENV:-build/python-venv}
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --no-build-isolation --no-index --quiet ./python
"$venv/bin/python" -m pytest -q -rs python/tests
"$venv/bin/python" python/benchmarks/overhead.py
