// The C calls on the vorlan tool's files: signatures written by file_sign
// verify, and every refusal the tool makes the calls make too, each with its
// code; the comment rules of the writers; public key files both ways; and
// verify_path reading a large file in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "lib/keyfile.hpp"
#include "lib_test_util.hpp"
#include "scheme/sign.hpp"
#include "vorlan/vorlan.h"
#include "vorlan/vorlan.hpp"

// Counts the C++ allocations made while `counting`: the file calls make none.
namespace {
// Raised just before a measured library call and lowered right after it, so that strings, vectors
// and GoogleTest's own messages stay out of the count. Plain globals are enough here because the
// measured calls are made directly from the test body.
bool counting = false;
// Set back to 0 before each measured call. It counts requests that reach operator new, so a direct
// malloc inside a call would not show up.
size_t allocations = 0;
}  // namespace

// GCC sees the free of a pointer from operator new, which is the pair here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// This definition replaces the global operator new for the whole test program, the library linked
// into it included. The default array form forwards here, so new[] is counted too. A request for 0
// bytes asks malloc for 1, since malloc(0) may return null while operator new has to return a
// pointer or throw.
void *operator new(size_t n) {
  if (counting) ++allocations;
  if (void *p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
// The memory came from malloc, so both delete forms have to be replaced along with operator new.
// The sized form below is the one a compiler may call when it knows the object's size.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace vorlan::lib::test {
namespace {

namespace fs = std::filesystem;

// The per-set file calls, by set.
struct file_calls {
  // The arguments in order: output buffer, its capacity, the length written, the message source
  // and its context, the trusted comment and its length, the plain comment and its length, the
  // secret key.
  int (*file_sign)(char *, size_t, size_t *, vorlan_message_source, void *, const char *, size_t, const char *, size_t,
                   const uint8_t *);
  // Takes the same arguments as file_sign, but the last one is a key made by secret_key_prepare.
  int (*file_sign_prepared)(char *, size_t, size_t *, vorlan_message_source, void *, const char *, size_t, const char *,
                            size_t, const uint8_t *);
  int (*public_key_file)(char *, size_t, size_t *, const uint8_t *, const char *, size_t);
  // Output buffers in these tests are given these sizes. The tests also check that the longest
  // permitted comments fill them exactly, so they are exact maxima and not loose bounds.
  size_t signature_max, public_key_file_max;
  // The number vorlan_public_key_from_file is expected to report for a key of this set.
  int c_id;
  // The scheme's own signing, which signs any message (the statement context
  // included): for whole-message signatures the library's calls refuse to make.
  int (*scheme_signature)(uint8_t *, const uint8_t *, uint64_t, const uint8_t *, const uint8_t *);
};

// The two tables are built on first use and live until the program ends, so callers may keep the
// reference. The tag is compared as text, not as a pointer, and a tag other than "p1" selects p3.
const file_calls &calls_of(const api_set &s) {
  static const file_calls p1{vorlan_p1_file_sign,
                             vorlan_p1_file_sign_prepared,
                             vorlan_p1_public_key_file,
                             VORLAN_P1_FILE_SIGNATURE_MAX_BYTES,
                             VORLAN_P1_PUBLIC_KEY_FILE_MAX_BYTES,
                             VORLAN_ID_P1,
                             crypto_sign_signature_derand<P1>};
  static const file_calls p3{vorlan_p3_file_sign,
                             vorlan_p3_file_sign_prepared,
                             vorlan_p3_public_key_file,
                             VORLAN_P3_FILE_SIGNATURE_MAX_BYTES,
                             VORLAN_P3_PUBLIC_KEY_FILE_MAX_BYTES,
                             VORLAN_ID_P3,
                             crypto_sign_signature_derand<P3>};
  return std::string_view(s.tag) == "p1" ? p1 : p3;
}

// Relies on api_sets holding p1 at index 0 and p3 at index 1.
const api_set &other_set(const api_set &s) { return std::string_view(s.tag) == "p1" ? api_sets[1] : api_sets[0]; }
set_id id_of(const api_set &s) { return std::string_view(s.tag) == "p1" ? set_id::p1 : set_id::p3; }

// A message handed over in pieces of at most `piece` bytes; fails at the
// first call if told to.
struct pieces {
  // A constructor rather than aggregate initialisation: in a table of cases
  // g++ -O3 took the aggregate's string for uninitialised.
  pieces(std::string t, size_t p = 7, bool f = false) : text(std::move(t)), piece(p), fail(f) {}
  // Owned here, and the chunks handed out point into it, so the object has to outlive the call
  // that reads it.
  std::string text;
  size_t piece;
  bool fail;
  // Bytes handed out so far. It is never rewound, so a second pass over the same message needs a
  // fresh object. A value of 0 after a call shows that the call did not read the file.
  size_t at = 0;
  // The callback given to the C calls. A non-zero return reports a read failure, and a zero-length
  // chunk with return 0 marks the end. The 30-byte test message in pieces of 7 arrives as 7, 7, 7,
  // 7, 2 and then 0 bytes.
  static int next(void *context, const uint8_t **chunk, size_t *len) {
    pieces &p = *static_cast<pieces *>(context);
    if (p.fail) return 1;
    *len = std::min(p.piece, p.text.size() - p.at);
    *chunk = reinterpret_cast<const uint8_t *>(p.text.data()) + p.at;
    // Moves on only after the chunk pointer has been taken from the old position; the other way
    // round would skip the first piece.
    p.at += *len;
    return 0;
  }
};

// Signs into a buffer of the maximum size and cuts it to the length reported. Failures go through
// EXPECT_EQ because the ASSERT macros need a function returning void. A null comment is passed on
// as null with length 0, which is different from an empty comment.
std::string file_signature(const api_set &s, const bytes &sk, const std::string &message, const std::string &trusted,
                           const char *comment = nullptr) {
  std::string out(calls_of(s).signature_max, '\0');
  size_t len = 0;
  pieces p{message};
  EXPECT_EQ(calls_of(s).file_sign(out.data(), out.size(), &len, pieces::next, &p, trusted.data(), trusted.size(),
                                  comment, comment ? std::strlen(comment) : 0, sk.data()),
            VORLAN_OK);
  out.resize(len);
  return out;
}

// The comment is fixed to "a key", 5 bytes, and PublicKeyFiles looks for exactly that line in the
// text and signs for a buffer of that size.
std::string public_key_text(const api_set &s, const bytes &pk) {
  std::string out(calls_of(s).public_key_file_max, '\0');
  size_t len = 0;
  EXPECT_EQ(calls_of(s).public_key_file(out.data(), out.size(), &len, pk.data(), "a key", 5), VORLAN_OK);
  out.resize(len);
  return out;
}

// A whole-message signature file of message, as vorlan 0.1 wrote them.
std::string whole_signature(const api_set &s, const signed_material &keys, const std::string &message) {
  bytes sig(s.signature_bytes);
  // Fixed randomness, first byte 9 and the rest 0, so the signature does not change from run to
  // run.
  const uint8_t rnd[VORLAN_SEED_BYTES] = {9};
  EXPECT_EQ(calls_of(s).scheme_signature(sig.data(), reinterpret_cast<const uint8_t *>(message.data()), message.size(),
                                         keys.sk.data(), rnd),
            VORLAN_OK);
  const file_header h{file_kind::signature, id_of(s), key_id_of(keys.pk), false, false};
  // write_file is given a pointer and no capacity, so the text has to be sized beforehand from the
  // same header and the same absent comments that are then written.
  std::string text(file_text_bytes(h, std::nullopt, std::nullopt), '\0');
  write_file(h, sig, std::nullopt, std::nullopt, text.data());
  return text;
}

// text with its first base64 line's first character replaced: a change of the
// signature's leading bytes (the challenge digest), so -3 and never -2.
std::string with_altered_payload(std::string text) {
  // Skips the header line and lands on the first character of the second line, where the base64
  // begins.
  const size_t at = text.find('\n') + 1;
  // The replacement is another letter of the base64 alphabet and the length stays the same, so the
  // text still decodes. Only the top six bits of the first payload byte differ, which makes the
  // refusal come from the contents and not from the format.
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// Replaces the first occurrence. If from is absent, the expectation names it first and then
// string::replace throws std::out_of_range, so a case cannot go on with unaltered text.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

const std::string message = "the release, as it was signed\n";
// Built with an explicit length, so a zero byte in the context would not cut it short.
const std::string context(VORLAN_STATEMENT_CONTEXT, VORLAN_STATEMENT_CONTEXT_BYTES);

// One row of the refusal table. Rows are filled by position, so the order of the fields matters,
// and the two with defaults come last so that most rows can leave them out.
struct verify_case {
  const char *name;
  std::string signature;
  std::string key;  // a .pub text or the raw key
  unsigned flags;
  // How the file is served, including the piece size and whether reading it fails.
  pieces file;
  int want;
  std::string comment = "";  // on success
  // The default leaves room for the longest trusted comment and its terminating zero.
  size_t comment_cap = VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1;
};

// Holds no state. The parameter is the set under test, so each TEST_P below runs once for each
// entry of api_sets.
class FileVerify : public ::testing::TestWithParam<api_set> {};

// Besides the codes, the table fixes which refusal wins when several apply. An altered signature
// by another key gives the other-key code, not the bad-signature one. A malformed raw key is
// reported although its file would fail to read, so the key is checked before the source is
// called.
TEST_P(FileVerify, EachRefusalHasItsCode) {
  const api_set &s = GetParam();
  const signed_material &keys = material_for(s);
  // A second key pair of the same set, made from a different number than the other set's pair, for
  // signatures that are well formed but belong to someone else.
  const signed_material other_key = make_material(s, 2);
  const signed_material other_set_keys = make_material(other_set(s), 3);
  const std::string pub = public_key_text(s, keys.pk);
  // The raw key's bytes in a std::string, so that it fits the same field as a .pub text. It may
  // contain zero bytes and is therefore passed with its size.
  const std::string raw(keys.pk.begin(), keys.pk.end());
  const std::string vsig = file_signature(s, keys.sk, message, "release 1.0");
  const std::string whole = whole_signature(s, keys, message);
  bytes unreduced = keys.pk;
  std::fill(unreduced.begin(), unreduced.begin() + 64, 0xFF);  // coefficients of t at 2^q_log - 1, above q
  const std::string other_raw(other_set_keys.pk.begin(), other_set_keys.pk.end());

  // The two comment buffer rows bracket the limit: "release 1.0" has 11 characters, so with the
  // terminating zero a capacity of 12 succeeds and 11 is refused. Piece sizes of 1, 3, 7 and 4096
  // show that the split of the file does not affect the outcome.
  const verify_case cases[] = {
      {"prehashed under the .pub", vsig, pub, 0, {message}, VORLAN_OK, "release 1.0"},
      {"prehashed under the raw key", vsig, raw, 0, {message, 1}, VORLAN_OK, "release 1.0"},
      {"prehashed, prehashed only", vsig, pub, VORLAN_FILE_PREHASHED_ONLY, {message, 4096}, VORLAN_OK, "release 1.0"},
      {"whole-message", whole, pub, 0, {message}, VORLAN_OK, ""},
      {"whole-message, raw key", whole, raw, 0, {message, 3}, VORLAN_OK, ""},
      {"exact comment buffer", vsig, pub, 0, {message}, VORLAN_OK, "release 1.0", 12},
      {"altered file", vsig, pub, 0, {message + "!"}, VORLAN_ERR_BAD_SIGNATURE},
      {"altered file, whole-message", whole, pub, 0, {"x" + message}, VORLAN_ERR_BAD_SIGNATURE},
      {"altered trusted comment",
       replaced(vsig, "release 1.0", "release 1.1"),
       pub,
       0,
       {message},
       VORLAN_ERR_BAD_SIGNATURE},
      {"altered signature", with_altered_payload(vsig), pub, 0, {message}, VORLAN_ERR_BAD_SIGNATURE},
      {"altered whole-message signature", with_altered_payload(whole), pub, 0, {message}, VORLAN_ERR_BAD_SIGNATURE},
      {"another key's signature",
       file_signature(s, other_key.sk, message, "release 1.0"),
       pub,
       0,
       {message},
       VORLAN_ERR_OTHER_KEY},
      {"another key's, raw key",
       file_signature(s, other_key.sk, message, "x"),
       raw,
       0,
       {message},
       VORLAN_ERR_OTHER_KEY},
      {"another key's, altered too",
       with_altered_payload(file_signature(s, other_key.sk, message, "x")),
       pub,
       0,
       {message},
       VORLAN_ERR_OTHER_KEY},
      {"the other set's .pub",
       vsig,
       public_key_text(other_set(s), other_set_keys.pk),
       0,
       {message},
       VORLAN_ERR_OTHER_SET},
      {"the other set's raw key", vsig, other_raw, 0, {message}, VORLAN_ERR_OTHER_SET},
      {"whole-message, prehashed only", whole, pub, VORLAN_FILE_PREHASHED_ONLY, {message}, VORLAN_ERR_WHOLE_MESSAGE},
      {"whole-message of a file that begins with the context",
       whole_signature(s, keys, context + "tail"),
       pub,
       0,
       {context + "tail", 5},
       VORLAN_ERR_RESERVED_PREFIX},
      {"unreadable file", vsig, pub, 0, {message, 7, true}, VORLAN_ERR_SOURCE},
      {"unreadable file, whole-message", whole, pub, 0, {message, 7, true}, VORLAN_ERR_SOURCE},
      {"a raw key not in its one form",
       vsig,
       std::string(unreduced.begin(), unreduced.end()),
       0,
       {message, 7, true},
       VORLAN_ERR_PUBLIC_KEY},
      {"not a signature file", "hello", pub, 0, {message}, VORLAN_ERR_FORMAT},
      {"empty signature text", "", pub, 0, {message}, VORLAN_ERR_FORMAT},
      {"a public key file as signature", pub, pub, 0, {message}, VORLAN_ERR_FORMAT},
      {"signature cut short", vsig.substr(0, vsig.size() / 2), pub, 0, {message}, VORLAN_ERR_FORMAT},
      {"prehashed mark without its trusted comment",
       replaced(vsig, "trusted comment: release 1.0\n", ""),
       pub,
       0,
       {message},
       VORLAN_ERR_FORMAT},
      {"not a key file", vsig, "hello", 0, {message}, VORLAN_ERR_FORMAT},
      {"a signature as key", vsig, vsig, 0, {message}, VORLAN_ERR_FORMAT},
      {"a key file whose id is not its key's",
       vsig,
       replaced(pub, key_id_of(keys.pk).hex(), key_id_of(other_key.pk).hex()),
       0,
       {message},
       VORLAN_ERR_FORMAT},
      {"comment buffer one byte short", vsig, pub, 0, {message}, VORLAN_ERR_ARGUMENT, "", 11},
      {"a flag unknown", vsig, pub, 2, {message}, VORLAN_ERR_ARGUMENT},
  };
  for (const verify_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because reading advances its position and the table is const.
    pieces file = c.file;
    // Two bytes more than the call is told about. With a capacity of 12 the vector has 14 bytes,
    // and index 12 is the first one the call must leave as '#'.
    std::vector<char> comment(c.comment_cap + 2, '#');
    // An arbitrary value that no comment here has as its length, so a write on failure would be
    // noticed.
    size_t comment_len = 12345;
    allocations = 0;
    counting = true;
    const int r = vorlan_file_verify(c.signature.data(), c.signature.size(),
                                     reinterpret_cast<const uint8_t *>(c.key.data()), c.key.size(), c.flags,
                                     pieces::next, &file, comment.data(), c.comment_cap, &comment_len);
    // Lowered before the first expectation, since GoogleTest may allocate while it builds its
    // messages.
    counting = false;
    EXPECT_EQ(allocations, 0u) << "the file calls allocate nothing";
    EXPECT_EQ(r, c.want);
    if (r == VORLAN_OK) {
      EXPECT_EQ(comment_len, c.comment.size());
      // Comparing as a C string also checks that the comment was terminated at the right place.
      EXPECT_STREQ(comment.data(), c.comment.c_str());
      EXPECT_EQ(comment[c.comment_cap], '#') << "written past comment_cap";
    } else {
      EXPECT_EQ(comment_len, 12345u) << "written on failure";
      EXPECT_EQ(comment[0], '#') << "written on failure";
    }
  }
}

// What copy and paste does to a signature and its key (CR LF, indented and
// rewrapped lines, blank lines) changes nothing.
TEST_P(FileVerify, TakesTextAsCopyAndPasteLeavesIt) {
  // The signature and the key are both put through the same mangling, so one verification covers
  // the reader for both kinds of file.
  const api_set &s = GetParam();
  const signed_material &keys = material_for(s);
  // Every line indented and ended with CR LF, blank lines between, and the
  // base64 lines rewrapped at 40 characters.
  const auto mangle = [](const std::string &text) {
    std::string out;
    bool first = true;
    // Walks the lines by their line ends. Text after the last one would be dropped, so the input
    // has to end with a newline.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      // A line counts as base64 if it has no colon and is not the first. The first line needs its
      // own exclusion because the header has no colon either, and it must not be broken in two.
      const bool base64 = !first && line.find(':') == std::string::npos;
      // A base64 line is cut every 40 characters, so one of 100 becomes 40, 40 and 20. Header and
      // comment lines advance by their whole length and are written once. An empty line gives no
      // output.
      for (size_t from = 0; from < line.size(); from += base64 ? 40 : line.size())
        out += "  " + line.substr(from, base64 ? 40 : line.size()) + " \r\n\r\n";
      first = false;
    }
    return out;
  };
  const std::string vsig = mangle(file_signature(s, keys.sk, message, "pasted"));
  const std::string pub = mangle(public_key_text(s, keys.pk));
  pieces file{message};
  char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1];
  size_t len = 0;
  ASSERT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), reinterpret_cast<const uint8_t *>(pub.data()), pub.size(), 0,
                               pieces::next, &file, comment, sizeof comment, &len),
            VORLAN_OK);
  EXPECT_STREQ(comment, "pasted");
}

