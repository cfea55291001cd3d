/*
 * Paints the stack of a new thread with one byte value, runs a function there, and scans up from
 * the lowest address to the first changed byte. This is done once with an empty function and once
 * with the real one, and the difference is the result.
 */
#include "bench/stack_probe.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace vorlan::lib {

namespace {

constexpr uint8_t pattern = 0xA5;

struct job {
  void (*call)(void *);
  void *context;
};

void *run(void *j) {
  const job &work = *static_cast<const job *>(j);
  work.call(work.context);
  return nullptr;
}

void nothing(void *) {}

// Bytes still holding the pattern from the bottom up. Not instrumented: a
// sanitizer may still mark parts of the finished thread's stack.
__attribute__((no_sanitize("address"))) std::size_t untouched_bytes(const uint8_t *p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == pattern) ++i;
  return i;
}

std::size_t bytes_changed(void (*call)(void *), void *context, std::size_t capacity) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, since mprotect works on pages: with 4096-byte pages, 10000 becomes
  // 12288.
  capacity = (capacity + page - 1) / page * page;
  void *mem = mmap(nullptr, capacity + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 0;
  auto *stack = static_cast<uint8_t *>(mem) + page;
  std::size_t used = 0;
  pthread_attr_t attr;
  if (mprotect(mem, page, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0) {
    std::memset(stack, pattern, capacity);
    job work{call, context};
    pthread_t thread;
    if (pthread_attr_setstack(&attr, stack, capacity) == 0 && pthread_create(&thread, &attr, run, &work) == 0) {
      // The scan must wait for the join, after which the thread no longer writes to its stack.
      pthread_join(thread, nullptr);
      used = capacity - untouched_bytes(stack, capacity);
    }
    pthread_attr_destroy(&attr);
  }
  munmap(mem, capacity + page);
  return used;
}

}  // namespace

std::size_t stack_bytes_used(void (*call)(void *), void *context, std::size_t capacity) {
  const std::size_t base = bytes_changed(nothing, nullptr, capacity);
  const std::size_t used = bytes_changed(call, context, capacity);
  // Clamped at 0, because the unsigned difference would wrap if the empty run changed more bytes.
  return used > base ? used - base : 0;
}

}  // namespace vorlan::lib
