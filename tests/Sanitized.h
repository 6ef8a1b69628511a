// ZAVRINE_SANITIZED is defined in a build under AddressSanitizer or ThreadSanitizer
// (GCC's macros, Clang's features): their shadow memory and allocator keep books that a
// test of the program's own page faults or allocations must not count.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVRINE_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAVRINE_SANITIZED
#endif
#endif
