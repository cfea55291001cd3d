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
#include <new>
#include <shared_mutex>

#include "set_calls.hpp"

namespace vorlan::python {

// Zeroes bytes with a store the compiler may not drop, even right before
// the memory is freed.
inline void wipe_bytes(uint8_t *bytes, std::size_t size) noexcept { explicit_bzero(bytes, size); }

// What both kinds of key share: the reader lock, the wiped flag, and their
// repair in the child of a fork. fork() copies a key as the parent's threads
// left it, but the child has only the thread that forked: a reader lock held
// by a signature running on another thread would stay held for good there,
// and wipe() would wait for it for ever. A list of every live key lets the
// child give each a fresh lock.
class wiped_secret {
 public:
  wiped_secret(const wiped_secret &) = delete;
  wiped_secret &operator=(const wiped_secret &) = delete;

  // Waits for running readers, then zeroes the secret and marks it wiped for
  // good. Called with the GIL held; it is let go only while waiting, since
  // readers take the lock after letting go of it. Raises ValueError, and
  // waits for nothing, when this thread itself reads the key: Python code
  // that sign_file runs under the reader lock (a file object's read) would
  // otherwise wait for its own read for ever.
  void wipe();
  bool wiped() const { return wiped_; }

  // In the child of a fork, with the GIL held: every key gets a fresh lock,
  // and a wipe begun before the fork (whose thread the child does not have)
  // is finished.
  static void repair_after_fork() noexcept;

 protected:
  // Both with the GIL held, which guards the list of keys: every key is made
  // and freed with it held, and a fork from Python holds it too.
  wiped_secret();
  ~wiped_secret();

  // Zeroes the secret in place.
  virtual void zero() noexcept = 0;

  // Calls use() under the reader lock and returns its result, or returns
  // `when_wiped` without calling it once the key has been wiped. use() may run
  // Python code (sign_file reads a file object) and so may fork: in the child
  // the lock is a fresh one this thread never took, which it must not unlock.
  template <class Use>
  int read_locked(Use &&use, int when_wiped) const {
    std::shared_lock hold(lock());
    if (wiped_) return when_wiped;
    const unsigned generation = forks_.load();
    const read_here reading(this);
    const int result = use();
    if (forks_.load() != generation) (void)hold.release();
    return result;
  }

 private:
  // The keys this thread is reading, innermost first, each entry on the stack
  // of its read_locked.
  struct read_here {
    explicit read_here(const wiped_secret *k) : key(k), outer(innermost) { innermost = this; }
    ~read_here() { innermost = outer; }
    read_here(const read_here &) = delete;
    read_here &operator=(const read_here &) = delete;
    const wiped_secret *key;
    read_here *outer;
    static inline thread_local read_here *innermost = nullptr;
  };
  bool read_by_this_thread() const {
    for (const read_here *r = read_here::innermost; r != nullptr; r = r->outer) {
      if (r->key == this) return true;
    }
    return false;
  }
  // Counts the forks this process is the child of: repair_after_fork's.
  static inline std::atomic<unsigned> forks_ = 0;

  // The lock lives in raw storage so that the child of a fork can build a
  // new one in its place without destroying the old, which may be held.
  std::shared_mutex &lock() const { return *std::launder(reinterpret_cast<std::shared_mutex *>(lock_)); }
  void new_lock() const { ::new (static_cast<void *>(lock_)) std::shared_mutex; }

  alignas(std::shared_mutex) mutable unsigned char lock_[sizeof(std::shared_mutex)];
  std::atomic<bool> wiped_ = false;
  bool wiping_ = false;  // wipe() has begun; read and written with the GIL held
  wiped_secret *previous_ = nullptr;
  wiped_secret *next_ = nullptr;
};

class secret_key : public wiped_secret {
 public:
  explicit secret_key(const set_calls &set) : set_(&set) {}
  ~secret_key() { zero(); }

  const set_calls &set() const { return *set_; }
  std::size_t size() const { return set_->secret_key_bytes; }

  // For filling in before the object is shared with any other thread.
  uint8_t *fill() { return bytes_.data(); }
  std::size_t capacity() const { return bytes_.size(); }
  // For a key whose set is known only once it is filled in (the loaders
  // write into fill() and then name the set), before it is shared.
  void belongs_to(const set_calls &set) { set_ = &set; }

  // use(bytes) under the reader lock, or `when_wiped` once wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    return read_locked([&] { return use(static_cast<const uint8_t *>(bytes_.data())); }, when_wiped);
  }

  // The bytes in place, for the buffer protocol; all zero once wiped.
  const uint8_t *data() const { return bytes_.data(); }

 private:
  void zero() noexcept override { wipe_bytes(bytes_.data(), bytes_.size()); }

  const set_calls *set_;
  std::array<uint8_t, max_secret_key_bytes> bytes_{};
};

// A SecretKey parameter. pybind11 takes any object for it, never failing:
// its own TypeError for an argument of the wrong type would show the
// argument's repr, which is the key itself when its bytes are passed
// instead. get() checks the type and names only the type.
struct secret_key_argument {
  pybind11::handle object;
  const secret_key &get() const;
};

// A secret key the library has prepared (expanded) for many signatures: the
// library's opaque buffer, wiped by the library's own call. Never readable
// from Python.
class prepared_secret_key : public wiped_secret {
 public:
  explicit prepared_secret_key(const set_calls &set)
      : set_(&set), words_(new uint64_t[(set.prepared_secret_key_bytes + 7) / 8]()) {}
  ~prepared_secret_key() { zero(); }

  const set_calls &set() const { return *set_; }

  // For filling in before the object is shared with any other thread.
  uint8_t *fill() { return buffer(); }

  // use(prepared) under the reader lock, or `when_wiped` once wiped.
  template <class Use>
  int read(Use &&use, int when_wiped) const {
    return read_locked([&] { return use(static_cast<const uint8_t *>(buffer())); }, when_wiped);
  }

  // Where the buffer lies, for the test that looks at it once freed.
  const void *address() const { return words_.get(); }

 private:
  static_assert(VORLAN_PREPARED_ALIGNMENT <= alignof(uint64_t));
  uint8_t *buffer() const { return reinterpret_cast<uint8_t *>(words_.get()); }
  void zero() noexcept override { set_->prepared_secret_key_wipe(buffer()); }

  const set_calls *set_;
  std::unique_ptr<uint64_t[]> words_;
};

}  // namespace vorlan::python

namespace pybind11::detail {

template <>
struct type_caster<vorlan::python::secret_key_argument> {
  PYBIND11_TYPE_CASTER(vorlan::python::secret_key_argument, const_name("vorlan._vorlan.SecretKey"));
  bool load(handle source, bool) {
    value.object = source;
    return true;
  }
};

}  // namespace pybind11::detail
