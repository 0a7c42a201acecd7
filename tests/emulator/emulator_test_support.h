// Helpers for the camera library tests: environment settings, opening the
// emulated camera, and collecting delivered frames.
#ifndef EMULATOR_TEST_SUPPORT_H
#define EMULATOR_TEST_SUPPORT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/vxclib.h"

// Clears every VXCEMU_ variable, sets the given ones and re-reads them
// (VXC_Initialize reads the environment). Returns VXC_Initialize's code.
int32_t configure(const std::vector<std::pair<std::string, std::string>>& settings);

struct TestCamera {
    VXC_HANDLE handle = nullptr;
    uint32_t width = 0, height = 0, stride = 0, transfer_size = 0;
    uint8_t quant[VXC_QUANT_TABLE_BYTES] = {};
};

// Detects, opens and reads the geometry (after configure). false on any failure.
bool open_test_camera(TestCamera& cam, uint32_t ring_count = 64);
void close_test_camera(TestCamera& cam);

struct Frame {
    std::vector<uint8_t> bytes;  // exactly the delivered size
    uint32_t size = 0;
    uint16_t sequence = 0;
    bool damaged = false;
    std::thread::id thread;
};

// Keeps copies of the first `wanted` frames delivered.
struct Collector {
    std::mutex mutex;  // guards every field below
    std::condition_variable changed;
    std::vector<Frame> frames;
    size_t wanted = 0;
    size_t calls = 0;
    int concurrent = 0;
    int max_concurrent = 0;
};

void collect_frame(const VXC_XferRecord* record, void* user);

// Waits until `wanted` frames arrived, at most `limit_seconds`; true if they did.
bool wait_for_frames(Collector& c, double limit_seconds = 60.0);

// Starts a transfer into c, waits for `count` frames and ends the transfer.
bool collect(TestCamera& cam, Collector& c, size_t count);

// Decodes a frame from a heap buffer of exactly transfer_size bytes into a
// picture of exactly stride x height bytes; returns the decoder's code.
int32_t decode(const TestCamera& cam, const std::vector<uint8_t>& frame, std::vector<uint8_t>& picture);

// The capture index of a frame from its 16-bit sequence number. A busy
// machine makes the camera drop frames (their numbers skipped), so tests
// compare stamps with this index, never with the order of arrival.
uint32_t capture_index(uint16_t sequence, uint32_t start = 0);

// Frame bytes in a buffer of exactly the transfer size (zero tail).
std::vector<uint8_t> in_transfer_buffer(const TestCamera& cam, const std::vector<uint8_t>& frame);

#endif
