# What the provider's command-line tests share: openssl with the module of
# $module_dir loaded (and the sanitizer runtime of VORLAN_TEST_PRELOAD), and
# steps that count their failures. Sourced by openssl_cli.sh and tool_keys.sh.
ossl() { LD_PRELOAD=${VORLAN_TEST_PRELOAD:-} openssl "$@"; }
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