// Null pointers are -5; comment and comment_len may be null with no capacity.
TEST_P(FileVerify, NullPointers) {
  // Each call spoils one argument and keeps the others valid, so the code can be traced to that
  // argument.
  const api_set &s = GetParam();
  const signed_material &keys = material_for(s);
  const std::string vsig = file_signature(s, keys.sk, message, "n");
  const uint8_t *pk = keys.pk.data();
  const size_t n = keys.pk.size();
  char comment[4];
  size_t len;
  pieces file{message};
  EXPECT_EQ(vorlan_file_verify(nullptr, 1, pk, n, 0, pieces::next, &file, nullptr, 0, nullptr), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), nullptr, n, 0, pieces::next, &file, nullptr, 0, nullptr),
            VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), pk, n, 0, nullptr, &file, nullptr, 0, nullptr),
            VORLAN_ERR_ARGUMENT);
  // A null comment is refused when its capacity is 4, although the same null with capacity 0 is
  // accepted below.
  EXPECT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), pk, n, 0, pieces::next, &file, nullptr, 4, &len),
            VORLAN_ERR_ARGUMENT);
  // A comment buffer without a place for its length is refused as well.
  EXPECT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), pk, n, 0, pieces::next, &file, comment, 4, nullptr),
            VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(vorlan_file_verify_path(vsig.data(), vsig.size(), pk, n, 0, nullptr, nullptr, 0, nullptr),
            VORLAN_ERR_ARGUMENT);
  // The same arguments with nothing spoiled succeed, which shows that the refusals above came from
  // the null pointers. The source is shared by these calls, so this also shows that none of them
  // had read from it: a moved position would have left a shorter message and a bad signature.
  EXPECT_EQ(vorlan_file_verify(vsig.data(), vsig.size(), pk, n, 0, pieces::next, &file, nullptr, 0, nullptr),
            VORLAN_OK);
}

