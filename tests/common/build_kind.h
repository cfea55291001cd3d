// What kind of build the tests run in: address-sanitizer and unoptimised
// builds run several times slower and use larger frames, and the tests scale
// their loops and stack figures by these.
#pragma once

namespace vorlan::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool instrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool instrumented = true;
#else
inline constexpr bool instrumented = false;
#endif
#else
inline constexpr bool instrumented = false;
#endif
#if defined(__OPTIMIZE__)
inline constexpr bool optimised = true;
#else
inline constexpr bool optimised = false;
#endif

}  // namespace vorlan::test
