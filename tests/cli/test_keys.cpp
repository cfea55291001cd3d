// The vorlan binary on key management: rebuilding a public key, changing a
// passphrase, the default key directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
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
      {(fixtures / "p-III/key.sec").string(),
       (fixtures / "p-III/key.pub").string(),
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
  const std::string other_id =
      lines_of(read_file(path("b.pub")))[0].substr(lines_of(read_file(path("b.pub")))[0].size() - 16);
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
  const Outcome o = run_on_terminal({"passphrase", "-s", "k.sec", fast_kdf}, {passphrase, "new one", "new one"}, screen,
                                    dir_.string());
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
  const Outcome differ =
      run_on_terminal({"passphrase", "-s", "k.sec", fast_kdf}, {"new one", "a", "b"}, screen, dir_.string());
  EXPECT_EQ(differ.status, 2);
  EXPECT_EQ(read_file(path("k.sec")), before);
}

// The prompt names the key file escaped, so its name cannot drive the
// terminal or add a line.
TEST_F(ToolTest, PassphrasePromptEscapesTheFileName) {
  const std::string name = "k\x1b[2J\nx";
  keygen(name, "p-I", true);
  write_file(path("msg"), "m");
  std::string screen;
  const Outcome o = run_on_terminal({"sign", "-s", name + ".sec", "msg"}, {passphrase}, screen, dir_.string());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(screen.find("Passphrase for k\\x1b[2J\\nx.sec: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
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

// keygen and pubkey look for their outputs before they read the passphrase;
// one that appears while they wait for it is still kept, by the final link
// that never replaces a file. The passphrase comes through a FIFO: the
// output is made once the tool has opened it, then the passphrase written.
TEST_F(ToolTest, OutputAppearingDuringThePassphraseIsKept) {
  keygen("k", "p-I", true);
  struct Case {
    std::vector<std::string> args;
    std::string appears, absent;  // absent: empty for none
  };
  const Case cases[] = {
      {{"keygen", "-p", "p-I", fast_kdf, "-o", path("new")}, "new.sec", "new.pub"},
      {{"keygen", "-p", "p-I", fast_kdf, "-o", path("new")}, "new.pub", "new.sec"},
      {{"pubkey", "-s", path("k.sec"), "-o", path("rebuilt.pub")}, "rebuilt.pub", ""},
      {{"pubkey", "-s", path("k.sec")}, "k.pub.new", ""},  // the negative control: another name appears
  };
  const std::string fifo = path("fifo");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.appears);
    const bool control = c.appears == "k.pub.new";
    if (control) fs::remove(path("k.pub"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = c.args;
    args.push_back("--passphrase-file=" + fifo);
    std::atomic<bool> done{false};
    Outcome o;
    std::thread tool([&] {
      o = vorlan(args);
      done = true;
    });
    // Open for writing once the tool has it open for reading (until then
    // ENXIO), past its first look at the outputs.
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO && !done)
      ::usleep(1000);
    if (fd >= 0) {
      write_file(path(c.appears), "appeared\n");
      const std::string line = passphrase + "\n";
      ::fcntl(fd, F_SETFL, 0);
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(fd);
    }
    tool.join();
    ASSERT_GE(fd, 0) << "the tool never opened the FIFO: " << o.err;
    EXPECT_EQ(read_file(path(c.appears)), "appeared\n");
    if (control) {
      EXPECT_EQ(o.status, 0) << o.err;
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "vorlan: " + path(c.appears) + ": already exists (use --force to replace it)\n");
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(path(c.absent)));
    }
    fs::remove(fifo);
    fs::remove(path(c.appears));
  }
  // Nothing staged is left behind.
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"k.pub", "k.sec", "pass"}));
}

