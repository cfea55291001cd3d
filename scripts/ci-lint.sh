#!/usr/bin/env bash
# Lint: every tracked C and C++ source is as scripts/format.sh leaves it, and
# every relative link of README.md and docs/*.md names a file that exists and,
# with #anchor, a heading of it (scripts/doc-links.py). Each check first runs
# on files made to fail it (a misformatted source; links to a missing file and
# to a missing heading) and on ones made to pass, so a check that quietly sees
# nothing fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_lint_tools
require_ready

status=0
fail() { echo "FAIL  $*"; status=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The checks against files made for them.
printf 'int  main( ) {return 0;}\n' >"$work/misformatted.cpp"
printf 'int main() { return 0; }\n' >"$work/formatted.cpp"
bash scripts/format.sh --check "$work/formatted.cpp" >"$work/log" 2>&1 || { fail "a formatted file is rejected"; cat "$work/log"; }
bash scripts/format.sh --check "$work/misformatted.cpp" >/dev/null 2>&1 && fail "the format check passes a misformatted file"
mkdir "$work/docs"
printf '# Target\n\n## A heading\n' >"$work/docs/target.md"
printf '[there](docs/target.md#a-heading), [here](#a-link-code)\n\n## A link `code`\n' >"$work/good.md"
printf 'See [this](docs/missing.md).\n' >"$work/missing-file.md"
printf 'See [this](docs/target.md#no-such-heading).\n' >"$work/missing-heading.md"
python3 scripts/doc-links.py "$work/good.md" >"$work/log" 2>&1 || { fail "a good link is rejected"; cat "$work/log"; }
for bad in missing-file missing-heading; do
  python3 scripts/doc-links.py "$work/$bad.md" >/dev/null 2>&1 && fail "the link check passes a link to a $bad"
done

# The tree.
bash scripts/format.sh --check || status=1
python3 scripts/doc-links.py README.md docs/*.md || status=1
[ $status = 0 ] && echo "ok    formatting of the C and C++ sources, links of README.md and docs/"
exit $status
