// The vorlan binary end to end: every test runs the real tool on files in a
// fresh directory and looks at exit status, messages and files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/keyfile.h"
#include "cli/keyseal.h"
#include "lib/base64.hpp"
#include "run_tool.h"
#include "tool_fixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::cli::testing {
namespace {

using lib::base64_decode;
using lib::base64_encode;
using lib::base64_encoded_size;

// --- key generation and round trips --------------------------------------

struct RoundTripCase {
  // The spelling handed to keygen -p, which may be the short or the full name. The library check
  // in the test compares this string with "p-I" exactly, so a case that spelled the smaller set in
  // full would be sent to the p-III verifier.
  std::string set;
  // The full name as the tool writes it in file headers and in the signed statement, whichever
  // spelling went in.
  std::string set_name;
  bool encrypted;
  // Exact length of a raw signature, from the library's header. It sizes the decode buffer and
  // gives the expected number of lines in a signature file.
  size_t signature_bytes;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.set_name << (c.encrypted ? " encrypted" : " plain"); }

class RoundTrip : public ToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Takes one key pair through keygen, sign and verify, and checks the tool against the library at
// each signature: the payload is decoded from the file and given to the library's own verify
// function. A tool whose sign and verify shared the same mistake would pass its own round trip but
// not this one.
TEST_P(RoundTrip, KeygenSignVerify) {
  const RoundTripCase &c = GetParam();
  keygen("k", c.set, c.encrypted);
  const std::vector<std::string> pub = lines_of(read_file(path("k.pub")));
  const std::vector<std::string> sec = lines_of(read_file(path("k.sec")));
  ASSERT_FALSE(pub.empty());
  ASSERT_FALSE(sec.empty());
  EXPECT_TRUE(pub[0].starts_with("vorlan public key " + c.set_name + " id ")) << pub[0];
  // The public header ends with the 16 character id, so the last 16 characters are the id. The
  // secret header has one more word after the id, so the whole line is rebuilt here rather than
  // cut from the end.
  EXPECT_EQ(sec[0], "vorlan secret key " + c.set_name + " id " + pub[0].substr(pub[0].size() - 16) +
                        (c.encrypted ? " encrypted" : " unencrypted"));
  EXPECT_EQ(file_mode(path("k.sec")), 0600u);
  // This mode depends on the umask in force while the tool runs: 0644 needs one that leaves the
  // read bits for group and others.
  EXPECT_EQ(file_mode(path("k.pub")), 0644u);

  // The s suffix makes a std::string literal that keeps its embedded NUL. As a plain C string the
  // message would end at the \0 and the bytes after it would go untested.
  write_file(path("msg"), "the exact bytes\r\n\0 of a file"s);
  const std::string id = pub[0].substr(pub[0].size() - 16);
  std::string b64;
  // Joins what follows the header. This relies on a key made without a comment, because a comment
  // line would land in the base64 text.
  for (size_t i = 1; i < pub.size(); ++i) b64 += pub[i];
  // Sized by the text, which is longer than the bytes it decodes to (four characters for three
  // bytes), so the key fits and the tail stays zero. The verify functions take no key length, only
  // the pointer.
  std::vector<uint8_t> pk(b64.size());
  ASSERT_TRUE(base64_decode(b64, pk));
  // Checks a signature through the C interface, without the tool. It returns the library's status,
  // so callers compare with VORLAN_OK rather than testing for true.
  const auto library_verify = [&](const std::vector<uint8_t> &sig, const std::string &message) {
    const auto *m = reinterpret_cast<const uint8_t *>(message.data());
    return c.set == "p-I" ? vorlan_p1_verify(sig.data(), m, message.size(), pk.data())
                          : vorlan_p3_verify(sig.data(), m, message.size(), pk.data());
  };
  // The payload of a signature file, the base64 lines between header and comment.
  const auto payload_of = [&](const std::vector<std::string> &sig) {
    // Works for both signature forms: with a trusted comment the loop stops at that line, and for
    // a --whole signature, which has none, it runs to the end of the file.
    std::string text;
    for (size_t i = 1; i < sig.size() && !sig[i].starts_with("trusted comment:"); ++i) text += sig[i];
    std::vector<uint8_t> raw(c.signature_bytes);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda has
    // to return one.
    EXPECT_EQ(base64_decode(text, raw), c.signature_bytes);
    return raw;
  };

  // Prehashed: the library's signature of the statement built here from its
  // documented layout.
  const Outcome s = sign("k.sec", path("msg"), {"-t", "release 1.0 ünïcode"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "");
  const std::vector<std::string> sig = lines_of(read_file(path("msg.vsig")));
  // Two lines for header and trusted comment, then one line per 48 payload bytes, rounded up. A
  // payload of 100 bytes would give (100 + 47) / 48 = 3 lines.
  ASSERT_EQ(sig.size(), 2 + (c.signature_bytes + 47) / 48);
  EXPECT_EQ(sig[0], "vorlan signature " + c.set_name + " id " + id + " prehashed SHAKE256");
  const std::string comment = "release 1.0 ünïcode";
  EXPECT_EQ(sig.back(), "trusted comment: " + comment);
  const Outcome v = verify("k.pub", path("msg"));
  EXPECT_EQ(v.status, 0) << v.err;
  // The whole of standard output is compared, so an extra line of output fails the test as much as
  // a missing one.
  EXPECT_EQ(v.out, "Signature verified\nTrusted comment: " + comment + "\n");
  EXPECT_EQ(v.err, "");
  // The s suffix matters again, since the domain string is followed by a NUL and a 1 byte that a C
  // string would lose.
  std::string statement("VORLAN-STATEMENT\0\x01"s);
  // Lengths go in front of their fields: 10 before Vorlan-p-I or 12 before Vorlan-p-III, 8 before
  // SHAKE256, and \x40 = 64 before the digest. The comment gets a 0 byte and then its length in
  // bytes, not characters: the 19 characters above are 21 bytes in UTF-8. The sum is evaluated
  // from the left on a std::string, so the '\0' is appended as a character and not added as a
  // number.
  statement += static_cast<char>(c.set_name.size()) + c.set_name + "\x08SHAKE256\x40" +
               shake256_bytes(read_file(path("msg"))) + '\0' + static_cast<char>(comment.size()) + comment;
  EXPECT_EQ(library_verify(payload_of(sig), statement), VORLAN_OK);
  // The negative side of the check above: a prehashed signature must not pass as a plain signature
  // of the file's bytes, or the two forms could be exchanged for one another.
  EXPECT_NE(library_verify(payload_of(sig), read_file(path("msg"))), VORLAN_OK);

  // Whole: the library's signature of the file's bytes.
  const Outcome w = sign("k.sec", path("msg"), {"--whole", "-o", path("whole.vsig")});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::vector<std::string> whole = lines_of(read_file(path("whole.vsig")));
  // No "prehashed" suffix in the header: its absence is what marks a signature made over the file
  // itself.
  EXPECT_EQ(whole[0], "vorlan signature " + c.set_name + " id " + id);
  EXPECT_EQ(library_verify(payload_of(whole), read_file(path("msg"))), VORLAN_OK);
  const Outcome vw = verify("k.pub", path("msg"), {"-x", path("whole.vsig")});
  EXPECT_EQ(vw.status, 0) << vw.err;
  // Without a trusted comment the second line of output is missing too; exact equality shows that
  // no empty one is printed.
  EXPECT_EQ(vw.out, "Signature verified\n");
}

// Both sets, encrypted and plain. The last row passes the full set name to keygen, which shows
// that -p takes either spelling and that the header is the same.
INSTANTIATE_TEST_SUITE_P(Sets, RoundTrip,
                         ::testing::Values(RoundTripCase{"p-I", "Vorlan-p-I", true, VORLAN_P1_SIGNATURE_BYTES},
                                           RoundTripCase{"p-III", "Vorlan-p-III", true, VORLAN_P3_SIGNATURE_BYTES},
                                           RoundTripCase{"p-I", "Vorlan-p-I", false, VORLAN_P1_SIGNATURE_BYTES},
                                           RoundTripCase{"Vorlan-p-III", "Vorlan-p-III", false,
                                                         VORLAN_P3_SIGNATURE_BYTES}),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // suffixes and wants them unique, so the hyphenated set name cannot be
                           // used as it stands. The rows give P1Encrypted, P3Encrypted, P1Plain
                           // and P3Plain. The choice looks at set_name because set comes in two
                           // spellings.
                           return std::string(info.param.set_name == "Vorlan-p-I" ? "P1" : "P3") +
                                  (info.param.encrypted ? "Encrypted" : "Plain");
                         });

TEST_F(ToolTest, DefaultSetIsP3AndDefaultNameIsVorlan) {
  RunOptions keys_here;
  // With neither -o nor -p given, the files go to the key directory, which this variable moves
  // into the test's own directory.
  keys_here.env = {"VORLAN_KEY_DIR=" + dir_.string()};
  const Outcome o = vorlan({"keygen", "--no-passphrase"}, keys_here);
  ASSERT_EQ(o.status, 0) << o.err;
  // The space after the set name is part of the check: it ends the name there, so a longer name
  // starting the same way would not match.
  EXPECT_TRUE(read_file(path("vorlan.pub")).starts_with("vorlan public key Vorlan-p-III "));
  EXPECT_TRUE(fs::exists(path("vorlan.sec")));
}

// Guards against key generation that repeats itself, for instance from a constant seed: the two
// runs differ in nothing but the output name.
TEST_F(ToolTest, TwoKeyPairsDiffer) {
  keygen("a", "p-I", false);
  keygen("b", "p-I", false);
  EXPECT_NE(read_file(path("a.pub")), read_file(path("b.pub")));
  EXPECT_NE(read_file(path("a.sec")), read_file(path("b.sec")));
}

// The secret key is 0600 whatever the umask allows.
TEST_F(ToolTest, SecretKeyIsPrivateUnderAnOpenUmask) {
  ::umask(0);
  // A mask of 0 strips no permission bits, so the 0600 found below has to come from the mode the
  // tool itself asks for.
  keygen("k", "p-I", false);
  EXPECT_EQ(file_mode(path("k.sec")), 0600u);
  EXPECT_EQ(file_mode(path("k.pub")), 0644u);
}

// Every file the tool writes has the mode the umask leaves of 0644, a secret
// key of 0600, the key directory of 0700: under 077 nothing is readable by
// others, under 022 the public files are.
TEST_F(ToolTest, WrittenFilesFollowTheUmask) {
  // The masks are octal. None of them touches the owner's bits, so the secret key comes out as
  // 0600 and the key directory as 0700 in each pass, while the public files vary.
  for (const mode_t mask : {0077, 0022, 0027, 0007, 0}) {
    // to_string prints the mask in decimal, so 0077 gives the directory umask63 and 0022 gives
    // umask18. The names are still distinct, which is what create_directory needs to return true.
    const std::string d = path("umask" + std::to_string(mask));
    SCOPED_TRACE(d);
    ASSERT_TRUE(fs::create_directory(d));
    ::umask(mask);
    RunOptions o = in_dir(d);
    // The keys directory does not exist yet: keygen has to create it, which is how its mode gets
    // tested. The commands below name no key and find it through this variable.
    o.env = {"VORLAN_KEY_DIR=" + d + "/keys"};
    // An absolute path, because the commands run in the directory of this pass while the
    // passphrase file lies one level up.
    const std::string pass = "--passphrase-file=" + path("pass");
    write_file(d + "/msg", "m");
    ASSERT_EQ(vorlan({"keygen", "-p", "p-I", pass, fast_kdf}, o).status, 0);
    ASSERT_EQ(vorlan({"sign", pass, "msg"}, o).status, 0);
    ASSERT_EQ(vorlan({"sign", pass, "--checksums", "SUMS", "msg"}, o).status, 0);
    ASSERT_EQ(vorlan({"pubkey", pass, "-o", "rebuilt.pub"}, o).status, 0);
    ASSERT_EQ(vorlan({"kat", "generate", "-p", "p-I", "-n", "1", "-o", "kat.rsp"}, o).status, 0);
    // With mask 0027 this gives 0640 for public files and 0600 for the secret key; with 0077 both
    // are 0600.
    const unsigned public_mode = 0644 & ~mask, secret_mode = 0600 & ~mask;
    EXPECT_EQ(file_mode(d + "/keys"), 0700 & ~mask);
    EXPECT_EQ(file_mode(d + "/keys/vorlan.sec"), secret_mode);
    // SUMS and SUMS.vsig both come from the one sign --checksums run above, the list itself and
    // the signature over it.
    for (const char *f : {"keys/vorlan.pub", "msg.vsig", "SUMS", "SUMS.vsig", "rebuilt.pub", "kat.rsp"})
      EXPECT_EQ(file_mode(d + "/" + f), public_mode) << f;
    // Removing the passphrase rewrites the secret key file. The rewritten file holds the key
    // unencrypted, so a mode wider than 0600 would matter even more than before.
    ASSERT_EQ(vorlan({"passphrase", pass, "--no-passphrase"}, o).status, 0);
    EXPECT_EQ(file_mode(d + "/keys/vorlan.sec"), secret_mode) << "rewritten by passphrase";
  }
}

// The sealed key starts with its format version and scrypt parameters.
TEST_F(ToolTest, SealedKeyRecordsItsScryptParameters) {
  // The expected 10 means N = 2^10 = 1024. With r = 8 scrypt then needs 128 * 1024 * 8 bytes = 1
  // MiB, which keeps the tests quick.
  keygen("enc", "p-I", true);
  const std::vector<std::string> enc = lines_of(read_file(path("enc.sec")));
  // Eight base64 characters decode to six bytes. The first four are compared and the other two
  // already belong to the salt.
  std::vector<uint8_t> prefix(6);
  ASSERT_TRUE(base64_decode(enc[1].substr(0, 8), prefix));
  EXPECT_EQ(std::vector<uint8_t>(prefix.begin(), prefix.begin() + 4), (std::vector<uint8_t>{1, 10, 8, 1}))
      << "version 1, log2 N 10, r 8, p 1";
}

// --- overwriting -----------------------------------------------------------

TEST_F(ToolTest, KeygenRefusesToOverwriteEitherFile) {
  keygen("k", "p-I", false);
  const std::string pub = read_file(path("k.pub"));
  const std::string sec = read_file(path("k.sec"));
  // The same output name again without --force. Both files exist, and the message is expected to
  // name the secret key.
  const Outcome again = vorlan({"keygen", "-p", "p-I", "--no-passphrase", "-o", path("k")});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("k.sec: already exists"), std::string::npos) << again.err;
  // Both files are compared with their earlier content: a refusal that came after one file had
  // been written would leave a pair that does not match.
  EXPECT_EQ(read_file(path("k.pub")), pub);
  EXPECT_EQ(read_file(path("k.sec")), sec);