// verify_path: the file's bytes, -7 for a file that cannot be opened or read.
TEST_P(FileVerify, PathOfTheFile) {
  const api_set &s = GetParam();
  const signed_material &keys = material_for(s);
  const std::string vsig = file_signature(s, keys.sk, message, "on disk");
  // The process id and the set's tag keep parallel runs and the two sets out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("vorlan_files_" + std::to_string(::getpid()) + s.tag);
  fs::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before it is verified.
  std::ofstream(dir / "release") << message;
  std::ofstream(dir / "changed") << message << "!";
  const auto verify = [&](const fs::path &p) {
    char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1];
    size_t len = 0;
    return vorlan_file_verify_path(vsig.data(), vsig.size(), keys.pk.data(), keys.pk.size(), 0, p.c_str(), comment,
                                   sizeof comment, &len);
  };
  EXPECT_EQ(verify(dir / "release"), VORLAN_OK);
  EXPECT_EQ(verify(dir / "changed"), VORLAN_ERR_BAD_SIGNATURE);
  EXPECT_EQ(verify(dir / "missing"), VORLAN_ERR_SOURCE);
  // On Linux a directory can be opened for reading and fails only at the first read, so this
  // covers a read error where the missing file covers an open error.
  EXPECT_EQ(verify(dir), VORLAN_ERR_SOURCE) << "a directory cannot be read";
  fs::remove_all(dir);
}

