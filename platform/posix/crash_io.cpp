/*
 * Formats text and dates, moves raw bytes to and from files and memory, and stores integers lowest
 * byte first. Text starts with crash_text, and the other appenders end in the counted text_append,
 * which alone advances the length and keeps the terminator in place. The two file functions loop
 * over partial transfers. Nothing here keeps state between calls: the buffers belong to the
 * caller.
 */
#include "platform/posix/crash_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

CrashText crash_text(char* buffer, size_t capacity) {
    if (capacity > 0) buffer[0] = '\0';
    return CrashText{buffer, capacity, 0};
}

void text_append(CrashText& text, const char* s, size_t n) {
    // Testing length + 1 reserves a byte for the terminator and cannot wrap at capacity zero: a
    // capacity of 8 takes 7 characters.
    for (size_t i = 0; i < n && text.length + 1 < text.capacity; ++i) text.data[text.length++] = s[i];
    if (text.capacity > 0) text.data[text.length] = '\0';
}

void text_append(CrashText& text, const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    text_append(text, s, n);
}

void text_append_decimal(CrashText& text, uint64_t value, int min_digits) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are reversed below. The body runs before the test so that
    // zero still gives one digit; 7 with min_digits 2 becomes "07".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < min_digits && n < 20) digits[n++] = '0';
    char forward[24];
    for (int i = 0; i < n; ++i) forward[i] = digits[n - 1 - i];
    text_append(text, forward, static_cast<size_t>(n));
}

void text_append_hex(CrashText& text, uint64_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    char out[16];
    if (digits > 16) digits = 16;
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = hex[value & 0xF];
        value >>= 4;
    }
    text_append(text, out, static_cast<size_t>(digits));
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero return counts as failure, or the loop could spin without progress.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t read_whole_file(const char* path, char* buffer, size_t capacity) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened looks like an empty one, while a later read error keeps the
    // bytes already read.
    if (fd < 0) return 0;
    size_t total = 0;
    while (total < capacity) {
        ssize_t n = read(fd, buffer + total, capacity - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    return total;
}

CrashCalendar calendar_of(int64_t seconds) {
    // Days to civil date in the proleptic Gregorian calendar, counted in
    // 400-year eras from 0000-03-01 so that leap days fall at the end.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, so January and February belong to the next civil year. Second
    // 0 has day_of_year 306 and month_index 10, giving 1 January, and year 1969 + 1.
    const int64_t month_index = (5 * day_of_year + 2) / 153;
    CrashCalendar c{};
    c.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    c.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    c.year = static_cast<int>(year_of_era + era * 400 + (c.month <= 2 ? 1 : 0));
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

void bytes_copy(void* to, const void* from, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

void bytes_fill(void* to, unsigned char value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i) d[i] = value;
}

void put_u16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_u64(unsigned char* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
