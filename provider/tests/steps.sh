# What the provider's command-line tests share: openssl with the module of
# $module_dir loaded (and the sanitizer runtime of VORLAN_TEST_PRELOAD), an
# openssl.cnf that loads it, and steps that count their failures. Sourced by
# the tests' scripts (openssl_cli.sh, tool_keys.sh, tls.sh, cms.sh,
# oid_parsers.sh).
# Each command bounded in time. Sourced after module_dir is set; it makes
# WORK_DIR (the script's last argument, passed as $work) afresh and enters it.
rm -rf "$work"
mkdir -p "$work"
cd "$work"
ossl() { LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} timeout 120 openssl "$@"; }
prov=(-provider-path "$module_dir" -provider vorlan -provider default)
failures=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }
# step DESCRIPTION COMMAND...: the command must succeed.
step() {
  local what=$1
  shift
  if "$@" >step.log 2>&1; then ok "$what"; else fail "$what"; sed 's/^/      /' step.log; fi
}
# refuse DESCRIPTION EXPECTED_TEXT COMMAND...: the command must fail and say
# so (EXPECTED_TEXT a grep pattern).
refuse() {
  local what=$1 expected=$2
  shift 2
  if "$@" >step.log 2>&1; then
    fail "$what (accepted)"
  elif ! grep -q -- "$expected" step.log; then
    fail "$what (refused without \"$expected\")"
    sed 's/^/      /' step.log
  else
    ok "$what"
  fi
}
# provider_conf FILE [LINE...]: an openssl.cnf that loads the default
# provider and this module, with the lines given in the module's section.
provider_conf() {
  local file=$1
  shift
  {
    printf 'openssl_conf = openssl_init\n[ openssl_init ]\nproviders = provider_sect\n[ provider_sect ]\n'
    printf 'default = default_sect\nvorlan = vorlan_sect\n[ default_sect ]\nactivate = 1\n[ vorlan_sect ]\n'
    printf 'module = %s/vorlan.so\nactivate = 1\n' "$module_dir"
    [ $# -eq 0 ] || printf '%s\n' "$@"
  } >"$file"
}
# with_conf FILE COMMAND...: openssl loaded through FILE (no provider options).
with_conf() {
  local conf=$1
  shift
  OPENSSL_CONF=$conf LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} timeout 120 openssl "$@"
}
# flip FILE OFFSET OUT: the file with the low bit of the byte at OFFSET flipped.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  cp "$1" "$3"
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$3" bs=1 seek="$2" conv=notrunc status=none
}
# set_facts SET: the names and sizes of the set p-I or p-III the test runs:
# alg (the algorithm's name), long (the set's own name), other (the other
# set), scheme and conf_key (its TLS signature scheme and the configuration
# key of its code point), pk_bytes and sig_bytes.
set_facts() {
  case $1 in
    p-I) alg=VORLAN-P-I long=Vorlan-p-I other=p-III scheme=vorlanp1 conf_key=vorlan.tls_code_point_p1
      pk_bytes=14880 sig_bytes=2848 ;;
    p-III) alg=VORLAN-P-III long=Vorlan-p-III other=p-I scheme=vorlanp3 conf_key=vorlan.tls_code_point_p3
      pk_bytes=39712 sig_bytes=6176 ;;
    *) echo "unknown set $1"; exit 2 ;;
  esac
}
# require_openssl35: the openssl on PATH must be 3.5 or later.
require_openssl35() {
  openssl version | grep -q "^OpenSSL 3\.[5-9]" || { echo "needs OpenSSL 3.5 or later: $(openssl version)"; exit 1; }
}