// The writers' rules on comments, and their output buffer: -5 before the file
// is read, nothing written; the exact size fits.
TEST_P(FileVerify, FileSignRefusesWhatTheFormatCannotHold) {
  // Each accepted case is also verified, then signed again into a buffer of exactly its size and
  // into one a byte shorter. Refused cases must leave both the source and the output untouched.
  const api_set &s = GetParam();
  const file_calls &f = calls_of(s);
  const signed_material &keys = material_for(s);
  struct sign_case {
    const char *name;
    std::string trusted;
    // No value stands for a null pointer and an empty string for a comment of length 0; both are
    // accepted.
    std::optional<std::string> comment;
    int want;
  };
  // The length limit is bracketed in bytes for both comments: 1024 is accepted and 1025 refused.
  // The text rules are tried mainly on the trusted comment, with one row for a line end in the
  // plain one.
  const sign_case cases[] = {
      {"plain", "release 1.0", std::nullopt, VORLAN_OK},
      {"empty trusted comment", "", "", VORLAN_OK},
      {"longest comments", std::string(1024, 't'), std::string(1024, 'c'), VORLAN_OK},
      {"UTF-8", "r\xc3\xa9lease", "\xe2\x82\xac", VORLAN_OK},
      {"trusted comment too long", std::string(1025, 't'), std::nullopt, VORLAN_ERR_ARGUMENT},
      {"comment too long", "t", std::string(1025, 'c'), VORLAN_ERR_ARGUMENT},
      {"a line end", "two\nlines", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"a control character", "bell\x07", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"not UTF-8", "\xff", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"a bidirectional override", "a\xe2\x80\xae", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"a space at the end", "release ", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"a space at the start", " release", std::nullopt, VORLAN_ERR_ARGUMENT},
      {"a line end in the comment", "t", "a\nb", VORLAN_ERR_ARGUMENT},
  };
  for (const sign_case &c : cases) {
    SCOPED_TRACE(c.name);
    // One byte more than the capacity passed to the call. It has to stay '#' on success, and the
    // whole buffer has to on refusal.
    std::string out(f.signature_max + 1, '#');
    size_t len = 0;
    pieces file{message};
    const char *comment = c.comment ? c.comment->c_str() : nullptr;
    allocations = 0;
    counting = true;
    const int r = f.file_sign(out.data(), f.signature_max, &len, pieces::next, &file, c.trusted.data(),
                              c.trusted.size(), comment, c.comment ? c.comment->size() : 0, keys.sk.data());
    counting = false;
    EXPECT_EQ(allocations, 0u) << "the file calls allocate nothing";
    ASSERT_EQ(r, c.want);
    if (r != VORLAN_OK) {
      // The comments have to be checked before the source is called, so a refusal costs no pass
      // over the file.
      EXPECT_EQ(file.at, 0u) << "read before refusing";
      EXPECT_EQ(out, std::string(f.signature_max + 1, '#'));
      continue;
    }
    EXPECT_EQ(out[f.signature_max], '#');
    out.resize(len);
    // The first source is at its end after signing, so verification needs a new one.
    pieces again{message};
    char got[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1];
    size_t got_len = 0;
    EXPECT_EQ(vorlan_file_verify(out.data(), out.size(), keys.pk.data(), keys.pk.size(), 0, pieces::next, &again, got,
                                 sizeof got, &got_len),
              VORLAN_OK);
    EXPECT_EQ(std::string(got, got_len), c.trusted);
    // The same text in a buffer of exactly its size; one byte less is -5.
    std::string exact(len, '\0');
    pieces once{message};
    // A capacity equal to the text length is enough, so the writer needs no room for a terminating
    // zero.
    EXPECT_EQ(f.file_sign(exact.data(), len, &got_len, pieces::next, &once, c.trusted.data(), c.trusted.size(), comment,
                          c.comment ? c.comment->size() : 0, keys.sk.data()),
              VORLAN_OK);
    pieces short_file{message};
    EXPECT_EQ(f.file_sign(exact.data(), len - 1, &got_len, pieces::next, &short_file, c.trusted.data(),
                          c.trusted.size(), comment, c.comment ? c.comment->size() : 0, keys.sk.data()),
              VORLAN_ERR_ARGUMENT);
  }
  // The longest text is the maximum.
  const std::string longest_comment(1024, 'c');
  // Both comments at 1024 bytes give a text of exactly signature_max, which ties the public
  // constant to what the writer really produces.
  const std::string longest = file_signature(s, keys.sk, message, std::string(1024, 't'), longest_comment.c_str());
  EXPECT_EQ(longest.size(), f.signature_max);
  std::string out(f.signature_max, '\0');
  size_t len = 0;
  // The same failing source serves both calls below. With good arguments its failure is reported,
  // while a null trusted comment of length 1 gives the argument code, so arguments are checked
  // first.
  pieces failing{message, 7, true};
  EXPECT_EQ(f.file_sign(out.data(), out.size(), &len, pieces::next, &failing, "t", 1, nullptr, 0, keys.sk.data()),
            VORLAN_ERR_SOURCE);
  EXPECT_EQ(f.file_sign(out.data(), out.size(), &len, pieces::next, &failing, nullptr, 1, nullptr, 0, keys.sk.data()),
            VORLAN_ERR_ARGUMENT);
}