  // Only the public key exists: still refused, and no secret key appears.
  write_file(path("only.pub"), "mine\n");
  // The missing secret key must not be created before the public name is checked, or a refused
  // keygen would leave a stray secret key behind.
  const Outcome half = vorlan({"keygen", "--no-passphrase", "-o", path("only")});
  EXPECT_EQ(half.status, 2);
  EXPECT_NE(half.err.find("only.pub: already exists"), std::string::npos) << half.err;
  EXPECT_FALSE(fs::exists(path("only.sec")));
  EXPECT_EQ(read_file(path("only.pub")), "mine\n");
}

// Starts from a secret key file that others can read, so the new file must not inherit the mode of
// the one it replaces. The three directory entries counted at the end are k.sec, k.pub and the
// fixture's passphrase file.
TEST_F(ToolTest, ForceReplacesAndKeepsTheSecretKeyPrivate) {
  write_file(path("k.sec"), "old");
  ::chmod(path("k.sec").c_str(), 0644);
  write_file(path("k.pub"), "old");
  const Outcome o = vorlan({"keygen", "-p", "p-I", "--no-passphrase", "--force", "-o", path("k")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(read_file(path("k.sec")).starts_with("vorlan secret key Vorlan-p-I"));
  EXPECT_EQ(file_mode(path("k.sec")), 0600u);
  // No temporary file is left beside the keys.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// What a directory holds: each entry's content, link target or type; a FIFO
// is never opened.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    // Links have to be tested first: is_regular_file follows a link, so a link to a file would
    // otherwise be recorded by its target's content. The last branch uses symlink_status and reads
    // nothing, since opening a FIFO can block.
    if (e.is_symlink())
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[name] = read_file(e.path());
    else
      out[name] = "type " + std::to_string(static_cast<int>(e.symlink_status().type()));
  }
  return out;
}

// sign never writes onto the message or the secret key, under any name, even
// with --force; and replaces an existing file only if it is a vorlan
// signature, or with --force. The key is encrypted and the refusals run
// without a passphrase file: with no terminal, a refusal that came after the
// passphrase would read "no terminal" instead.
class SignOutput : public ToolTest {
 protected:
  void SetUp() override {
    // The base class set-up has to come first, as it provides the directory and the passphrase
    // file that the lines below use.
    ToolTest::SetUp();
    keygen("k", "p-I");
    // Unencrypted, so that old.sig can be made below without a passphrase. Being another key in
    // another set, it also stands for a signature that is not k's own.
    keygen("other", "p-III", false);
    write_file(path("msg"), "to be signed");
    fs::create_directory(path("sub"));
    // Link targets are relative and resolve from the link's own directory, so these point at the
    // files next to them. With the hard links, the key and the message can each be reached by
    // three names.
    fs::create_symlink("k.sec", path("key-link"));
    fs::create_hard_link(path("k.sec"), path("key-hard"));
    fs::create_symlink("msg", path("msg-link"));
    fs::create_hard_link(path("msg"), path("msg-hard"));
    fs::create_symlink("nowhere", path("dangling"));
    // Opening a FIFO to read blocks until a writer appears, so a tool that opened it to look for a
    // signature header would hang instead of refusing.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    write_file(path("notes.txt"), "not a signature\n");
    write_file(path("other-msg"), "other");
    // A real signature, but of another file by another key: it counts as a vorlan signature and
    // may be replaced without --force.
    ASSERT_EQ(vorlan({"sign", "-s", path("other.sec"), "-o", path("old.sig"), path("other-msg")}).status, 0);
    fs::create_symlink("old.sig", path("sig-link"));
  }

  // The command is refused with status 2 and this message (empty: it gets as
  // far as the passphrase, which has no terminal) and changes nothing.
  void expect_refused(const std::vector<std::string> &args, const std::string &expect, const RunOptions &options) {
    // The command line in quotes, added to the failure messages so that a failing row of a table
    // can be told from the others.
    std::string shown;
    for (const std::string &a : args) shown += " '" + a + "'";
    const std::map<std::string, std::string> before = snapshot(dir_);
    const Outcome o = vorlan(args, options);
    // Status 2 holds for the empty case as well, because asking for a passphrase without a
    // terminal fails with the same status.
    EXPECT_EQ(o.status, 2) << shown;
    if (expect.empty())
      EXPECT_NE(o.err.find("no terminal"), std::string::npos) << shown << ": " << o.err;
    else
      EXPECT_EQ(o.err, "vorlan: " + expect + "\n") << shown;
    EXPECT_EQ(snapshot(dir_), before) << shown;
  }
};

TEST_F(SignOutput, RefusesTheInputTheKeyAndFilesThatAreNotSignatures) {
  struct Case {
    std::vector<std::string> args;  // after "sign -s k.sec", run in the test's directory
    std::string expect;             // empty: not refused, so the passphrase is asked for
    std::string stdin_file;         // empty: none
  };
  // The three endings of the expected messages. Each case puts in front the output name exactly as
  // it was given, so the whole of standard error can be compared.
  const std::string is_key = ": is the secret key k.sec; not replacing it";
  const std::string is_input = ": is the file being signed; not replacing it";
  const std::string not_sig = ": exists and is not a vorlan signature (use --force to replace it)";
  // Some rows settle an order or a boundary. With k.sec as both output and input the message about
  // the key wins. With "-" the input has no name, yet msg and msg-hard are still recognised as the
  // redirected file. sig-link is refused although it leads to a signature, because the link is
  // judged and not its target. The last row signs notes.txt to its default output name, which is
  // free, and so reaches the passphrase.
  const Case cases[] = {
      {{"-o", "k.sec", "msg"}, "k.sec" + is_key, ""},
      {{"--force", "-o", "k.sec", "msg"}, "k.sec" + is_key, ""},
      {{"-o", path("k.sec"), "msg"}, path("k.sec") + is_key, ""},
      {{"-o", "key-link", "msg"}, "key-link" + is_key, ""},
      {{"-o", "key-hard", "-f", "msg"}, "key-hard" + is_key, ""},
      {{"-o", "k.sec", "k.sec"}, "k.sec" + is_key, ""},
      {{"-o", "msg", "msg"}, "msg" + is_input, ""},
      {{"-f", "-o", "msg", "msg"}, "msg" + is_input, ""},
      {{"-o", "sub/../msg", "msg"}, "sub/../msg" + is_input, ""},
      {{"-o", "msg", path("msg")}, "msg" + is_input, ""},
      {{"-o", "msg-link", "msg"}, "msg-link" + is_input, ""},
      {{"-o", "msg-hard", "--force", "msg"}, "msg-hard" + is_input, ""},
      {{"-o", "msg", "msg-link"}, "msg" + is_input, ""},
      {{"-o", "msg", "-"}, "msg" + is_input, "msg"},
      {{"-o", "msg-hard", "-"}, "msg-hard" + is_input, "msg"},
      {{"-o", "notes.txt", "msg"}, "notes.txt" + not_sig, ""},
      {{"-o", "k.pub", "msg"}, "k.pub" + not_sig, ""},
      {{"-o", "other.sec", "msg"}, "other.sec" + not_sig, ""},
      {{"-o", "dangling", "msg"}, "dangling" + not_sig, ""},
      {{"-o", "fifo", "msg"}, "fifo" + not_sig, ""},
      {{"-o", "sub", "msg"}, "sub" + not_sig, ""},
      {{"-o", "sig-link", "msg"}, "sig-link" + not_sig, ""},
      {{"notes.txt"}, "", ""},  // the negative control
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"sign", "-s", "k.sec"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run inside the test's directory, so that relative names in the arguments and in the messages
    // mean the files made in SetUp.
    RunOptions options = in_dir(dir_.string());
    if (!c.stdin_file.empty()) options.stdin_file = path(c.stdin_file);
    expect_refused(args, c.expect, options);
  }
}

// No command that writes a file writes it over a file it reads (the secret
// key, a passphrase file, a file being signed) under any name, even with
// --force; each refuses before the passphrase is read.
TEST_F(SignOutput, NoCommandWritesOverWhatItReads) {
  // Named so that keygen -o p would write its secret key over this passphrase file. The link q.pub
  // below sets the same trap for the public key, through another name.
  write_file(path("p.sec"), passphrase + "\n");
  fs::create_symlink("pass", path("q.pub"));
  struct Case {
    std::vector<std::string> args;  // run in the test's directory
    std::string expect;             // empty: not refused, so the passphrase is asked for
  };
  const std::string not_replacing = "; not replacing it";
  // The messages name both files as the command line gave them, so the same pair reads differently
  // from row to row: -s key-link with -o k.sec gives "k.sec: is the secret key key-link". The
  // passphrase command has no -o; what it writes is the key named by -s, which is why that name
  // comes first in its two rows.
  const Case cases[] = {
      {{"pubkey", "-s", "k.sec", "-o", "k.sec", "-f"}, "k.sec: is the secret key k.sec" + not_replacing},
      {{"pubkey", "-s", "k.sec", "-o", "key-link", "-f"}, "key-link: is the secret key k.sec" + not_replacing},
      {{"pubkey", "-s", "k.sec", "-o", "key-hard", "-f"}, "key-hard: is the secret key k.sec" + not_replacing},
      {{"pubkey", "-s", "key-link", "-o", "k.sec", "-f"}, "k.sec: is the secret key key-link" + not_replacing},
      {{"pubkey", "-s", "k.sec", "--passphrase-file", "pass", "-o", "pass", "-f"},
       "pass: is the passphrase file pass" + not_replacing},
      {{"keygen", "-o", "p", "--passphrase-file", "p.sec", "-f", fast_kdf},
       "p.sec: is the passphrase file p.sec" + not_replacing},
      {{"keygen", "-o", "q", "--passphrase-file", "pass", "-f", fast_kdf},
       "q.pub: is the passphrase file pass" + not_replacing},
      {{"passphrase", "-s", "k.sec", "--passphrase-file", "pass", "--new-passphrase-file", "key-hard"},
       "k.sec: is the passphrase file key-hard" + not_replacing},
      {{"passphrase", "-s", "key-link", "--passphrase-file", "k.sec", "--no-passphrase"},
       "key-link: is the passphrase file k.sec" + not_replacing},
      {{"sign", "-s", "k.sec", "--passphrase-file", "pass", "-f", "-o", "pass", "msg"},
       "pass: is the passphrase file pass" + not_replacing},
      {{"sign", "-s", "k.sec", "--passphrase-file", "pass", "-f", "--checksums", "pass", "msg"},
       "pass: is the passphrase file pass" + not_replacing},
      {{"sign", "-s", "k.sec", "-f", "--checksums", "key-hard", "msg"},
       "key-hard: is the secret key k.sec" + not_replacing},
      {{"sign", "-s", "k.sec", "-f", "--checksums", "msg-link", "msg"},
       "msg-link: is the file being signed" + not_replacing},
      {{"pubkey", "-s", "k.sec", "-o", "new.pub"}, ""},  // the negative control
  };
  for (const Case &c : cases) expect_refused(c.args, c.expect, in_dir(dir_.string()));
}

// A previous vorlan signature, whoever made it, is replaced, under the default
// name and under -o; so is anything else with --force. Each result verifies.
TEST_F(SignOutput, ReplacesSignaturesAndWithForceAnything) {
  // Puts a signature by the other key under the default name, so that the first row below replaces
  // a foreign signature and the second replaces k's own.
  ASSERT_EQ(vorlan({"sign", "-s", path("other.sec"), "-o", path("msg.vsig"), path("other-msg")}).status, 0);
  struct Case {
    std::vector<std::string> args;  // before the file
    std::string output;
  };
  // The rows run in order on the same directory and build on one another. The first four use no
  // --force: existing signatures or a free name. The last two need it, for a text file and for a
  // symbolic link.
  const Case cases[] = {
      {{}, "msg.vsig"},
      {{}, "msg.vsig"},  // this time its own earlier signature
      {{"-o", "old.sig"}, "old.sig"},
      {{"-o", "new.sig"}, "new.sig"},
      {{"-o", "notes.txt", "--force"}, "notes.txt"},
      {{"-f", "-o", "sig-link"}, "sig-link"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"sign", "-s", "k.sec", "--passphrase-file", "pass"};
    // The options go in before the message, which is added last, so a row lists only what differs.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("msg");
    const Outcome o = vorlan(args, in_dir(dir_.string()));
    ASSERT_EQ(o.status, 0) << c.output << ": " << o.err;
    EXPECT_FALSE(fs::is_symlink(path(c.output))) << c.output << ": the link itself is replaced";
    // Verifying with k.pub against msg shows that the content was really replaced: old.sig began
    // as the other key's signature of other-msg and would fail here.
    const Outcome v = verify("k.pub", path("msg"), {"-x", path(c.output)});
    EXPECT_EQ(v.status, 0) << c.output << ": " << v.err;
  }
  // The message must come through all six runs unchanged, including those that replaced files
  // through --force.
  EXPECT_EQ(read_file(path("msg")), "to be signed");
}

// --- passphrases -------------------------------------------------------------

TEST_F(ToolTest, WrongPassphraseIsRefusedAndWritesNoSignature) {
  keygen("k", "p-I");
  write_file(path("msg"), "m");
  write_file(path("wrong"), "not it\n");
  const Outcome o = vorlan({"sign", "-s", path("k.sec"), "--passphrase-file", path("wrong"), path("msg")});
  // Status 1 and not 2: the command was well formed and the files readable, but the passphrase did
  // not open the key.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vorlan: " + path("k.sec") + ": wrong passphrase\n");
  EXPECT_FALSE(fs::exists(path("msg.vsig")));
}

// A passphrase file's first line is the passphrase; CR LF and later lines are not.
TEST_F(ToolTest, PassphraseFileFirstLineOnly) {
  keygen("k", "p-I");
  write_file(path("msg"), "m");
  // The sealed key opens only if the CR is dropped with the line end and the second line ignored;
  // either one taken into the passphrase would make it wrong.
  write_file(path("crlf"), passphrase + "\r\nsecond line\n");
  EXPECT_EQ(vorlan({"sign", "-s", path("k.sec"), "--passphrase-file", path("crlf"), path("msg")}).status, 0);
  // An empty first line is an error. The tool must not move on to the next line, although the
  // right passphrase stands there.
  write_file(path("empty"), "\n" + passphrase + "\n");
  const Outcome o = vorlan({"sign", "-s", path("k.sec"), "--passphrase-file", path("empty"), path("msg")});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("is empty"), std::string::npos) << o.err;
}

