// Feeds arbitrary bytes to the parser of public-key, secret-key and
// signature files. Whatever it accepts must format back to a file that
// parses to the same thing; an accepted encrypted key with cheap parameters
// is also opened (with a passphrase that is almost always wrong).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/keyfile.h"
#include "cli/keyseal.h"

using namespace vorlan::cli;

namespace {

// Aborts so that the fuzzer records the current input as a crash.
[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "fuzz_cli_files: %s\n", what);
  std::abort();
}

bool same(const KeyFile &a, const KeyFile &b) {
  // The payload sizes are compared before memcmp, which therefore cannot read past the shorter
  // payload.
  return a.header.kind == b.header.kind && a.header.set == b.header.set && a.header.id == b.header.id &&
         a.header.encrypted == b.header.encrypted && a.header.prehashed == b.header.prehashed &&
         a.trusted_comment == b.trusted_comment && a.payload.size() == b.payload.size() &&
         std::memcmp(a.payload.data(), b.payload.data(), a.payload.size()) == 0 && a.comment == b.comment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  Result<KeyFile> file = parse_keyfile(text);
  if (!file.ok()) {
    // Rejecting the input is a normal outcome, but the error must say why.
    if (file.error().message.empty()) fail("an error without a message");
    return 0;
  }
  if (file->payload.size() != payload_bytes(file->header)) fail("payload of the wrong size");

  const SecretBytes again = format_keyfile(file->header, file->payload.span(), file->comment, file->trusted_comment);
  Result<KeyFile> reparsed = parse_keyfile(again.view());
  if (!reparsed.ok()) fail("a formatted file does not parse");
  // The comparison is between parsed files, not between the input text and the formatted text, so
  // an input written differently from the formatter's output still passes if it parses to the same
  // fields.
  if (!same(*file, *reparsed)) fail("format and parse disagree");

  for (Kind kind : {Kind::public_key, Kind::secret_key, Kind::signature})
    for (SetId set : {SetId::p1, SetId::p3}) {
      // At most one of the six combinations matches the header; expect_kind must accept that one
      // and refuse the others.
      const bool match = kind == file->header.kind && set == file->header.set;
      if (expect_kind(*file, kind, set).ok() != match) fail("expect_kind disagrees with the header");
    }

  if (file->header.kind == Kind::secret_key && file->header.encrypted) {
    // The parser has already accepted this payload, so failing to read its parameters means the
    // two disagree.
    Result<ScryptParams> params = sealed_params(file->payload.span());
    if (!params.ok()) fail("an accepted sealed key with unusable parameters");
    // The time and memory of scrypt grow with N and r, and its time with p as well, so costlier
    // keys are left unopened to keep each run short.
    if (params->log2_n == min_log2_n && params->r <= 8 && params->p == 1) {
      // Failing to open is expected and passes; only a payload that does open is checked, against
      // the secret key size of its set.
      Result<SecretBytes> opened = unseal_secret_key(file->payload.span(), "fuzz", header_line(file->header));
      if (opened.ok() && opened->size() != set_info(file->header.set).secret_key_bytes)
        fail("an opened key of the wrong size");
    }
  }
  return 0;
}