// The key directory and the default keys in it are used only if nobody but
// the user or root can change them, and the default secret key only if
// nobody else can read it; keys named with -s and -p are the user's choice.
// The tests run as root, whose own files are the normal case: a file of uid
// 12345 belongs to another user for root too.
TEST_F(ToolTest, DefaultKeysOthersCouldChangeAreRefused) {
  const std::string keys = path("keys"), pub = keys + "/vorlan.pub", sec = keys + "/vorlan.sec";
  RunOptions o;
  o.env = {"VORLAN_KEY_DIR=" + keys};
  ASSERT_EQ(run_tool({"keygen", "-p", "p-I", "--no-passphrase"}, o).status, 0);
  write_file(path("msg"), "m");
  ASSERT_EQ(run_tool({"sign", path("msg")}, o).status, 0);
  const auto restore = [&] {
    for (const std::string &f : {keys, pub, sec}) ASSERT_EQ(::chown(f.c_str(), ::geteuid(), ::getegid()), 0);
    ::chmod(keys.c_str(), 0700);
    ::chmod(pub.c_str(), 0644);
    ::chmod(sec.c_str(), 0600);
  };
  // The commands that read default keys, with the file each reads.
  struct Command {
    std::vector<std::string> args, explicit_args;
    std::string reads;
  };
  const Command commands[] = {
      {{"verify", path("msg")}, {"verify", "-p", pub, path("msg")}, pub},
      {{"sign", "-o", path("again.vsig"), path("msg")},
       {"sign", "-s", sec, "-o", path("again.vsig"), path("msg")},
       sec},
      {{"pubkey", "-o", "-"}, {"pubkey", "-s", sec, "-o", "-"}, sec},
      {{"passphrase", "--no-passphrase"}, {"passphrase", "-s", sec, "--no-passphrase"}, sec},
  };
  const std::string dir_writable = "the key directory is writable by its group or others, who could replace it";
  const std::string pub_writable = "the default public key is writable by its group or others, who could replace it";
  const std::string sec_writable = "the default secret key is writable by its group or others, who could replace it";
  const std::string sec_readable = "the default secret key is readable by its group or others";
  struct Case {
    std::string file;
    unsigned mode;        // 0: unchanged
    int owner;            // -1: unchanged
    std::string refusal;  // empty: accepted
    std::string remedy;   // before "name the key with"
  };
  const std::string go_w = "chmod go-w it, or ";
  const Case cases[] = {
      {keys, 0777, -1, dir_writable, go_w},
      {keys, 0730, -1, dir_writable, go_w},
      {keys, 0702, -1, dir_writable, go_w},
      {keys, 0, 12345, "the key directory belongs to another user (uid 12345), who could replace it", ""},
      {keys, 0755, -1, "", ""},
      {pub, 0666, -1, pub_writable, go_w},
      {pub, 0620, -1, pub_writable, go_w},
      {pub, 0, 12345, "the default public key belongs to another user (uid 12345), who could replace it", ""},
      {pub, 0444, -1, "", ""},
      {sec, 0640, -1, sec_readable, "chmod go-rw it, or "},
      {sec, 0604, -1, sec_readable, "chmod go-rw it, or "},
      {sec, 0620, -1, sec_writable, go_w},
      {sec, 0, 12345, "the default secret key belongs to another user (uid 12345), who could replace it", ""},
      {sec, 0400, -1, "", ""},
      {sec, 0700, -1, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + " mode " + std::to_string(c.mode) + " owner " + std::to_string(c.owner));
    if (c.owner >= 0 && ::geteuid() != 0) continue;  // only root can give a file away
    for (const Command &command : commands) {
      restore();
      if (c.mode != 0) {
        ASSERT_EQ(::chmod(c.file.c_str(), c.mode), 0);
      }
      if (c.owner >= 0) {
        ASSERT_EQ(::chown(c.file.c_str(), c.owner, c.owner), 0);
      }
      const bool refused = !c.refusal.empty() && (c.file == keys || c.file == command.reads);
      const Outcome r = run_tool(command.args, o);
      if (refused) {
        EXPECT_EQ(r.status, 2) << command.args[0];
        const std::string option = command.reads == pub ? "--public-key" : "--secret-key";
        EXPECT_EQ(r.err, "vorlan: " + c.file + ": " + c.refusal + "; not using it (" + c.remedy + "name the key with " +
                             option + ")\n")
            << command.args[0];
      } else {
        EXPECT_EQ(r.status, 0) << command.args[0] << ": " << r.err;
      }
      const Outcome named = run_tool(command.explicit_args, o);
      EXPECT_EQ(named.status, 0) << command.args[0] << " with the key named: " << named.err;
    }
  }
  // A symbolic link is followed: the file it leads to is checked.
  restore();
  fs::rename(pub, path("elsewhere.pub"));
  fs::create_symlink(path("elsewhere.pub"), pub);
  EXPECT_EQ(run_tool({"verify", path("msg")}, o).status, 0);
  ASSERT_EQ(::chmod(path("elsewhere.pub").c_str(), 0666), 0);
  const Outcome linked = run_tool({"verify", path("msg")}, o);
  EXPECT_EQ(linked.status, 2);
  EXPECT_NE(linked.err.find(pub + ": " + pub_writable), std::string::npos) << linked.err;
  fs::remove(pub);
  fs::rename(path("elsewhere.pub"), pub);

  // keygen does not write keys into a directory others can write to.
  restore();
  ASSERT_EQ(::chmod(keys.c_str(), 0777), 0);
  const std::string before = read_file(sec);
  const Outcome k = run_tool({"keygen", "-p", "p-I", "--no-passphrase", "--force"}, o);
  EXPECT_EQ(k.status, 2);
  EXPECT_EQ(k.err, "vorlan: " + keys + ": " + dir_writable +
                       "; not using it (chmod go-w it, or name the keys with --output)\n");
  EXPECT_EQ(read_file(sec), before);
}

// Run as another user, the same checks trust that user's files and root's,
// and no one else's: the owner that passes is the one running the tool, not
// only root.
TEST_F(ToolTest, DefaultKeysOfTheUserOrRootAreTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string keys = path("keys"), pub = keys + "/vorlan.pub";
  RunOptions o;
  o.env = {"VORLAN_KEY_DIR=" + keys};
  ASSERT_EQ(run_tool({"keygen", "-p", "p-I", "--no-passphrase"}, o).status, 0);
  ASSERT_EQ(::chmod(keys.c_str(), 0755), 0);
  write_file(path("msg"), "m");
  ASSERT_EQ(run_tool({"sign", path("msg")}, o).status, 0);
  o.uid = 12345;
  // The build tree must be one another user can reach (a parent made 0700,
  // as mktemp makes, keeps that user from even starting the tool).
  const Outcome reach = run_tool({"--version"}, o);
  if (reach.status != 0) GTEST_SKIP() << "uid 12345 cannot run the tool from this build tree: " << reach.err;
  struct Case {
    int dir_owner, pub_owner;
    bool trusted;
  };
  const Case cases[] = {{0, 0, true},     {12345, 12345, true}, {0, 12345, true},
                        {12345, 0, true}, {0, 12346, false},    {12346, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dir_owner) + " " + std::to_string(c.pub_owner));
    ASSERT_EQ(::chown(keys.c_str(), c.dir_owner, c.dir_owner), 0);
    ASSERT_EQ(::chown(pub.c_str(), c.pub_owner, c.pub_owner), 0);
    const Outcome r = run_tool({"verify", path("msg")}, o);
    EXPECT_EQ(r.status, c.trusted ? 0 : 2) << r.err;
    if (!c.trusted) {
      EXPECT_NE(r.err.find("belongs to another user (uid 12346)"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace vorlan::cli::testing
