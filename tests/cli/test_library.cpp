// The tool's files through the library's C calls and back: what `vorlan
// sign` writes (prehashed and --whole, both sets, vorlan 0.1's files too)
// verifies with vorlan_file_verify_path; what file_sign and public_key_file
// write `vorlan verify` takes; the two refuse the same signatures, the
// library with its codes; and the example program of the docs runs on the
// tool's signature.
#include <string>
#include <vector>

#include "cli/keyfile.h"
#include "run_tool.h"
#include "tool_fixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::cli::testing {
namespace {

const fs::path fixtures = fs::path(VORLAN_SOURCE_DIR) / "tests/cli/fixtures/v0.1";

struct verified {
  int result;
  std::string comment;
};

// vorlan_file_verify_path of file under the signature and key files given.
verified library_verify(const std::string &sig_file, const std::string &key, const std::string &file,
                        unsigned flags = 0) {
  const std::string sig = read_file(sig_file);
  char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1] = "untouched";
  size_t len = 0;
  const int r = vorlan_file_verify_path(sig.data(), sig.size(), reinterpret_cast<const uint8_t *>(key.data()),
                                        key.size(), flags, file.c_str(), comment, sizeof comment, &len);
  return {r, r == VORLAN_OK ? std::string(comment, len) : ""};
}

// The raw key bytes of a .pub text.
std::string raw_key(const std::string &pub) {
  std::string pk(VORLAN_P3_PUBLICKEY_BYTES, '\0');
  size_t len = 0;
  int set = 0;
  EXPECT_EQ(vorlan_public_key_from_file(pub.data(), pub.size(), reinterpret_cast<uint8_t *>(pk.data()), pk.size(), &len,
                                        &set),
            VORLAN_OK);
  pk.resize(len);
  return pk;
}

const char *const sets[] = {"p-I", "p-III"};

// Signatures the tool made, prehashed with its trusted comment or of the
// whole file, verify in the library under the .pub text and the raw key.
TEST_F(ToolTest, ToolSignaturesVerifyInTheLibrary) {
  write_file(path("release.tar"), std::string(100000, 'r'));
  for (const char *set : sets) {
    SCOPED_TRACE(set);
    keygen(std::string("k") + set, set, false);
    const std::string key = std::string("k") + set;
    const std::string pub = read_file(path(key + ".pub"));
    ASSERT_EQ(sign(key + ".sec", path("release.tar"), {"-t", "release 2.0", "-c", "untrusted"}).status, 0);
    for (const std::string &k : {pub, raw_key(pub)}) {
      const verified v = library_verify(path("release.tar.vsig"), k, path("release.tar"), VORLAN_FILE_PREHASHED_ONLY);
      EXPECT_EQ(v.result, VORLAN_OK);
      EXPECT_EQ(v.comment, "release 2.0");
    }
    ASSERT_EQ(sign(key + ".sec", path("release.tar"), {"--whole", "-o", path("whole.vsig")}).status, 0);
    EXPECT_EQ(library_verify(path("whole.vsig"), pub, path("release.tar")).result, VORLAN_OK);
    EXPECT_EQ(library_verify(path("whole.vsig"), pub, path("release.tar"), VORLAN_FILE_PREHASHED_ONLY).result,
              VORLAN_ERR_WHOLE_MESSAGE);
  }
}

// vorlan 0.1's whole-message signatures verify, with an empty trusted comment.
TEST(OldSignaturesInTheLibrary, KeepVerifying) {
  for (const char *set : sets) {
    const fs::path d = fixtures / set;
    const std::string pub = read_file(d / "key.pub");
    for (const char *file : {"message.txt", "empty"}) {
      SCOPED_TRACE(std::string(set) + " " + file);
      const std::string msg = (d / file).string();
      const verified v = library_verify(msg + ".sig", pub, msg);
      EXPECT_EQ(v.result, VORLAN_OK);
      EXPECT_EQ(v.comment, "");
      EXPECT_EQ(library_verify(msg + ".sig", pub, msg, VORLAN_FILE_PREHASHED_ONLY).result, VORLAN_ERR_WHOLE_MESSAGE);
      const std::string other = read_file(fixtures / (std::string(set) == "p-I" ? "p-III" : "p-I") / "key.pub");
      EXPECT_EQ(library_verify(msg + ".sig", other, msg).result, VORLAN_ERR_OTHER_SET);
    }
  }
}