// A prepared key signs what the key signs: the same header, comments and key
// id; -5 for a buffer that holds no prepared key of the set.
TEST_P(FileVerify, FileSignPrepared) {
  const api_set &s = GetParam();
  const file_calls &f = calls_of(s);
  const signed_material &keys = material_for(s);
  // Words of 64 bits give the buffer 8-byte alignment, which a byte vector does not promise.
  // Dividing by 8 and adding 1 always covers the size: 20 bytes take 3 words, and 16 also take 3.
  std::vector<uint64_t> buffer(s.prepared_secret_key_bytes / 8 + 1);
  auto *prepared = reinterpret_cast<uint8_t *>(buffer.data());
  ASSERT_EQ(s.secret_key_prepare(prepared, keys.sk.data()), VORLAN_OK);
  std::string out(f.signature_max, '\0');
  size_t len = 0;
  pieces file{message};
  ASSERT_EQ(f.file_sign_prepared(out.data(), out.size(), &len, pieces::next, &file, "prepared", 8, "c", 1, prepared),
            VORLAN_OK);
  out.resize(len);
  const std::string plain = file_signature(s, keys.sk, message, "prepared", "c");
  // The header line and everything from the trusted comment on are compared as text. The base64
  // between them is left out and is covered by the verification that follows.
  EXPECT_EQ(out.substr(0, out.find('\n')), plain.substr(0, plain.find('\n')));
  EXPECT_EQ(out.substr(out.find("trusted comment:")), plain.substr(plain.find("trusted comment:")));
  pieces again{message};
  EXPECT_EQ(vorlan_file_verify(out.data(), out.size(), keys.pk.data(), keys.pk.size(), 0, pieces::next, &again, nullptr,
                               0, nullptr),
            VORLAN_OK);
  // After the wipe the buffer no longer holds a prepared key, and the next call has to notice that
  // from its contents.
  s.prepared_secret_key_wipe(prepared);
  pieces wiped{message};
  EXPECT_EQ(f.file_sign_prepared(out.data(), f.signature_max, &len, pieces::next, &wiped, "p", 1, nullptr, 0, prepared),
            VORLAN_ERR_ARGUMENT);
}

