#!/bin/sh
# combine-objects.sh [--coff] [--keep-global NAMES] LD OBJCOPY NM OUT OBJECTS...
#
# Links OBJECTS into the relocatable object OUT whose internal symbols are all
# local, so a program linking it sees only the public ones.
# - ELF: the hidden symbols are made local, the default-visibility ones stay.
#   Section groups (COMDAT: inline functions, template instances) are
#   resolved here and dissolved. Kept, a final link could choose another
#   object's copy of a group, drop this one, and leave references to its now
#   local symbols dangling. GNU-unique objects (tables of inline variables),
#   which objcopy cannot make local, get a name of their own instead, so they
#   merge with no other copy.
# - ELF with --keep-global NAMES (a file with one name a line): every global
#   symbol but those named is made local as well.
# - COFF (--coff --keep-global NAMES): COFF has no
#   hidden visibility, so every global symbol but those named gets a name of
#   its own (NAME.vorlan_lib), which no program's symbol can meet. They stay
#   global: a COMDAT section (inline functions, template instances) stays one
#   in a relocatable PE link, several units' copies of it included, and the
#   final link keeps one section per COMDAT symbol name; made local, the
#   copies it drops would leave references dangling.
set -eu
keep=
coff=no
if [ "$1" = --coff ]; then
  coff=yes
  shift
fi
if [ "$1" = --keep-global ]; then
  keep=$2
  shift 2
fi
ld=$1
objcopy=$2
nm=$3
out=$4
shift 4

if [ "$coff" = yes ]; then
  "$ld" -r -o "$out" "$@"
  "$nm" -g --defined-only "$out" | awk 'NF == 3 { print $3 }' | grep -vxF -f "$keep" |
    awk '{ print $1, $1 ".vorlan_lib" }' >"$out.renames" || true
  "$objcopy" --redefine-syms="$out.renames" "$out"
  rm -f "$out.renames"
  exit 0
fi
"$ld" -r --force-group-allocation -o "$out" "$@"
"$nm" -g --defined-only "$out" | awk '$2 == "u" { print $3, $3 ".vorlan_lib" }' >"$out.renames"
# With the names given, every other global becomes local too: the C++
# library's own template instances (std::string's, to_chars) come with default
# visibility, and the groups they sat in are dissolved above.
keep_only=
[ -n "$keep" ] && keep_only=--keep-global-symbols=$keep
"$objcopy" --localize-hidden $keep_only --redefine-syms="$out.renames" "$out"
rm -f "$out.renames"
