#!/bin/sh
# combine-objects.sh LD OBJCOPY NM OUT OBJECTS...
#
# Links OBJECTS into the relocatable object OUT whose hidden symbols are all
# local, so a program linking it sees only the default-visibility ones.
# - Section groups (COMDAT: inline functions, template instances) are
#   resolved here and dissolved. Kept, a final link could choose another
#   object's copy of a group, drop this one, and leave references to its now
#   local symbols dangling.
# - GNU-unique objects (tables of inline variables), which objcopy cannot make
#   local, get a name of their own instead, so they merge with no other copy.
set -eu
ld=$1
objcopy=$2
nm=$3
out=$4
shift 4

"$ld" -r --force-group-allocation -o "$out" "$@"
"$nm" -g --defined-only "$out" | awk '$2 == "u" { print $3, $3 ".vorlan_lib" }' >"$out.renames"
"$objcopy" --localize-hidden --redefine-syms="$out.renames" "$out"
rm -f "$out.renames"
