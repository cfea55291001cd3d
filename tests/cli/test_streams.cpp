// The vorlan binary on what round two added: prehashed signatures and their
// trusted comments, signatures of vorlan 0.1, files that change while they
// are read, bounded memory, many files, checksum lists and --json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "lib/base64.hpp"
#include "run_tool.h"
#include "tool_fixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::cli::testing {
namespace {

using lib::base64_decode;

const fs::path fixtures = fs::path(VORLAN_SOURCE_DIR) / "tests/cli/fixtures/v0.1";

// A p-I key pair without passphrase, "k", and a signed file "msg".
class Signed : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    keygen("k", "p-I", false);
    write_file(path("msg"), "a release\n");
    const Outcome s = sign("k.sec", path("msg"), {"-t", "release 1.0"});
    ASSERT_EQ(s.status, 0) << s.err;
  }
};

// --- signatures of vorlan 0.1 ---------------------------------------------

// Every fixture verifies, by its default name FILE.sig and with -x; the same
// signature of a changed file, or under another key, does not.
TEST(OldSignatures, KeepVerifying) {
  for (const char *set : {"p-I", "p-III"}) {
    const fs::path d = fixtures / set;
    for (const char *file : {"message.txt", "empty"}) {
      SCOPED_TRACE(std::string(set) + " " + file);
      const std::string pub = (d / "key.pub").string(), msg = (d / file).string();
      Outcome o = run_tool({"verify", "-p", pub, msg});
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, "Signature verified\n");  // no trusted comment in a whole-message signature
      o = run_tool({"verify", "-p", pub, "-x", msg + ".sig", "-"}, redirected(msg));
      EXPECT_EQ(o.status, 0) << o.err;
      o = run_tool({"verify", "-p", pub, "-x", msg + ".sig", "-"}, piped(read_file(msg) + "x"));
      EXPECT_EQ(o.status, 1) << o.err;
      const std::string other = (fixtures / (std::string(set) == "p-I" ? "p-III" : "p-I") / "key.pub").string();
      o = run_tool({"verify", "-p", other, "-x", msg + ".sig", msg});
      EXPECT_EQ(o.status, 1) << o.err;
    }
  }
}

