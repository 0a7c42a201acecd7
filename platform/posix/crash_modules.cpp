/*
 * Finds the programs and libraries loaded in the process by reading their ELF headers straight
 * from memory. find_crash_modules walks the map for mappings that could begin a file image,
 * describe_module works out extent and build ID, and has_code drops files that were not mapped to
 * run. Memory is checked against the map before it is read, because a fault here would strike
 * inside the crash handler. Module paths point into the map's text, which must stay unchanged
 * while the modules are in use.
 */
#include "platform/posix/crash_modules.h"

#include <elf.h>

#include "platform/posix/crash_io.h"

namespace {

constexpr uint64_t page_size = 4096;

uint64_t page_down(uint64_t v) { return v & ~(page_size - 1); }
// Addresses already on a boundary stay put: 0x2000 remains 0x2000, while 0x1001 becomes 0x2000.
uint64_t page_up(uint64_t v) { return (v + page_size - 1) & ~(page_size - 1); }

bool same_file(const CrashMapping& m, const char* path, size_t length, uint64_t inode) {
    // Paths are not terminated, so lengths must match before the bytes are compared. The inode
    // tells apart two files that had the same path at different times.
    if (m.inode != inode || m.path_length != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (m.path[i] != path[i]) return false;
    }
    return true;
}

// Copies memory the map has vouched for; false when it is not readable.
bool copy_checked(const CrashMaps& maps, uint64_t address, void* to, size_t size) {
    if (!readable_range(maps, address, size)) return false;
    bytes_copy(to, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), size);
    return true;
}

void read_build_id(const CrashMaps& maps, uint64_t notes, uint64_t size, CrashModule& module) {
    // One check covers the whole note area, and the loop then stays within it.
    if (!readable_range(maps, notes, size)) return;
    uint64_t at = notes;
    const uint64_t end = notes + size;
    while (end - at >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        bytes_copy(&header, reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), sizeof header);
        const uint64_t name_at = at + sizeof header;
        // Name and contents are each padded to 4 bytes. A note with the name "GNU" and a 20-byte
        // ID takes 12 + 4 + 20 = 36 bytes.
        const uint64_t desc_at = name_at + ((header.n_namesz + 3u) & ~3u);
        const uint64_t next = desc_at + ((header.n_descsz + 3u) & ~3u);
        // Damaged lengths could point past the area or fail to advance, so either one ends the
        // search without an ID.
        if (next > end || next <= at) return;
        const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(name_at));
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && name[0] == 'G' &&
            name[1] == 'N' && name[2] == 'U' && name[3] == '\0' && header.n_descsz > 0 &&
            header.n_descsz <= sizeof module.build_id) {
            bytes_copy(module.build_id, reinterpret_cast<const void*>(static_cast<uintptr_t>(desc_at)),
                       header.n_descsz);
            module.build_id_length = header.n_descsz;
            return;
        }
        at = next;
    }
}

