// A secret key in memory this module owns and wipes: on wipe(), at the end
// of a with block, and when the object is freed. Signing reads it with the
// GIL released, so a reader lock keeps wipe() (writer) from zeroing it under
// a running signature; wipe() zeroes with the GIL held as well, so Python
// code reading the key through a memoryview never races with it.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "set_calls.hpp"

namespace vorlan::python {

// Zeroes bytes with a store the compiler may not drop, even right before
// the memory is freed.
inline void wipe_bytes(uint8_t *bytes, std::size_t size) noexcept { explicit_bzero(bytes, size); }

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

  // Calls use(bytes) under the reader lock and returns its result, or
  // returns `when_wiped` without calling it once the key has been wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    const std::shared_lock lock(mutex_);
    if (wiped_) return when_wiped;
    return use(static_cast<const uint8_t *>(bytes_.data()));
  }

  // Waits for running readers, then zeroes the key for good. Called with the
  // GIL held; it is let go only while waiting, since readers take the lock
  // after letting go of it.
  void wipe() {
    std::unique_lock lock(mutex_, std::defer_lock);
    {
      const pybind11::gil_scoped_release unlocked;
      lock.lock();
    }
    wipe_bytes(bytes_.data(), bytes_.size());
    wiped_ = true;
  }

  bool wiped() const { return wiped_; }

  // The bytes in place, for the buffer protocol; all zero once wiped.
  const uint8_t *data() const { return bytes_.data(); }

 private:
  const set_calls *set_;
  std::array<uint8_t, max_secret_key_bytes> bytes_{};
  std::atomic<bool> wiped_ = false;
  mutable std::shared_mutex mutex_;
};

}  // namespace vorlan::python
