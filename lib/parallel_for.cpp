/*
 * Spreads the calls of body over the calling thread and helper threads that live for one
 * parallel_for call. Each thread runs drain on the same shared_work and claims the next free index
 * until none is left. The caller drains too, so the work gets done even when no helper starts.
 */
#include "lib/parallel_for.hpp"

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>

namespace vorlan::lib {

namespace {

struct shared_work {
  std::atomic<std::size_t> next{0};
  std::size_t count;
  void (*body)(void *, std::size_t);
  void *context;
};

void drain(shared_work &work) {
  // fetch_add hands out each index once, so relaxed order is enough; creating and joining the
  // threads orders the other memory. next runs past count by one per thread: 10 items on 4 threads
  // leave it at 14.
  for (std::size_t i; (i = work.next.fetch_add(1, std::memory_order_relaxed)) < work.count;) {
    work.body(work.context, i);
  }
}

void *helper_main(void *work) {
  drain(*static_cast<shared_work *>(work));
  return nullptr;
}

unsigned thread_count(std::size_t count, unsigned threads) {
  const std::size_t wanted = threads == 0 ? available_cores() : threads;
  // For 3 items and 8 threads this gives 3, so 2 helpers. parallel_for returns early on a count of
  // 0, for which its subtraction of the caller would wrap.
  return static_cast<unsigned>(std::min<std::size_t>({wanted, count, max_threads}));
}

// Starts up to n helpers on work; returns how many started.
unsigned start_helpers(pthread_t *helpers, unsigned n, shared_work &work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  unsigned started = 0;
  if (pthread_attr_setstacksize(&attr, worker_stack_bytes) == 0) {
    while (started < n && pthread_create(&helpers[started], &attr, helper_main, &work) == 0) ++started;
  }
  pthread_attr_destroy(&attr);
  return started;
}

// The process's affinity mask where the system has one (Linux, Windows),
// else every processor; 0 when unknown.
unsigned affinity_cores() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#elif defined(_WIN32)
  // The mask covers the process's processor group (at most 64 processors).
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    return static_cast<unsigned>(__builtin_popcountll(process));
#endif
  return 0;
}

}  // namespace

unsigned available_cores() noexcept {
  const unsigned n = affinity_cores();
  if (n > 0) return n;
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(std::size_t count, unsigned threads, void (*body)(void *, std::size_t), void *context) noexcept {
  if (count == 0) return;
  shared_work work;
  work.count = count;
  work.body = body;
  work.context = context;
  pthread_t helpers[max_threads - 1];
  const unsigned started = start_helpers(helpers, thread_count(count, threads) - 1, work);
  drain(work);
  // work lives on this stack and the helpers point to it, so none may outlive the call.
  for (unsigned i = 0; i < started; ++i) pthread_join(helpers[i], nullptr);
}

}  // namespace vorlan::lib
