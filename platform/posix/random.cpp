/*
 * Fills the buffer from getrandom, asking again for whatever is left when a call delivers only
 * part or a signal interrupts it.
 */
#include "platform/random.h"

#include <errno.h>
#include <sys/random.h>

bool secure_random_bytes(void* buffer, std::size_t size) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
