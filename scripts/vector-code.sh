#!/usr/bin/env bash
# Lists the functions of x86-64 objects or binaries that use vector code
# beyond the x86-64 baseline: a ymm or zmm register, a VEX- or EVEX-encoded
# instruction, or BMI1/BMI2. Usage: vector-code.sh [--allow REGEX] FILE...
# Functions whose demangled name matches REGEX are allowed (the vector kernel
# sets' own); prints "file: function" for each other one and exits 1 if any.
set -euo pipefail
allow='^$'
if [ "${1:-}" = --allow ]; then allow=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--allow REGEX] FILE..." >&2; exit 2; }
found=0
for f in "$@"; do
  hits=$(objdump -d --no-show-raw-insn -C "$f" | awk -v allow="$allow" '
    /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn); next }
    /%[yz]mm[0-9]/ || /\t(v[a-z0-9]+|rorx|andn|shlx|shrx|sarx|bzhi|pdep|pext|mulx|blsi|blsr|blsmsk)[ \t]/ {
      if (fn !~ allow && !(fn in seen)) { seen[fn] = 1; print fn }
    }')
  if [ -n "$hits" ]; then
    found=1
    while IFS= read -r h; do echo "$f: $h"; done <<<"$hits"
  fi
done
exit $found