// .pub texts both ways: the tool's file of the key, read back with its set.
TEST_P(FileVerify, PublicKeyFiles) {
  const api_set &s = GetParam();
  const file_calls &f = calls_of(s);
  const signed_material &keys = material_for(s);
  const std::string pub = public_key_text(s, keys.pk);
  EXPECT_EQ(pub.substr(0, pub.find('\n')),
            "vorlan public key " + std::string(s.name) + " id " + key_id_of(keys.pk).hex());
  EXPECT_NE(pub.find("\ncomment: a key\n"), std::string::npos);
  // Sized by the p3 constant for both sets, with one byte more. The byte right after the key has
  // to keep its 0xAA.
  bytes pk(VORLAN_P3_PUBLICKEY_BYTES + 1, 0xAA);
  size_t pk_len = 0;
  int set = 0;
  ASSERT_EQ(vorlan_public_key_from_file(pub.data(), pub.size(), pk.data(), pk.size(), &pk_len, &set), VORLAN_OK);
  EXPECT_EQ(set, f.c_id);
  // Has to stop the test on a mismatch, because pk_len is used as an index below.
  ASSERT_EQ(pk_len, s.public_key_bytes);
  EXPECT_EQ(bytes(pk.begin(), pk.begin() + pk_len), keys.pk);
  EXPECT_EQ(pk[pk_len], 0xAA);

  const bytes untouched(s.public_key_bytes, 0x55);
  // Runs the reader on a text it should turn down, checks that neither the key buffer nor the
  // length was written, and returns the code for the caller to compare.
  const auto refused = [&](const std::string &text, size_t cap) {
    bytes out = untouched;
    size_t len = 99;
    const int r = vorlan_public_key_from_file(text.data(), text.size(), out.data(), cap, &len, &set);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(len, 99u);
    return r;
  };
  EXPECT_EQ(refused(pub, s.public_key_bytes - 1), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(refused("vorlan public key", s.public_key_bytes), VORLAN_ERR_FORMAT);
  // The altered character changes the key's first byte, while the header still carries the id of
  // the unaltered key.
  EXPECT_EQ(refused(with_altered_payload(pub), s.public_key_bytes), VORLAN_ERR_FORMAT) << "the id is not the key's";
  EXPECT_EQ(refused(file_signature(s, keys.sk, message, "x"), s.public_key_bytes), VORLAN_ERR_FORMAT);

  std::string out(f.public_key_file_max, '\0');
  size_t len = 0;
  EXPECT_EQ(f.public_key_file(out.data(), out.size(), &len, keys.pk.data(), std::string(1024, 'c').data(), 1024),
            VORLAN_OK);
  // The longest comment fills the maximum exactly, as with signatures.
  EXPECT_EQ(len, f.public_key_file_max);
  EXPECT_EQ(f.public_key_file(out.data(), out.size(), &len, keys.pk.data(), "a\nb", 3), VORLAN_ERR_ARGUMENT);
  // The same key and comment as in pub, so the text needs pub.size() bytes and one less is
  // refused.
  EXPECT_EQ(f.public_key_file(out.data(), pub.size() - 1, &len, keys.pk.data(), "a key", 5), VORLAN_ERR_ARGUMENT);
  bytes unreduced = keys.pk;
  std::fill(unreduced.begin(), unreduced.begin() + 64, 0xFF);
  EXPECT_EQ(f.public_key_file(out.data(), out.size(), &len, unreduced.data(), nullptr, 0), VORLAN_ERR_PUBLIC_KEY);
}

// The C++ forms: a file in memory, read by a reader, or at a path; the codes
// and the trusted comment of the C call.
TEST_P(FileVerify, CxxForms) {
  // Covers the three ways to hand over the file and both forms of the key, raw and .pub text.
  const api_set &s = GetParam();
  const signed_material &keys = material_for(s);
  const std::string vsig = file_signature(s, keys.sk, message, "c++");
  const std::string pub = public_key_text(s, keys.pk);
  const auto pub_bytes = vorlan::bytes_of(pub);

  vorlan::file_verification v = vorlan::verify_file(vsig, keys.pk, vorlan::bytes_of(message));
  EXPECT_TRUE(v);
  EXPECT_EQ(v.trusted_comment(), "c++");
  v = vorlan::verify_file(vsig, pub_bytes, vorlan::bytes_of(message + "!"));
  EXPECT_EQ(v.status, vorlan::result::bad_signature);
  EXPECT_FALSE(v);

  size_t served = 0;
  // Serves 5 bytes at a time as views into message, which outlives the calls. The 30 bytes arrive
  // in six pieces, and then an empty span marks the end.
  auto reader = [&]() -> std::optional<std::span<const uint8_t>> {
    const size_t n = std::min<size_t>(5, message.size() - served);
    const auto piece = vorlan::bytes_of(message).subspan(served, n);
    served += n;
    return piece;
  };
  v = vorlan::verify_file(vsig, pub_bytes, reader, vorlan::file_signatures::prehashed_only);
  EXPECT_EQ(v.status, vorlan::result::ok);
  EXPECT_EQ(served, message.size());
  // No value means that reading failed, unlike the empty span that means the end.
  auto failing = []() -> std::optional<std::span<const uint8_t>> { return std::nullopt; };
  EXPECT_EQ(vorlan::verify_file(vsig, pub_bytes, failing).status, vorlan::result::source);

  const std::string whole = whole_signature(s, keys, message);
  // A whole-message signature has no trusted comment, so a successful verification gives an empty
  // one.
  EXPECT_EQ(vorlan::verify_file(whole, pub_bytes, vorlan::bytes_of(message)).trusted_comment(), "");
  EXPECT_EQ(
      vorlan::verify_file(whole, pub_bytes, vorlan::bytes_of(message), vorlan::file_signatures::prehashed_only).status,
      vorlan::result::whole_message);

  const fs::path path = fs::temp_directory_path() / ("vorlan_cxx_" + std::to_string(::getpid()) + s.tag);
  std::ofstream(path) << message;
  v = vorlan::verify_file(vsig, pub_bytes, path.c_str());
  EXPECT_TRUE(v);
  EXPECT_EQ(v.trusted_comment(), "c++");
  fs::remove(path);
  // The same call succeeded while the file existed, so the source code here comes from its removal
  // alone.
  EXPECT_EQ(vorlan::verify_file(vsig, pub_bytes, path.c_str()).status, vorlan::result::source);
}

INSTANTIATE_TEST_SUITE_P(Sets, FileVerify, ::testing::ValuesIn(api_sets), set_tag);

// --- bounded memory ----------------------------------------------------------------

// A file of zeros handed over in pieces, without ever being in memory.
struct zeros {
  uint64_t left;
  // Hands out the same 64 KiB block again and again; being static, it stays valid after the
  // return. For 256 MiB that makes 4096 chunks, followed by one of length 0 as the end.
  static int next(void *context, const uint8_t **chunk, size_t *len) {
    static const uint8_t block[1 << 16] = {};
    zeros &z = *static_cast<zeros *>(context);
    *len = static_cast<size_t>(std::min<uint64_t>(sizeof block, z.left));
    *chunk = block;
    z.left -= *len;
    return 0;
  }
};

// On Linux ru_maxrss is in KiB. It is a high-water mark that does not fall when memory is
// released, so only its growth between two readings says something about a call.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// verify_path of a 256 MiB file (sparse: no disk needed) in a child process,
// whose peak resident memory grows by far less than the file: reading it
// whole, into memory or through a mapping, would add its 256 MiB.
TEST(FileVerifyPath, ReadsALargeFileInBoundedMemory) {
  constexpr uint64_t size = uint64_t{256} << 20;
  // Index 1 is the p3 set, which has to match the vorlan_p3 call and constant used below.
  const api_set &s = api_sets[1];
  const signed_material &keys = material_for(s);
  std::string vsig(VORLAN_P3_FILE_SIGNATURE_MAX_BYTES, '\0');
  size_t len = 0;
  // The signature is made over generated zeros, which are the same bytes the sparse file gives
  // when read.
  zeros source{size};
  ASSERT_EQ(vorlan_p3_file_sign(vsig.data(), vsig.size(), &len, zeros::next, &source, "large", 5, nullptr, 0,
                                keys.sk.data()),
            VORLAN_OK);
  vsig.resize(len);
  const fs::path path = fs::temp_directory_path() / ("vorlan_large_" + std::to_string(::getpid()));
  { std::ofstream(path).flush(); }
  // Extends the empty file just created; the added range reads as zeros without being written.
  fs::resize_file(path, size);

  // Empties the stdio buffers before the fork, so that pending output is not copied into the
  // child.
  std::fflush(nullptr);
  // The measurement runs in its own process, so that memory this process used earlier does not
  // hide the growth caused by the call.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const long before = peak_rss_kib();
    const int r = vorlan_file_verify_path(vsig.data(), vsig.size(), keys.pk.data(), keys.pk.size(),
                                          VORLAN_FILE_PREHASHED_ONLY, path.c_str(), nullptr, 0, nullptr);
    const long grown = peak_rss_kib() - before;
    std::fprintf(stderr, "verify_path: %d, peak memory grew by %ld KiB\n", r, grown);
    // Exit code 1 means the verification failed, 2 that the peak grew by more than 16 MiB, a
    // sixteenth of the file, and 0 that both were fine. _exit ends the child at once, without the
    // exit handlers and the rest of the test run it inherited.
    _exit(r != VORLAN_OK ? 1 : grown > 16 * 1024 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Removed before the checks on the child's status, so a failing check does not leave the file
  // behind.
  fs::remove(path);
  // A child ended by a signal has no exit code, so this has to hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the large file did not verify";
  EXPECT_NE(WEXITSTATUS(status), 2) << "verify_path held the file in memory";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vorlan::lib::test
