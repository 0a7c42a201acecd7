// The 13 functions of the camera library, over the emulated cameras.
//
// Result codes: 0 success; 1 library not initialised; 2 bad argument (null
// pointer, out-of-range value); 3 no such camera or unknown handle;
// 4 setting not supported by the camera; 5 wrong state (transfer running or
// not running, camera already open, or a callback waiting for its own
// transfer); 6 out of resources; 7 frame data corrupt (decoder). Codes set
// with VXCEMU_FAIL are returned as they are, before the call does anything.
//
// Threading: api_mutex guards the library state and every open Device; it is
// never held while a transfer's threads are joined, so a callback may call
// into the library.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "common/vxclib.h"
#include "emulator/codec.h"
#include "emulator/config.h"
#include "emulator/decoder.h"
#include "emulator/trace.h"
#include "emulator/transfer.h"

namespace vxcemu {

namespace {

enum Result : int32_t {
    result_ok = 0,
    result_not_initialized = 1,
    result_bad_argument = 2,
    result_no_device = 3,
    result_unsupported = 4,
    result_wrong_state = 5,
    result_no_resources = 6,
};

constexpr uint32_t camera_fps = 1000;
constexpr uint32_t max_ring_count = 1024;
constexpr uint32_t detect_parameter_kind = 2;
constexpr uint32_t detect_max_entries = 8;

struct Device {
    uint32_t index = 0;
    uint32_t width = 800, height = 600;  // the camera's own resolution, fixed
    uint32_t shutter = 1000;
    uint32_t ring_count = 64;
    TransferPtr transfer;
};

std::mutex api_mutex;  // guards initialized, config, devices and every Device
bool initialized = false;
EmuConfig config;
std::vector<Device*> devices;

const char* environment(const char* name) { return std::getenv(name); }

// Traces the call and returns the code VXCEMU_FAIL gives it (0: none).
int32_t enter(ApiFunction f) {
    trace_call(api_function_name(f));
    std::lock_guard<std::mutex> lock(api_mutex);
    return config.fail_code[f];
}

Device* find_device(VXC_HANDLE handle) {
    for (Device* d : devices)
        if (d == handle) return d;
    return nullptr;
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes the device's transfer out under the lock, to be stopped outside it.
int32_t detach_transfer(VXC_HANDLE handle, TransferPtr& out, bool must_run) {
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (!d->transfer) return must_run ? result_wrong_state : result_ok;
    if (on_transfer_thread(*d->transfer)) return result_wrong_state;
    out = std::move(d->transfer);
    return result_ok;
}

}  // namespace

}  // namespace vxcemu

using namespace vxcemu;

extern "C" {

int32_t VXC_Initialize(void) {
    EmuConfig fresh = read_config(environment);
    trace_open(fresh.trace_path);
    capture_clock_open(fresh.clock_path);
    trace_call(api_function_name(fn_initialize));
    std::lock_guard<std::mutex> lock(api_mutex);
    config = fresh;
    initialized = config.fail_code[fn_initialize] == 0;
    return config.fail_code[fn_initialize];
}

int32_t VXC_DetectDevice2(void* param, void* result) {
    if (int32_t code = enter(fn_detect_device)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    if (!initialized) return result_not_initialized;
    if (!param || !result) return result_bad_argument;
    uint32_t kind;
    std::memcpy(&kind, param, sizeof kind);
    if (kind != detect_parameter_kind) return result_bad_argument;
    // Result: u32 count, then per camera (up to 8) 24 bytes: u32 serial,
    // u16 width, u16 height, u32 frame rate, 12 bytes model name.
    uint8_t* out = static_cast<uint8_t*>(result);
    std::memset(out, 0, VXC_DETECT_RESULT_BYTES);
    put_u32(out, config.cameras);
    for (uint32_t i = 0; i < config.cameras && i < detect_max_entries; ++i) {
        uint8_t* entry = out + 4 + 24 * i;
        put_u32(entry, 0x00E30000u + i);
        entry[4] = static_cast<uint8_t>(config.width);
        entry[5] = static_cast<uint8_t>(config.width >> 8);
        entry[6] = static_cast<uint8_t>(config.height);
        entry[7] = static_cast<uint8_t>(config.height >> 8);
        put_u32(entry + 8, camera_fps);
        std::memcpy(entry + 12, "TQ-3 EMU", 8);
    }
    return result_ok;
}

int32_t VXC_OpenDevice2(uint32_t index, VXC_HANDLE* handle) {
    if (int32_t code = enter(fn_open_device)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    if (!initialized) return result_not_initialized;
    if (!handle) return result_bad_argument;
    if (index >= config.cameras) return result_no_device;
    for (Device* d : devices)
        if (d->index == index) return result_wrong_state;
    Device* d = new (std::nothrow) Device;
    if (!d) return result_no_resources;
    d->index = index;
    d->width = config.width;
    d->height = config.height;
    devices.push_back(d);
    *handle = d;
    return result_ok;
}

int32_t VXC_SetResolution(VXC_HANDLE handle, uint32_t width, uint32_t height) {
    if (int32_t code = enter(fn_set_resolution)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (d->transfer) return result_wrong_state;
    // The sensor has one mode: its own resolution.
    return width == d->width && height == d->height ? result_ok : result_unsupported;
}

int32_t VXC_SetFramerateShutter(VXC_HANDLE handle, uint32_t fps, uint32_t shutter) {
    if (int32_t code = enter(fn_set_framerate_shutter)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (d->transfer) return result_wrong_state;
    // 1,000 fps only, and an exposure no longer than one frame.
    if (fps != camera_fps || shutter < fps) return result_unsupported;
    d->shutter = shutter;
    return result_ok;
}

int32_t VXC_GetResolution(VXC_HANDLE handle, uint32_t* width, uint32_t* height) {
    if (int32_t code = enter(fn_get_resolution)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (!width || !height) return result_bad_argument;
    *width = d->width;
    *height = d->height;
    return result_ok;
}

int32_t VXC_GetQuantization2(VXC_HANDLE handle, uint8_t* table) {
    if (int32_t code = enter(fn_get_quantization)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    if (!find_device(handle)) return result_no_device;
    if (!table) return result_bad_argument;
    fill_quant_table(table);
    return result_ok;
}

int32_t VXC_GetXferDataSize(VXC_HANDLE handle, uint32_t* size) {
    if (int32_t code = enter(fn_get_xfer_data_size)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (!size) return result_bad_argument;
    *size = transfer_size_for(d->width, d->height);
    return result_ok;
}

int32_t VXC_SetRingBufferCount(VXC_HANDLE handle, uint32_t count) {
    if (int32_t code = enter(fn_set_ring_buffer_count)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (d->transfer) return result_wrong_state;
    if (count == 0 || count > max_ring_count) return result_bad_argument;
    d->ring_count = count;
    return result_ok;
}

int32_t VXC_BeginXferData(VXC_HANDLE handle, VXC_FrameCallback callback, void* user) {
    if (int32_t code = enter(fn_begin_xfer_data)) return code;
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    if (!callback) return result_bad_argument;
    if (d->transfer) return result_wrong_state;
    TransferSettings s;
    s.width = d->width;
    s.height = d->height;
    s.ring_count = d->ring_count;
    s.lose_every = config.lose_every;
    s.damage_every = config.damage_every;
    s.sequence_start = config.sequence_start;
    s.stall = config.stall;
    s.threads = config.threads;
    s.filmed.moving = !config.still;
    s.filmed.events = config.event_frames;
    // Exceptions must not cross the C interface: allocation or thread
    // creation failing is reported as a code.
    try {
        d->transfer = start_transfer(s, callback, user);
    } catch (const std::bad_alloc&) {
        return result_no_resources;
    } catch (const std::system_error&) {
        return result_no_resources;
    }
    return result_ok;
}

int32_t VXC_DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                  uint32_t line_bytes, const uint8_t* src, const uint8_t* quant_table,
                                  uint32_t threads) {
    if (int32_t code = enter(fn_decode_data)) return code;
    return decode_frame(dst, x, y, width, height, line_bytes, src, quant_table, threads);
}

int32_t VXC_EndXferData(VXC_HANDLE handle) {
    if (int32_t code = enter(fn_end_xfer_data)) return code;
    TransferPtr transfer;
    const int32_t code = detach_transfer(handle, transfer, true);
    transfer.reset();  // joins: no callback runs once this returns
    return code;
}

int32_t VXC_CloseDevice(VXC_HANDLE handle) {
    if (int32_t code = enter(fn_close_device)) return code;
    TransferPtr transfer;
    const int32_t code = detach_transfer(handle, transfer, false);
    if (code != result_ok) return code;
    transfer.reset();
    std::lock_guard<std::mutex> lock(api_mutex);
    Device* d = find_device(handle);
    if (!d) return result_no_device;
    devices.erase(std::find(devices.begin(), devices.end(), d));
    delete d;
    return result_ok;
}

}  // extern "C"
