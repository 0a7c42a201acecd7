#include "platform/random.h"

#include <windows.h>
// RtlGenRandom (SystemFunction036 of advapi32): the system's secure source,
// without loading the crypto provider DLLs.
#include <ntsecapi.h>

bool secure_random_bytes(void* buffer, std::size_t size) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
        if (!RtlGenRandom(out, chunk)) return false;
        out += chunk;
        size -= chunk;
    }
    return true;
}
