#include "secret_key.hpp"

#include <string>

namespace py = pybind11;

namespace vorlan::python {

namespace {

// Every live key, most recent first.
wiped_secret *first_key = nullptr;

}  // namespace

wiped_secret::wiped_secret() : next_(first_key) {
  new_lock();
  if (next_ != nullptr) next_->previous_ = this;
  first_key = this;
}

wiped_secret::~wiped_secret() {
  lock().~shared_mutex();
  (previous_ != nullptr ? previous_->next_ : first_key) = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
}

const secret_key &secret_key_argument::get() const {
  if (!py::isinstance<secret_key>(object)) {
    throw py::type_error(std::string("secret_key must be a vorlan SecretKey, not ") + Py_TYPE(object.ptr())->tp_name);
  }
  return object.cast<const secret_key &>();
}

void wiped_secret::wipe() {
  if (read_by_this_thread()) {
    throw py::value_error(
        "the key is in use by a call on this same thread (a file object's read run by "
        "sign_file?): wipe it once that call has returned");
  }
  wiping_ = true;
  std::unique_lock hold(lock(), std::defer_lock);
  {
    const py::gil_scoped_release unlocked;
    hold.lock();
  }
  zero();
  wiped_ = true;
}

void wiped_secret::repair_after_fork() noexcept {
  // No thread of the child waits for any key's lock: the one thread there
  // is the one that forked, from Python code. It may hold a reader lock (a
  // fork from the read of a file object that sign_file runs): read_locked
  // sees the count of forks change and leaves the fresh lock alone.
  forks_.fetch_add(1);
  for (wiped_secret *key = first_key; key != nullptr; key = key->next_) {
    key->new_lock();
    if (key->wiping_ && !key->wiped_) {
      key->zero();
      key->wiped_ = true;
    }
  }
}

}  // namespace vorlan::python
