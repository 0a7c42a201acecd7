// The system's cryptographically secure random source.
#ifndef PLATFORM_RANDOM_H
#define PLATFORM_RANDOM_H

#include <cstddef>

// Fills buffer with size random bytes; false when the source failed.
bool secure_random_bytes(void* buffer, std::size_t size);

#endif
