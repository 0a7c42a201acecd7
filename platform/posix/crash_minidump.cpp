/*
 * Writes the dump front to back in one pass and fills in its beginning last. write_crash_minidump
 * reserves zeroed room for the header and directory, then lays down the streams, noting where each
 * one landed through add_stream, and at the end seeks back to store both. DumpFile carries the
 * running offset, from which file positions are taken, and a failure flag that turns later output
 * into nothing. The descriptor must therefore be seekable and stand at offset zero, and
 * prepare_crash_system must have filled the machine description beforehand.
 */
#include "platform/posix/crash_minidump.h"

#include <cpuid.h>
#include <errno.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/posix/crash_io.h"
#include "platform/posix/crash_maps.h"
#include "platform/posix/crash_modules.h"

namespace {

// Record sizes and codes of the format.
constexpr uint32_t header_size = 32;
constexpr uint32_t directory_entry_size = 12;
constexpr uint32_t system_info_size = 56;
constexpr uint32_t context_size = 1232;
constexpr uint32_t thread_size = 48;
constexpr uint32_t memory_descriptor_size = 16;
constexpr uint32_t exception_stream_size = 168;
constexpr uint32_t module_size = 108;

constexpr uint32_t stream_thread_list = 3;
constexpr uint32_t stream_module_list = 4;
constexpr uint32_t stream_memory_list = 5;
constexpr uint32_t stream_exception = 6;
constexpr uint32_t stream_system_info = 7;
constexpr uint32_t stream_linux_proc_status = 0x47670004;
constexpr uint32_t stream_linux_maps = 0x47670009;
// Sizes both the Directory and the room reserved after the header, so it has to grow with any new
// add_stream call in write_crash_minidump.
constexpr uint32_t stream_count = 7;

constexpr uint16_t architecture_amd64 = 9;
constexpr uint32_t platform_linux = 0x8201;
// AMD64 context with control, integer, segment and floating-point registers.
constexpr uint32_t context_flags = 0x0010000F;
constexpr uint32_t codeview_elf_build_id = 0x4270454C;  // "LEpB" on disk

// The red zone below the stack pointer belongs to the interrupted function.
constexpr uint64_t red_zone = 128;
// A stack larger than this is cut at its far end (callers' frames).
constexpr uint64_t stack_dump_limit = 16 * 1024 * 1024;
// How far below the stack's lowest page an overflowing stack pointer may sit.
constexpr uint64_t guard_reach = 64 * 1024;

constexpr size_t module_capacity = 1024;
constexpr size_t status_capacity = 64 * 1024;

// Static, since arrays of this size could overrun the limited stack a signal handler may run on.
CrashModule modules[module_capacity];
char status_text[status_capacity];

// The offset counts bytes since the start of the dump and has 32 bits, as the format's file
// positions do. Once ok turns false it stays false.
struct DumpFile {
    int fd;
    uint32_t offset;
    bool ok;
};

void emit(DumpFile& f, const void* data, size_t size) {
    // Skipping output after a failure lets callers emit without checking; write_crash_minidump
    // looks at ok once, before it writes the header.
    if (!f.ok) return;
    f.ok = write_all(f.fd, data, size);
    f.offset += static_cast<uint32_t>(size);
}

void emit_zeros(DumpFile& f, size_t size) {
    static const unsigned char zeros[256] = {};
    while (size > 0) {
        size_t n = size < sizeof zeros ? size : sizeof zeros;
        emit(f, zeros, n);
        size -= n;
    }
}

void align(DumpFile& f, uint32_t to) {
    // At offset 45 with alignment 8 the rest is 5, so 3 zeros bring the offset to 48.
    uint32_t rest = f.offset % to;
    if (rest != 0) emit_zeros(f, to - rest);
}

// Memory of the process straight into the file: the kernel reads it, so a
// page that vanished gives an error, never a second fault. The raw system
// call, because a sanitizer's write() would object to the stack's poisoned
// guard zones.
void emit_memory(DumpFile& f, uint64_t address, uint32_t size) {
    const char* p = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    uint32_t done = 0;
    while (f.ok && done < size) {
        long n = syscall(SYS_write, f.fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // The flag stays untouched here, so unreadable memory costs only its contents and not the
        // dump. If the output itself is broken, the zeros written below fail too and clear it.
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    // Only the bytes really copied are added, because emit_zeros counts its own.
    f.offset += done;
    // Keep the layout the directory promises even when the memory went away.
    if (done < size) emit_zeros(f, size - done);
}

// UTF-8 decoding for the UTF-16 strings of the format; bad bytes become U+FFFD.
size_t next_code_point(const char* s, size_t length, size_t at, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte tells how many continuation bytes follow. A continuation byte standing alone,
    // 0x80 to 0xBF, gets 0 and is refused just below.
    size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && extra == 0) {
        cp = 0xFFFD;
        return 1;
    }
    // Bytes from 0xF8 up also satisfy the 0xE0 test above and would otherwise be decoded as the
    // start of a three-byte sequence.
    if (c >= 0xF8) {
        cp = 0xFFFD;
        return 1;
    }
    cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (size_t i = 1; i <= extra; ++i) {
        if (at + i >= length || (static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // Consumes only the bytes before the one that broke the sequence, so that one is
            // decoded afresh: E2 82 41 gives U+FFFD and then "A". The result is at least 1, which
            // keeps the callers' loops moving.
            return i;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    }
    // Surrogate values would leave unpaired halves in UTF-16, and anything above 0x10FFFF does not
    // fit in a pair.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    return extra + 1;
}

// Uses the same decoder as emit_string, so the size computed in advance matches what is written
// later, even for malformed input.
uint32_t utf16_units(const char* s, size_t length) {
    uint32_t units = 0;
    for (size_t at = 0; at < length;) {
        uint32_t cp;
        at += next_code_point(s, length, at, cp);
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Size in the file of a string record: length field, the units, terminator.
uint32_t string_record_size(const char* s, size_t length) {
    // The path "/lib/x" has 6 units and takes 4 + 12 + 2 = 18 bytes.
    return 4 + 2 * utf16_units(s, length) + 2;
}

void emit_string(DumpFile& f, const char* s, size_t length) {
    unsigned char chunk[256];
    // The length field counts bytes, not units, and leaves out the terminator.
    put_u32(chunk, 2 * utf16_units(s, length));
    emit(f, chunk, 4);
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        uint32_t cp;
        at += next_code_point(s, length, at, cp);
        if (cp > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose high ten bits give 0xD83D and low ten bits 0xDE00.
            cp -= 0x10000;
            put_u16(chunk + used, static_cast<uint16_t>(0xD800 + (cp >> 10)));
            put_u16(chunk + used + 2, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
            used += 4;
        } else {
            put_u16(chunk + used, static_cast<uint16_t>(cp));
            used += 2;
        }
        // Flushing when fewer than 4 bytes remain guarantees room for a surrogate pair in the next
        // round and for the terminator after the loop.
        if (used + 4 > sizeof chunk) {
            emit(f, chunk, used);
            used = 0;
        }
    }
    put_u16(chunk + used, 0);
    emit(f, chunk, used + 2);
}

size_t c_length(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// Translates the kernel's saved registers into the fixed byte layout of the format's AMD64
// context. Clearing the record first makes fields that have no source here, such as ds and es at
// 58 and 60, read as zero.
void build_context(unsigned char* out, const ucontext_t* uc) {
    bytes_fill(out, 0, context_size);
    const greg_t* g = uc->uc_mcontext.gregs;
    put_u32(out + 48, context_flags);
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    // The kernel stores SS in the last field only when it says so.
    const uint16_t ss = (uc->uc_flags & 0x2) ? static_cast<uint16_t>(csgsfs >> 48) : 0x2B;
    // The kernel packs the selectors as cs, gs, fs and ss from the low bits up, while the record
    // puts fs before gs, hence the crossed shifts.
    put_u16(out + 56, static_cast<uint16_t>(csgsfs));        // cs
    put_u16(out + 62, static_cast<uint16_t>(csgsfs >> 32));  // fs
    put_u16(out + 64, static_cast<uint16_t>(csgsfs >> 16));  // gs
    put_u16(out + 66, ss);
    put_u32(out + 68, static_cast<uint32_t>(g[REG_EFL]));
    // This is the record's register order, not the kernel's. Slots are 8 bytes from offset 120, so
    // RSP, at index 4, lands at 152 and RIP, at index 16, at 248, right before the floating-point
    // area.
    const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15,
                         REG_RIP};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) {
        put_u64(out + 120 + 8 * i, static_cast<uint64_t>(g[order[i]]));
    }
    // The kernel's floating-point save area has the FXSAVE layout the
    // context's own area uses.
    if (uc->uc_mcontext.fpregs) {
        bytes_copy(out + 256, uc->uc_mcontext.fpregs, 512);
        put_u32(out + 52, uc->uc_mcontext.fpregs->mxcsr);
    }
}

// A size of zero means that no stack was found.
struct StackRange {
    uint64_t start;
    uint32_t size;
};

// Picks the part of the stack worth saving: from just below the stack pointer up to the end of its
// mapping, where the callers' frames lie.
StackRange find_stack(const CrashMaps& maps, uint64_t sp) {
    const CrashMapping* m = mapping_containing(maps, sp);
    if (!m || !m->readable) {
        // An overflow leaves the pointer in the guard gap just below the stack.
        m = nullptr;
        for (size_t i = 0; i < maps.count; ++i) {
            const CrashMapping& e = maps.entries[i];
            // Entries are in address order, so the first match is the nearest readable mapping
            // above. With sp 0x6F000, one starting at 0x70000 is 0x1000 away and is taken.
            if (e.start > sp && e.start - sp <= guard_reach && e.readable) {
                m = &e;
                break;
            }
        }
        if (!m) return StackRange{0, 0};
    }
    // The range may not begin below the mapping. In one that starts at 0x70000, sp 0x71000 gives
    // 0x70F80, while sp 0x70040 would give 0x6FFC0 and is held at 0x70000. The first test stops a
    // tiny sp from wrapping.
    uint64_t start = sp >= red_zone && sp - red_zone >= m->start ? sp - red_zone : m->start;
    if (start < m->start) start = m->start;
    uint64_t end = m->end;
    // The limit also ensures that the size fits the 32-bit field.
    if (end - start > stack_dump_limit) end = start + stack_dump_limit;
    return StackRange{start, static_cast<uint32_t>(end - start)};
}

// Entries are kept in their on-disk form, so the array goes to the file as it is; used counts
// entries, not bytes.
struct Directory {
    unsigned char bytes[stream_count * directory_entry_size];
    uint32_t used;
};

// The position must be the one read after aligning and before emitting the stream, since both move
// the offset.
void add_stream(Directory& d, uint32_t type, uint32_t size, uint32_t rva) {
    unsigned char* e = d.bytes + d.used * directory_entry_size;
    put_u32(e, type);
    put_u32(e + 4, size);
    put_u32(e + 8, rva);
    ++d.used;
}

void emit_system_info(DumpFile& f, Directory& d, const CrashSystem& s) {
    align(f, 8);
    const uint32_t rva = f.offset;
    unsigned char r[system_info_size];
    bytes_fill(r, 0, sizeof r);
    put_u16(r, architecture_amd64);
    put_u16(r + 2, s.processor_level);
    put_u16(r + 4, s.processor_revision);
    r[6] = s.processor_count;
    put_u32(r + 8, s.major_version);
    put_u32(r + 12, s.minor_version);
    put_u32(r + 16, s.build_number);
    put_u32(r + 20, platform_linux);
    // This holds only while emit_string directly follows the record. The 56 bytes keep the string
    // aligned, and the stream's size does not include it.
    put_u32(r + 24, rva + system_info_size);  // the description follows the record
    bytes_copy(r + 32, s.vendor_id, 12);
    put_u32(r + 44, s.version_information);
    put_u32(r + 48, s.feature_information);
    put_u32(r + 52, s.amd_extended_features);
    emit(f, r, sizeof r);
    emit_string(f, s.description, c_length(s.description));
    add_stream(d, stream_system_info, system_info_size, rva);
}

// Works in two passes because the fixed-size records come first yet hold the positions of names
// and build IDs behind them. The first pass predicts these positions in next, and the second
// writes the data. Both must visit the modules in the same order with the same rounding, or the
// positions point at the wrong bytes.
void emit_modules(DumpFile& f, Directory& d, const CrashMaps& maps) {
    const size_t count = find_crash_modules(maps, modules, module_capacity);
    align(f, 8);
    const uint32_t list_rva = f.offset;
    const uint32_t list_size = 4 + module_size * static_cast<uint32_t>(count);
    unsigned char head[4];
    put_u32(head, static_cast<uint32_t>(count));
    emit(f, head, 4);
    // Names and CodeView records follow the list, each 4-byte aligned.
    uint32_t next = list_rva + list_size;
    for (size_t i = 0; i < count; ++i) {
        const CrashModule& m = modules[i];
        unsigned char r[module_size];
        bytes_fill(r, 0, sizeof r);
        put_u64(r, m.base);
        put_u32(r + 8, m.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(m.size));
        // With one module and the list at 4096, the name goes to 4096 + 112 = 4208. The 18-byte
        // record of "/lib/x" ends at 4226, so the build ID is placed at 4228.
        next = (next + 3) & ~3u;
        put_u32(r + 20, next);  // name
        next += string_record_size(m.path, m.path_length);
        if (m.build_id_length > 0) {
            next = (next + 3) & ~3u;
            // The 4 is for the signature ahead of the ID, so a 20-byte ID makes a 24-byte record.
            // Without an ID, size and position stay zero.
            put_u32(r + 76, static_cast<uint32_t>(4 + m.build_id_length));
            put_u32(r + 80, next);
            next += static_cast<uint32_t>(4 + m.build_id_length);
        }
        emit(f, r, sizeof r);
    }
    for (size_t i = 0; i < count; ++i) {
        const CrashModule& m = modules[i];
        // Has to repeat the rounding that the first pass applied to next.
        align(f, 4);
        emit_string(f, m.path, m.path_length);
        if (m.build_id_length > 0) {
            align(f, 4);
            unsigned char sig[4];
            put_u32(sig, codeview_elf_build_id);
            emit(f, sig, 4);
            emit(f, m.build_id, m.build_id_length);
        }
    }
    add_stream(d, stream_module_list, list_size, list_rva);
}

// Empty text still gets a directory entry, of size zero, so the number of streams does not depend
// on whether the file could be read.
void emit_text_stream(DumpFile& f, Directory& d, uint32_t type, const char* text, size_t size) {
    align(f, 8);
    const uint32_t rva = f.offset;
    emit(f, text, size);
    add_stream(d, type, static_cast<uint32_t>(size), rva);
}

}  // namespace

void prepare_crash_system(CrashSystem& system) {
    // Clearing first leaves zeros in whatever the queries below cannot supply.
    system = CrashSystem{};
    utsname names{};
    if (uname(&names) == 0) {
        CrashText text = crash_text(system.description, sizeof system.description);
        text_append(text, names.sysname);
        text_append(text, " ");
        text_append(text, names.release);
        text_append(text, " ");
        text_append(text, names.version);
        text_append(text, " ");
        text_append(text, names.machine);
        // "6.1.0-18-amd64": major, minor and patch of the kernel.
        uint32_t parts[3] = {0, 0, 0};
        const char* p = names.release;
        for (int i = 0; i < 3; ++i) {
            while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + static_cast<uint32_t>(*p++ - '0');
            // Anything but a dot ends the version, and parts not reached stay zero: "6.1-rc3"
            // gives 6, 1, 0.
            if (*p != '.') break;
            ++p;
        }
        system.major_version = parts[0];
        system.minor_version = parts[1];
        system.build_number = parts[2];
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // The field is one byte, and sysconf returns -1 on failure, so the count is held between 1 and
    // 255.
    system.processor_count = static_cast<uint8_t>(online < 1 ? 1 : online > 255 ? 255 : online);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // The processor returns its vendor name in the order ebx, edx, ecx. The 12 characters fill
        // the field without a terminator.
        bytes_copy(system.vendor_id, &b, 4);
        bytes_copy(system.vendor_id + 4, &d, 4);
        bytes_copy(system.vendor_id + 8, &c, 4);
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        system.version_information = a;
        system.feature_information = d;
        unsigned family = (a >> 8) & 0xF;
        unsigned model = (a >> 4) & 0xF;
        // The extended family is added only when the base field is full, and the extended model
        // supplies the high four bits. For a = 0x906EA, family is 6, model 0x9E and stepping 0xA,
        // so the revision is 0x9E0A.
        if (family == 0xF) family += (a >> 20) & 0xFF;
        if (family >= 6) model += ((a >> 16) & 0xF) << 4;
        system.processor_level = static_cast<uint16_t>(family);
        system.processor_revision = static_cast<uint16_t>((model << 8) | (a & 0xF));
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) system.amd_extended_features = b;
}

bool write_crash_minidump(int fd, const CrashSystem& system, int signal_number,
                          const siginfo_t* info, const ucontext_t* context, uint32_t thread_id,
                          uint32_t time_stamp) {
    DumpFile f{fd, 0, true};
    Directory d{};
    // One reading of the map serves the stack search, the module list and the raw map stream, so
    // the three agree.
    const CrashMaps maps = read_crash_maps();
    const uint32_t directory_rva = header_size;
    // Reserves 32 + 7 * 12 = 116 bytes, after which the first stream is aligned to 120.
    emit_zeros(f, header_size + stream_count * directory_entry_size);

    emit_system_info(f, d, system);

    align(f, 16);
    // The thread and the exception both refer to this single copy of the registers.
    const uint32_t context_rva = f.offset;
    unsigned char cpu[context_size];
    // The context must not be null, whereas info may be.
    build_context(cpu, context);
    emit(f, cpu, sizeof cpu);

    const uint64_t sp = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
    const StackRange stack = find_stack(maps, sp);
    align(f, 16);
    const uint32_t stack_rva = f.offset;
    emit_memory(f, stack.start, stack.size);

    // Describes the stack once for two users, the thread record and the memory list; its bytes are
    // in the file a single time.
    unsigned char descriptor[memory_descriptor_size];
    put_u64(descriptor, stack.start);
    put_u32(descriptor + 8, stack.size);
    put_u32(descriptor + 12, stack.size > 0 ? stack_rva : 0);

    align(f, 8);
    const uint32_t threads_rva = f.offset;
    unsigned char threads[4 + thread_size];
    bytes_fill(threads, 0, sizeof threads);
    put_u32(threads, 1);
    put_u32(threads + 4, thread_id);
    // The extra 4 in these offsets skips the thread count in front of the record.
    bytes_copy(threads + 4 + 24, descriptor, sizeof descriptor);
    put_u32(threads + 4 + 40, context_size);
    put_u32(threads + 4 + 44, context_rva);
    emit(f, threads, sizeof threads);
    add_stream(d, stream_thread_list, sizeof threads, threads_rva);

    align(f, 8);
    const uint32_t memory_rva = f.offset;
    // Without a stack the list is just its zero count, 4 bytes instead of 20.
    const uint32_t ranges = stack.size > 0 ? 1 : 0;
    unsigned char memory[4 + memory_descriptor_size];
    put_u32(memory, ranges);
    bytes_copy(memory + 4, descriptor, sizeof descriptor);
    emit(f, memory, 4 + ranges * memory_descriptor_size);
    add_stream(d, stream_memory_list, 4 + ranges * memory_descriptor_size, memory_rva);

    align(f, 8);
    const uint32_t exception_rva = f.offset;
    unsigned char exception[exception_stream_size];
    bytes_fill(exception, 0, sizeof exception);
    put_u32(exception, thread_id);
    // The signal number takes the place of the exception code, with si_code as its flags and
    // si_addr as the address.
    put_u32(exception + 8, static_cast<uint32_t>(signal_number));
    put_u32(exception + 12, static_cast<uint32_t>(info ? info->si_code : 0));
    put_u64(exception + 24,
            info ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
    put_u32(exception + 160, context_size);
    put_u32(exception + 164, context_rva);
    emit(f, exception, sizeof exception);
    add_stream(d, stream_exception, sizeof exception, exception_rva);

    emit_modules(f, d, maps);

    const size_t status_size = read_whole_file("/proc/self/status", status_text, status_capacity);
    emit_text_stream(f, d, stream_linux_proc_status, status_text, status_size);
    emit_text_stream(f, d, stream_linux_maps, maps.text, maps.text_length);

    unsigned char header[header_size];
    bytes_fill(header, 0, sizeof header);
    put_u32(header, 0x504D444D);  // "MDMP"
    put_u32(header + 4, 0xA793);
    put_u32(header + 8, d.used);
    put_u32(header + 12, directory_rva);
    put_u32(header + 20, time_stamp);
    // The zeroed header is replaced only when everything before it was written, so a dump cut
    // short by a write error lacks its signature.
    if (!f.ok || lseek(fd, 0, SEEK_SET) != 0) return false;
    // The directory follows the header without a gap, so the second write needs no seek.
    return write_all(fd, header, sizeof header) && write_all(fd, d.bytes, sizeof d.bytes);
}
