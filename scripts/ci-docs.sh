#!/usr/bin/env bash
# The docs test: every shell block (```sh) of README.md and docs/*.md runs,
# block after block, per file in a fresh directory that holds the tree (a
# clone at HEAD with the working tree's tracked files over it, beside the
# tree, under a fresh HOME), and the first command that fails fails the test.
#
# Markdown the reader does not see steers it:
#   <!-- not run: REASON -->   on the line before a block: the block is skipped
#                              (a placeholder, another machine); a reason is required
#   <!-- setup: COMMANDS -->   run before the file's first block (what the page
#                              says comes first, e.g. the Quick start's build)
#   <!-- check: COMMANDS -->   run after the file's blocks: a figure of the page
#                              produced by a command and compared
# Usage: bash scripts/ci-docs.sh [FILE.md ...]   (default: README.md docs/*.md)
# With ccache on the machine, every build goes through it (CCACHE_BASEDIR is
# the tree's parent), so a page's build of what an earlier page built is cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
. scripts/require.sh
require_build_tools
require_cmd git git
require_cmd ccache ccache
require_ready

files=("$@")
[ ${#files[@]} -gt 0 ] || files=(README.md docs/*.md)

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$tree")}
export CCACHE_DIR=${CCACHE_DIR:-$tree/build/ccache}
export CCACHE_NOHASHDIR=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# The blocks of one page as a script: its setups, each block with a line that
# names it, its checks. Prints the script; the counts go to the file $2.
page_script() {  # page counts-file
  awk -v counts="$2" -v page="$1" '
    function fail(msg) { printf "%s:%d: %s\n", page, NR, msg > "/dev/stderr"; bad = 1 }
    /^<!-- not run:/ {
      reason = $0; sub(/^<!-- not run: */, "", reason); sub(/ *-->$/, "", reason)
      if (reason == "") fail("a block marked not run needs a reason")
      skip_next = NR + 1; next
    }
    /^<!-- setup:/ { s = $0; sub(/^<!-- setup: */, "", s); sub(/ *-->$/, "", s); setup = setup s "\n"; next }
    /^<!-- check:/ { c = $0; sub(/^<!-- check: */, "", c); sub(/ *-->$/, "", c); check = check c "\n"; checks++; next }
    /^```/ {
      if (!in_block) {
        in_block = 1; is_sh = ($0 == "```sh"); start = NR
        if (skip_next == NR) { if (is_sh) skipped++; is_sh = 0 }
        if (is_sh) { ran++; body = body sprintf("echo \"--- %s:%d\"\n", page, NR) }
      } else {
        in_block = 0
        if (is_sh) body = body "\n"
      }
      next
    }
    in_block && is_sh { body = body $0 "\n" }
    END {
      if (in_block) fail("a block that does not end")
      printf "%d %d %d\n", ran, skipped, checks > counts
      printf "%s", setup
      printf "%s", body
      if (check != "") printf "echo \"--- %s: checks\"\n%s", page, check
      exit bad
    }' "$1"
}

status=0
total_ran=0 total_skipped=0 total_checks=0
for page in "${files[@]}"; do
  work=$(mktemp -d "$(dirname "$tree")/vorlan-docs.XXXXXX")
  dir=$work/vorlan
  git clone --quiet --shared "$tree" "$dir"
  git -C "$dir" checkout --quiet --detach "$(git rev-parse HEAD)"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$dir"  # the working tree's own versions
  mkdir -p "$work/home"
  counts=$work/counts
  if ! page_script "$page" "$counts" >"$work/page.sh"; then status=1; continue; fi
  read -r ran skipped checks <"$counts"
  total_ran=$((total_ran + ran)) total_skipped=$((total_skipped + skipped)) total_checks=$((total_checks + checks))
  echo "=== $page: $ran blocks, $skipped not run, $checks checks"
  if (cd "$dir" && HOME=$work/home bash -euo pipefail "$work/page.sh") >"$work/log" 2>&1; then
    rm -rf "$work"
  else
    echo "FAILED: $page (the last block named below; the whole log: $work/log)"
    tail -n 40 "$work/log" | sed 's/^/  /'
    status=1
  fi
done
echo "docs: $total_ran blocks ran, $total_skipped marked not run, $total_checks checks"
exit $status
