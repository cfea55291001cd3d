# Sourced by the build scripts. The require_* calls note what the script needs;
# require_ready then installs the Debian packages that are missing, when it
# can (as root, or through sudo without a password; apt-get update once
# first), and otherwise stops with the one apt-get line that would install
# them all.
#   VORLAN_NO_INSTALL=1   never install; only name the packages
#   VORLAN_APT_GET=CMD    the apt-get to run (the tests give a recording one)
#   VORLAN_REQUIRE_EXTRA="COMMAND:PACKAGE ..."  further requirements (tests)
vorlan_needs=()  # COMMAND:PACKAGE or /PATH:PACKAGE

require_cmd() {  # command package
  vorlan_needs+=("$1:$2")
}
require_file() {  # path (or glob) package
  vorlan_needs+=("$1:$2")
}
require_build_tools() {
  require_cmd cmake cmake
  require_cmd ninja ninja-build
  require_cmd g++ g++
  require_file /usr/include/openssl/evp.h libssl-dev
}
require_test_tools() {
  require_build_tools
  require_file /usr/include/gtest/gtest.h libgtest-dev
  require_file /usr/include/gmock/gmock.h libgmock-dev
  # The provider's tests drive the real openssl command.
  require_cmd openssl openssl
}
require_fuzz_tools() {
  require_build_tools
  require_cmd clang++ clang
  # The runtime of the machine's own architecture (libFuzzer runs natively),
  # in clang's names for them.
  local arch
  arch=$(uname -m)
  case $arch in
    i?86) arch=i386 ;;
    armv7*) arch=armhf ;;
  esac
  require_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-$arch.a" libclang-rt-14-dev
}
require_lint_tools() {
  require_cmd git git
  require_cmd clang-format clang-format
  require_file /usr/bin/python3 python3
}

vorlan_present() {  # COMMAND or /PATH (a path may be a glob)
  case $1 in
    /*) compgen -G "$1" >/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

vorlan_missing_packages() {  # prints the packages of the unmet needs, once each
  local need seen=" "
  for need in "${vorlan_needs[@]}" ${VORLAN_REQUIRE_EXTRA:-}; do
    vorlan_present "${need%:*}" && continue
    case $seen in *" ${need##*:} "*) continue ;; esac
    seen+="${need##*:} "
    printf '%s\n' "${need##*:}"
  done
}

require_ready() {
  local missing
  mapfile -t missing < <(vorlan_missing_packages)
  [ ${#missing[@]} -eq 0 ] && { vorlan_needs=(); return 0; }
  local apt=${VORLAN_APT_GET:-apt-get} as=()
  local line="apt-get install ${missing[*]}"
  if [ "${VORLAN_NO_INSTALL:-}" = 1 ]; then
    as=(none)
  elif [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then as=(sudo -n); else as=(none); fi
  fi
  if [ "${as[*]}" = none ]; then
    echo "missing Debian packages: ${missing[*]}; install them with:" >&2
    echo "  $line" >&2
    exit 1
  fi
  echo "installing the missing Debian packages: ${missing[*]}" >&2
  local log
  log=$(mktemp)
  if ! { "${as[@]}" env DEBIAN_FRONTEND=noninteractive "$apt" update -qq &&
         "${as[@]}" env DEBIAN_FRONTEND=noninteractive "$apt" install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    echo "installing failed; install them with:" >&2
    echo "  $line" >&2
    exit 1
  fi
  rm -f "$log"
  local still
  mapfile -t still < <(vorlan_missing_packages)
  if [ ${#still[@]} -gt 0 ]; then
    echo "still missing after installing: ${still[*]}" >&2
    exit 1
  fi
  vorlan_needs=()
}
