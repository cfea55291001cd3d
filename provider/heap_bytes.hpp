// Bytes on OpenSSL's heap, owned: the secure heap (when one is set up) for a
// secret, which is wiped when freed. Freed on destruction unless released.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace vorlan::provider {

struct heap_bytes {
  uint8_t *data = nullptr;
  size_t size = 0;
  bool secret = false;
  heap_bytes() = default;
  heap_bytes(const heap_bytes &) = delete;
  heap_bytes &operator=(const heap_bytes &) = delete;
  ~heap_bytes() {
    if (secret)
      OPENSSL_secure_clear_free(data, size);
    else
      OPENSSL_free(data);
  }
  bool allocate(size_t n, bool is_secret) {
    secret = is_secret;
    data = static_cast<uint8_t *>(is_secret ? OPENSSL_secure_malloc(n) : OPENSSL_malloc(n));
    size = data ? n : 0;
    return data != nullptr;
  }
  bool copy_of(std::span<const uint8_t> bytes, bool is_secret) {
    if (!allocate(bytes.size(), is_secret)) return false;
    std::memcpy(data, bytes.data(), bytes.size());
    return true;
  }
  // Hands the bytes over to their new owner, who frees (and for a secret wipes) them.
  uint8_t *release() {
    size = 0;
    return std::exchange(data, nullptr);
  }
};

}  // namespace vorlan::provider
