#include "random/random.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vorlan {
namespace detail {

namespace {

long sys_getrandom(void *buf, size_t len, unsigned flags) { return syscall(SYS_getrandom, buf, len, flags); }

int sys_open(const char *path, int flags) { return ::open(path, flags); }

constexpr os_calls REAL_OS_CALLS = {sys_getrandom, sys_open, ::read, ::sleep};

constexpr const char *DEVICE = "/dev/urandom";

// Descriptors of the device once opened; they stay open for the process.
std::atomic<int> lock{-1};
std::atomic<int> fd{-1};

// Serialises first-time opens, so concurrent first callers open the device once.
std::mutex open_mutex;

template <typename Open>
int descriptor(std::atomic<int> &slot, Open open_device) {
  int d = slot.load(std::memory_order_acquire);
  if (d != -1) {
    return d;
  }
  std::lock_guard guard(open_mutex);
  d = slot.load(std::memory_order_relaxed);
  if (d == -1) {
    d = open_device();
    slot.store(d, std::memory_order_release);
  }
  return d;
}

// Without any source of randomness the process cannot go on; say why once.
[[noreturn]] void give_up(const char *step, const char *reason) {
  fprintf(stderr, "randombytes: getrandom failed and %s %s failed: %s\n", step, DEVICE, reason);
  abort();
}

int open_device_or_give_up() {
  int failures = 0;
  for (;;) {
    const int d = os.open(DEVICE, O_RDONLY | O_CLOEXEC);
    if (d != -1) {
      return d;
    }
    if (errno != EINTR && ++failures >= GIVE_UP_AFTER_TRIES) {
      give_up("opening", strerror(errno));
    }
  }
}

int open_device_patiently() {
  for (;;) {
    const int d = os.open(DEVICE, O_RDONLY | O_CLOEXEC);
    if (d != -1) {
      return d;
    }
    os.sleep(1);
  }
}

// True when getrandom filled all of x, short counts included; otherwise it
// failed after delivering done bytes. A call that delivers nothing for a
// nonempty request counts as failed, so it cannot loop for ever.
bool fill_from_kernel(uint8_t *x, uint64_t xlen, uint64_t &done) {
  done = 0;
  for (;;) {
    const long r = os.getrandom(x + done, xlen - done, 0);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (r == 0 && done < xlen) {
      return false;
    }
    done += static_cast<uint64_t>(r);
    if (done >= xlen) {
      return true;
    }
  }
}

void fill_from_device(int dev, uint8_t *x, uint64_t n) {
  int failures = 0;
  while (n > 0) {
    const ssize_t r = os.read(dev, x, n);
    if (r > 0) {
      x += r;
      n -= static_cast<uint64_t>(r);
      failures = 0;
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (++failures >= GIVE_UP_AFTER_TRIES) {
      give_up("reading", r == 0 ? "end of file" : strerror(errno));
    }
  }
}

}  // namespace

os_calls os = REAL_OS_CALLS;

os_calls real_os_calls() { return REAL_OS_CALLS; }

int lock_descriptor() { return lock.load(); }

int fd_descriptor() { return fd.load(); }

void forget_descriptors() {
  lock.store(-1);
  fd.store(-1);
}

}  // namespace detail

void rndbytes(uint8_t *x, uint64_t n) {
  const int dev = detail::descriptor(detail::fd, detail::open_device_patiently);
  while (n > 0) {
    const ssize_t r = detail::os.read(dev, x, std::min<uint64_t>(n, detail::RNDBYTES_MAX_READ));
    if (r > 0) {
      x += r;
      n -= static_cast<uint64_t>(r);
    } else {
      detail::os.sleep(1);
    }
  }
}

}  // namespace vorlan

// Every call asks the kernel first; only a failed system call sends the rest
// of that one request to the device.
int randombytes(uint8_t *x, uint64_t xlen) {
  namespace d = vorlan::detail;
  uint64_t done = 0;
  if (d::fill_from_kernel(x, xlen, done)) {
    return 0;
  }
  const int dev = d::descriptor(d::lock, d::open_device_or_give_up);
  d::fill_from_device(dev, x + done, xlen - done);
  return 0;
}
