// The C calls of vorlan.h's section on the vorlan tool's files: the formats
// of lib/keyfile.hpp and the checks of lib/file_verify.hpp behind argument
// checks, in the caller's buffers and on the stack (nothing allocated).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "lib/file_verify.hpp"
#include "lib/keyfile.hpp"
#include "lib/statement_signing.hpp"
#include "scheme/pack.hpp"
#include "scheme/sign.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::lib {
namespace {

// If a format change alters a computed maximum, the build stops here until the C constants follow,
// so buffers that callers size by them stay large enough.
static_assert(VORLAN_P1_FILE_SIGNATURE_MAX_BYTES == max_file_text_bytes(file_kind::signature, set_id::p1) &&
              VORLAN_P3_FILE_SIGNATURE_MAX_BYTES == max_file_text_bytes(file_kind::signature, set_id::p3) &&
              VORLAN_P1_PUBLIC_KEY_FILE_MAX_BYTES == max_file_text_bytes(file_kind::public_key, set_id::p1) &&
              VORLAN_P3_PUBLIC_KEY_FILE_MAX_BYTES == max_file_text_bytes(file_kind::public_key, set_id::p3));

// Any type other than P1 maps to p3, so a third set would need its own case here.
template <class P>
constexpr set_id id_of = std::is_same_v<P, P1> ? set_id::p1 : set_id::p3;

// A null pointer with length 0 becomes a view of an empty literal, so the parsers get a non-null
// view. A null pointer with a nonzero length has to be refused by the caller.
std::string_view text_of(const char *text, size_t len) { return {len != 0 ? text : "", len}; }

// A signature's text decoded: its header, payload and trusted comment (a
// view into the text).
struct signature_file {
  // Refers to the text it was parsed from, so that text must outlive this struct.
  parsed_file file;
  // Sized by the P3 signature, because the set is known only once the header has been parsed.
  uint8_t payload[VORLAN_P3_SIGNATURE_BYTES];
};

// A well-formed file of another kind, such as a public key, gives the same format error as damaged
// text. After a failure out may be partly filled and must not be used.
int read_signature(std::string_view text, signature_file &out) {
  if (!parse_file(text, out.file).ok() || out.file.header.kind != file_kind::signature) return VORLAN_ERR_FORMAT;
  if (!decode_payload(out.file, out.payload).ok()) return VORLAN_ERR_FORMAT;
  return VORLAN_OK;
}

// The public key of pk, pk_len for a signature of set: the raw key when
// pk_len is that set's public key size, else the key of a .pub text, decoded
// into buffer.
struct public_key_in {
  // Points either at the caller's pk or into the buffer given to read_public_key, so both must
  // outlive this struct.
  const uint8_t *bytes;
  // Computed from the key when it came raw, taken from the file header when it came as text.
  key_id id;
};

int read_public_key(const uint8_t *pk, size_t pk_len, set_id set, uint8_t *buffer, public_key_in &out) {
  // The length is tested before any parsing, so input of exactly this size is taken as a raw key
  // even if it looks like text.
  if (pk_len == set_info_of(set).public_key_bytes) {
    out = {pk, key_id_of({pk, pk_len})};
    return VORLAN_OK;
  }
  parsed_file file;
  if (!parse_file(text_of(reinterpret_cast<const char *>(pk), pk_len), file).ok()) {
    // Text that does not parse may still be a raw key of the other set. Its length shows that, and
    // the caller then learns of a mismatch instead of a format error.
    const set_id other = set == set_id::p1 ? set_id::p3 : set_id::p1;
    return pk_len == set_info_of(other).public_key_bytes ? VORLAN_ERR_OTHER_SET : VORLAN_ERR_FORMAT;
  }
  // The payload is decoded before the sets are compared, so a damaged key file of the other set
  // reports VORLAN_ERR_FORMAT, not VORLAN_ERR_OTHER_SET.
  if (file.header.kind != file_kind::public_key || !decode_payload(file, {buffer, max_payload_bytes}).ok())
    return VORLAN_ERR_FORMAT;
  if (file.header.set != set) return VORLAN_ERR_OTHER_SET;
  out = {buffer, file.header.id};
  return VORLAN_OK;
}

// Everything that can be refused from the arguments, the signature text and the key is settled
// before verify_file_signature is given the message source. The comment outputs are written last,
// once verification has succeeded, so a caller that gets an error finds them untouched.
int file_verify(const char *signature_text, size_t signature_len, const uint8_t *pk, size_t pk_len, unsigned flags,
                vorlan_message_source next, void *context, char *comment, size_t comment_cap, size_t *comment_len) {
  // Unknown flag bits are an error instead of being ignored. With comment_cap 0 both comment and
  // comment_len may be null.
  if ((signature_text == nullptr && signature_len != 0) || pk == nullptr || next == nullptr ||
      (comment_cap != 0 && (comment == nullptr || comment_len == nullptr)) ||
      (flags & ~VORLAN_FILE_PREHASHED_ONLY) != 0)
    return VORLAN_ERR_ARGUMENT;
  signature_file sig;
  if (const int r = read_signature(text_of(signature_text, signature_len), sig); r != VORLAN_OK) return r;
  const file_header &h = sig.file.header;
  // An absent trusted comment is reported to the caller as an empty one, but the verification
  // below gets the optional itself and can still tell the two apart.
  const std::string_view trusted = sig.file.trusted_comment.value_or("");
  // Equality is refused too, because the terminating NUL needs a byte: a comment of 10 characters
  // needs a comment_cap of at least 11.
  if (comment_cap != 0 && comment_cap <= trusted.size()) return VORLAN_ERR_ARGUMENT;
  uint8_t key_buffer[max_payload_bytes];
  public_key_in key;
  if (const int r = read_public_key(pk, pk_len, h.set, key_buffer, key); r != VORLAN_OK) return r;
  // read_public_key has already refused a key of another set, so h.set stands for the key's set as
  // well as the signature's.
  if (const int r = check_signature_for_key(h, h.set, flags); r != VORLAN_OK) return r;
  const int r = verify_file_signature(h, sig.payload, sig.file.trusted_comment, key.bytes, key.id, next, context);
  if (r != VORLAN_OK) return r;
  if (comment_cap != 0) {
    if (!trusted.empty()) std::memcpy(comment, trusted.data(), trusted.size());
    comment[trusted.size()] = '\0';
  }
  // The length leaves out the NUL and is stored even with comment_cap 0, so a caller can ask for
  // it alone.
  if (comment_len != nullptr) *comment_len = trusted.size();
  return VORLAN_OK;
}

// A file read in pieces into a buffer of its own, opened at the first piece
// asked for: a call refused before the file is read never opens it.
// Read as bytes, never inherited by a child, never the controlling terminal.
#if defined(_WIN32)
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
constexpr int open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
#endif

// Holds its 32 KiB buffer inline, so an instance on the stack takes that much of it.
struct path_source {
  static constexpr size_t buffer_bytes = size_t{32} << 10;
  const char *path;
  // -1 means not opened yet: next opens on seeing it, and the destructor closes only a descriptor
  // that was really obtained.
  int fd = -1;
  // Each read overwrites the piece before it, so a chunk handed out by next is valid only until
  // the following call.
  uint8_t buffer[buffer_bytes];

