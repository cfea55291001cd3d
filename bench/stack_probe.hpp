// The deepest stack a call reaches: it runs on a thread whose stack is a
// buffer filled with a pattern beforehand, and the bytes found changed
// afterwards, less those an empty call changes (thread start-up and the
// thread's own data at the top of the buffer), are what the call needed.
#pragma once

#include <cstddef>

namespace vorlan::lib {

// Bytes of stack call(context) used, measured on a stack of capacity bytes
// whose lowest page is a guard (an overflow faults instead of writing past the
// buffer). Returns 0 if the thread could not be started.
std::size_t stack_bytes_used(void (*call)(void *context), void *context, std::size_t capacity = std::size_t{8} << 20);

}  // namespace vorlan::lib
