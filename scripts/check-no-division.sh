#!/usr/bin/env bash
# check-no-division.sh OBJECT...: fails if the machine code of any object holds
# an integer division (div or idiv, any operand size), and names the function.
# Integer division takes a time that depends on its operands on most x86
# processors, and valgrind's constant-time check cannot see that; the units
# that handle secrets therefore hold none at all, whatever the operands.
# Floating-point division and square root (divsd, vdivpd, sqrtsd, ...) are not
# integer division and pass.
set -euo pipefail
[ $# -gt 0 ] || { echo "check-no-division.sh: no objects given" >&2; exit 2; }
status=0
for object in "$@"; do
  [ -f "$object" ] || { echo "check-no-division.sh: $object: no such object" >&2; exit 2; }
  found=$(objdump -d -C --no-show-raw-insn "$object" |
    awk '/^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<")) }
         $2 ~ /^i?div[bwlq]?$/ { print "  " $2 " in " fn }' | sort | uniq -c)
  if [ -n "$found" ]; then
    echo "$object:"
    echo "$found"
    status=1
  fi
done
exit $status
