// A byte buffer for secret material (passphrases, derived keys, secret keys and
// the text of files that hold them): fixed capacity, so it never reallocates and
// leaves a copy behind, and wiped when it goes away.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace vorlan::cli {

class SecretBytes {
 public:
  SecretBytes() = default;
  // Capacity `capacity`, size `size` (<= capacity), all zero.
  explicit SecretBytes(size_t capacity, size_t size = 0)
      : data_(capacity ? std::make_unique<uint8_t[]>(capacity) : nullptr), capacity_(capacity), size_(size) {}
  SecretBytes(SecretBytes &&other) noexcept { *this = std::move(other); }
  SecretBytes &operator=(SecretBytes &&other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.capacity_ = other.size_ = 0;
    }
    return *this;
  }
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { wipe(); }

  uint8_t *data() { return data_.get(); }
  const uint8_t *data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::span<uint8_t> span() { return {data_.get(), size_}; }
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char *>(data_.get()), size_}; }

  // Shrinks or grows within the capacity; bytes dropped from the end are wiped.
  void resize(size_t size) {
    if (size < size_) OPENSSL_cleanse(data_.get() + size, size_ - size);
    size_ = size <= capacity_ ? size : capacity_;
  }
  // Appends what fits; returns false (appending nothing) when it would not.
  bool append(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity_ - size_) return false;
    if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  bool append(std::string_view text) {
    return append(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  }

 private:
  void wipe() {
    if (data_) OPENSSL_cleanse(data_.get(), capacity_);
  }
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace vorlan::cli
