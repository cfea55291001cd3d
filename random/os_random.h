// The operating-system random source. randombytes (random/randombytes.h) asks
// the kernel through the getrandom system call and, when that call fails,
// reads "/dev/urandom" through a descriptor opened once per process. rndbytes
// is a second, independent reader of the device.
//
// A kept descriptor is only a number: a program may close it and open
// something else that gets the same number. So each reader checks, when it
// opens the device and again before every read, that the descriptor is the
// kernel's random character device (1:9) and the very file it opened. On a
// mismatch it opens the device afresh (leaving the number to its new owner);
// randombytes ends the process with its one line if what it opens is not the
// device, rndbytes pauses and tries again. Neither reads anything else.
//
// The declarations in detail exist for tests: they swap the system calls for
// fakes to reach the fallback, short counts, interruptions and the give-up path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "random/randombytes.h"

namespace vorlan {

// Fills x[0 .. n-1] from "/dev/urandom", at most 1 MiB per read, pausing one
// second before each retry of a failed open or read; never gives up. Nothing
// in the project calls it: it is kept because this source is required to
// offer it beside randombytes, and its tests keep it working.
void rndbytes(uint8_t *x, uint64_t n);

namespace detail {

// The system calls both readers go through. Each behaves like its namesake:
// -1 with errno set on failure.
struct os_calls {
  long (*getrandom)(void *buf, size_t len, unsigned flags);
  int (*open)(const char *path, int flags);
  ssize_t (*read)(int fd, void *buf, size_t len);
  unsigned (*sleep)(unsigned seconds);
  int (*fstat)(int fd, struct stat *st);
  int (*close)(int fd);
};

// The real system calls until a test replaces them.
extern os_calls os;

// The real ones, for a test to restore.
os_calls real_os_calls();

// randombytes gives up, with one line on standard error and abort, after this
// many failed opens in a row, or reads in a row that deliver nothing.
// Interrupted calls do not count.
inline constexpr int GIVE_UP_AFTER_TRIES = 100;

inline constexpr size_t RNDBYTES_MAX_READ = 1048576;

// The device descriptors of randombytes (lock) and rndbytes (fd); -1 while
// not open.
int lock_descriptor();
int fd_descriptor();

// Sets both descriptors back to -1 without closing them, so the next call
// opens the device afresh.
void forget_descriptors();

}  // namespace detail
}  // namespace vorlan
