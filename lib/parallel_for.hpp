// A one-call pool of threads for batch work: the caller and up to threads - 1
// helpers take indices from a shared counter until none is left, so items of
// uneven cost balance themselves.
#pragma once

#include <cstddef>

namespace vorlan::lib {

// Helpers get their own stack of this size, whatever the platform's default
// for new threads; the deepest call run on them (verify_batch's items of four
// keys side by side) needs well under half of it (checked by a test).
inline constexpr std::size_t worker_stack_bytes = std::size_t{2} << 20;

// Upper bound of the threads of one call, the caller's included.
inline constexpr unsigned max_threads = 256;

// The processors this process may run on; at least 1.
unsigned available_cores() noexcept;

// Runs body(context, i) once for each i in [0, count) on min(threads, count,
// max_threads) threads, 0 meaning available_cores(). Returns when every call has
// returned, their writes visible to the caller. A helper that cannot be
// started leaves its share to the others.
void parallel_for(std::size_t count, unsigned threads, void (*body)(void *context, std::size_t i),
                  void *context) noexcept;

}  // namespace vorlan::lib
