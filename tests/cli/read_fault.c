/* Preloaded into the vorlan binary by the tests: read(2) as usual, except that
 * right after the first chunk of the file named by VORLAN_TEST_FAULT_FILE has
 * been read, that file is cut to 1000 bytes (VORLAN_TEST_FAULT=truncate) or
 * grows by a byte (grow), or the next read of it fails with EIO (eio). So a
 * file changes under the tool at a known point of its read. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int done;
static int fail_next;

static int is_fault_file(int fd, const char *path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ssize_t read(int fd, void *buf, size_t n) {
  static ssize_t (*real_read)(int, void *, size_t);
  if (real_read == NULL) real_read = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
  const char *path = getenv("VORLAN_TEST_FAULT_FILE");
  const char *what = getenv("VORLAN_TEST_FAULT");
  if (fail_next && path && is_fault_file(fd, path)) {
    errno = EIO;
    return -1;
  }
  const ssize_t r = real_read(fd, buf, n);
  if (r > 0 && !done && path && what && is_fault_file(fd, path)) {
    done = 1;
    if (strcmp(what, "truncate") == 0) {
      if (truncate(path, 1000) != 0) abort();
    } else if (strcmp(what, "grow") == 0) {
      const int out = open(path, O_WRONLY | O_APPEND);
      if (out < 0 || write(out, "+", 1) != 1) abort();
      close(out);
    } else {
      fail_next = 1;
    }
  }
  return r;
}