  // A copy would hold the same descriptor, and both destructors would close it.
  path_source(const path_source &) = delete;
  path_source &operator=(const path_source &) = delete;
  explicit path_source(const char *p) : path(p) {}
  ~path_source() {
    if (fd >= 0) ::close(fd);
  }

  // The callback form of a message source: context is the path_source itself. Returns 0 with a
  // piece in *chunk and *len, or 1 if opening or reading fails, in which case both outputs are
  // left alone.
  static int next(void *context, const uint8_t **chunk, size_t *len) {
    path_source &s = *static_cast<path_source *>(context);
    if (s.fd < 0) {
      // A signal can interrupt open before it finishes; that is retried, while any other error
      // ends the call with fd still negative.
      do s.fd = ::open(s.path, open_flags);
      while (s.fd < 0 && errno == EINTR);
      if (s.fd < 0) return 1;
    }
    ssize_t n;
    // A short read is passed on as it is, since pieces may have any length up to the buffer's. At
    // the end of the file read gives 0, which goes out as a piece of length 0 with return value 0.
    do n = ::read(s.fd, s.buffer, sizeof s.buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 1;
    *chunk = s.buffer;
    *len = static_cast<size_t>(n);
    return 0;
  }
};

int file_verify_path(const char *signature_text, size_t signature_len, const uint8_t *pk, size_t pk_len, unsigned flags,
                     const char *path, char *comment, size_t comment_cap, size_t *comment_len) {
  // Tested here because file_verify sees only the callback and its context, neither of which is
  // null even when path is.
  if (path == nullptr) return VORLAN_ERR_ARGUMENT;
  path_source source(path);
  // source lives until file_verify has returned, so the descriptor is closed on success and on
  // every error alike.
  return file_verify(signature_text, signature_len, pk, pk_len, flags, path_source::next, &source, comment, comment_cap,
                     comment_len);
}

int public_key_from_file(const char *text, size_t len, uint8_t *pk, size_t pk_cap, size_t *pk_len, int *set) {
  if ((text == nullptr && len != 0) || pk == nullptr || pk_len == nullptr || set == nullptr) return VORLAN_ERR_ARGUMENT;
  parsed_file file;
  if (!parse_file(text_of(text, len), file).ok() || file.header.kind != file_kind::public_key) return VORLAN_ERR_FORMAT;
  const size_t bytes = payload_bytes(file.header);
  // A buffer that is too small is refused before decoding, and *pk_len is not set to the size
  // needed, so callers should size pk by the public key size of the larger set.
  if (pk_cap < bytes) return VORLAN_ERR_ARGUMENT;
  // Decoded aside, so a damaged text leaves pk untouched.
  uint8_t key[max_payload_bytes];
  if (!decode_payload(file, key).ok()) return VORLAN_ERR_FORMAT;
  std::memcpy(pk, key, bytes);
  *pk_len = bytes;
  *set = set_info_of(file.header.set).c_id;
  return VORLAN_OK;
}

// A comment to write, null for none: within the format's rules, or -5.
bool comment_fits(const char *comment, size_t len, std::optional<std::string_view> &out) {
  // Null leaves out empty whatever len says, while a non-null pointer with length 0 gives a
  // comment that is present but empty.
  if (comment == nullptr) return true;
  out = text_of(comment, len);
  return check_comment(*out).ok();
}

template <class P>
int public_key_file(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk, const char *comment,
                    size_t comment_len) {
  // Filled by comment_fits in the condition below, which runs last there, after the pointers have
  // been tested.
  std::optional<std::string_view> c;
  if (out == nullptr || out_len == nullptr || pk == nullptr || !comment_fits(comment, comment_len, c))
    return VORLAN_ERR_ARGUMENT;
  const file_header h{file_kind::public_key, id_of<P>, key_id_of({pk, P::public_key_bytes}), false, false};
  const size_t size = file_text_bytes(h, c, std::nullopt);
  // write_file takes no capacity, so this test is what bounds its output. The size holds only if
  // both calls get the same header and comments.
  if (out_cap < size) return VORLAN_ERR_ARGUMENT;
  // Checked before anything is written, so a key that fails leaves out and *out_len as they were.
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  write_file(h, {pk, P::public_key_bytes}, c, std::nullopt, out);
  *out_len = size;
  return VORLAN_OK;
}

// file_sign over a signer of statements and the secret key it holds.
template <class P, class Signer>
int file_sign(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
              const char *trusted_comment, size_t trusted_comment_len, const char *comment, size_t comment_len,
              const uint8_t *sk, Signer sign) {
  // Arguments come first, then the key id, the size, the digest of the message and the signature,
  // with the file written last. A failure at any step returns before out or *out_len is touched.
  std::optional<std::string_view> c;
  const std::string_view trusted = text_of(trusted_comment, trusted_comment_len);
  if (out == nullptr || out_len == nullptr || next == nullptr || sk == nullptr ||
      (trusted_comment == nullptr && trusted_comment_len != 0) || !check_trusted_comment(trusted).ok() ||
      !comment_fits(comment, comment_len, c))
    return VORLAN_ERR_ARGUMENT;
  // The key id of the tool's: that of the public key rebuilt from sk.
  // Through the C call, whose reduction is compiled once (on COFF a second
  // copy of an inline template in the combined object loses its definition).
  uint8_t pk[P::public_key_bytes];
  if constexpr (std::is_same_v<P, P1>) {
    (void)vorlan_p1_public_key_from_secret(pk, sk);
  } else {
    (void)vorlan_p3_public_key_from_secret(pk, sk);
  }
  const file_header h{file_kind::signature, id_of<P>, key_id_of(pk), false, true};
  // The size follows from the header and the comments, without the signature itself, so a short
  // buffer is refused before the message source is called and before any signing work.
  const size_t size = file_text_bytes(h, c, trusted);
  if (out_cap < size) return VORLAN_ERR_ARGUMENT;
  file_digest digest;
  // The message is consumed here, through next. A failure code is returned unchanged, and a caller
  // who tries again must supply the message from its start.
  if (const int r = digest_source(next, context, digest); r != VORLAN_OK) return r;
  uint8_t sig[P::signature_bytes];
  // The signer gets the digest and the trusted comment. The plain comment c is not passed to it,
  // so the signature does not cover that one.
  if (const int r = sign(sig, digest.data(), trusted); r != VORLAN_OK) return r;
  write_file(h, sig, c, trusted, out);
  *out_len = size;
  return VORLAN_OK;
}

template <class P>
int file_sign_by_key(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                     const char *trusted_comment, size_t trusted_comment_len, const char *comment, size_t comment_len,
                     const uint8_t *sk) {
  // The lambda captures sk by reference, which is enough because file_sign calls it before
  // returning. The same sk also gives the key id in the header.
  return file_sign<P>(out, out_cap, out_len, next, context, trusted_comment, trusted_comment_len, comment, comment_len,
                      sk, [&](uint8_t *sig, const uint8_t *digest, std::string_view tc) {
                        return sign_statement<P>(sig, digest, tc, sk);
                      });
}

template <class P>
int file_sign_by_prepared(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                          const char *trusted_comment, size_t trusted_comment_len, const char *comment,
                          size_t comment_len, const uint8_t *prepared) {
  // The key id is derived from the secret key held in prepared, and the signature is made from
  // prepared itself, so the header and the signature speak of the same key.
  return file_sign<P>(out, out_cap, out_len, next, context, trusted_comment, trusted_comment_len, comment, comment_len,
                      secret_key_of_prepared<P>(prepared),
                      [&](uint8_t *sig, const uint8_t *digest, std::string_view tc) {
                        return sign_statement_prepared<P>(sig, digest, tc, prepared);
                      });
}

}  // namespace
}  // namespace vorlan::lib