// Each region of the sealed key, altered by one bit: the error tells a
// passphrase problem from an altered file, and no signature appears.
TEST_F(ToolTest, TamperedEncryptedKeyIsRefused) {
  keygen("k", "p-I");
  write_file(path("msg"), "m");
  // The key has no comment line, so the last line here is the end of the payload, which the tag
  // row relies on.
  const std::vector<std::string> lines = lines_of(read_file(path("k.sec")));
  struct Case {
    const char *what;
    size_t line, column;  // base64 character to change
    const char *expect;
  };
  // 64 characters a line are 48 bytes: line 1 holds the version, the
  // parameters, the salt (bytes 4..35) and the nonce (36..47), line 2 the
  // check value (48..63) and the start of the ciphertext; the tag ends the
  // last line, before its one padding character.
  const Case cases[] = {
      {"salt", 1, 10, "wrong passphrase"},
      {"nonce", 1, 62, "altered"},
      {"check value", 2, 5, "wrong passphrase"},
      {"ciphertext", 3, 20, "altered"},
      {"tag", lines.size() - 1, lines.back().size() - 4, "altered"},
  };
  for (const Case &c : cases) {
    // Starts again from the intact lines, so one pass does not carry the damage of the one before.
    std::vector<std::string> changed = lines;
    char &ch = changed[c.line][c.column];
    // Picks a character that differs from the old one and is still base64, so the file decodes and
    // the failure comes from the key check rather than from the parser.
    ch = ch == 'A' ? 'B' : 'A';
    write_file(path("t.sec"), join_lines(changed));
    const Outcome o = vorlan({"sign", "-s", path("t.sec"), "--passphrase-file", path("pass"), path("msg")});
    EXPECT_EQ(o.status, 1) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.what << ": " << o.err;
    EXPECT_FALSE(fs::exists(path("msg.vsig"))) << c.what;
  }
  // The header is bound to the sealed key: a forged id or set is noticed.
  std::vector<std::string> changed = lines;
  // " encrypted" takes the last 10 characters and the id the 16 before them, so size - 20 is the
  // seventh character of the id. It becomes another digit, which keeps the header well formed.
  changed[0].replace(changed[0].size() - 20, 1, changed[0][changed[0].size() - 20] == '0' ? "1" : "0");
  write_file(path("t.sec"), join_lines(changed));
  const Outcome o = vorlan({"sign", "-s", path("t.sec"), "--passphrase-file", path("pass"), path("msg")});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("altered"), std::string::npos) << o.err;
}

