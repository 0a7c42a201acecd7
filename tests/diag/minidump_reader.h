// A reader for the minidumps the crash handler writes, written from the
// format's description independently of the writer, so that the tests catch
// layout faults instead of restating them.
#ifndef TESTS_DIAG_MINIDUMP_READER_H
#define TESTS_DIAG_MINIDUMP_READER_H

#include <cstdint>
#include <string>
#include <vector>

struct DumpStream {
    uint32_t type;
    uint32_t size;
    uint32_t rva;
};

struct DumpMemory {
    uint64_t start;
    uint32_t size;
    uint32_t rva;
};

struct DumpThread {
    uint32_t id;
    DumpMemory stack;
    uint32_t context_size;
    uint32_t context_rva;
};

struct DumpModule {
    uint64_t base;
    uint32_t size;
    std::string name;  // UTF-8
    uint32_t cv_signature;
    std::vector<uint8_t> build_id;
};

struct Minidump {
    std::string error;  // empty when the file parsed and every size was exact
    uint32_t version = 0;
    std::vector<DumpStream> streams;
    uint16_t architecture = 0;
    uint32_t platform = 0;
    std::vector<DumpThread> threads;
    std::vector<DumpMemory> memory;
    std::vector<DumpModule> modules;
    uint32_t exception_thread = 0;
    uint32_t exception_code = 0;
    uint32_t exception_flags = 0;
    uint64_t exception_address = 0;
    uint32_t exception_context_size = 0;
    uint32_t exception_context_rva = 0;
    uint32_t context_flags = 0;  // of the first thread
    uint64_t rip = 0;
    uint64_t rsp = 0;
    std::string proc_status;
    std::string maps;
};

Minidump parse_minidump(const std::vector<uint8_t>& bytes);

#endif
