// C++20 interface to libvorlan over the C API of vorlan/vorlan.h: fixed-size
// key and signature types per parameter set (vorlan::p1, vorlan::p3), spans
// for messages. Nothing here throws or allocates.
//
//   auto keys = vorlan::generate_key_pair<vorlan::p1>();
//   vorlan::signature<vorlan::p1> sig;
//   if (vorlan::sign(sig, message, keys.sk) != vorlan::result::ok) ...
//   bool good = vorlan::verify(sig, message, keys.pk) == vorlan::result::ok;
#ifndef VORLAN_VORLAN_HPP
#define VORLAN_VORLAN_HPP

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "vorlan/vorlan.hpp needs C++20 (it takes messages as std::span); with C++17 or C include vorlan/vorlan.h"
#endif

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlan/vorlan.h"

namespace vorlan {

enum class result : int {
  ok = VORLAN_OK,
  too_short = VORLAN_ERR_TOO_SHORT,
  z_out_of_range = VORLAN_ERR_Z_RANGE,
  bad_signature = VORLAN_ERR_BAD_SIGNATURE,
  sign_attempts = VORLAN_ERR_SIGN_ATTEMPTS,
  argument = VORLAN_ERR_ARGUMENT,
  public_key = VORLAN_ERR_PUBLIC_KEY,
  source = VORLAN_ERR_SOURCE,
  reserved_prefix = VORLAN_ERR_RESERVED_PREFIX,
  message_changed = VORLAN_ERR_MESSAGE_CHANGED,
  format = VORLAN_ERR_FORMAT,
  other_key = VORLAN_ERR_OTHER_KEY,
  other_set = VORLAN_ERR_OTHER_SET,
  whole_message = VORLAN_ERR_WHOLE_MESSAGE,
};

// One line for a log or an error message.
constexpr const char *describe(result r) noexcept {
  switch (r) {
    case result::ok: return "ok";
    case result::too_short: return "signed message shorter than a signature";
    case result::z_out_of_range: return "signature response out of range";
    case result::bad_signature: return "signature does not match message and key";
    case result::sign_attempts: return "signing gave up after every attempt was rejected";
    case result::argument: return "invalid argument";
    case result::public_key: return "public key not in its one valid form (a coefficient not below q)";
    case result::source: return "the message could not be read";
    case result::reserved_prefix: return "the message begins with the prefix reserved for file statements";
    case result::message_changed: return "the message changed while it was being signed";
    case result::format: return "not a file or key form this call reads";
    case result::other_key: return "the signature was made by another key";
    case result::other_set: return "signature and key are of different parameter sets";
    case result::whole_message: return "a whole-message signature where only prehashed ones are taken";
  }
  return "unknown result";
}

inline const char *version() noexcept { return vorlan_version(); }

inline constexpr std::size_t seed_bytes = VORLAN_SEED_BYTES;

// The bytes of a string, e.g. a text message.
inline std::span<const std::uint8_t> bytes_of(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// Sets every byte to zero with stores the compiler may not drop, even when the
// memory is about to be released.
inline void wipe(std::span<std::uint8_t> bytes) noexcept {
#if defined(__GNUC__)
  std::memset(bytes.data(), 0, bytes.size());
  __asm__ __volatile__("" : : "r"(bytes.data()) : "memory");
#else
  volatile std::uint8_t *p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
#endif
}

// The parameter sets: their sizes and C calls.
#define VORLAN_CXX_SET(set, prefix, upper, full_name)                                                                 \
  struct set {                                                                                                        \
    static constexpr const char *name = full_name;                                                                    \
    static constexpr std::size_t public_key_bytes = VORLAN_##upper##_PUBLICKEY_BYTES;                                 \
    static constexpr std::size_t secret_key_bytes = VORLAN_##upper##_SECRETKEY_BYTES;                                 \
    static constexpr std::size_t signature_bytes = VORLAN_##upper##_SIGNATURE_BYTES;                                  \
    static int keypair(std::uint8_t *pk, std::uint8_t *sk) noexcept { return prefix##_keypair(pk, sk); }              \
    static int keypair_derand(std::uint8_t *pk, std::uint8_t *sk, const std::uint8_t *seed) noexcept {                \
      return prefix##_keypair_derand(pk, sk, seed);                                                                   \
    }                                                                                                                 \
    static int signature(std::uint8_t *sig, const std::uint8_t *m, std::uint64_t mlen,                                \
                         const std::uint8_t *sk) noexcept {                                                           \
      return prefix##_signature(sig, m, mlen, sk);                                                                    \
    }                                                                                                                 \
    static int signature_derand(std::uint8_t *sig, const std::uint8_t *m, std::uint64_t mlen, const std::uint8_t *sk, \
                                const std::uint8_t *rnd) noexcept {                                                   \
      return prefix##_signature_derand(sig, m, mlen, sk, rnd);                                                        \
    }                                                                                                                 \
    static int verify(const std::uint8_t *sig, const std::uint8_t *m, std::uint64_t mlen,                             \
                      const std::uint8_t *pk) noexcept {                                                              \
      return prefix##_verify(sig, m, mlen, pk);                                                                       \
    }                                                                                                                 \
    static int verify_stream(const std::uint8_t *sig, vorlan_message_source next, void *context,                      \
                             const std::uint8_t *pk) noexcept {                                                       \
      return prefix##_verify_stream(sig, next, context, pk);                                                          \
    }                                                                                                                 \
    static int public_key_from_secret(std::uint8_t *pk, const std::uint8_t *sk) noexcept {                            \
      return prefix##_public_key_from_secret(pk, sk);                                                                 \
    }                                                                                                                 \
    static int verify_batch(std::size_t count, const std::uint8_t *const *sigs, const std::uint8_t *const *msgs,      \
                            const std::uint64_t *mlens, const std::uint8_t *const *pks, int *results,                 \
                            unsigned threads) noexcept {                                                              \
      return prefix##_verify_batch(count, sigs, msgs, mlens, pks, results, threads);                                  \
    }                                                                                                                 \
    static constexpr std::size_t prepared_public_key_bytes = VORLAN_##upper##_PREPARED_PUBLIC_KEY_BYTES;              \
    static constexpr std::size_t prepared_secret_key_bytes = VORLAN_##upper##_PREPARED_SECRET_KEY_BYTES;              \
    static int public_key_prepare(std::uint8_t *prepared, const std::uint8_t *pk) noexcept {                          \
      return prefix##_public_key_prepare(prepared, pk);                                                               \
    }                                                                                                                 \
    static int verify_prepared(const std::uint8_t *prepared, const std::uint8_t *sig, const std::uint8_t *m,          \
                               std::uint64_t mlen) noexcept {                                                         \
      return prefix##_verify_prepared(prepared, sig, m, mlen);                                                        \
    }                                                                                                                 \
    static int secret_key_prepare(std::uint8_t *prepared, const std::uint8_t *sk) noexcept {                          \
      return prefix##_secret_key_prepare(prepared, sk);                                                               \
    }                                                                                                                 \
    static int signature_prepared(const std::uint8_t *prepared, std::uint8_t *sig, const std::uint8_t *m,             \
                                  std::uint64_t mlen) noexcept {                                                      \
      return prefix##_signature_prepared(prepared, sig, m, mlen);                                                     \
    }                                                                                                                 \
    static int signature_prepared_derand(const std::uint8_t *prepared, std::uint8_t *sig, const std::uint8_t *m,      \
                                         std::uint64_t mlen, const std::uint8_t *rnd) noexcept {                      \
      return prefix##_signature_prepared_derand(prepared, sig, m, mlen, rnd);                                         \
    }                                                                                                                 \
    static void prepared_secret_key_wipe(std::uint8_t *prepared) noexcept {                                           \
      prefix##_prepared_secret_key_wipe(prepared);                                                                    \
    }                                                                                                                 \
    static int verify_init_prepared(std::uint8_t *state, const std::uint8_t *sig,                                     \
                                    const std::uint8_t *prepared) noexcept {                                          \
      return prefix##_verify_init_prepared(state, sig, prepared);                                                     \
    }                                                                                                                 \
    static int verify_update(std::uint8_t *state, const std::uint8_t *m, std::size_t len) noexcept {                  \
      return prefix##_verify_update(state, m, len);                                                                   \
    }                                                                                                                 \
    static int verify_final(std::uint8_t *state) noexcept { return prefix##_verify_final(state); }                    \
  };
VORLAN_CXX_SET(p1, vorlan_p1, P1, "Vorlan-p-I")
VORLAN_CXX_SET(p3, vorlan_p3, P3, "Vorlan-p-III")
#undef VORLAN_CXX_SET

template <class S>
concept parameter_set = std::same_as<S, p1> || std::same_as<S, p3>;

template <parameter_set S>
struct public_key {
  std::array<std::uint8_t, S::public_key_bytes> bytes{};
  friend bool operator==(const public_key &, const public_key &) = default;
};

template <parameter_set S>
struct signature {
  std::array<std::uint8_t, S::signature_bytes> bytes{};
  friend bool operator==(const signature &, const signature &) = default;
};

namespace detail {

// Bytes that are wiped when destroyed and when moved from, and cannot be
// copied by accident: what holds a secret key.
template <std::size_t size, std::size_t alignment = 1>
struct wiped_bytes {
  alignas(alignment) std::array<std::uint8_t, size> bytes{};

  wiped_bytes() noexcept = default;
  wiped_bytes(const wiped_bytes &) = delete;
  wiped_bytes &operator=(const wiped_bytes &) = delete;
  wiped_bytes(wiped_bytes &&other) noexcept : bytes(other.bytes) { other.clear(); }
  wiped_bytes &operator=(wiped_bytes &&other) noexcept {
    if (this != &other) {
      bytes = other.bytes;
      other.clear();
    }
    return *this;
  }
  ~wiped_bytes() { clear(); }
  void clear() noexcept { wipe(bytes); }
};

}  // namespace detail

// A secret key wipes its bytes when destroyed and when moved from; it cannot
// be copied by accident.
template <parameter_set S>
class secret_key {
 public:
  static constexpr std::size_t size = S::secret_key_bytes;

  secret_key() noexcept = default;
  explicit secret_key(std::span<const std::uint8_t, size> bytes) noexcept {
    std::copy(bytes.begin(), bytes.end(), bytes_.bytes.begin());
  }

  std::span<const std::uint8_t, size> bytes() const noexcept { return bytes_.bytes; }
  // For reading a stored key straight into place.
  std::span<std::uint8_t, size> mutable_bytes() noexcept { return bytes_.bytes; }
  void clear() noexcept { bytes_.clear(); }

 private:
  detail::wiped_bytes<size> bytes_;
};

template <parameter_set S>
struct key_pair {
  public_key<S> pk;
  secret_key<S> sk;
};

// A fresh key pair from the operating system's random source.
template <parameter_set S>
[[nodiscard]] key_pair<S> generate_key_pair() noexcept {
  key_pair<S> keys;
  // Cannot fail: every buffer is present.
  (void)S::keypair(keys.pk.bytes.data(), keys.sk.mutable_bytes().data());
  return keys;
}

// The key pair of a 32-byte seed: what key generation would draw itself.
template <parameter_set S>
[[nodiscard]] key_pair<S> generate_key_pair(std::span<const std::uint8_t, seed_bytes> seed) noexcept {
  key_pair<S> keys;
  (void)S::keypair_derand(keys.pk.bytes.data(), keys.sk.mutable_bytes().data(), seed.data());
  return keys;
}

// A detached signature of message; sig is written only on success.
template <parameter_set S>
[[nodiscard]] result sign(signature<S> &sig, std::span<const std::uint8_t> message, const secret_key<S> &key) noexcept {
  return static_cast<result>(S::signature(sig.bytes.data(), message.data(), message.size(), key.bytes().data()));
}

// The same with the 32 bytes signing would draw itself: deterministic.
template <parameter_set S>
[[nodiscard]] result sign(signature<S> &sig, std::span<const std::uint8_t> message, const secret_key<S> &key,
                          std::span<const std::uint8_t, seed_bytes> rnd) noexcept {
  return static_cast<result>(
      S::signature_derand(sig.bytes.data(), message.data(), message.size(), key.bytes().data(), rnd.data()));
}

// result::ok, or why the signature is not valid for message and key;
// result::public_key, before the signature is looked at, for a key with a
// coefficient not below q (one key pair makes one byte form of its key).
template <parameter_set S>
[[nodiscard]] result verify(const signature<S> &sig, std::span<const std::uint8_t> message,
                            const public_key<S> &key) noexcept {
  return static_cast<result>(S::verify(sig.bytes.data(), message.data(), message.size(), key.bytes.data()));
}

// A public key decoded once, for a verifier of many signatures under it. It
// holds no secret and may be copied; it is large (48 KiB for p1, 120 KiB for
// p3), so keep it off small stacks. A default-constructed one, or one whose
// prepare failed, holds no key: verifying under it gives result::argument.
template <parameter_set S>
class prepared_public_key {
 public:
  static constexpr std::size_t size = S::prepared_public_key_bytes;

  prepared_public_key() noexcept = default;

  // result::ok, or result::public_key for a key not in its one form.
  [[nodiscard]] result prepare(const public_key<S> &key) noexcept {
    return static_cast<result>(S::public_key_prepare(bytes_.data(), key.bytes.data()));
  }

  const std::uint8_t *data() const noexcept { return bytes_.data(); }

 private:
  alignas(VORLAN_PREPARED_ALIGNMENT) std::array<std::uint8_t, size> bytes_{};
};

// A secret key prepared for a signer of many messages. It holds the secret
// key: it wipes all of itself when destroyed, when moved from and on clear(),
// and cannot be copied.
template <parameter_set S>
class prepared_secret_key {
 public:
  static constexpr std::size_t size = S::prepared_secret_key_bytes;

  prepared_secret_key() noexcept = default;

  // Cannot fail for a key that exists: result::ok.
  [[nodiscard]] result prepare(const secret_key<S> &key) noexcept {
    return static_cast<result>(S::secret_key_prepare(bytes_.bytes.data(), key.bytes().data()));
  }
  void clear() noexcept { bytes_.clear(); }

  const std::uint8_t *data() const noexcept { return bytes_.bytes.data(); }

 private:
  detail::wiped_bytes<size, VORLAN_PREPARED_ALIGNMENT> bytes_;
};

// verify under a prepared key: the same result as under the key it was prepared from.
template <parameter_set S>
[[nodiscard]] result verify(const signature<S> &sig, std::span<const std::uint8_t> message,
                            const prepared_public_key<S> &key) noexcept {
  return static_cast<result>(S::verify_prepared(key.data(), sig.bytes.data(), message.data(), message.size()));
}

// sign under a prepared key: the same signatures as under the key it was prepared from.
template <parameter_set S>
[[nodiscard]] result sign(signature<S> &sig, std::span<const std::uint8_t> message,
                          const prepared_secret_key<S> &key) noexcept {
  return static_cast<result>(S::signature_prepared(key.data(), sig.bytes.data(), message.data(), message.size()));
}

template <parameter_set S>
[[nodiscard]] result sign(signature<S> &sig, std::span<const std::uint8_t> message, const prepared_secret_key<S> &key,
                          std::span<const std::uint8_t, seed_bytes> rnd) noexcept {
  return static_cast<result>(
      S::signature_prepared_derand(key.data(), sig.bytes.data(), message.data(), message.size(), rnd.data()));
}

// The public key that belongs to a secret key.
template <parameter_set S>
[[nodiscard]] public_key<S> public_key_of(const secret_key<S> &key) noexcept {
  public_key<S> pk;
  (void)S::public_key_from_secret(pk.bytes.data(), key.bytes().data());  // cannot fail: both buffers are present
  return pk;
}

template <parameter_set S>
struct batch_item {
  std::span<const std::uint8_t> message;
  const signature<S> *sig;
  const public_key<S> *key;
};

// Verifies every item on up to `threads` threads (0: one per core); results[i]
// receives the result of items[i]. Returns result::ok if every item verified,
// else the result of the first failing one; result::argument, with results
// untouched, if results is shorter than items.
template <parameter_set S>
[[nodiscard]] result verify_batch(std::span<const batch_item<S>> items, std::span<result> results,
                                  unsigned threads = 0) noexcept {
  if (results.size() < items.size()) return result::argument;
  // The C call takes arrays of pointers: fill them a block at a time on the
  // stack, so nothing is allocated. A block is large enough that starting the
  // threads costs little beside its verifications.
  constexpr std::size_t block = 512;
  const std::uint8_t *sigs[block];
  const std::uint8_t *msgs[block];
  std::uint64_t mlens[block];
  const std::uint8_t *pks[block];
  int codes[block];
  result first = result::ok;
  for (std::size_t start = 0; start < items.size(); start += block) {
    const std::size_t n = std::min(block, items.size() - start);
    for (std::size_t i = 0; i < n; ++i) {
      const batch_item<S> &item = items[start + i];
      sigs[i] = item.sig ? item.sig->bytes.data() : nullptr;
      msgs[i] = item.message.data();
      mlens[i] = item.message.size();
      pks[i] = item.key ? item.key->bytes.data() : nullptr;
    }
    const int r = S::verify_batch(n, sigs, msgs, mlens, pks, codes, threads);
    if (first == result::ok) first = static_cast<result>(r);
    for (std::size_t i = 0; i < n; ++i) results[start + i] = static_cast<result>(codes[i]);
  }
  return first;
}

// ---- The vorlan tool's files ----

// The outcome of a check of a vorlan tool signature: its result and, when it
// verified, the signature's trusted comment (empty for a whole-message one).
struct file_verification {
  result status = result::argument;
  std::size_t comment_length = 0;
  char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1] = {};

  explicit operator bool() const noexcept { return status == result::ok; }
  std::string_view trusted_comment() const noexcept { return {comment, comment_length}; }
};

// Flags of verify_file: which signatures it takes.
enum class file_signatures : unsigned {
  any = 0,                                      // prehashed and whole-message ones
  prehashed_only = VORLAN_FILE_PREHASHED_ONLY,  // a whole-message one gives result::whole_message
};

// The next piece of a file: a span of bytes (valid until the next call), an
// empty one at the end, std::nullopt when reading failed (result::source).
template <class R>
concept file_reader = std::invocable<R &> &&
    std::same_as<std::invoke_result_t<R &>, std::optional<std::span<const std::uint8_t>>>;

namespace detail {

template <file_reader R>
int next_piece(void *context, const std::uint8_t **chunk, std::size_t *len) noexcept {
  const std::optional<std::span<const std::uint8_t>> piece = (*static_cast<R *>(context))();
  if (!piece) return 1;
  *chunk = piece->data();
  *len = piece->size();
  return 0;
}

}  // namespace detail

// Checks signature_text (a .vsig as `vorlan sign` writes it, or a vorlan 0.1
// .sig) of the file that reader hands over, under public_key: the text of a
// .pub file or the raw key of the signature's set. The codes are those of
// vorlan_file_verify (vorlan.h).
template <file_reader R>
[[nodiscard]] file_verification verify_file(std::string_view signature_text, std::span<const std::uint8_t> public_key,
                                            R &reader, file_signatures which = file_signatures::any) noexcept {
  file_verification v;
  v.status =
      static_cast<result>(vorlan_file_verify(signature_text.data(), signature_text.size(), public_key.data(),
                                             public_key.size(), static_cast<unsigned>(which), detail::next_piece<R>,
                                             &reader, v.comment, sizeof v.comment, &v.comment_length));
  return v;
}

// The same for a file whose bytes are in memory.
[[nodiscard]] inline file_verification verify_file(std::string_view signature_text,
                                                   std::span<const std::uint8_t> public_key,
                                                   std::span<const std::uint8_t> file,
                                                   file_signatures which = file_signatures::any) noexcept {
  bool given = false;
  auto whole = [&]() -> std::optional<std::span<const std::uint8_t>> {
    if (given) return std::span<const std::uint8_t>{};
    given = true;
    return file;
  };
  return verify_file(signature_text, public_key, whole, which);
}

// The same for the file at path, read in pieces (bounded memory whatever its
// size); result::source also when it cannot be opened or read.
[[nodiscard]] inline file_verification verify_file(std::string_view signature_text,
                                                   std::span<const std::uint8_t> public_key, const char *path,
                                                   file_signatures which = file_signatures::any) noexcept {
  file_verification v;
  v.status = static_cast<result>(
      vorlan_file_verify_path(signature_text.data(), signature_text.size(), public_key.data(), public_key.size(),
                              static_cast<unsigned>(which), path, v.comment, sizeof v.comment, &v.comment_length));
  return v;
}

}  // namespace vorlan

#endif  // VORLAN_VORLAN_HPP
