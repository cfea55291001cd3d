// Secret keys in memory this module owns and wipes: on wipe(), at the end of
// a with block, and when the object is freed. Signing reads a key with the
// GIL released, so a reader lock keeps wipe() (writer) from zeroing it under
// a running signature; wipe() zeroes with the GIL held as well, so Python
// code reading the key through a memoryview never races with it.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "set_calls.hpp"

namespace vorlan::python {

// Zeroes bytes with a store the compiler may not drop, even right before
// the memory is freed.
inline void wipe_bytes(uint8_t *bytes, std::size_t size) noexcept { explicit_bzero(bytes, size); }

// The reader lock and the wiped flag of one key: the keys' one locking rule.
class wipe_guard {
 public:
  // Calls use() under the reader lock and returns its result, or returns
  // `when_wiped` without calling it once the key has been wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    const std::shared_lock lock(mutex_);
    if (wiped_) return when_wiped;
    return use();
  }

  // Waits for running readers, then calls zero() and marks the key wiped for
  // good. Called with the GIL held; it is let go only while waiting, since
  // readers take the lock after letting go of it.
  template <class Zero>
  void wipe(Zero &&zero) {
    std::unique_lock lock(mutex_, std::defer_lock);
    {
      const pybind11::gil_scoped_release unlocked;
      lock.lock();
    }
    zero();
    wiped_ = true;
  }

  bool wiped() const { return wiped_; }

 private:
  std::atomic<bool> wiped_ = false;
  mutable std::shared_mutex mutex_;
};

class secret_key {
 public:
  explicit secret_key(const set_calls &set) : set_(&set) {}
  secret_key(const secret_key &) = delete;
  secret_key &operator=(const secret_key &) = delete;
  ~secret_key() { wipe_bytes(bytes_.data(), bytes_.size()); }

  const set_calls &set() const { return *set_; }
  std::size_t size() const { return set_->secret_key_bytes; }

  // For filling in before the object is shared with any other thread.
  uint8_t *fill() { return bytes_.data(); }

  // use(bytes) under the reader lock, or `when_wiped` once wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    return guard_.read([&] { return use(static_cast<const uint8_t *>(bytes_.data())); }, when_wiped);
  }

  void wipe() {
    guard_.wipe([this] { wipe_bytes(bytes_.data(), bytes_.size()); });
  }
  bool wiped() const { return guard_.wiped(); }

  // The bytes in place, for the buffer protocol; all zero once wiped.
  const uint8_t *data() const { return bytes_.data(); }

 private:
  const set_calls *set_;
  std::array<uint8_t, max_secret_key_bytes> bytes_{};
  wipe_guard guard_;
};

// A secret key the library has prepared (expanded) for many signatures: the
// library's opaque buffer, wiped by the library's own call. Never readable
// from Python.
class prepared_secret_key {
 public:
  explicit prepared_secret_key(const set_calls &set)
      : set_(&set), words_(new uint64_t[(set.prepared_secret_key_bytes + 7) / 8]()) {}
  prepared_secret_key(const prepared_secret_key &) = delete;
  prepared_secret_key &operator=(const prepared_secret_key &) = delete;
  ~prepared_secret_key() { set_->prepared_secret_key_wipe(buffer()); }

  const set_calls &set() const { return *set_; }

  // For filling in before the object is shared with any other thread.
  uint8_t *fill() { return buffer(); }

  // use(prepared) under the reader lock, or `when_wiped` once wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    return guard_.read([&] { return use(static_cast<const uint8_t *>(buffer())); }, when_wiped);
  }

  void wipe() {
    guard_.wipe([this] { set_->prepared_secret_key_wipe(buffer()); });
  }
  bool wiped() const { return guard_.wiped(); }

  // Where the buffer lies, for the test that looks at it once freed.
  const void *address() const { return words_.get(); }

 private:
  static_assert(VORLAN_PREPARED_ALIGNMENT <= alignof(uint64_t));
  uint8_t *buffer() const { return reinterpret_cast<uint8_t *>(words_.get()); }

  const set_calls *set_;
  std::unique_ptr<uint64_t[]> words_;
  wipe_guard guard_;
};

}  // namespace vorlan::python
