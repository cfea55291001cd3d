// The vorlan binary on key management: rebuilding a public key, changing a
// passphrase, the default key directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "tool_fixture.h"

namespace vorlan::cli::testing {
namespace {

const fs::path fixtures = fs::path(VORLAN_SOURCE_DIR) / "tests/cli/fixtures/v0.1";

// The public key rebuilt from a secret key is the one keygen wrote, byte for
// byte (comment included), for both sets, encrypted or not, and for the keys
// of vorlan 0.1.
TEST_F(ToolTest, PubkeyRebuildsThePublicKeyFile) {
  struct Case {
    std::string sec, pub;
    std::vector<std::string> extra;
  };
  keygen("a", "p-I", false);
  keygen("b", "p-III", true);
  write_file(path("old-pass"), "fixture passphrase\n");
  const std::vector<Case> cases = {
      {path("a.sec"), path("a.pub"), {}},
      {path("b.sec"), path("b.pub"), {"--passphrase-file", path("pass")}},
      {(fixtures / "p-I/key.sec").string(), (fixtures / "p-I/key.pub").string(), {}},
      {(fixtures / "p-III/key.sec").string(), (fixtures / "p-III/key.pub").string(),
       {"--passphrase-file", path("old-pass")}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"pubkey", "-s", c.sec, "-o", path("rebuilt.pub")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome o = vorlan(args);
    ASSERT_EQ(o.status, 0) << c.sec << ": " << o.err;
    EXPECT_EQ(read_file(path("rebuilt.pub")), read_file(c.pub)) << c.sec;
    // Not over an existing file without --force.
    const Outcome again = vorlan(args);
    EXPECT_EQ(again.status, 2) << c.sec;
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    fs::remove(path("rebuilt.pub"));
  }
  // Beside the key by default, and to standard output for -.
  fs::remove(path("a.pub"));
  ASSERT_EQ(vorlan({"pubkey", "-s", path("a.sec")}).status, 0);
  EXPECT_TRUE(fs::exists(path("a.pub")));
  EXPECT_EQ(vorlan({"pubkey", "-s", path("a.sec"), "-o", "-"}).out, read_file(path("a.pub")));
  // A secret key whose header names another key is altered.
  std::string sec = read_file(path("a.sec"));
  const std::string other_id = lines_of(read_file(path("b.pub")))[0].substr(lines_of(read_file(path("b.pub")))[0].size() - 16);
  sec.replace(sec.find(" id ") + 4, 16, other_id);
  write_file(path("relabelled.sec"), sec);
  const Outcome o = vorlan({"pubkey", "-s", path("relabelled.sec"), "-o", "-"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("altered"), std::string::npos) << o.err;
}

// The key stays the key through every change of passphrase: its rebuilt
// public key stays the same, and a wrong passphrase changes nothing.
TEST_F(ToolTest, PassphraseChangesAddsAndRemoves) {
  keygen("k", "p-I", false);
  write_file(path("p2"), "second passphrase\n");
  const std::string pub = read_file(path("k.pub"));
  const auto step = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"passphrase", "-s", path("k.sec")});
    return vorlan(args);
  };
  const auto header = [&] { return lines_of(read_file(path("k.sec")))[0]; };
  const auto same_key = [&](std::vector<std::string> pass) {
    std::vector<std::string> args = {"pubkey", "-s", path("k.sec"), "-o", "-"};
    args.insert(args.end(), pass.begin(), pass.end());
    return vorlan(args).out == pub;
  };
  ASSERT_EQ(step({"--new-passphrase-file", path("pass"), fast_kdf}).status, 0);  // added
  EXPECT_TRUE(header().ends_with(" encrypted"));
  EXPECT_EQ(file_mode(path("k.sec")), 0600u);
  EXPECT_TRUE(same_key({"--passphrase-file", path("pass")}));
  ASSERT_EQ(step({"--passphrase-file", path("pass"), "--new-passphrase-file", path("p2"), fast_kdf}).status, 0);
  EXPECT_TRUE(same_key({"--passphrase-file", path("p2")}));
  EXPECT_FALSE(same_key({"--passphrase-file", path("pass")})) << "the old passphrase no longer opens it";

  const std::string before = read_file(path("k.sec"));
  const Outcome wrong = step({"--passphrase-file", path("pass"), "--no-passphrase"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("wrong passphrase"), std::string::npos) << wrong.err;
  EXPECT_EQ(read_file(path("k.sec")), before);
  EXPECT_EQ(step({"--no-passphrase", "--new-passphrase-file", path("p2")}).status, 2);

  ASSERT_EQ(step({"--passphrase-file", path("p2"), "--no-passphrase"}).status, 0);  // removed
  EXPECT_TRUE(header().ends_with(" unencrypted"));
  EXPECT_TRUE(same_key({}));
  // Nothing left behind by the staged writes.
  size_t files = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 4u) << "pass, p2, k.pub, k.sec";
}

TEST_F(ToolTest, PassphraseChangedAtTheTerminal) {
  keygen("k", "p-I", true);
  std::string screen;
  const Outcome o = run_on_terminal({"passphrase", "-s", "k.sec", fast_kdf}, {passphrase, "new one", "new one"},
                                    screen, dir_.string());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(screen.find("Passphrase for k.sec: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("New passphrase for k.sec: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("new one"), std::string::npos) << "echoed: " << screen;
  write_file(path("new"), "new one\n");
  write_file(path("msg"), "m");
  EXPECT_EQ(vorlan({"sign", "-s", path("k.sec"), "--passphrase-file", path("new"), path("msg")}).status, 0);
  // The two new ones differ: nothing changes.
  const std::string before = read_file(path("k.sec"));
  screen.clear();
  const Outcome differ = run_on_terminal({"passphrase", "-s", "k.sec", fast_kdf}, {"new one", "a", "b"}, screen,
                                         dir_.string());
  EXPECT_EQ(differ.status, 2);
  EXPECT_EQ(read_file(path("k.sec")), before);
}

// Without -s, -p or -o the keys are vorlan.sec and vorlan.pub in
// $VORLAN_KEY_DIR, else in $HOME/.vorlan; --help says where that is.
TEST_F(ToolTest, DefaultKeyDirectory) {
  struct Case {
    std::vector<std::string> env;
    fs::path dir;
  };
  const std::vector<Case> cases = {
      {{"VORLAN_KEY_DIR=" + path("keys")}, path("keys")},
      {{"HOME=" + dir_.string()}, dir_ / ".vorlan"},
      {{"HOME=" + dir_.string(), "VORLAN_KEY_DIR=" + path("first")}, path("first")},
  };
  write_file(path("msg"), "m");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir.string());
    RunOptions o;
    o.env = c.env;
    ASSERT_EQ(run_tool({"keygen", "-p", "p-I", "--no-passphrase"}, o).status, 0);
    EXPECT_TRUE(fs::exists(c.dir / "vorlan.pub"));
    EXPECT_EQ(file_mode(c.dir), 0700u);
    EXPECT_EQ(run_tool({"sign", path("msg")}, o).status, 0);
    EXPECT_EQ(run_tool({"verify", path("msg")}, o).status, 0);
    EXPECT_EQ(run_tool({"verify", "-p", (fixtures / "p-I/key.pub").string(), path("msg")}, o).status, 1)
        << "-p still wins";
    EXPECT_NE(run_tool({"sign", "--help"}, o).out.find("(here: " + c.dir.string() + ")"), std::string::npos);
    fs::remove_all(c.dir);
  }
  RunOptions none;
  none.env = {"HOME="};
  const Outcome o = run_tool({"sign", path("msg")}, none);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no key directory"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace vorlan::cli::testing
