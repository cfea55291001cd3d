// The tool as a newcomer meets it: one meaning per option letter across the
// commands, set names in any case, results on one stream, keygen saying how
// to sign and verify, a missing default key saying what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "tool_fixture.h"

namespace vorlan::cli::testing {
namespace {

// The names in a directory.
std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The set a key file's header names.
std::string set_of(const std::string &key_text) {
  const std::string first = lines_of(key_text).at(0);  // "vorlan public key Vorlan-p-I id ..."
  const size_t at = first.find("Vorlan-p-");
  return at == std::string::npos ? first : first.substr(at, first.find(' ', at) - at);
}

// -p is the public key and -s the secret key in keygen as in sign, verify
// and export; the set is -S, and -p SET, its old spelling, still works where
// the value is a set name. Set names are taken in any case.
TEST_F(ToolTest, KeygenOptionLetters) {
  fs::create_directory_symlink(".", path("here"));
  struct Case {
    std::vector<std::string> args;  // after "keygen --no-passphrase", in the test's directory
    std::string pub, sec;           // the files written; empty: refused
    std::string set_or_refusal;     // the set written, or the refusal (status 2)
  };
  const Case cases[] = {
      {{"-S", "p-I", "-o", "a"}, "a.pub", "a.sec", "Vorlan-p-I"},
      {{"--set=P-I", "-o", "b"}, "b.pub", "b.sec", "Vorlan-p-I"},
      {{"-S", "vorlan-p-iii", "-o", "c"}, "c.pub", "c.sec", "Vorlan-p-III"},
      {{"-S", "VORLAN-P-I", "-o", "d"}, "d.pub", "d.sec", "Vorlan-p-I"},
      {{"-o", "e"}, "e.pub", "e.sec", "Vorlan-p-III"},
      // The old spelling.
      {{"-p", "p-I", "-o", "f"}, "f.pub", "f.sec", "Vorlan-p-I"},
      {{"-p", "Vorlan-p-III", "-o", "g"}, "g.pub", "g.sec", "Vorlan-p-III"},
      {{"--public-key", "p-i", "-o", "h"}, "h.pub", "h.sec", "Vorlan-p-I"},
      // -p and -s name the files, as in minisign and signify; -o the other one.
      {{"-S", "p-I", "-p", "alice.pub", "-s", "alice.sec"}, "alice.pub", "alice.sec", "Vorlan-p-I"},
      {{"-S", "p-I", "-p", "shared.pub", "-o", "i"}, "shared.pub", "i.sec", "Vorlan-p-I"},
      {{"-S", "p-I", "-s", "private-j", "-o", "j"}, "j.pub", "private-j", "Vorlan-p-I"},
      {{"-S", "p-I", "-p", "./p-I", "-s", "k.sec"}, "p-I", "k.sec", "Vorlan-p-I"},
      // Refused, with nothing written.
      {{"-S", "p-II", "-o", "x"}, "", "", "unknown parameter set 'p-II' (use p-I or p-III)"},
      {{"-p", "p-II", "-o", "x"},
       "",
       "",
       "unknown parameter set 'p-II' (use p-I or p-III; a public key file of that name is -p ./p-II)"},
      {{"-p", "Vorlan-p-V", "-o", "x"},
       "",
       "",
       "unknown parameter set 'Vorlan-p-V' (use p-I or p-III; a public key file of that name is -p ./Vorlan-p-V)"},
      {{"-p", "p-III", "-S", "p-I", "-o", "x"},
       "",
       "",
       "-S and -p both name the set (-p SET is the old spelling of -S SET)"},
      {{"-S", "p-I", "-S", "p-I", "-o", "x"}, "", "", "option --set given twice"},
      {{"-p", "x.pub", "-s", "x.pub"}, "", "", "x.pub: names both the public and the secret key"},
      {{"-p", "x.pub", "-s", "./x.pub"}, "", "", "x.pub: names both the public and the secret key"},
      {{"-p", "x.pub", "-s", "here/x.pub"}, "", "", "x.pub: names both the public and the secret key"},
      {{"-o", "x", "-p", "y.pub", "-s", "y.sec"}, "", "", "-o NAME names files that -p and -s already name"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"keygen", "--no-passphrase"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::vector<std::string> before = entries(dir_);
    const Outcome o = vorlan(args, in_dir(dir_.string()));
    if (c.pub.empty()) {
      EXPECT_EQ(o.status, 2);
      EXPECT_TRUE(o.err == "vorlan: " + c.set_or_refusal + "\n" ||
                  o.err.starts_with("vorlan keygen: " + c.set_or_refusal + "\n"))
          << o.err;
      EXPECT_EQ(entries(dir_), before);
      continue;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(set_of(read_file(path(c.pub))), c.set_or_refusal);
    EXPECT_TRUE(read_file(path(c.pub)).starts_with("vorlan public key ")) << c.pub;
    EXPECT_TRUE(read_file(path(c.sec)).starts_with("vorlan secret key " + c.set_or_refusal + " ")) << c.sec;
  }
}

// -S in the other commands that take a set; -p there is the old spelling
// and takes only a set name, as neither command takes a public key.
TEST_F(ToolTest, SetOptionOfKatAndImport) {
  keygen("k", "p-I", false);
  ASSERT_EQ(vorlan({"export", "-p", path("k.pub"), "-o", path("k.pem")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expect;  // the start of standard output, or a part of the error
  };
  const Case cases[] = {
      {{"kat", "generate", "-n", "1", "-S", "p-I"}, 0, "# Vorlan-p-I\n"},
      {{"kat", "generate", "-n", "1", "--set", "VORLAN-p-iii"}, 0, "# Vorlan-p-III\n"},
      {{"kat", "generate", "-n", "1", "-p", "P-I"}, 0, "# Vorlan-p-I\n"},
      {{"kat", "generate", "-n", "1", "-p", path("k.pub")}, 2, "unknown parameter set '" + path("k.pub") + "'"},
      {{"kat", "generate", "-n", "1", "-S", "p-I", "-p", "p-I"}, 2, "-S and -p both name the set"},
      {{"import", "-S", "p-i", "-o", path("i1"), "--no-passphrase", path("k.pem")}, 0, "Vorlan-p-I public key"},
      {{"import", "-p", "p-I", "-o", path("i2"), "--no-passphrase", path("k.pem")}, 0, "Vorlan-p-I public key"},
      {{"import", "-S", "p-III", "-o", path("i3"), "--no-passphrase", path("k.pem")},
       2,
       "a Vorlan-p-I key, where --set asks for Vorlan-p-III"},
      {{"import", "-p", path("k.pub"), "-o", path("i4"), "--no-passphrase", path("k.pem")},
       2,
       "unknown parameter set '" + path("k.pub") + "'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = vorlan(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_TRUE(o.out.starts_with(c.expect)) << o.out.substr(0, 80);
    } else {
      EXPECT_NE(o.err.find(c.expect), std::string::npos) << o.err;
    }
  }
}

// keygen ends with the commands that sign and verify with the new keys, and
// they run as printed, pasted into a shell, whatever the names hold.
TEST_F(ToolTest, KeygenPrintsCommandsThatRun) {
  fs::create_directory(path("keys dir"));
  write_file(path("msg"), "to be signed\n");
  struct Case {
    std::vector<std::string> args;  // after "keygen -S p-I --no-passphrase", in the test's directory
    std::string sign, verify;       // the lines printed
  };
  const Case cases[] = {
      {{"-o", "alice"}, "sign with:   vorlan sign -s alice.sec FILE", "verify with: vorlan verify -p alice.pub FILE"},
      {{"-p", "bob.pub", "-s", "keys dir/bob.sec"},
       "sign with:   vorlan sign -s 'keys dir/bob.sec' FILE",
       "verify with: vorlan verify -p bob.pub FILE"},
      {{"-o", "it's"},
       "sign with:   vorlan sign -s 'it'\\''s.sec' FILE",
       "verify with: vorlan verify -p 'it'\\''s.pub' FILE"},
      {{"-o", "$HOME;x"},
       "sign with:   vorlan sign -s '$HOME;x.sec' FILE",
       "verify with: vorlan verify -p '$HOME;x.pub' FILE"},
  };
  RunOptions shell = in_dir(dir_.string());
  shell.env = {"PATH=" + fs::path(VORLAN_TOOL).parent_path().string() + ":/usr/bin:/bin"};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"keygen", "-S", "p-I", "--no-passphrase"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome k = vorlan(args, in_dir(dir_.string()));
    ASSERT_EQ(k.status, 0) << k.err;
    const std::vector<std::string> lines = lines_of(k.out);
    ASSERT_EQ(lines.size(), 5u) << k.out;
    EXPECT_EQ(lines[3], c.sign);
    EXPECT_EQ(lines[4], c.verify);
    const auto command = [](const std::string &line) {
      std::string cmd = line.substr(line.find("vorlan "));
      return cmd.replace(cmd.rfind("FILE"), 4, "msg");
    };
#if !defined(VORLAN_TEST_EMULATOR)  // there the shell, a program of the host, cannot run through the emulator
    const Outcome s = run_program("/bin/sh", {"-c", command(lines[3])}, shell);
    ASSERT_EQ(s.status, 0) << command(lines[3]) << ": " << s.err;
    const Outcome v = run_program("/bin/sh", {"-c", command(lines[4])}, shell);
    EXPECT_EQ(v.status, 0) << command(lines[4]) << ": " << v.err;
    EXPECT_TRUE(v.out.starts_with("Signature verified\n")) << v.out;
#else
    (void)command;
    (void)shell;
#endif
  }
}

// Without -p or -s and without a key there, the message says how to make
// one or name another, whether the key directory exists or not.
TEST_F(ToolTest, MissingDefaultKeySaysWhatToDo) {
  write_file(path("msg"), "m");
  for (const bool dir_exists : {false, true}) {
    const std::string keys = path(dir_exists ? "empty-keys" : "no-keys");
    if (dir_exists) fs::create_directory(keys);
    RunOptions o;
    o.env = {"VORLAN_KEY_DIR=" + keys};
    const std::string no_public = "vorlan: no public key: " + keys +
                                  "/vorlan.pub does not exist; name the signer's public key with -p FILE, or make a "
                                  "key pair of your own with 'vorlan keygen'\n";
    const std::string no_secret = "vorlan: no secret key: " + keys +
                                  "/vorlan.sec does not exist; make a key pair with 'vorlan keygen', or name the "
                                  "secret key with -s FILE\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"verify", path("msg")}, no_public},
        {{"verify", "--json", path("msg")}, no_public},
        {{"sign", path("msg")}, no_secret},
        {{"pubkey"}, no_secret},
        {{"passphrase", "--no-passphrase"}, no_secret},
    };
    for (const auto &[args, message] : cases) {
      const Outcome r = run_tool(args, o);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.err, message) << args[0];
    }
    EXPECT_EQ(fs::exists(keys), dir_exists) << "nothing made";
  }
  // A key named with -p that is not there is the file's own error.
  const Outcome named = vorlan({"verify", "-p", path("none.pub"), path("msg")});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err, "vorlan: " + path("none.pub") + ": No such file or directory\n");
}

// What verify found goes to standard output, for one file as for several
// (and -Q, --json); standard error holds only the reasons of failures.
TEST_F(ToolTest, VerifyResultsOnStandardOutput) {
  keygen("k", "p-I", false);
  for (const char *f : {"a", "b"}) {
    write_file(path(f), f);
    ASSERT_EQ(sign("k.sec", path(f), {"-t", std::string("tc ") + f}).status, 0);
  }
  write_file(path("bad"), "bad");
  ASSERT_EQ(sign("k.sec", path("bad")).status, 0);
  write_file(path("bad"), "altered");
  struct Case {
    std::vector<std::string> args;  // after "verify -p k.pub"
    int status;
    std::string out;  // exact; "{" only the start of each line
    bool reason;      // one line on standard error
  };
  const Case cases[] = {
      {{"a"}, 0, "Signature verified\nTrusted comment: tc a\n", false},
      {{"a", "b"},
       0,
       "a: Signature verified; trusted comment: tc a\nb: Signature verified; trusted comment: tc b\n",
       false},
      {{"-Q", "a"}, 0, "tc a\n", false},
      {{"-Q", "a", "b"}, 0, "a: tc a\nb: tc b\n", false},
      {{"-q", "a"}, 0, "", false},
      {{"-q", "a", "b"}, 0, "", false},
      {{"--json", "a"}, 0, "{", false},
      {{"bad"}, 1, "", true},
      {{"a", "bad"}, 1, "a: Signature verified; trusted comment: tc a\n", true},
      {{"-q", "bad"}, 1, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"verify", "-p", "k.pub"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = vorlan(args, in_dir(dir_.string()));
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.out == "{")
      EXPECT_TRUE(o.out.starts_with("{\"file\":\"a\",\"status\":\"verified\"")) << o.out;
    else
      EXPECT_EQ(o.out, c.out);
    if (c.reason) {
      EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
      EXPECT_TRUE(o.err.starts_with("vorlan: bad.vsig: signature does not match bad")) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
}

// The main help lists the commands a user needs; kat, for developers, is in
// vorlan(1) and answers its own --help.
TEST_F(ToolTest, KatIsOutOfTheMainHelp) {
  const Outcome top = vorlan({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("  verify  "), std::string::npos) << top.out;
  EXPECT_EQ(top.out.find("kat"), std::string::npos) << top.out;
  const Outcome kat = vorlan({"kat", "--help"});
  EXPECT_EQ(kat.status, 0);
  EXPECT_TRUE(kat.out.starts_with("Usage: vorlan kat verify")) << kat.out;
}

}  // namespace
}  // namespace vorlan::cli::testing
