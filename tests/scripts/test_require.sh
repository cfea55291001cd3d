#!/usr/bin/env bash
# test_require.sh REQUIRE_SH: scripts/require.sh against a recording apt-get
# (VORLAN_APT_GET) and made-up packages (VORLAN_REQUIRE_EXTRA), as root, as a
# user with and without password-less sudo, and with installing turned off.
set -uo pipefail
require_sh=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The recording apt-get: one line per call, with the frontend it was given.
# "install" puts a command named after each package on the path unless
# FAKE_APT_PROVIDES=0, then exits FAKE_APT_STATUS.
cat >"$work/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$FAKE_LOG"
if [ "$1" = install ] && [ "${FAKE_APT_PROVIDES:-1}" = 1 ]; then
  for p in "${@:2}"; do
    case $p in -*) ;; *) printf '#!/bin/sh\n' >"$FAKE_PROVIDED/$p"; chmod +x "$FAKE_PROVIDED/$p" ;; esac
  done
fi
[ "$1" = install ] && exit "${FAKE_APT_STATUS:-0}"
exit 0
FAKE
# A user's id and sudo: sudo -n runs the command when FAKE_SUDO=yes, asks for
# a password (fails) otherwise.
mkdir -p "$work/user"
printf '#!/bin/sh\necho 1000\n' >"$work/user/id"
cat >"$work/user/sudo" <<'FAKE'
#!/bin/bash
[ "$1" = -n ] || exit 1
shift
[ "${FAKE_SUDO:-no}" = yes ] || { echo "sudo: a password is required" >&2; exit 1; }
[ "$1" = true ] || echo "sudo $1" >>"$FAKE_LOG"
exec "$@"
FAKE
chmod +x "$work/apt-get" "$work/user/id" "$work/user/sudo"

# check NAME STATUS LOG STDERR_PATTERN [as-user] [VAR=VALUE...]: runs require_ready in a
# fresh shell with the real build needs (present here) and the extra ones,
# then compares the status, the apt-get calls (lines joined by "|") and the
# error output (an extended regular expression, "" for empty).
check() {
  local name=$1 want_status=$2 want_log=$3 want_err=$4
  shift 4
  local dir=$work/$name path=$PATH
  if [ "${1:-}" = as-user ]; then path=$work/user:$PATH; shift; fi
  mkdir -p "$dir/provided"
  : >"$dir/log"
  local status=0
  env FAKE_LOG="$dir/log" FAKE_PROVIDED="$dir/provided" VORLAN_APT_GET="$work/apt-get" \
    PATH="$dir/provided:$path" "$@" \
    bash -c '. "$1"; require_build_tools; require_cmd bash bash; require_ready && echo ready' _ "$require_sh" \
    >"$dir/out" 2>"$dir/err" || status=$?
  local log
  log=$(paste -sd '|' "$dir/log")
  local ok=1
  [ "$status" = "$want_status" ] || { echo "  status $status, expected $want_status"; ok=0; }
  [ "$log" = "$want_log" ] || { echo "  apt-get calls: '$log'"; echo "  expected:      '$want_log'"; ok=0; }
  if [ -z "$want_err" ]; then
    [ ! -s "$dir/err" ] || { echo "  unexpected error output:"; sed 's/^/    /' "$dir/err"; ok=0; }
  else
    grep -Eq "$want_err" "$dir/err" || { echo "  error output lacks /$want_err/:"; sed 's/^/    /' "$dir/err"; ok=0; }
  fi
  if [ "$want_status" = 0 ]; then grep -qx ready "$dir/out" || { echo "  did not go on"; ok=0; }; fi
  if [ $ok = 1 ]; then echo "ok    $name"; else echo "FAIL  $name"; failures=$((failures + 1)); fi
}

# Two missing packages, one of them needed twice: each is named once.
extra="VORLAN_REQUIRE_EXTRA=vorlan-fake-a:vorlan-fake-a vorlan-fake-b:vorlan-fake-b vorlan-fake-a:vorlan-fake-a"
update="apt-get DEBIAN_FRONTEND=noninteractive update -qq"
install="apt-get DEBIAN_FRONTEND=noninteractive install -y -qq vorlan-fake-a vorlan-fake-b"
line='^  apt-get install vorlan-fake-a vorlan-fake-b$'

if [ "$(id -u)" = 0 ]; then
  check nothing-missing 0 "" ""
  check root-installs 0 "$update|$install" "^installing the missing Debian packages: vorlan-fake-a vorlan-fake-b$" "$extra"
  check root-install-fails 1 "$update|$install" "$line" "$extra" FAKE_APT_STATUS=100
  check root-installed-nothing 1 "$update|$install" "^still missing after installing: vorlan-fake-a vorlan-fake-b$" \
    "$extra" FAKE_APT_PROVIDES=0
  check root-no-install 1 "" "$line" "$extra" VORLAN_NO_INSTALL=1
else
  echo "skip  the cases as root: not run as root"
fi
check user-nothing-missing 0 "" "" as-user
check user-sudo-installs 0 "sudo env|$update|sudo env|$install" "^installing" as-user "$extra" FAKE_SUDO=yes
check user-sudo-asks-password 1 "" "$line" as-user "$extra" FAKE_SUDO=no
check user-no-install 1 "" "$line" as-user "$extra" FAKE_SUDO=yes VORLAN_NO_INSTALL=1

# The named line is the only apt-get line, and it installs what is missing.
lines=$(grep -c 'apt-get' "$work/user-sudo-asks-password/err")
[ "$lines" = 1 ] || { echo "FAIL  one apt-get line: $lines"; failures=$((failures + 1)); }
exit $((failures > 0))
