// Keys and signatures move between architectures: the fixtures in
// tests/data/cross/ARCH were made by the tool on ARCH (scripts/
// make-cross-fixtures.sh), and each must verify, and its secret key sign,
// wherever the suite runs: x86-64 natively, s390x (big-endian) and aarch64
// under qemu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "run_tool.h"

namespace vorlan::cli::testing {
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = fs::path(VORLAN_SOURCE_DIR) / "tests" / "data" / "cross";

class CrossFixture : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vorlan-cross-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string fixture(const std::string &suffix) const {
    const auto &[arch, set] = GetParam();
    return (data_dir / arch / (set + suffix)).string();
  }
  static std::string passphrase_file() { return (data_dir / "passphrase").string(); }
  static std::string message() { return (data_dir / "message").string(); }

  fs::path dir_;
};

TEST_P(CrossFixture, SignatureVerifies) {
  const Outcome v = run_tool({"verify", "-p", fixture(".pub"), "-x", fixture(".sig"), message()});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "Signature verified\n");
}

// The control: the same check fails for another message, so a pass above is
// the signature's doing.
TEST_P(CrossFixture, SignatureOfAnotherMessageFails) {
  const std::string other = (dir_ / "other").string();
  std::ofstream(other) << "Not the message that was signed.\n";
  const Outcome v = run_tool({"verify", "-p", fixture(".pub"), "-x", fixture(".sig"), other});
  EXPECT_EQ(v.status, 1) << v.err;
}

// The sealed secret key opens here and signs what its public key accepts.
TEST_P(CrossFixture, SecretKeySignsHere) {
  const std::string sig = (dir_ / "here.sig").string();
  const Outcome s =
      run_tool({"sign", "-s", fixture(".sec"), "--passphrase-file", passphrase_file(), "-o", sig, message()});
  ASSERT_EQ(s.status, 0) << s.err;
  const Outcome v = run_tool({"verify", "-p", fixture(".pub"), "-x", sig, message()});
  EXPECT_EQ(v.status, 0) << v.err;
}

INSTANTIATE_TEST_SUITE_P(MadeOn, CrossFixture,
                         ::testing::Combine(::testing::Values("x86_64", "s390x"), ::testing::Values("p-I", "p-III")),
                         [](const auto &info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) == "p-I" ? "_P1" : "_P3");
                         });

}  // namespace
}  // namespace vorlan::cli::testing