// --- scrypt limits -------------------------------------------------------------

// The sealed key's payload with its scrypt parameters (bytes 1 to 3) replaced,
// in the file's own layout; the header and comment lines are kept.
std::string with_scrypt_params(const std::string &key_text, const std::array<uint8_t, 3> &params) {
  // Changes nothing but the three parameter bytes; no check value or tag is recomputed. That is
  // enough for tests that expect the tool to stop before it tries to open the key.
  std::vector<std::string> lines = lines_of(key_text);
  // One past the last payload line. A comment line, if there is one, is left out of the decoding
  // and put back at the end.
  size_t end = lines.size();
  if (lines.back().starts_with("comment: ")) --end;
  std::string b64;
  for (size_t i = 1; i < end; ++i) b64 += lines[i];
  std::vector<uint8_t> payload(b64.size());
  const std::optional<size_t> n = base64_decode(b64, payload);
  EXPECT_TRUE(n);
  // The buffer was sized by the text; cutting it to the decoded length keeps the spare bytes out
  // of the new encoding.
  payload.resize(n.value_or(0));
  // Starts at byte 1, so the format version in byte 0 stays as it was.
  std::copy(params.begin(), params.end(), payload.begin() + 1);
  std::string encoded(base64_encoded_size(payload.size()), '?');
  base64_encode(payload, encoded.data());
  std::vector<std::string> out = {lines[0]};
  // Lines of 64 characters, the width the tool writes, with a shorter last line where the length
  // is no multiple of 64.
  for (size_t at = 0; at < encoded.size(); at += 64) out.push_back(encoded.substr(at, 64));
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
  return join_lines(out);
}

// The scrypt parameters a key file records, after the format version.
std::vector<uint8_t> recorded_scrypt_params(const std::string &key_text) {
  const std::vector<std::string> lines = lines_of(key_text);
  std::vector<uint8_t> prefix(6);
  EXPECT_TRUE(base64_decode(lines.at(1).substr(0, 8), prefix));
  // Bytes 1, 2 and 3 of the six decoded: log2 N, r and p, in the order in which the test tables
  // list them.
  return {prefix.begin() + 1, prefix.begin() + 4};
}