// A file signed through the library: the .vsig of file_sign and the .pub of
// public_key_file are files `vorlan verify` takes, with the trusted comment.
TEST_F(ToolTest, LibrarySignaturesVerifyInTheTool) {
  using sign_call = int (*)(char *, size_t, size_t *, vorlan_message_source, void *, const char *, size_t, const char *,
                            size_t, const uint8_t *);
  using pub_call = int (*)(char *, size_t, size_t *, const uint8_t *, const char *, size_t);
  struct per_set {
    const char *name;
    sign_call file_sign;
    pub_call public_key_file;
    size_t signature_max, public_key_file_max;
  };
  const per_set calls[] = {
      {"p-I", vorlan_p1_file_sign, vorlan_p1_public_key_file, VORLAN_P1_FILE_SIGNATURE_MAX_BYTES,
       VORLAN_P1_PUBLIC_KEY_FILE_MAX_BYTES},
      {"p-III", vorlan_p3_file_sign, vorlan_p3_public_key_file, VORLAN_P3_FILE_SIGNATURE_MAX_BYTES,
       VORLAN_P3_PUBLIC_KEY_FILE_MAX_BYTES},
  };
  const std::string content(3 << 20, 'z');  // more than one of the tool's read chunks
  write_file(path("data"), content);
  for (const per_set &c : calls) {
    SCOPED_TRACE(c.name);
    keygen("k", c.name, false);
    Result<KeyFile> sec = parse_keyfile(read_file(path("k.sec")));
    ASSERT_TRUE(sec.ok());
    struct whole_text {
      const std::string *text;
      bool given = false;
      static int next(void *context, const uint8_t **chunk, size_t *len) {
        whole_text &w = *static_cast<whole_text *>(context);
        *chunk = reinterpret_cast<const uint8_t *>(w.text->data());
        *len = w.given ? 0 : w.text->size();
        w.given = true;
        return 0;
      }
    } source{&content};
    std::string vsig(c.signature_max, '\0');
    size_t len = 0;
    ASSERT_EQ(c.file_sign(vsig.data(), vsig.size(), &len, whole_text::next, &source, "made by the library", 19,
                          "unsigned", 8, sec->payload.data()),
              VORLAN_OK);
    vsig.resize(len);
    write_file(path("data.vsig"), vsig);
    Outcome o = verify("k.pub", path("data"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Signature verified\nTrusted comment: made by the library\n");

    // The library's .pub of the tool's key is the tool's, byte for byte.
    const std::string pk = raw_key(read_file(path("k.pub")));
    std::string pub(c.public_key_file_max, '\0');
    ASSERT_EQ(c.public_key_file(pub.data(), pub.size(), &len, reinterpret_cast<const uint8_t *>(pk.data()), nullptr, 0),
              VORLAN_OK);
    pub.resize(len);
    EXPECT_EQ(pub, read_file(path("k.pub")));  // keygen without -c writes no comment line
    write_file(path("library.pub"), pub);
    o = verify("library.pub", path("data"), {"-Q"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "made by the library\n");
    fs::remove(path("k.pub"));
    fs::remove(path("k.sec"));
  }
}

// Every signature the tool refuses, the library refuses, with the code that
// names the reason; and what the tool accepts, the library accepts.
TEST_F(ToolTest, TheToolAndTheLibraryRefuseTheSameSignatures) {
  for (const char *set : sets) {
    SCOPED_TRACE(set);
    const std::string other_set = std::string(set) == "p-I" ? "p-III" : "p-I";
    keygen("k", set, false);
    keygen("other", set, false);
    keygen("far", other_set, false);
    write_file(path("msg"), "a release\n");
    ASSERT_EQ(sign("k.sec", path("msg"), {"-t", "release 1.0"}).status, 0);
    ASSERT_EQ(sign("other.sec", path("msg"), {"-t", "release 1.0", "-o", path("other.vsig")}).status, 0);
    ASSERT_EQ(sign("far.sec", path("msg"), {"-t", "release 1.0", "-o", path("far.vsig")}).status, 0);
    const std::vector<std::string> lines = lines_of(read_file(path("msg.vsig")));
    std::vector<std::string> altered = lines;
    altered[1][0] = altered[1][0] == 'A' ? 'B' : 'A';
    write_file(path("altered.vsig"), join_lines(altered));
    std::vector<std::string> retold = lines;
    retold[retold.size() - 1] = "trusted comment: release 1.1";
    write_file(path("retold.vsig"), join_lines(retold));
    write_file(path("malformed.vsig"), join_lines({lines[0], lines[1]}));
    write_file(path("changed"), "a release!\n");
    // msg.vsig relabelled as a whole-message signature of its own statement,
    // a file that begins with the context (and which it signs).
    std::string statement("VORLAN-STATEMENT\0\x01"s);
    statement += std::string(1, static_cast<char>(std::string(set).size() + 7)) + "Vorlan-" + set + "\x08SHAKE256\x40";
    statement += shake256_bytes(read_file(path("msg"))) + "\0\x0brelease 1.0"s;
    write_file(path("statement"), statement);
    std::vector<std::string> relabelled = lines;
    relabelled[0].resize(relabelled[0].find(" prehashed"));
    relabelled.pop_back();
    write_file(path("relabelled.vsig"), join_lines(relabelled));

    struct refusal {
      const char *name;
      std::string signature, file;
      int tool_status, library_result;
    };
    const refusal cases[] = {
        {"good", "msg.vsig", "msg", 0, VORLAN_OK},
        {"altered file", "msg.vsig", "changed", 1, VORLAN_ERR_BAD_SIGNATURE},
        {"altered signature", "altered.vsig", "msg", 1, VORLAN_ERR_BAD_SIGNATURE},
        {"altered trusted comment", "retold.vsig", "msg", 1, VORLAN_ERR_BAD_SIGNATURE},
        {"another key", "other.vsig", "msg", 1, VORLAN_ERR_OTHER_KEY},
        {"another set", "far.vsig", "msg", 1, VORLAN_ERR_OTHER_SET},
        {"malformed signature", "malformed.vsig", "msg", 1, VORLAN_ERR_FORMAT},
        {"whole-message of a statement", "relabelled.vsig", "statement", 1, VORLAN_ERR_RESERVED_PREFIX},
        {"unreadable file", "msg.vsig", "missing", 2, VORLAN_ERR_SOURCE},
    };
    const std::string pub = read_file(path("k.pub"));
    for (const refusal &c : cases) {
      SCOPED_TRACE(c.name);
      const Outcome o = verify("k.pub", path(c.file), {"-x", path(c.signature)});
      EXPECT_EQ(o.status, c.tool_status) << o.err;
      EXPECT_EQ(library_verify(path(c.signature), pub, path(c.file)).result, c.library_result);
    }
    for (const char *name : {"k", "other", "far"}) {
      fs::remove(path(std::string(name) + ".pub"));
      fs::remove(path(std::string(name) + ".sec"));
    }
  }
}

// The example of the docs (examples/c/verify_file.c), built against the
// library, checks what the tool signed.
TEST_F(ToolTest, TheDocsExampleVerifiesTheToolsSignature) {
  keygen("k", "p-III", false);
  write_file(path("release.tar"), "the release\n");
  ASSERT_EQ(sign("k.sec", path("release.tar"), {"-t", "release 3.0"}).status, 0);
  Outcome o = run_program(VERIFY_FILE_EXAMPLE, {path("k.pub"), path("release.tar.vsig"), path("release.tar")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, path("release.tar") + ": verified; trusted comment: release 3.0\n");
  write_file(path("release.tar"), "the release, changed\n");
  o = run_program(VERIFY_FILE_EXAMPLE, {path("k.pub"), path("release.tar.vsig"), path("release.tar")});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(o.err, path("release.tar") + ": not verified (-3)\n");
}

// The C block of a Markdown page that follows the line holding `after`.
std::string c_block(const std::string &page, const std::string &after) {
  const size_t at = page.find(after);
  EXPECT_NE(at, std::string::npos) << after;
  const size_t from = page.find("```c\n", at) + 5;
  return page.substr(from, page.find("```\n", from) - from);
}

// The docs show the program that runs: api.md all of it but its opening
// comment, the README a part, every line of code of which is the program's.
TEST(DocsExample, IsTheProgramThatRuns) {
  const std::string program = read_file(fs::path(VORLAN_SOURCE_DIR) / "examples/c/verify_file.c");
  const std::string body = program.substr(program.find("#include"));
  EXPECT_EQ(c_block(read_file(fs::path(VORLAN_SOURCE_DIR) / "docs/api.md"), "A program that checks a file signed"),
            body);
  const std::string part =
      c_block(read_file(fs::path(VORLAN_SOURCE_DIR) / "README.md"), "A file signed with `vorlan sign`, checked from C");
  size_t code_lines = 0;
  for (const std::string &line : lines_of(part)) {
    if (line.empty() || line.starts_with("/*")) continue;
    ++code_lines;
    EXPECT_NE(program.find(line), std::string::npos) << line;
  }
  EXPECT_GE(code_lines, 4u);
}

}  // namespace
}  // namespace vorlan::cli::testing