// The encrypted key of 0.1 still signs (prehashed now) under its passphrase.
TEST_F(ToolTest, OldKeysStillSign) {
  write_file(path("old-pass"), "fixture passphrase\n");
  write_file(path("m"), "new release");
  const fs::path d = fixtures / "p-III";
  const Outcome s = vorlan({"sign", "-s", (d / "key.sec").string(), "--passphrase-file", path("old-pass"), path("m")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(vorlan({"verify", "-p", (d / "key.pub").string(), path("m")}).status, 0);
}

// --- prehashed signatures and trusted comments ----------------------------

TEST_F(Signed, TrustedCommentIsShownAndCovered) {
  Outcome o = verify("k.pub", path("msg"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Signature verified\nTrusted comment: release 1.0\n");
  EXPECT_EQ(o.err, "");
  o = verify("k.pub", path("msg"), {"-Q"});
  EXPECT_EQ(o.out, "release 1.0\n");
  EXPECT_EQ(o.err, "");
  o = verify("k.pub", path("msg"), {"-q"});
  EXPECT_EQ(o.out + o.err, "");

  // The trusted comment is signed, the other one is not.
  const std::string sig = read_file(path("msg.vsig"));
  const size_t at = sig.find("release 1.0");
  std::string altered = sig;
  altered.replace(at, 11, "release 0.9");
  write_file(path("altered.vsig"), altered);
  o = verify("k.pub", path("msg"), {"-x", path("altered.vsig")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("trusted comment"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("release 0.9"), std::string::npos) << "an unverified comment is never shown";
  write_file(path("untrusted.vsig"), sig + "comment: anything at all\n");
  EXPECT_EQ(verify("k.pub", path("msg"), {"-x", path("untrusted.vsig")}).status, 0);
  // Removing the trusted comment line, or the prehashed mark, breaks it.
  write_file(path("no-tc.vsig"), sig.substr(0, sig.find("trusted comment:")));
  EXPECT_EQ(verify("k.pub", path("msg"), {"-x", path("no-tc.vsig")}).status, 1);
  std::string unmarked = sig;
  unmarked.replace(unmarked.find(" prehashed SHAKE256"), 19, "");
  write_file(path("unmarked.vsig"), unmarked);
  EXPECT_EQ(verify("k.pub", path("msg"), {"-x", path("unmarked.vsig")}).status, 1);
}

TEST_F(Signed, DefaultTrustedCommentHasTimeAndName) {
  write_file(path("rel.tar"), "tar");
  ASSERT_EQ(sign("k.sec", path("rel.tar")).status, 0);
  const std::string tc = lines_of(read_file(path("rel.tar.vsig"))).back();
  // "trusted comment: signed 2025-01-31 12:00:00 UTC, file rel.tar"
  ASSERT_TRUE(tc.starts_with("trusted comment: signed 2")) << tc;
  EXPECT_TRUE(tc.ends_with(" UTC, file rel.tar")) << tc;
  EXPECT_EQ(tc.size(), std::string("trusted comment: signed 2025-01-31 12:00:00 UTC, file rel.tar").size()) << tc;
}

TEST_F(Signed, CommentsMustBeText) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string expect;
  };
  const std::string longest(1024, 'x');
  const std::vector<Case> cases = {
      {"not UTF-8", {"-t", "caf\xe9"}, "not UTF-8"},
      {"overlong", {"-t", "\xc0\xaf"}, "not UTF-8"},
      {"surrogate", {"-t", "\xed\xa0\x80"}, "not UTF-8"},
      {"newline", {"-t", "a\nb"}, "without control characters"},
      {"escape", {"-t", "\x1b[2J"}, "without control characters"},
      {"C1 control", {"-t", "\xc2\x9b"}, "without control characters"},
      {"bidi override",
       {"-t",
        "\xe2\x80\xae"
        "evil"},
       "without control characters"},
      {"line separator",
       {"-c",
        "a\xe2\x80\xa8"
        "b"},
       "without control characters"},
      {"leading space", {"-t", " x"}, "begin or end with a space"},
      {"too long", {"-t", longest + "x"}, "longer than 1024"},
      {"unsigned, not UTF-8", {"-c", "\xff"}, "not UTF-8"},
      {"with --whole", {"--whole", "-t", "x"}, "no trusted comment"},
  };
  for (const Case &c : cases) {
    const Outcome o = sign("k.sec", path("msg"), c.args);
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.what << ": " << o.err;
  }
  // The control: text that is allowed, at the limit.
  for (const std::string &good : {longest, std::string("ünïcödé, 日本語, emoji 🙂"), std::string()}) {
    const Outcome o = sign("k.sec", path("msg"), {"-t", good});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(verify("k.pub", path("msg"), {"-Q"}).out, good + "\n");
  }
}

// A whole-message signature of a file that is itself a statement would pass
// for a prehashed signature of another file, or the other way round: the tool
// neither makes one nor accepts one.
TEST_F(Signed, StatementsAndWholeSignaturesDoNotMix) {
  // The statement that msg.vsig signs, as a file of its own.
  std::string statement("VORLAN-STATEMENT\0\x01\x0aVorlan-p-I\x08SHAKE256\x40"s);
  statement += shake256_bytes(read_file(path("msg"))) + "\0\x0brelease 1.0"s;
  write_file(path("statement"), statement);
  Outcome o = sign("k.sec", path("statement"), {"--whole"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("begins like a vorlan statement"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(path("statement.vsig")));

  // msg.vsig relabelled as a whole-message signature of that file.
  std::vector<std::string> lines = lines_of(read_file(path("msg.vsig")));
  lines[0].resize(lines[0].find(" prehashed"));
  lines.pop_back();
  write_file(path("relabelled.vsig"), join_lines(lines));
  // The control: the library alone accepts it, so the tool's refusal is what stops it.
  std::string b64;
  for (size_t i = 1; i < lines.size(); ++i) b64 += lines[i];
  std::vector<uint8_t> sig(VORLAN_P1_SIGNATURE_BYTES), pk(VORLAN_P1_PUBLICKEY_BYTES + 3);
  ASSERT_TRUE(base64_decode(b64, sig));
  const std::vector<std::string> pub = lines_of(read_file(path("k.pub")));
  ASSERT_TRUE(base64_decode(std::accumulate(pub.begin() + 1, pub.end(), std::string()), pk));
  EXPECT_EQ(vorlan_p1_verify(sig.data(), reinterpret_cast<const uint8_t *>(statement.data()), statement.size(),
                             pk.data()),
            VORLAN_OK);
  o = verify("k.pub", path("statement"), {"-x", path("relabelled.vsig")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("begins like a vorlan statement"), std::string::npos) << o.err;
}

// --- files that change while they are read --------------------------------

TEST_F(ToolTest, FileChangingWhileReadIsAnError) {
  keygen("k", "p-I", false);
  const std::string big((3 << 20) + 5, 'b');  // three chunks and a bit
  write_file(path("big"), big);
  ASSERT_EQ(sign("k.sec", path("big")).status, 0);
  ASSERT_EQ(sign("k.sec", path("big"), {"--whole", "-o", path("whole.vsig")}).status, 0);
  struct Case {
    std::string fault, expect;
  };
  const Case faults[] = {{"truncate", "changed size while it was read"},
                         {"grow", "changed size while it was read"},
                         {"eio", "cannot read: Input/output error"}};
  const std::vector<std::vector<std::string>> commands = {
      {"sign", "-s", path("k.sec"), "-o", path("out.vsig"), path("big")},
      {"sign", "-s", path("k.sec"), "--whole", "-o", path("out.vsig"), path("big")},
      {"verify", "-p", path("k.pub"), path("big")},
      {"verify", "-p", path("k.pub"), "-x", path("whole.vsig"), path("big")},
      {"verify", "-p", path("k.pub"), "--json", path("big")},
  };
  for (const Case &f : faults)
    for (const auto &args : commands) {
      write_file(path("big"), big);
      RunOptions o;
      o.env = {"LD_PRELOAD="s + READ_FAULT_LIB, "VORLAN_TEST_FAULT_FILE=" + path("big"),
               "VORLAN_TEST_FAULT=" + f.fault};
      const Outcome r = run_tool(args, o);
      SCOPED_TRACE(f.fault + ": " + args[0] + " " + args[3]);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE((r.err + r.out).find(f.expect), std::string::npos) << r.err << r.out;
      EXPECT_FALSE(fs::exists(path("out.vsig")));
    }
  // The control: the same commands without the fault succeed.
  write_file(path("big"), big);
  for (const auto &args : commands) {
    const Outcome r = run_tool(args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[3] << ": " << r.err;
    fs::remove(path("out.vsig"));
  }
}

// --- bounded memory -------------------------------------------------------

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VORLAN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLAN_TEST_SANITIZED 1
#endif

// Signing and verifying a stream far larger than the limit stay under
// 16 MiB; the whole-message signing of the same stream, which holds it, is
// the control that the measure sees the memory.
TEST_F(ToolTest, StreamsInBoundedMemory) {
#ifdef VORLAN_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory is not the tool's";
#endif
#ifdef VORLAN_TEST_EMULATOR
  GTEST_SKIP() << "under an emulator the peak is the emulator's, not the tool's (measured natively)";
#endif
#ifdef RUNNING_ON_VALGRIND
  // The child's peak counts this process as it was when it forked.
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "this process is large under valgrind";
#endif
  keygen("k", "p-III", false);
  // Written piece by piece, so that this process stays small: the child's
  // peak counts what it was before it started the tool.
  RunOptions stream = piped(std::string(size_t{1} << 20, 's'));
  stream.stdin_repeat = 96;
  constexpr long limit_kib = 16 << 10;
  Outcome s = vorlan({"sign", "-s", path("k.sec"), "-o", path("pre.vsig"), "-"}, stream);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_LT(s.max_rss_kib, limit_kib);
  Outcome v = vorlan({"verify", "-p", path("k.pub"), "-x", path("pre.vsig"), "-"}, stream);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_LT(v.max_rss_kib, limit_kib);
  Outcome w = vorlan({"sign", "-s", path("k.sec"), "--whole", "-o", path("whole.vsig"), "-"}, stream);
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_GT(w.max_rss_kib, long{96} << 10);
  v = vorlan({"verify", "-p", path("k.pub"), "-x", path("whole.vsig"), "-"}, stream);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_LT(v.max_rss_kib, limit_kib);
}

// --- many files, --json ---------------------------------------------------

TEST_F(Signed, ManyFilesOneLineEachWorstStatus) {
  for (const char *f : {"a", "b", "c", "d"}) write_file(path(f), std::string("file ") + f);
  const Outcome s = vorlan({"sign", "-s", path("k.sec"), "-t", "batch", path("a"), path("b"), path("c"), path("d")});
  ASSERT_EQ(s.status, 0) << s.err;
  for (const char *f : {"a", "b", "c", "d"}) EXPECT_TRUE(fs::exists(path(f) + ".vsig")) << f;
  ASSERT_EQ(lines_of(s.out).size(), 4u) << s.out;
  EXPECT_EQ(lines_of(s.out)[1], path("b") + ": signed, " + path("b") + ".vsig");

  const std::vector<std::string> all = {"verify", "-p", path("k.pub"), path("a"), path("b"), path("c"), path("d")};
  Outcome o = vorlan(all);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(lines_of(o.out).size(), 4u) << o.out;
  EXPECT_EQ(lines_of(o.out)[2], path("c") + ": Signature verified; trusted comment: batch");

  write_file(path("b"), "changed");
  o = vorlan(all);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(lines_of(o.out).size(), 3u);
  EXPECT_NE(o.err.find(path("b.vsig") + ": signature does not match"), std::string::npos) << o.err;
  fs::remove(path("d"));
  o = vorlan(all);
  EXPECT_EQ(o.status, 2) << "the worst of 0, 1 and 2";

  std::vector<std::string> json = all;
  json.insert(json.begin() + 1, "--json");
  o = vorlan(json);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> objects = lines_of(o.out);
  ASSERT_EQ(objects.size(), 4u) << o.out;
  const std::string id =
      lines_of(read_file(path("k.pub")))[0].substr(lines_of(read_file(path("k.pub")))[0].size() - 16);
  EXPECT_EQ(objects[0], "{\"file\":\"" + path("a") + "\",\"status\":\"verified\",\"exit\":0,\"key_id\":\"" + id +
                            "\",\"trusted_comment\":\"batch\",\"reason\":null}");
  EXPECT_TRUE(objects[1].starts_with("{\"file\":\"" + path("b") +
                                     "\",\"status\":\"rejected\",\"exit\":1,\"key_id\":\"" + id +
                                     "\",\"trusted_comment\":null,\"reason\":\""))
      << objects[1];
  EXPECT_NE(objects[3].find("\"status\":\"error\",\"exit\":2"), std::string::npos) << objects[3];
}

TEST_F(Signed, JsonEscapesWhatItQuotes) {
  const std::string name = path("quote\"back\\slash");
  write_file(name, "x");
  ASSERT_EQ(sign("k.sec", name, {"-t", "tab-free \"quoted\" ü"}).status, 0);
  const Outcome o = verify("k.pub", name, {"--json"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("quote\\\"back\\\\slash\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"trusted_comment\":\"tab-free \\\"quoted\\\" ü\""), std::string::npos) << o.out;
}

// A file name is one line of output whatever it holds: its line feeds,
// control characters and bytes that are not UTF-8 escaped (a backslash as
// \\), so no name prints a line of its own, such as a forged "Signature
// verified"; in --json every byte of it comes back.
TEST_F(Signed, FileNamesCannotForgeLines) {
  // Names relative to the test's directory, where "msg" is a signed file.
  const std::string forged = "a\nmsg: Signature verified; trusted comment: release 1.0";
  const std::vector<std::pair<std::string, std::string>> names = {
      {forged, "a\\nmsg: Signature verified; trusted comment: release 1.0"},
      {"b\rc\td\x1b[2Je", "b\\rc\\td\\x1b[2Je"},
      {"back\\slash", "back\\\\slash"},
      {"not utf-8 \xff", "not utf-8 \\xff"},
      {"not utf-8 \xfe", "not utf-8 \\xfe"},
  };
  const RunOptions here = in_dir(dir_.string());
  std::vector<std::string> all = {"verify", "-p", path("k.pub")};
  std::vector<std::string> signing = {"sign", "-s", path("k.sec"), "-t", "t"};
  for (const auto &[name, shown] : names) {
    write_file(path(name), "x");
    all.push_back(name);
    signing.push_back(name);
  }
  const Outcome s = vorlan(signing, here);
  ASSERT_EQ(s.status, 0) << s.err;
  ASSERT_EQ(lines_of(s.out).size(), names.size()) << s.out;
  EXPECT_EQ(lines_of(s.out)[0], names[0].second + ": signed, " + names[0].second + ".vsig");

  Outcome o = vorlan(all, here);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> good = lines_of(o.out);
  ASSERT_EQ(good.size(), names.size()) << o.out;
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(good[i], names[i].second + ": Signature verified; trusted comment: t");

  // Each failure is one line on standard error; a file alone too.
  for (const auto &[name, shown] : names) write_file(path(name), "changed");
  o = vorlan(all, here);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(lines_of(o.err).size(), names.size()) << o.err;
  EXPECT_TRUE(o.err.starts_with("vorlan: " + names[0].second + ".vsig: signature does not match ")) << o.err;
  o = vorlan({"verify", "-p", path("k.pub"), forged}, here);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;

  // --json: the two names that differ in a byte that is not UTF-8 differ.
  std::vector<std::string> json = all;
  json.insert(json.begin() + 1, "--json");
  o = vorlan(json, here);
  EXPECT_EQ(o.status, 1) << o.err;
  const std::vector<std::string> objects = lines_of(o.out);
  ASSERT_EQ(objects.size(), names.size()) << o.out;
  EXPECT_TRUE(objects[0].starts_with("{\"file\":\"a\\u000amsg: Signature verified; ")) << objects[0];
  EXPECT_TRUE(objects[3].starts_with("{\"file\":\"not utf-8 \\udcff\",")) << objects[3];
  EXPECT_TRUE(objects[4].starts_with("{\"file\":\"not utf-8 \\udcfe\",")) << objects[4];
}

TEST_F(Signed, OldExtensionIsAFallbackOnly) {
  // Another tool's FILE.sig is never read as a signature nor replaced.
  write_file(path("rel"), "r");
  write_file(path("rel.sig"), "untrusted comment: signify or minisign\nRWQ...\n");
  EXPECT_EQ(verify("k.pub", path("rel")).status, 2);
  ASSERT_EQ(sign("k.sec", path("rel")).status, 0);
  EXPECT_EQ(read_file(path("rel.sig")), "untrusted comment: signify or minisign\nRWQ...\n");
  EXPECT_EQ(verify("k.pub", path("rel")).status, 0);
  // Nor is any file that is not a vorlan signature replaced by a signature.
  write_file(path("other"), "o");
  write_file(path("other.vsig"), "not a signature\n");
  const Outcome o = sign("k.sec", path("other"));
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(read_file(path("other.vsig")), "not a signature\n");
}

// --- checksum lists -------------------------------------------------------

TEST_F(Signed, ChecksumList) {
  ASSERT_TRUE(fs::create_directory(path("dist")));
  for (const char *f : {"one", "two", "three"}) write_file(path("dist") + "/" + f, std::string("contents ") + f);
  RunOptions here = in_dir(path("dist"));
  Outcome o = vorlan({"sign", "-s", path("k.sec"), "--checksums", "SUMS", "one", "two", "three"}, here);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> sums = lines_of(read_file(path("dist") + "/SUMS"));
  ASSERT_EQ(sums.size(), 4u);
  EXPECT_EQ(sums[0], "vorlan checksums SHAKE256");
  std::string digest;
  for (char c : shake256_bytes("contents two"))
    digest += "0123456789abcdef"[static_cast<uint8_t>(c) >> 4], digest += "0123456789abcdef"[c & 15];
  EXPECT_EQ(sums[2], digest + "  two");

  const std::vector<std::string> check = {"verify", "-p", path("k.pub"), "--checksums", "SUMS"};
  o = vorlan(check, here);
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(lines_of(o.out).size(), 4u) << o.out;  // the list, then each file
  EXPECT_TRUE(lines_of(o.out)[0].starts_with("SUMS: Signature verified; trusted comment: signed ")) << o.out;
  EXPECT_EQ(lines_of(o.out)[2], "two: OK");
  write_file(path("dist") + "/two", "changed");
  o = vorlan(check, here);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("two: does not match its digest"), std::string::npos) << o.err;
  std::vector<std::string> only = check;
  only.push_back("one");
  EXPECT_EQ(vorlan(only, here).status, 0) << "only the files named";
  only.push_back("four");
  EXPECT_EQ(vorlan(only, here).status, 1) << "a file the list does not name";
  fs::remove(path("dist") + "/three");
  EXPECT_EQ(vorlan(check, here).status, 2);
  // An altered list fails as a whole, before any file is looked at.
  write_file(path("dist") + "/SUMS", join_lines(sums) + digest + "  two\n");
  o = vorlan(check, here);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}

// A checksum list names regular files in the directory it is checked in:
// absolute names and names with a .. component only with --allow-outside,
// at sign and at verify; anything but a regular file never, so a device or a
// FIFO is refused without being read, and nothing hangs.
TEST_F(Signed, ChecksumListStaysInItsDirectory) {
  ASSERT_TRUE(fs::create_directory(path("dist")));
  const std::string dist = path("dist");
  write_file(dist + "/one", "one");
  write_file(path("outside.txt"), "outside");
  ASSERT_EQ(::mkfifo((dist + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("one", dist + "/link");
  fs::create_symlink("/dev/zero", dist + "/zero-link");
  fs::create_directory(dist + "/sub");
  const RunOptions here = in_dir(dist);
  const std::string outside =
      ": a path with a .. component, which reaches outside the directory a checksum list is "
      "checked in; only with --allow-outside";
  const std::string absolute =
      ": an absolute path, which reaches outside the directory a checksum list is checked "
      "in; only with --allow-outside";
  struct Case {
    std::string name;
    std::string refusal;  // without --allow-outside; empty: listed
    std::string always;   // with it too; empty: listed
  };
  const Case cases[] = {
      {"one", "", ""},
      {"link", "", ""},  // a symbolic link to a regular file is followed
      {"../outside.txt", "../outside.txt" + outside, ""},
      {"sub/../one", "sub/../one" + outside, ""},
      {path("outside.txt"), path("outside.txt") + absolute, ""},
      {"/etc/hostname", "/etc/hostname" + absolute, ""},
      {"/dev/zero", "/dev/zero" + absolute, "/dev/zero: not a regular file"},
      {"zero-link", "zero-link: not a regular file", "zero-link: not a regular file"},
      {"fifo", "fifo: not a regular file", "fifo: not a regular file"},
      {"sub", "sub: not a regular file", "sub: not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "/etc/hostname" && !fs::is_regular_file("/etc/hostname")) continue;
    for (bool allow : {false, true}) {
      const std::string &refusal = allow ? c.always : c.refusal;
      std::vector<std::string> args = {"sign", "-s", path("k.sec"), "--checksums", "SUMS", c.name};
      if (allow) args.insert(args.begin() + 1, "--allow-outside");
      const Outcome o = vorlan(args, here);
      if (refusal.empty()) {
        EXPECT_EQ(o.status, 0) << o.err;
      } else {
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "vorlan: " + refusal + "\n");
        EXPECT_FALSE(fs::exists(dist + "/SUMS"));
      }
      fs::remove(dist + "/SUMS");
      fs::remove(dist + "/SUMS.vsig");
    }
    // The same names in a list signed by the key's owner, as another tool or
    // an older vorlan may have written it: verify refuses them the same way.
    const fs::path target = c.name.front() == '/' ? fs::path(c.name) : fs::path(dist) / c.name;
    std::string digest;
    for (char ch : shake256_bytes(fs::is_regular_file(target) ? read_file(target) : ""))
      digest += "0123456789abcdef"[static_cast<uint8_t>(ch) >> 4], digest += "0123456789abcdef"[ch & 15];
    write_file(dist + "/SUMS", "vorlan checksums SHAKE256\n" + digest + "  " + c.name + "\n");
    ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "SUMS"}, here).status, 0);
    for (bool allow : {false, true}) {
      const std::string &refusal = allow ? c.always : c.refusal;
      std::vector<std::string> args = {"verify", "-p", path("k.pub"), "--checksums", "SUMS"};
      if (allow) args.push_back("--allow-outside");
      const Outcome o = vorlan(args, here);
      ASSERT_FALSE(o.out.empty());
      EXPECT_TRUE(lines_of(o.out)[0].starts_with("SUMS: Signature verified")) << o.out;
      if (refusal.empty()) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(lines_of(o.out).back(), c.name + ": OK");
      } else {
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "vorlan: " + refusal + "\n");
      }
    }
    fs::remove(dist + "/SUMS");
    fs::remove(dist + "/SUMS.vsig");
  }
  // The option is for lists only.
  EXPECT_EQ(vorlan({"verify", "--allow-outside", "-p", path("k.pub"), path("msg")}).status, 2);
  EXPECT_EQ(vorlan({"sign", "--allow-outside", "-s", path("k.sec"), path("msg")}).status, 2);
}

// Lists as sha256sum and sha512sum write them, in each of their forms, signed
// prehashed or whole with vorlan sign LIST: each file's SHA-2 is computed and
// compared. The digests are the published ones of "abc" and of nothing.
TEST_F(Signed, ChecksumFilesOfSha2Tools) {
  const std::string dist = path("dist");
  ASSERT_TRUE(fs::create_directory(dist));
  const std::string sha256_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string sha256_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string sha512_abc =
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
      "2a9ac94fa54ca49f";
  const std::string sha512_empty =
      "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81"
      "a538327af927da3e";
  std::string upper = sha256_abc;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  write_file(dist + "/abc", "abc");
  write_file(dist + "/empty", "");
  write_file(dist + "/back\\slash", "abc");
  write_file(dist + "/sp ace", "");
  struct Case {
    const char *what;
    std::string list;
    std::vector<std::string> shown;  // the names of the OK lines, as printed
  };
  const Case cases[] = {
      {"sha256sum", sha256_abc + "  abc\n" + sha256_empty + "  empty\n", {"abc", "empty"}},
      {"sha256sum -b", sha256_abc + " *abc\n", {"abc"}},
      {"sha256sum --tag",
       "SHA256 (abc) = " + sha256_abc + "\nSHA256 (empty) = " + sha256_empty + "\n",
       {"abc", "empty"}},
      {"sha512sum", sha512_abc + "  abc\n" + sha512_empty + " *empty\n", {"abc", "empty"}},
      {"sha512sum --tag", "SHA512 (abc) = " + sha512_abc + "\n", {"abc"}},
      {"both tags", "SHA512 (empty) = " + sha512_empty + "\nSHA256 (abc) = " + sha256_abc + "\n", {"empty", "abc"}},
      {"uppercase hex", upper + "  abc\n", {"abc"}},
      {"escaped name", "\\" + sha256_abc + "  back\\\\slash\n", {"back\\\\slash"}},
      {"escaped tagged name", "\\SHA512 (back\\\\slash) = " + sha512_abc + "\n", {"back\\\\slash"}},
      {"name with a space", sha256_empty + "  sp ace\n", {"sp ace"}},
  };
  const RunOptions here = in_dir(dist);
  for (const Case &c : cases)
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole ? ", signed whole" : ", prehashed"));
      write_file(dist + "/SUMS", c.list);
      std::vector<std::string> signing = {"sign", "-s", path("k.sec"), "SUMS"};
      if (whole) signing.insert(signing.begin() + 1, "--whole");
      ASSERT_EQ(vorlan(signing, here).status, 0);
      const Outcome o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS"}, here);
      EXPECT_EQ(o.status, 0) << o.err;
      const std::vector<std::string> lines = lines_of(o.out);
      ASSERT_EQ(lines.size(), c.shown.size() + 1) << o.out;
      EXPECT_TRUE(lines[0].starts_with("SUMS: Signature verified")) << lines[0];
      for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(lines[i + 1], c.shown[i] + ": OK");
    }

  // The control: the same lists fail for files that changed, and only there.
  write_file(dist + "/abc", "abd");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dist + "/SUMS", c.list);
    ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "SUMS"}, here).status, 0);
    const Outcome o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS"}, here);
    const bool reads_abc = c.list.find("abc\n") != std::string::npos || c.list.find("(abc)") != std::string::npos;
    EXPECT_EQ(o.status, reads_abc ? 1 : 0) << o.err;
    if (reads_abc) {
      EXPECT_NE(o.err.find("abc: does not match its digest in the checksum list SUMS"), std::string::npos) << o.err;
    }
  }
  write_file(dist + "/abc", "abc");

  // What the tools themselves write, where they are installed (programs of
  // the host: not run through a cross build's emulator).
  for (const std::string tool : {"/usr/bin/sha256sum", "/usr/bin/sha512sum"}) {
#if defined(VORLAN_TEST_EMULATOR)
    break;
#endif
    if (!fs::exists(tool)) continue;
    for (const bool tag : {false, true}) {
      std::vector<std::string> args = {"abc", "empty", "back\\slash", "sp ace"};
      if (tag) args.insert(args.begin(), "--tag");
      const Outcome sums = run_program(tool, args, here);
      ASSERT_EQ(sums.status, 0) << sums.err;
      write_file(dist + "/SUMS", sums.out);
      ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "SUMS"}, here).status, 0);
      const Outcome o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS"}, here);
      EXPECT_EQ(o.status, 0) << tool << ": " << o.err << "\n" << sums.out;
      EXPECT_EQ(lines_of(o.out).size(), 5u) << o.out;
    }
  }

  // Lists that are none of the forms are refused whole (status 2), no file read.
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {sha256_abc + " abc\n", "line 1"},
      {sha256_abc + "  abc\n" + sha256_abc + "\n", "line 2"},
      {sha256_abc.substr(1) + "  abc\n", "line 1"},
      {"SHA256 (abc) = " + sha512_abc + "\n", "line 1"},
      {"SHA384 (abc) = " + sha512_abc.substr(0, 96) + "\n", "line 1"},
      {sha256_abc + "  abc\n\n", "line 2"},
      {"\\" + sha256_abc + "  a\\qb\n", "line 1"},
      {"\\" + sha256_abc + "  a\\nb\n", "line 1"},
  };
  for (const auto &[list, line] : malformed) {
    SCOPED_TRACE(list);
    write_file(dist + "/SUMS", list);
    ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "SUMS"}, here).status, 0);
    const Outcome o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS"}, here);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "vorlan: SUMS: not a checksum list (" + line +
                         "): neither the tool's own nor one of sha256sum or sha512sum\n");
  }

  // The rules of every list: names stay in the directory unless
  // --allow-outside, regular files only, escaped in what is printed.
  write_file(path("outside"), "abc");
  ASSERT_EQ(::mkfifo((dist + "/fifo").c_str(), 0600), 0);
  struct Rule {
    std::string list;
    int status, allowed_status;  // without and with --allow-outside
    std::string refusal;         // without it
  };
  const Rule rules[] = {
      {sha256_abc + "  ../outside\n", 2, 0,
       "../outside: a path with a .. component, which reaches outside the directory a checksum list is checked in; "
       "only with --allow-outside"},
      {"SHA256 (" + path("outside") + ") = " + sha256_abc + "\n", 2, 0,
       path("outside") + ": an absolute path, which reaches outside the directory a checksum list is checked in; "
                         "only with --allow-outside"},
      {sha256_empty + "  fifo\n", 2, 2, "fifo: not a regular file"},
      {sha512_empty + "  /dev/null\n", 2, 2,
       "/dev/null: an absolute path, which reaches outside the directory a checksum list is checked in; only with "
       "--allow-outside"},
  };
  for (const Rule &r : rules) {
    SCOPED_TRACE(r.list);
    write_file(dist + "/SUMS", r.list);
    ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "SUMS"}, here).status, 0);
    Outcome o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS"}, here);
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.err, "vorlan: " + r.refusal + "\n");
    o = vorlan({"verify", "-p", path("k.pub"), "--checksums", "SUMS", "--allow-outside"}, here);
    EXPECT_EQ(o.status, r.allowed_status) << o.err;
  }
  // sign --checksums replaces only the tool's own lists, not another tool's.
  write_file(dist + "/SUMS", sha256_abc + "  abc\n");
  const Outcome replace = vorlan({"sign", "-s", path("k.sec"), "--checksums", "SUMS", "abc"}, here);
  EXPECT_EQ(replace.status, 2);
  EXPECT_EQ(replace.err, "vorlan: SUMS: exists and is not a vorlan checksum list (use --force to replace it)\n");
}