// keygen writes only costs the tool reads back: the least and the greatest
// --scrypt-log2n it accepts and the default, each recorded and signed with.
// The greatest takes a few seconds and 1 GiB, twice.
TEST_F(ToolTest, EveryCostKeygenWritesIsReadBack) {
  write_file(path("msg"), "m");
  for (const unsigned log2_n : {min_log2_n, default_scrypt.log2_n, max_log2_n}) {
    std::string name = "k";  // not "k" + to_string(): GCC 12's -Wrestrict misreads it at -O2
    name += std::to_string(log2_n);
    std::vector<std::string> args = {"keygen", "-p", "p-I", "-o", path(name), "--passphrase-file", path("pass")};
    // The default cost is left to keygen itself, so that pass shows which value is used when no
    // option is given.
    if (log2_n != default_scrypt.log2_n) args.push_back("--scrypt-log2n=" + std::to_string(log2_n));
    const Outcome k = vorlan(args);
    ASSERT_EQ(k.status, 0) << log2_n << ": " << k.err;
    EXPECT_EQ(recorded_scrypt_params(read_file(path(name + ".sec"))),
              (std::vector<uint8_t>{static_cast<uint8_t>(log2_n), 8, 1}));
    // Signing has to derive the key again from the recorded parameters, which is the reading back.
    // At log2 N = 20 and r = 8 that takes 128 * 2^20 * 8 bytes = 1 GiB, once here and once in
    // keygen.
    const Outcome s = sign(name + ".sec", path("msg"), {"-o", path(name + ".sig")});
    EXPECT_EQ(s.status, 0) << log2_n << ": " << s.err;
  }
  // One step outside each end, 9 and 21. The refusal must leave no secret key behind, which the
  // last check of the loop looks for.
  for (const unsigned log2_n : {min_log2_n - 1, max_log2_n + 1}) {
    const Outcome o = vorlan({"keygen", "-p", "p-I", "-o", path("x"), "--passphrase-file", path("pass"),
                              "--scrypt-log2n=" + std::to_string(log2_n)});
    EXPECT_EQ(o.status, 2) << log2_n;
    EXPECT_NE(o.err.find("--scrypt-log2n wants a number from 10 to 20"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(path("x.sec")));
  }
}

// A key file altered to cost just past a limit is refused when it is read,
// before the passphrase is asked for (with no terminal, asking would fail with
// "no terminal") and so before any scrypt work: the message shows the check,
// not a wrong passphrase. Parameters within the limits, written the same way,
// get as far as the passphrase: the rewriting itself is not what is refused.
TEST_F(ToolTest, HostileScryptParametersAreRefusedBeforeAnyWork) {
  // One cheap key serves all the rows; each rewrites a fresh copy of its text, so the rows do not
  // affect one another.
  keygen("k", "p-I");
  write_file(path("msg"), "m");
  const std::string key = read_file(path("k.sec"));
  struct Case {
    std::array<uint8_t, 3> params;  // log2 N, r, p
    // The limit the message must name. Null means that the parameters are accepted and the tool
    // goes on to ask for the passphrase.
    const char *expect;
  };
  // scrypt needs 128 * N * r bytes, so {20, 9, 1} asks for 1152 MiB and passes the 1024 MiB limit,
  // while {20, 8, 2} asks for exactly 1024. Work grows with N * r * p: {18, 8, 9} needs just 256
  // MiB but comes to 18 * 2^20, above the 16 * 2^20 of {20, 8, 2}, so it trips the work limit
  // alone.
  const Case cases[] = {
      {{21, 8, 1}, "log2 N must be 10 to 20"},
      {{20, 9, 1}, "more than the limit of 1024 MiB"},
      {{18, 8, 9}, "16 times the default"},
      {{20, 8, 2}, nullptr},  // 1 GiB and 16 times the work: at both limits
      {{11, 8, 1}, nullptr},
  };
  for (const Case &c : cases) {
    write_file(path("h.sec"), with_scrypt_params(key, c.params));
    // No passphrase file is given on purpose: the message then tells how far the tool got.
    const Outcome o = vorlan({"sign", "-s", path("h.sec"), path("msg")});
    EXPECT_EQ(o.status, 2) << o.err;
    if (c.expect) {
      EXPECT_EQ(o.err.find("passphrase"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(path("h.sec") + ": scrypt parameters out of bounds"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.expect), std::string::npos) << o.err;
    } else {
      EXPECT_NE(o.err.find("no terminal to read a passphrase from"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(path("msg.vsig")));
  }
}

TEST_F(ToolTest, NoTerminalNoPassphraseOptionFailsCleanly) {
  // Neither a passphrase file nor --no-passphrase is given. keygen must fail here and not fall
  // back to writing an unencrypted key.
  const Outcome o = vorlan({"keygen", "-p", "p-I", "-o", path("k")});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no terminal"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(path("k.sec")));
  EXPECT_FALSE(fs::exists(path("k.pub")));
}

TEST_F(ToolTest, PassphraseTypedAtTheTerminalWithoutEcho) {
  std::string screen;
  // The passphrase is typed twice because keygen asks for it again to catch typing errors. The
  // tool runs in the test's directory, so the prompts show the short name k.sec.
  const Outcome k =
      run_on_terminal({"keygen", "-p", "p-I", fast_kdf, "-o", "k"}, {passphrase, passphrase}, screen, dir_.string());
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_NE(screen.find("New passphrase for k.sec: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Same passphrase again: "), std::string::npos) << screen;
  // What the terminal showed must not contain the typed text: with echo left on, the terminal
  // would repeat the passphrase on the screen.
  EXPECT_EQ(screen.find(passphrase), std::string::npos) << "echoed: " << screen;
  EXPECT_TRUE(read_file(path("k.sec")).starts_with("vorlan secret key Vorlan-p-I"));

  write_file(path("msg"), "typed");
  // Emptied so that the checks below look at the output of sign and cannot be met by keygen's
  // prompts.
  screen.clear();
  // A single entry this time: opening an existing key asks once, since a mistyped passphrase is
  // noticed by the key itself.
  const Outcome s = run_on_terminal({"sign", "-s", "k.sec", "msg"}, {passphrase}, screen, dir_.string());
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(screen.find("Passphrase for k.sec: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find(passphrase), std::string::npos) << "echoed: " << screen;
  // Shows that the typed passphrase opened the key that the same typing had sealed: the signature
  // fits the public key from the first run.
  EXPECT_EQ(verify("k.pub", path("msg")).status, 0);
}

TEST_F(ToolTest, TerminalPassphrasesThatDifferOrAreEmptyAreRefused) {
  struct Case {
    std::vector<std::string> typed;
    const char *expect;
  };
  // Two different entries, two empty ones, and no input at all. An empty passphrase is reported as
  // none rather than accepted as a match of two equal entries.
  const Case cases[] = {{{"one", "two"}, "differ"}, {{"", ""}, "no passphrase"}, {{}, "no passphrase"}};
  for (const Case &c : cases) {
    std::string screen;
    const Outcome o = run_on_terminal({"keygen", "-p", "p-I", fast_kdf, "-o", "k"}, c.typed, screen, dir_.string());
    EXPECT_EQ(o.status, 2) << c.expect;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(path("k.sec")));
  }
}

// --- verification failures -------------------------------------------------

// One signer, one message: each case damages one thing and names the reason.
class VerifyFailure : public ToolTest {
 protected:
  // k and other share a set, so a mix-up of the two is a matter of the key id, while small belongs
  // to the other set and leads to a message about the set. All three are unencrypted, so no
  // passphrase is involved.
  void SetUp() override {
    ToolTest::SetUp();
    keygen("k", "p-III", false);
    keygen("other", "p-III", false);
    keygen("small", "p-I", false);
    write_file(path("msg"), "a message");
    ASSERT_EQ(sign("k.sec", path("msg")).status, 0);
    ASSERT_EQ(sign("small.sec", path("msg"), {"-o", path("small.sig")}).status, 0);
    sig_ = lines_of(read_file(path("msg.vsig")));
  }
  // The lines of msg.vsig as signed. Tests damage copies, so this one stays good for the next
  // case.
  std::vector<std::string> sig_;
};

TEST_F(VerifyFailure, ReasonsAndStatuses) {
  struct Case {
    const char *what;
    std::string pub, file, sig_text;  // sig_text empty: msg.vsig as signed
    int status;
    std::string expect;
  };
  std::vector<std::string> flipped = sig_;
  // A character in the middle of the payload is swapped for another base64 character, so the file
  // still parses and the signature itself has to fail.
  flipped[2][5] = flipped[2][5] == 'A' ? 'B' : 'A';
  // Drops the trusted comment and the last line of base64, so the payload is really too short;
  // dropping one line would remove just the comment.
  std::vector<std::string> truncated(sig_.begin(), sig_.end() - 2);
  std::vector<std::string> bad_char = sig_;
  // '*' is not in the base64 alphabet, which separates a damaged file from one that decodes to a
  // wrong signature.
  bad_char[1][3] = '*';
  std::vector<std::string> as_pub = sig_;
  // Swaps only the opening words. The rest of the line keeps the form of a signature header,
  // ending in "prehashed SHAKE256", so the result is no proper public key header either.
  as_pub[0].replace(0, std::string("vorlan signature").size(), "vorlan public key");
  write_file(path("altered"), "a message!");
  // Each row pairs a key, a file and a signature text. Status 1 throughout: the command could be
  // carried out and the signature was turned down, unlike the unusable inputs in the next test.
  const std::vector<Case> cases = {
      {"altered file", "k.pub", "altered", "", 1, "does not match " + path("altered")},
      {"another key", "other.pub", "msg", "", 1, "signature made with another key"},
      {"other set", "small.pub", "msg", "", 1, "this is a Vorlan-p-III signature, expected a Vorlan-p-I signature"},
      {"altered signature", "k.pub", "msg", join_lines(flipped), 1, path("case.sig") + ": "},
      {"truncated signature", "k.pub", "msg", join_lines(truncated), 1, "truncated"},
      {"not base64", "k.pub", "msg", join_lines(bad_char), 1, "damaged"},
      {"public key as signature", "k.pub", "msg", read_file(path("k.pub")), 1, "expected a Vorlan-p-III signature"},
      {"forged kind", "k.pub", "msg", join_lines(as_pub), 1, "malformed signature"},
      {"not a vorlan file", "k.pub", "msg", "hello\n", 1, "not a vorlan key or signature file"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> extra;
    // A row with its own signature text reads it through -x. The altered file needs -x as well: by
    // default verify would look for altered.vsig, which does not exist, and stop with status 2.
    if (!c.sig_text.empty()) {
      write_file(path("case.sig"), c.sig_text);
      extra = {"-x", path("case.sig")};
    } else if (c.file == "altered") {
      extra = {"-x", path("msg.vsig")};
    }
    const Outcome o = verify(c.pub, path(c.file), extra);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.what << ": " << o.err;
    // Counting newlines holds the tool to a single reason per failure, with no trailing hints or
    // repeated messages.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": one line: " << o.err;
    EXPECT_EQ(o.err.find("Signature verified"), std::string::npos) << c.what;
  }
}

TEST_F(VerifyFailure, UnusableInputsAreStatusTwo) {
  write_file(path("empty.sig"), "");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string expect;
  };
  // Here nothing could be judged: a file is missing or of the wrong kind, or the command line is
  // wrong. The first row shows that with both the message and its signature absent, the signature
  // is the one reported. The row without a key option relies on a home directory that does not
  // exist, so no real key of the person running the tests is picked up.
  const std::vector<Case> cases = {
      {"missing message", {"verify", "-p", path("k.pub"), path("nothing")}, path("nothing.vsig") + ": No such file"},
      {"missing signature", {"verify", "-p", path("k.pub"), "-x", path("none.sig"), path("msg")}, "none.sig: No such"},
      {"missing key", {"verify", "-p", path("none.pub"), path("msg")}, "none.pub: No such file"},
      {"secret key as public", {"verify", "-p", path("k.sec"), path("msg")}, "expected a public key"},
      {"no key option, no key directory",
       {"verify", path("msg")},
       "no public key: /nonexistent/vorlan-test-home/.vorlan/vorlan.pub does not exist; name the signer's public key "
       "with -p FILE, or make a key pair of your own with 'vorlan keygen'"},
      {"-x with two files",
       {"verify", "-p", path("k.pub"), "-x", path("msg.vsig"), path("msg"), path("msg")},
       "-x names the signature of one FILE"},
      {"stdin without -x", {"verify", "-p", path("k.pub"), "-"}, "needs -x"},
      {"unknown option", {"verify", "--frobnicate", path("msg")}, "unknown option --frobnicate"},
      {"missing value", {"verify", path("msg"), "-p"}, "needs a value"},
      {"public key as secret", {"sign", "-s", path("k.pub"), path("msg")}, "expected a secret key"},
      {"signature as secret", {"sign", "-s", path("msg.vsig"), path("msg")}, "this is a Vorlan-p-III signature"},
      {"unknown set", {"keygen", "-p", "p-II", "--no-passphrase", "-o", path("x")}, "unknown parameter set 'p-II'"},
      {"unknown command", {"frobnicate"}, "unknown command"},
      {"keygen exclusive",
       {"keygen", "--no-passphrase", "--passphrase-file", path("pass"), "-o", path("x")},
       "exclude each other"},
      {"comment with newline", {"keygen", "--no-passphrase", "-c", "two\nlines", "-o", path("x")}, "one line"},
  };
  for (const Case &c : cases) {
    const Outcome o = vorlan(c.args);
    EXPECT_EQ(o.status, 2) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.what << ": " << o.err;
  }
  // Several rows are keygen runs with -o x. None of them may have written a key before finding the
  // fault in its arguments.
  EXPECT_FALSE(fs::exists(path("x.sec")));
}

// No argument list makes verify exit 0 unless a signature verified, or the
// list is a help flag alone. Files named like options ("-h", "--help") are
// signed, so the lists that reach them after "--" verify: what refuses the
// others is the parser, not a missing signature.
TEST_F(VerifyFailure, OnlyGenuineArgumentListsExitZero) {
  for (const std::string name : {"-h", "--help", "-x"}) {
    write_file(path(name), "named " + name);
    // The "--" makes the name a file and not an option. The run leaves -h.vsig, --help.vsig and
    // -x.vsig, so the rows below cannot fail for want of a signature.
    const Outcome s = vorlan({"sign", "-s", "k.sec", "--", name}, in_dir(dir_.string()));
    ASSERT_EQ(s.status, 0) << name << ": " << s.err;
  }
  write_file(path("empty"), "");
  // Exit 0 with "Signature verified", with nothing, or with a help text;
  // status 1; status 2.
  enum Expect { verified, each_verified, quiet, help, rejected, usage };
  struct Case {
    std::vector<std::string> args;  // after "vorlan", run in the test's directory
    Expect expect;
    std::string stdin_file;  // empty: nothing on standard input
  };
  // Pairs of rows mark the boundary. "-p k.pub -- msg" verifies, but "-- -p k.pub msg" makes -p a
  // file name and leaves no key. A second "--" after the first is a file name too. Repeating -p is
  // refused even with the same value. "-x -h.vsig" takes the next word as its value although it
  // starts with a dash, so it gets as far as a signature of the wrong file and status 1.
  const Case cases[] = {
      {{"verify", "-p", "k.pub", "msg"}, verified, ""},
      {{"verify", "--public-key=k.pub", "msg"}, verified, ""},
      {{"verify", "-pk.pub", "msg"}, verified, ""},
      {{"verify", "msg", "-p", "k.pub"}, verified, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "msg"}, verified, ""},
      {{"verify", "-p", "k.pub", "--", "msg"}, verified, ""},
      {{"verify", "-p", "k.pub", "msg", "--"}, verified, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "--", "msg"}, verified, ""},
      {{"verify", "-p", "k.pub", "--", "-h"}, verified, ""},
      {{"verify", "-p", "k.pub", "--", "--help"}, verified, ""},
      {{"verify", "-p", "k.pub", "--", "-x"}, verified, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "-"}, verified, "msg"},
      {{"verify", "-q", "-p", "k.pub", "msg"}, quiet, ""},
      {{"verify", "-h"}, help, ""},
      {{"verify", "--help"}, help, ""},
      {{"--help"}, help, ""},
      // Help among other arguments.
      {{"verify", "-p", "k.pub", "-h"}, usage, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "msg", "--help"}, usage, ""},
      {{"verify", "--help", "-p", "k.pub", "msg"}, usage, ""},
      {{"verify", "-h", "msg"}, usage, ""},
      {{"verify", "-h", "-h"}, usage, ""},
      {{"verify", "--help=yes"}, usage, ""},
      {{"verify", "-qh", "-p", "k.pub", "msg"}, usage, ""},
      {{"--help", "verify", "-p", "k.pub", "msg"}, usage, ""},
      {{"-h", "verify"}, usage, ""},
      {{"help", "verify"}, usage, ""},
      {{"--version", "verify", "-p", "k.pub", "msg"}, usage, ""},
      {{"verify", "--version"}, usage, ""},
      // Unknown, repeated and incomplete options.
      {{"verify", "-p", "k.pub", "-y", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "--frobnicate", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "---help", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "-p", "k.pub", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "-p", "other.pub", "msg"}, usage, ""},
      {{"verify", "-q", "-q", "-p", "k.pub", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "--quiet=", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "msg", "-x"}, usage, ""},
      {{"verify", "-p"}, usage, ""},
      // What "--" leaves as files.
      {{"verify", "-p", "k.pub", "--"}, usage, ""},
      {{"verify", "-p", "k.pub", "--", "--", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "--", "-h", "-x", "msg.vsig"}, usage, ""},
      {{"verify", "-p", "k.pub", "msg", "--", "--help"}, each_verified, ""},
      {{"verify", "--", "-p", "k.pub", "msg"}, usage, ""},
      // Files missing, empty names, no file.
      {{"verify", "-p", "k.pub"}, usage, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig"}, usage, ""},
      {{"verify", "-p", "k.pub", "msg", "msg"}, each_verified, ""},
      {{"verify", "-p", "k.pub", "nothing"}, usage, ""},
      {{"verify", "-p", "k.pub", "-x", "nothing.vsig", "msg"}, usage, ""},
      {{"verify", "-p", "", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", ""}, usage, ""},
      {{"verify", "-p", "k.pub", "-x", "", "msg"}, usage, ""},
      {{"verify", "", "-p", "k.pub", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "-"}, usage, "msg"},
      {{"verify", "-p", "msg.vsig", "msg"}, usage, ""},
      {{"verify", "-p", "k.pub", "msg.vsig"}, usage, ""},
      {{"verify"}, usage, ""},
      // Well formed, but not this file's signature by this key.
      {{"verify", "-p", "other.pub", "msg"}, rejected, ""},
      {{"verify", "-p", "k.pub", "-x", "-h.vsig", "msg"}, rejected, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "-"}, rejected, "empty"},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "-"}, rejected, ""},
      {{"verify", "-p", "k.pub", "-x", "msg.vsig", "--", "-h"}, rejected, ""},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " '" + a + "'";
    RunOptions options = in_dir(dir_.string());
    if (!c.stdin_file.empty()) options.stdin_file = path(c.stdin_file);
    const Outcome o = vorlan(c.args, options);
    // rejected is 1 and usage is 2; the four remaining kinds are successes with status 0 and
    // differ in what they print.
    const int status = c.expect == rejected ? 1 : c.expect == usage ? 2 : 0;
    EXPECT_EQ(o.status, status) << shown << "\n" << o.err;
    switch (c.expect) {
      case verified:
        // A trusted comment is expected even though msg was signed without -t: a prehashed
        // signature made by default carries one too.
        EXPECT_TRUE(o.out.starts_with("Signature verified\nTrusted comment: ")) << shown << o.out;
        EXPECT_EQ(o.err, "") << shown;
        break;
      case each_verified:
        EXPECT_EQ(o.err, "") << shown;
        // One line for each of the two files. With several files the result goes on one line
        // behind the file's name, where a single file gets two lines.
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2) << shown << o.out;
        // Both searches must give the same position: the first colon of the output is the one
        // right after the file name, so nothing but the name stands in front of the verdict.
        EXPECT_EQ(o.out.find(": Signature verified; trusted comment: "), o.out.find(':')) << shown << o.out;
        break;
      // Joining both streams checks in one comparison that neither has any text.
      case quiet: EXPECT_EQ(o.out + o.err, "") << shown; break;
      case help: EXPECT_TRUE(o.out.starts_with("Usage: vorlan")) << shown; break;
      // Both kinds of failure share these checks: no output that a script or reader could take for
      // success, and no help text in place of a reason.
      case rejected:
      case usage:
        EXPECT_EQ(o.err.find("Signature verified"), std::string::npos) << shown;
        EXPECT_EQ(o.out.find("Usage:"), std::string::npos) << shown << ": no help text on a failure";
        break;
    }
  }
}