// Reads the ELF image that starts at the mapping; false when it is not one.
bool describe_module(const CrashMaps& maps, const CrashMapping& first, CrashModule& module) {
    Elf64_Ehdr ehdr;
    if (!copy_checked(maps, first.start, &ehdr, sizeof ehdr)) return false;
    // The entry size is checked too, because the loops below step through the program headers by
    // sizeof ph.
    if (ehdr.e_ident[EI_MAG0] != ELFMAG0 || ehdr.e_ident[EI_MAG1] != ELFMAG1 ||
        ehdr.e_ident[EI_MAG2] != ELFMAG2 || ehdr.e_ident[EI_MAG3] != ELFMAG3 ||
        ehdr.e_ident[EI_CLASS] != ELFCLASS64 || (ehdr.e_type != ET_EXEC && ehdr.e_type != ET_DYN) ||
        ehdr.e_phentsize != sizeof(Elf64_Phdr)) {
        return false;
    }
    module = CrashModule{};
    module.base = first.start;
    module.size = first.end - first.start;
    module.path = first.path;
    module.path_length = first.path_length;
    module.inode = first.inode;

    bool have_bias = false;
    uint64_t bias = 0;
    // Starts at the end of the first mapping, so the segments can only enlarge the image.
    uint64_t image_end = first.end;
    for (unsigned i = 0; i < ehdr.e_phnum; ++i) {
        Elf64_Phdr ph;
        // The table's file offset can be added to the mapping's start because the caller passes
        // only mappings of file offset 0.
        if (!copy_checked(maps, first.start + ehdr.e_phoff + i * sizeof ph, &ph, sizeof ph)) break;
        if (ph.p_type != PT_LOAD) continue;
        // The bias is the distance between linked and actual addresses. A fixed program linked and
        // mapped at 0x400000 has bias 0; a library linked at 0 has its load address.
        if (!have_bias) {
            // The first loadable segment holds file offset 0: the mapping's start.
            bias = first.start - page_down(ph.p_vaddr);
            have_bias = true;
        }
        // The size in memory includes zero-initialized data that the file lacks. Bias 0x10000,
        // address 0x3E10 and size 0x300 end at 0x14110, rounded up to 0x15000.
        uint64_t segment_end = page_up(bias + ph.p_vaddr + ph.p_memsz);
        if (segment_end > image_end) image_end = segment_end;
    }
    module.size = image_end - first.start;
    // Without a bias the notes cannot be located, so the module is kept with no build ID.
    if (!have_bias) return true;
    for (unsigned i = 0; i < ehdr.e_phnum && module.build_id_length == 0; ++i) {
        Elf64_Phdr ph;
        if (!copy_checked(maps, first.start + ehdr.e_phoff + i * sizeof ph, &ph, sizeof ph)) break;
        if (ph.p_type == PT_NOTE) read_build_id(maps, bias + ph.p_vaddr, ph.p_memsz, module);
    }
    return true;
}

// Only code counts: an ELF file mapped merely to be read is not a module.
bool has_code(const CrashMaps& maps, size_t from, const CrashModule& module) {
    // Address order allows the scan to stop at the image's end. The file is compared as well,
    // since another file's mapping may lie within that span.
    for (size_t j = from; j < maps.count && maps.entries[j].start < module.base + module.size; ++j) {
        const CrashMapping& m = maps.entries[j];
        if (m.executable && same_file(m, module.path, module.path_length, module.inode)) return true;
    }
    return false;
}

}  // namespace

size_t find_crash_modules(const CrashMaps& maps, CrashModule* modules, size_t capacity) {
    size_t count = 0;
    for (size_t i = 0; i < maps.count && count < capacity; ++i) {
        const CrashMapping& m = maps.entries[i];
        // Names such as "[stack]" do not begin with a slash, and only a mapping of file offset 0
        // can hold the ELF header.
        if (m.path_length == 0 || m.path[0] != '/' || m.offset != 0 || !m.readable) continue;
        bool seen = false;
        // Only accepted modules are compared, so a file first mapped as plain data can still be
        // found at a later mapping that has code.
        for (size_t k = 0; k < count && !seen; ++k) {
            seen = same_file(m, modules[k].path, modules[k].path_length, modules[k].inode);
        }
        if (seen) continue;
        CrashModule module;
        // The order matters: has_code needs the base and size that describe_module fills in.
        if (!describe_module(maps, m, module) || !has_code(maps, i, module)) continue;
        // Images never overlap: one that would reach into the next is cut there.
        if (count > 0 && modules[count - 1].base + modules[count - 1].size > module.base) {
            // Bases rise along with the map, so the difference is not negative. A module at 0x1000
            // of size 0x5000 followed by one at 0x4000 shrinks to 0x3000.
            modules[count - 1].size = module.base - modules[count - 1].base;
        }
        modules[count++] = module;
    }
    return count;
}