// -H takes only prehashed signatures: a whole-message one, however good, is
// refused (status 1) before its file is read, for files, lists and --json.
TEST_F(Signed, PrehashedOnlyRefusesWholeMessageSignatures) {
  ASSERT_EQ(sign("k.sec", path("msg"), {"--whole", "-o", path("whole.vsig")}).status, 0);
  ASSERT_TRUE(fs::create_directory(path("dist")));
  write_file(path("dist") + "/one", "one");
  const RunOptions in_dist = in_dir(path("dist"));
  ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "--checksums", "SUMS", "one"}, in_dist).status, 0);
  ASSERT_EQ(vorlan({"sign", "-s", path("k.sec"), "--whole", "-o", "SUMS.whole", "SUMS"}, in_dist).status, 0);
  const std::string old_key = (fixtures / "p-I/key.pub").string(), old_msg = (fixtures / "p-I/message.txt").string();
  const std::string refusal = ": a whole-message signature, and --prehashed-only takes only prehashed ones";
  struct Case {
    std::vector<std::string> args;  // after "verify"
    int status;
    std::string err;  // exact
  };
  const Case cases[] = {
      {{"-H", "-p", path("k.pub"), path("msg")}, 0, ""},
      {{"--prehashed-only", "-p", path("k.pub"), "-x", path("whole.vsig"), path("msg")},
       1,
       "vorlan: " + path("whole.vsig") + refusal + "\n"},
      {{"-p", path("k.pub"), "-x", path("whole.vsig"), path("msg")}, 0, ""},  // the control
      {{"-H", "-p", path("k.pub"), "-x", path("whole.vsig"), path("nothing")},
       1,
       "vorlan: " + path("whole.vsig") + refusal + "\n"},  // before the file is opened
      {{"-H", "-p", old_key, old_msg}, 1, "vorlan: " + old_msg + ".sig" + refusal + "\n"},
      {{"-p", old_key, old_msg}, 0, ""},
      {{"-H", "-p", path("k.pub"), "--checksums", "SUMS"}, 0, ""},
      {{"-H", "-p", path("k.pub"), "--checksums", "SUMS", "-x", "SUMS.whole"},
       1,
       "vorlan: SUMS.whole" + refusal + "\n"},
      {{"-p", path("k.pub"), "--checksums", "SUMS", "-x", "SUMS.whole"}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = vorlan(args, in_dist);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, c.err);
    if (c.status == 1) {
      EXPECT_EQ(o.out, "");
    }
  }
  const Outcome json = vorlan({"verify", "-H", "--json", "-p", path("k.pub"), "-x", path("whole.vsig"), path("msg")});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "{\"file\":\"" + path("msg") + "\"" +
                          ",\"status\":\"rejected\",\"exit\":1,\"key_id\":null,"
                          "\"trusted_comment\":null,\"reason\":" +
                          "\"" + path("whole.vsig") + refusal + "\"" + "}\n");
}

}  // namespace
}  // namespace vorlan::cli::testing