TEST_F(VerifyFailure, QuietPrintsNothingOnSuccessButStillGivesReasons) {
  const Outcome good = verify("k.pub", path("msg"), {"-q"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  // -q silences the success message alone. A failure still has to give its reason on standard
  // error.
  const Outcome bad = verify("other.pub", path("msg"), {"-q", "-x", path("msg.vsig")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err, "");
}

// A public key moved to t + q (one coefficient, or every one that fits), in a
// file whose header carries the moved key's own id: the library refuses the
// key, so verify stops at status 2 with one line, whichever set.
TEST_F(VerifyFailure, MovedPublicKeyIsUnusable) {
  struct Set {
    std::string key, sig;
    // Width of one packed coefficient in bits. As q is less than 2^q_log, some values of t leave
    // room for t + q in the same field.
    int q_log;
    uint64_t q;
  };
  // The room left is 2^29 - 485978113 = 50892799 and 2^31 - 1129725953 = 1017757695. A coefficient
  // below that number can be moved, about one in ten for the first set and nine in ten for the
  // second.
  const Set sets[] = {{"small.pub", "small.sig", 29, 485978113}, {"k.pub", "msg.vsig", 31, 1129725953}};
  for (const Set &set : sets) {
    Result<KeyFile> file = parse_keyfile(read_file(path(set.key)));
    ASSERT_TRUE(file.ok());
    // A view of the parsed file's own payload: set_field changes file in memory, while the key
    // file on disk stays as keygen wrote it.
    const std::span<uint8_t> pk = file->payload.span();
    // Reads coefficient v from fields packed without gaps, lowest bit first. With a width of 29,
    // coefficient 1 takes bits 29 to 57 and so starts at bit 5 of byte 3.
    const auto field = [&](int v) {
      uint64_t t = 0;
      for (int b = 0; b < set.q_log; ++b) {
        const int bit = v * set.q_log + b;
        t |= uint64_t{(pk[bit / 8] >> (bit % 8)) & 1u} << b;
      }
      return t;
    };
    // The inverse of field: writes the low q_log bits of t and leaves neighbouring coefficients
    // alone, even where two share a byte.
    const auto set_field = [&](int v, uint64_t t) {
      for (int b = 0; b < set.q_log; ++b) {
        uint8_t &byte = pk[(v * set.q_log + b) / 8];
        const auto mask = static_cast<uint8_t>(1u << ((v * set.q_log + b) % 8));
        byte = static_cast<uint8_t>((t >> b) & 1 ? byte | mask : byte & ~mask);
      }
    };
    // The last 32 bytes of the payload are left out of the count, so the loop below moves
    // coefficients and nothing else.
    const int fields = static_cast<int>(8 * (pk.size() - 32) / set.q_log);
    // The single move comes first because pk is not restored between the passes: the second pass
    // starts from the key with one coefficient already moved and adds the rest.
    for (const bool all : {false, true}) {
      const std::string what = set.key + (all ? " all moved" : " one moved");
      // With all false the loop ends after the first coefficient that could be moved; with all
      // true it goes through every field.
      for (int v = 0, moved = 0; v < fields && (all || moved == 0); ++v) {
        // Skips values for which t + q would not fit in the field. It also skips the one moved in
        // the first pass, since t + 2q is past the field for both sets: 2 * 485978113 is above
        // 2^29 and 2 * 1129725953 above 2^31.
        if (field(v) + set.q >= uint64_t{1} << set.q_log) continue;
        set_field(v, field(v) + set.q);
        ++moved;
      }
      Header h = file->header;
      // The id is recomputed from the moved key. With the old id the tool would stop at the
      // mismatch between header and key and the range check would not be reached.
      h.id = key_id_of(pk);
      const SecretBytes text = format_keyfile(h, pk, std::nullopt);
      write_file(path("moved.pub"), std::string(reinterpret_cast<const char *>(text.data()), text.size()));
      const Outcome o = verify("moved.pub", path("msg"), {"-x", path(set.sig)});
      EXPECT_EQ(o.status, 2) << what << ": " << o.err;
      EXPECT_EQ(o.err, "vorlan: " + path("moved.pub") +
                           ": unusable public key (a coefficient is not below q; no key pair writes it)\n")
          << what;
    }
    // The control: the untouched key on disk verifies the same signature, so what failed above was
    // the move and nothing else.
    const Outcome canonical = verify(set.key, path("msg"), {"-x", path(set.sig)});
    EXPECT_EQ(canonical.status, 0) << set.key << ": " << canonical.err;
  }
}

// Truncated and altered key files are refused with the file's name.
TEST_F(VerifyFailure, DamagedKeyFiles) {
  const std::vector<std::string> pub = lines_of(read_file(path("k.pub")));
  // No comment was given to keygen, so the last line is payload and dropping it makes the key too
  // short.
  std::vector<std::string> short_pub(pub.begin(), pub.end() - 1);
  std::vector<std::string> changed_pub = pub;
  // The changed character still decodes and the length is right. What gives it away is the id in
  // the header, which no longer fits the key.
  changed_pub[4][7] = changed_pub[4][7] == 'A' ? 'B' : 'A';
  const std::vector<std::string> sec = lines_of(read_file(path("k.sec")));
  // Keeps the header and two lines of payload.
  std::vector<std::string> short_sec(sec.begin(), sec.begin() + 3);
  struct Case {
    const char *what;
    std::string name, text;
    bool secret;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"truncated public key", "t.pub", join_lines(short_pub), false, "truncated"},
      {"altered public key", "t.pub", join_lines(changed_pub), false, "the key id in the header"},
      {"truncated secret key", "t.sec", join_lines(short_sec), true, "truncated"},
      {"empty secret key", "t.sec", "", true, "empty file"},
  };
  // The key decides which command is run: a secret key is read by sign and a public one by verify.
  // A damaged key gives status 2 in both, whereas a damaged signature gives 1.
  for (const Case &c : cases) {
    write_file(path(c.name), c.text);
    const Outcome o = c.secret ? vorlan({"sign", "-s", path(c.name), path("msg")}) : verify(c.name, path("msg"));
    EXPECT_EQ(o.status, 2) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(path(c.name) + ": "), std::string::npos) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.what << ": " << o.err;
  }
}

// What copy and paste does to a file: CR LF, indentation, other line widths,
// blank lines. An edited comment is not signed, so it does not matter either.
TEST_F(VerifyFailure, CopyAndPasteSurvives) {
  const std::vector<std::string> pub = lines_of(read_file(path("k.pub")));
  std::string body;
  // The payload as one long string, to be cut again at a width the tool itself does not use.
  for (size_t i = 1; i < pub.size(); ++i) body += pub[i];
  std::string pasted = "\r\n  " + pub[0] + "  \r\n";
  // 76 characters a line in place of 64, each line indented and ended with CR LF, so a reader that
  // counted on fixed columns would fail.
  for (size_t at = 0; at < body.size(); at += 76) pasted += "    " + body.substr(at, 76) + "\r\n";
  pasted += "\r\n";
  write_file(path("pasted.pub"), pasted);
  // A plain comment line after the trusted one. The trusted comment is part of the signed
  // statement and this line is not, so verification must still succeed.
  std::string sig = read_file(path("msg.vsig")) + "comment: added by hand\n";
  write_file(path("commented.sig"), sig);
  const Outcome o = verify("pasted.pub", path("msg"), {"-x", path("commented.sig")});
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(ToolTest, CommentsAreWrittenAsGiven) {
  const Outcome k = vorlan({"keygen", "-p", "p-I", "--no-passphrase", "-c", "alice's key, 2026", "-o", path("k")});
  ASSERT_EQ(k.status, 0) << k.err;
  // The comment is written to both files of the pair and is the last line in each.
  EXPECT_EQ(lines_of(read_file(path("k.pub"))).back(), "comment: alice's key, 2026");
  EXPECT_EQ(lines_of(read_file(path("k.sec"))).back(), "comment: alice's key, 2026");
  write_file(path("msg"), "m");
  ASSERT_EQ(sign("k.sec", path("msg"), {"-c", "release 1.0"}).status, 0);
  // With -c the plain comment follows the trusted comment, so the last line of a signature file is
  // not the trusted comment in this case.
  EXPECT_EQ(lines_of(read_file(path("msg.vsig"))).back(), "comment: release 1.0");
  EXPECT_EQ(verify("k.pub", path("msg")).status, 0);
}

// --- inputs ---------------------------------------------------------------

TEST_F(ToolTest, StandardInputPipedAndRedirected) {
  keygen("k", "p-I", false);
  // Past 2 MiB, so the buffer for a pipe grows twice.
  std::string message((3 << 20) + 1, 'x');
  // One byte that differs from the rest. In a message of equal bytes, blocks copied in the wrong
  // order would go unnoticed.
  message[1 << 20] = 'y';
  // With "-" as the file and no -o, the signature goes to standard output, from where it is saved
  // below.
  const Outcome s = vorlan({"sign", "-s", path("k.sec"), "-"}, piped(message));
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(s.out.starts_with("vorlan signature Vorlan-p-I"));
  write_file(path("stdin.sig"), s.out);
  write_file(path("msg"), message);
  // The piped message and the file with the same content have to give the same result, so this
  // checks that no byte was lost or added on the way in.
  EXPECT_EQ(verify("k.pub", path("msg"), {"-x", path("stdin.sig")}).status, 0);
  const Outcome from_pipe = vorlan({"verify", "-p", path("k.pub"), "-x", path("stdin.sig"), "-"}, piped(message));
  EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
  // A redirected regular file can be handled in another way than a pipe, for example through its
  // known size, so both kinds of standard input are tried.
  const Outcome from_file =
      vorlan({"verify", "-p", path("k.pub"), "-x", path("stdin.sig"), "-"}, redirected(path("msg")));
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  const Outcome other = vorlan({"verify", "-p", path("k.pub"), "-x", path("stdin.sig"), "-"}, piped("y"));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("does not match standard input"), std::string::npos) << other.err;
}

TEST_F(ToolTest, EmptyFileSignsAndVerifies) {
  keygen("k", "p-I", false);
  write_file(path("empty"), "");
  ASSERT_EQ(sign("k.sec", path("empty")).status, 0);
  EXPECT_EQ(verify("k.pub", path("empty")).status, 0);
  // The signature of the empty file is still in place. A single newline has to break it, which
  // shows that an empty message is really bound to its length and content.
  write_file(path("empty"), "\n");
  EXPECT_EQ(verify("k.pub", path("empty")).status, 1);
}

// A sparse file past 1 GiB, signed and verified; its last byte, changed,
// must be noticed. Skipped where every byte costs (VORLAN_SKIP_LARGE).
TEST_F(ToolTest, LargeFile) {
  if (std::getenv("VORLAN_SKIP_LARGE")) GTEST_SKIP() << "VORLAN_SKIP_LARGE is set";
  keygen("k", "p-I", false);
  // One byte more than 2^30, so the last byte lies just past the 1 GiB mark.
  const uint64_t size = (uint64_t{1} << 30) + 1;
  { std::ofstream out(path("big"), std::ios::binary); }
  // Extending a file this way fills it with zeros, and on file systems with sparse files it takes
  // up hardly any disk space.
  fs::resize_file(path("big"), size);
  const Outcome s = sign("k.sec", path("big"));
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(verify("k.pub", path("big")).status, 0);
  {
    // Opened for reading and writing, which keeps the content; an output stream alone would cut
    // the file to nothing. The closing brace ends the stream's life and flushes the byte before
    // verify runs.
    std::fstream f(path("big"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(size - 1));
    f.put('!');
  }
  EXPECT_EQ(verify("k.pub", path("big")).status, 1);
}

// --- help, version, known answers -------------------------------------------

TEST_F(ToolTest, HelpForEveryCommandAndVersion) {
  for (const char *command : {"keygen", "sign", "verify", "kat"}) {
    const Outcome o = vorlan({command, "--help"});
    EXPECT_EQ(o.status, 0) << command;
    EXPECT_TRUE(o.out.starts_with(std::string("Usage: vorlan ") + command)) << o.out;
  }
  const Outcome keygen_help = vorlan({"keygen", "-h"});
  EXPECT_NE(keygen_help.out.find("p-III is the default because"), std::string::npos);
  const Outcome top = vorlan({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_TRUE(top.out.starts_with("Usage: vorlan COMMAND"));
  // No arguments at all is a usage error with status 2, while asking for help is a success.
  const Outcome none = vorlan({});
  EXPECT_EQ(none.status, 2);
  const Outcome version = vorlan({"--version"});
  EXPECT_EQ(version.status, 0);
  // Two versions on one line: the one this project was built as and the one the linked library
  // reports at run time.
  EXPECT_EQ(version.out, std::string("vorlan ") + VORLAN_PROJECT_VERSION + " (library " + vorlan_version() + ")\n");
}

// kat generate writes the start of the shipped files, staged (a symlink at
// the output path is replaced, its target untouched), and kat verify reads
// them back.
TEST_F(ToolTest, KnownAnswerFilesAsTheProgramsDoThem) {
  for (const char *set : {"p-I", "p-III"}) {
    // Written again for each set, as the target that a write through the link would destroy.
    write_file(path("victim"), "keep me\n");
    // The second pass finds the regular file left by the first, and create_symlink fails if the
    // name is taken. On the first pass there is nothing to remove, which is no error.
    fs::remove(path("kat.rsp"));
    fs::create_symlink(path("victim"), path("kat.rsp"));
    const Outcome ours = vorlan({"kat", "generate", "-p", set, "-n", "2", "-o", path("kat.rsp")});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(read_file(path("victim")), "keep me\n");
    const std::string shipped =
        read_file(fs::path(VORLAN_SOURCE_DIR) / "KAT" / (std::string("PQCsignKAT_Vorlan-") + set + ".rsp"));
    // -n 2 writes records 0 and 1, so the output has to equal the shipped file up to the line that
    // opens record 2.
    EXPECT_EQ(read_file(path("kat.rsp")), shipped.substr(0, shipped.find("count = 2\n"))) << set;

    // Run without -p, so the set has to be found from the file itself; the run on the changed file
    // below names it.
    const Outcome passed = vorlan({"kat", "verify", path("kat.rsp")});
    EXPECT_EQ(passed.status, 0) << set << passed.out;
    EXPECT_EQ(passed.out, "Known Answer Tests PASSED. \n\n\n");

    std::string text = read_file(path("kat.rsp"));
    // The last sm line, so the record before it is intact and the fault is found only if the
    // second one is checked too. "sm = " is five characters, so sm + 10 is the sixth hex digit of
    // the value, replaced by another valid digit.
    const size_t sm = text.rfind("sm = ");
    text[sm + 10] = text[sm + 10] == '0' ? '1' : '0';
    write_file(path("kat.rsp"), text);
    const Outcome differs = vorlan({"kat", "verify", "-p", set, path("kat.rsp")});
    // 254, and 253 and 255 below, are distinct from the 1 and 2 of the other commands, and each
    // goes with its own message.
    EXPECT_EQ(differs.status, 254) << set;
    EXPECT_EQ(differs.out, "ERROR: sm is different from <" + path("kat.rsp") + ">\n");
  }
  // An mlen the 400 bytes of the file cannot hold is refused before any
  // allocation or signing.
  std::string hostile = "# Vorlan-p-I\ncount = 0\nseed = 00\nmlen = 2147480000\nmsg = ";
  // Pads the msg value with zeros to 400 bytes in all, far short of the two hex digits per byte
  // that the claimed mlen would need.
  hostile.resize(400, '0');
  write_file(path("hostile.rsp"), hostile);
  const Outcome refused = vorlan({"kat", "verify", path("hostile.rsp")});
  EXPECT_EQ(refused.status, 253);
  EXPECT_EQ(refused.out, "ERROR: unable to read 'mlen' from <" + path("hostile.rsp") + ">\n");

  const Outcome missing = vorlan({"kat", "verify", path("none.rsp")});
  EXPECT_EQ(missing.status, 255);
  EXPECT_EQ(missing.out, "Couldn't open <" + path("none.rsp") + "> for read\n");
  // Too large a count is a usage error like those of the other commands, with status 2 and not one
  // of the statuses above.
  EXPECT_EQ(vorlan({"kat", "generate", "-n", "100001"}).status, 2);
}

}  // namespace
}  // namespace vorlan::cli::testing
