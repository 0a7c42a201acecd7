/*
 * Drives the emulated camera through its library for the tests. configure puts the settings in the
 * environment and initialises the library, so it comes before open_test_camera, which fills the
 * TestCamera that later calls read. During a transfer the library calls collect_frame, which
 * copies frames into a Collector under its mutex while the test thread waits on the condition
 * variable; decode then turns one copy into a picture.
 */
#include "emulator_test_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const char* const all_settings[] = {"VXCEMU_CAMERAS", "VXCEMU_SIZE",      "VXCEMU_FAIL",   "VXCEMU_LOSE",
                                    "VXCEMU_DAMAGE",  "VXCEMU_SEQ_START", "VXCEMU_STALL",  "VXCEMU_THREADS",
                                    "VXCEMU_TRACE",   "VXCEMU_CLOCK",     "VXCEMU_SCENE",  "VXCEMU_EVENTS"};

}  // namespace

int32_t configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    // Without this, a setting from an earlier test would still apply to the next one.
    for (const char* name : all_settings) unsetenv(name);
    for (const auto& s : settings) setenv(s.first.c_str(), s.second.c_str(), 1);
    return VXC_Initialize();
}

bool open_test_camera(TestCamera& cam, uint32_t ring_count) {
    uint8_t param[VXC_DETECT_PARAM_BYTES] = {};
    uint8_t result[VXC_DETECT_RESULT_BYTES] = {};
    param[0] = 2;
    if (VXC_DetectDevice2(param, result) != 0) return false;
    if (VXC_OpenDevice2(0, &cam.handle) != 0) return false;
    if (VXC_SetFramerateShutter(cam.handle, 1000, 1000) != 0) return false;
    if (VXC_GetResolution(cam.handle, &cam.width, &cam.height) != 0) return false;
    if (VXC_GetQuantization2(cam.handle, cam.quant) != 0) return false;
    if (VXC_GetXferDataSize(cam.handle, &cam.transfer_size) != 0) return false;
    // Lines are padded to a multiple of 4 bytes: 801 becomes 804, 800 stays 800.
    cam.stride = (cam.width + 3) & ~3u;
    return VXC_SetRingBufferCount(cam.handle, ring_count) == 0;
}

void close_test_camera(TestCamera& cam) {
    if (cam.handle) VXC_CloseDevice(cam.handle);
    cam.handle = nullptr;
}

void collect_frame(const VXC_XferRecord* record, void* user) {
    Collector& c = *static_cast<Collector*>(user);
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.calls;
    if (c.frames.size() >= c.wanted) return;
    Frame f;
    f.bytes.assign(record->data, record->data + record->size);
    f.size = record->size;
    f.sequence = record->sequence;
    f.damaged = record->damaged != 0;
    f.thread = std::this_thread::get_id();
    c.frames.push_back(std::move(f));
    if (c.frames.size() == c.wanted) c.changed.notify_all();
}

bool wait_for_frames(Collector& c, double limit_seconds) {
    std::unique_lock<std::mutex> lock(c.mutex);
    return c.changed.wait_for(lock, std::chrono::duration<double>(limit_seconds),
                              [&] { return c.frames.size() >= c.wanted; });
}

bool collect(TestCamera& cam, Collector& c, size_t count) {
    // Set before the transfer starts, because the callback stores nothing while wanted is 0.
    c.wanted = count;
    c.frames.reserve(count);
    if (VXC_BeginXferData(cam.handle, collect_frame, &c) != 0) return false;
    const bool arrived = wait_for_frames(c);
    // The transfer is ended even after a timeout, because the callback holds a pointer to c.
    return VXC_EndXferData(cam.handle) == 0 && arrived;
}

std::vector<uint8_t> in_transfer_buffer(const TestCamera& cam, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> buffer(cam.transfer_size, 0);
    // The decoder is given no length, so a frame shorter than the transfer size needs the zero
    // tail.
    std::memcpy(buffer.data(), frame.data(), std::min<size_t>(frame.size(), buffer.size()));
    return buffer;
}

int32_t decode(const TestCamera& cam, const std::vector<uint8_t>& frame, std::vector<uint8_t>& picture) {
    picture.assign(static_cast<size_t>(cam.stride) * cam.height, 0);
    return VXC_DecodeDataMultiThread(picture.data(), 0, 0, cam.width, cam.height, cam.stride, frame.data(), cam.quant, 4);
}

// Unsigned arithmetic carries across the wrap: sequence 10 with start 65500 gives 46.
uint32_t capture_index(uint16_t sequence, uint32_t start) { return (sequence - start) & 0xFFFFu; }
