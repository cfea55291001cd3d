// A thread whose stack the test owns: a buffer painted with a known byte
// above an inaccessible guard page (an overflow faults instead of writing
// elsewhere). After the thread ends, its dead stack is handed to the caller
// before the buffer is unmapped.
#pragma once

#include <cstdint>
#include <functional>

namespace vorlan::hardening {

inline constexpr uint8_t stack_paint = 0xC5;

// The stack a finished thread left: base[0 .. size), base[0] its lowest byte.
struct dead_stack {
  const uint8_t *base;
  uint64_t size;
  // Bytes from the top down to the lowest one that no longer holds the paint.
  uint64_t used() const;
};

// Runs body on a thread with a painted stack of at least `size` bytes, then
// calls inspect with the dead stack. Returns false if the thread could not be
// started (inspect is then not called).
bool run_on_painted_stack(uint64_t size, const std::function<void()> &body,
                          const std::function<void(const dead_stack &)> &inspect);

}  // namespace vorlan::hardening
