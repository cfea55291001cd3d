#include "tests/hardening/painted_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

namespace vorlan::hardening {

namespace {

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

void *start(void *arg) {
  (*static_cast<const std::function<void()> *>(arg))();
  return nullptr;
}

}  // namespace

// Not instrumented: a sanitizer may still mark parts of the ended thread's stack.
__attribute__((no_sanitize("address"))) uint64_t dead_stack::used() const {
  uint64_t low = 0;
  while (low < size && base[low] == stack_paint) ++low;
  return size - low;
}

bool run_on_painted_stack(uint64_t size, const std::function<void()> &body,
                          const std::function<void(const dead_stack &)> &inspect) {
  const uint64_t guard = page_size();
  // Sizes below the platform's minimum (PTHREAD_STACK_MIN: 16 KiB on x86-64,
  // 128 KiB on aarch64) are raised to it, or the thread would not start.
  size = std::max(size, static_cast<uint64_t>(PTHREAD_STACK_MIN));
  size = (size + guard - 1) / guard * guard;
  void *map = mmap(nullptr, size + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return false;
  auto *stack = static_cast<uint8_t *>(map) + guard;
  bool ran = false;
  if (mprotect(map, guard, PROT_NONE) == 0) {
    std::memset(stack, stack_paint, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    if (pthread_attr_setstack(&attr, stack, size) == 0 &&
        pthread_create(&thread, &attr, start, const_cast<std::function<void()> *>(&body)) == 0) {
      pthread_join(thread, nullptr);
#ifdef VALGRIND_MAKE_MEM_DEFINED
      // Under memcheck the ended thread's stack is no longer addressable; here
      // only what its bytes hold matters.
      VALGRIND_MAKE_MEM_DEFINED(stack, size);
#endif
      ran = true;
      inspect(dead_stack{stack, size});
    }
    pthread_attr_destroy(&attr);
  }
  munmap(map, size + guard);
  return ran;
}

}  // namespace vorlan::hardening