extern "C" {

// The caller's next may be called several times with context, on this thread's stack above the
// buffers for the decoded signature and key.
int vorlan_file_verify(const char *signature_text, size_t signature_len, const uint8_t *pk, size_t pk_len,
                       unsigned flags, vorlan_message_source next, void *context, char *comment, size_t comment_cap,
                       size_t *comment_len) {
  return vorlan::lib::file_verify(signature_text, signature_len, pk, pk_len, flags, next, context, comment, comment_cap,
                                  comment_len);
}

int vorlan_file_verify_path(const char *signature_text, size_t signature_len, const uint8_t *pk, size_t pk_len,
                            unsigned flags, const char *path, char *comment, size_t comment_cap, size_t *comment_len) {
  return vorlan::lib::file_verify_path(signature_text, signature_len, pk, pk_len, flags, path, comment, comment_cap,
                                       comment_len);
}

// One call serves both sets: the text names its own set, which comes back through set.
int vorlan_public_key_from_file(const char *text, size_t len, uint8_t *pk, size_t pk_cap, size_t *pk_len, int *set) {
  return vorlan::lib::public_key_from_file(text, len, pk, pk_cap, pk_len, set);
}

// A template cannot have C linkage, so each set gets a named function that fixes the template
// argument.
int vorlan_p1_file_sign(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                        const char *trusted_comment, size_t trusted_comment_len, const char *comment,
                        size_t comment_len, const uint8_t *sk) {
  return vorlan::lib::file_sign_by_key<vorlan::P1>(out, out_cap, out_len, next, context, trusted_comment,
                                                   trusted_comment_len, comment, comment_len, sk);
}

int vorlan_p3_file_sign(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                        const char *trusted_comment, size_t trusted_comment_len, const char *comment,
                        size_t comment_len, const uint8_t *sk) {
  return vorlan::lib::file_sign_by_key<vorlan::P3>(out, out_cap, out_len, next, context, trusted_comment,
                                                   trusted_comment_len, comment, comment_len, sk);
}

// prepared arrives without a length or a set, so the caller must pair it with the function of the
// set it was made for.
int vorlan_p1_file_sign_prepared(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                                 const char *trusted_comment, size_t trusted_comment_len, const char *comment,
                                 size_t comment_len, const uint8_t *prepared) {
  return vorlan::lib::file_sign_by_prepared<vorlan::P1>(out, out_cap, out_len, next, context, trusted_comment,
                                                        trusted_comment_len, comment, comment_len, prepared);
}

int vorlan_p3_file_sign_prepared(char *out, size_t out_cap, size_t *out_len, vorlan_message_source next, void *context,
                                 const char *trusted_comment, size_t trusted_comment_len, const char *comment,
                                 size_t comment_len, const uint8_t *prepared) {
  return vorlan::lib::file_sign_by_prepared<vorlan::P3>(out, out_cap, out_len, next, context, trusted_comment,
                                                        trusted_comment_len, comment, comment_len, prepared);
}

// pk has no length argument: P1::public_key_bytes bytes are read from it, and the caller must
// provide that many.
int vorlan_p1_public_key_file(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk, const char *comment,
                              size_t comment_len) {
  return vorlan::lib::public_key_file<vorlan::P1>(out, out_cap, out_len, pk, comment, comment_len);
}

int vorlan_p3_public_key_file(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk, const char *comment,
                              size_t comment_len) {
  return vorlan::lib::public_key_file<vorlan::P3>(out, out_cap, out_len, pk, comment, comment_len);
}

}  // extern "C"
