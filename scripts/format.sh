#!/usr/bin/env bash
# Formats the tracked C and C++ sources with clang-format by .clang-format.
#   bash scripts/format.sh                    rewrites every file that differs
#   bash scripts/format.sh --check [FILE ...] only names them, with the start of
#                                             each difference; fails if there is one
# FILEs replace the tracked sources (the lint stage's self-test gives its own).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_lint_tools
require_ready

check=0
[ "${1:-}" = --check ] && { check=1; shift; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp')
fi
style=--style=file:$PWD/.clang-format  # also for files outside the tree
differ=0
for f in "${files[@]}"; do
  if [ $check = 0 ]; then
    clang-format "$style" -i "$f"
  elif ! clang-format "$style" "$f" | cmp -s - "$f"; then
    differ=$((differ + 1))
    echo "not formatted: $f (bash scripts/format.sh)"
    clang-format "$style" "$f" | diff -u "$f" - | sed -n '3,12p' | sed 's/^/  /' || true
  fi
done
[ $check = 0 ] || [ $differ = 0 ] || { echo "$differ of ${#files[@]} files not formatted"; exit 1; }
