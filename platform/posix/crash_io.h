// Building blocks for the crash handler, all usable inside a signal handler:
// no allocation, no locks, no stdio; numbers are formatted by hand and files
// are read and written with raw system calls.
#ifndef PLATFORM_POSIX_CRASH_IO_H
#define PLATFORM_POSIX_CRASH_IO_H

#include <cstddef>
#include <cstdint>

// Text in a caller-owned buffer, always terminated; what does not fit is cut.
struct CrashText {
    char* data;
    size_t capacity;  // including the terminator
    size_t length;
};

CrashText crash_text(char* buffer, size_t capacity);
void text_append(CrashText& text, const char* s);
void text_append(CrashText& text, const char* s, size_t n);
void text_append_decimal(CrashText& text, uint64_t value, int min_digits = 1);
void text_append_hex(CrashText& text, uint64_t value, int digits);

// Whole write, retrying after interruptions and short writes.
bool write_all(int fd, const void* data, size_t size);

// Reads a whole file (such as one under /proc) into the buffer; returns the
// number of bytes read, at most capacity.
size_t read_whole_file(const char* path, char* buffer, size_t capacity);

// Broken-down calendar time of a count of seconds since 1970 (already moved
// into local time by the caller).
struct CrashCalendar {
    int year, month, day, hour, minute, second;
};
CrashCalendar calendar_of(int64_t seconds);

// Byte copy and fill that never call into the library.
void bytes_copy(void* to, const void* from, size_t n);
void bytes_fill(void* to, unsigned char value, size_t n);

// Little-endian stores into a record being built.
void put_u16(unsigned char* at, uint16_t value);
void put_u32(unsigned char* at, uint32_t value);
void put_u64(unsigned char* at, uint64_t value);

#endif
