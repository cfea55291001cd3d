#include "random/os_random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

constexpr os_calls REAL_OS_CALLS = {sys_getrandom, sys_open, ::read, ::sleep, ::fstat, ::close};

constexpr const char *DEVICE = "/dev/urandom";

// The kernel's random character device, the same for /dev/random and /dev/urandom.
const dev_t RANDOM_DEVICE = makedev(1, 9);

// A descriptor of the device once opened, and the file it was opened as
// (st_dev, st_ino), so that a descriptor closed and reused for another file,
// even another node of the same device, is told apart. It stays open for the
// process unless someone else closes it.
struct device_slot {
  std::atomic<int> fd{-1};
  std::atomic<dev_t> file_dev{0};
  std::atomic<ino_t> file_ino{0};
};
device_slot lock;
device_slot fd;

// Serialises opens, so concurrent callers open the device once.
std::mutex open_mutex;

// Whether d is open on the kernel's random device: its file goes to st.
bool is_random_device(int d, struct stat &st) {
  return os.fstat(d, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == RANDOM_DEVICE;
}

// Whether slot's descriptor d still is the file that was opened.
bool still_the_device(const device_slot &slot, int d) {
  struct stat st;
  return is_random_device(d, st) && st.st_dev == slot.file_dev.load() && st.st_ino == slot.file_ino.load();
}

// The slot's descriptor, checked; opened (again) with open_device when it is
// not open or no longer the device. open_device returns a descriptor that
// passed is_random_device, with its file in st.
template <typename Open>
int device_descriptor(device_slot &slot, Open open_device) {
  int d = slot.fd.load();
  if (d != -1 && still_the_device(slot, d)) {
    return d;
  }
  std::lock_guard guard(open_mutex);
  d = slot.fd.load();
  if (d != -1 && still_the_device(slot, d)) {
    return d;  // another caller opened it meanwhile
  }
  // A stale number is not ours to close: its new owner keeps it.
  struct stat st;
  d = open_device(st);
  slot.file_dev.store(st.st_dev);
  slot.file_ino.store(st.st_ino);
  slot.fd.store(d);
  return d;
}

// Without any source of randomness the process cannot go on; say why once.
[[noreturn]] void give_up(const char *step, const char *reason) {
  fprintf(stderr, "randombytes: getrandom failed and %s %s failed: %s\n", step, DEVICE, reason);
  abort();
}

int open_device_or_give_up(struct stat &st) {
  int failures = 0;
  for (;;) {
    const int d = os.open(DEVICE, O_RDONLY | O_CLOEXEC);
    if (d != -1) {
      if (!is_random_device(d, st)) {
        give_up("checking", "not the kernel's random device");
      }
      return d;
    }
    if (errno != EINTR && ++failures >= GIVE_UP_AFTER_TRIES) {
      give_up("opening", strerror(errno));
    }
  }
}

int open_device_patiently(struct stat &st) {
  for (;;) {
    const int d = os.open(DEVICE, O_RDONLY | O_CLOEXEC);
    if (d != -1) {
      if (is_random_device(d, st)) {
        return d;
      }
      os.close(d);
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

// Opens the device even for n = 0; checks the descriptor before every read.
void fill_from_device(uint8_t *x, uint64_t n) {
  int failures = 0;
  for (;;) {
    const int dev = device_descriptor(lock, open_device_or_give_up);
    if (n == 0) {
      return;
    }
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

int lock_descriptor() { return lock.fd.load(); }

int fd_descriptor() { return fd.fd.load(); }

void forget_descriptors() {
  lock.fd.store(-1);
  fd.fd.store(-1);
}

}  // namespace detail

void rndbytes(uint8_t *x, uint64_t n) {
  for (;;) {
    const int dev = detail::device_descriptor(detail::fd, detail::open_device_patiently);
    if (n == 0) {
      return;
    }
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
  d::fill_from_device(x + done, xlen - done);
  return 0;
}
