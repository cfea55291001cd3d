# Sourced by the build scripts: stops with one line naming the Debian package
# to install when something the build needs is missing.
require_cmd() {  # command package
  command -v "$1" >/dev/null 2>&1 || { echo "missing $1: install the Debian package $2 (apt-get install $2)" >&2; exit 1; }
}
require_file() {  # path package
  [ -e "$1" ] || { echo "missing $1: install the Debian package $2 (apt-get install $2)" >&2; exit 1; }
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
}
require_fuzz_tools() {
  require_build_tools
  require_cmd clang++ clang
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    { echo "missing libFuzzer: install the Debian package libclang-rt-14-dev" >&2; exit 1; }
}
