// Camera set-up and shutdown, main thread only. The record store is sized
// before the transfer starts.
#include "camera/camera.h"

#include <cmath>
#include <limits>

#include "diag/run_log.h"
#include "platform/sysinfo.h"

namespace {

const uint32_t camera_fps = 1000;
const uint32_t ring_buffer_frames = 64;

// What each record slot holds besides its frame: number, arrival time, size.
constexpr uint64_t slot_extra_bytes = sizeof(uint64_t) + sizeof(double) + sizeof(uint32_t);

// False when the store's size in bytes (slots with their frame numbers, and
// the newest-frame buffer) is beyond anything an allocation can ask for.
bool store_size_fits(uint64_t slots, uint32_t transfer_size) {
    const uint64_t per_slot = uint64_t(transfer_size) + slot_extra_bytes;
    const uint64_t limit = std::numeric_limits<size_t>::max() / 2 - transfer_size;
    return slots <= limit / per_slot;
}

bool allocate_frame_buffers(CameraState& camera, uint64_t slots) {
    return store_size_fits(slots, camera.transfer_size) &&
           size_record_store(*camera.store, slots, camera.transfer_size);
}

uint32_t detect_cameras(int32_t& code) {
    uint32_t param[VXC_DETECT_PARAM_BYTES / 4] = {};
    uint32_t result[VXC_DETECT_RESULT_BYTES / 4] = {};
    param[0] = 2;
    code = VXC_DetectDevice2(param, result);
    return result[0];
}

// The store a run takes: every record slot with what it holds besides, and
// the newest-frame buffer. In double: a camera's word may overflow 64 bits.
double store_bytes(uint64_t slots, uint32_t transfer_size) {
    return static_cast<double>(slots) *
               (static_cast<double>(transfer_size) + static_cast<double>(slot_extra_bytes)) +
           transfer_size;
}

// A store above this share of the physical memory would leave the machine
// paging (or the allocation failing part-way) during the demonstration.
const double store_memory_share = 0.75;

// False, with the line said, when the store would take more than its share
// of the physical memory. A machine that does not tell its memory is left to
// the allocation itself.
bool store_fits_in_memory(uint64_t slots, uint32_t transfer_size) {
    const uint64_t memory = total_physical_memory();
    const double bytes = store_bytes(slots, transfer_size);
    if (memory == 0 || bytes <= store_memory_share * static_cast<double>(memory)) return true;
    const double mb = bytes / (1024.0 * 1024.0) + 0.5;
    // Beyond size_t's range the conversion is undefined: show its largest.
    const size_t shown = mb < std::ldexp(1.0, std::numeric_limits<size_t>::digits)
                             ? static_cast<size_t>(mb)
                             : std::numeric_limits<size_t>::max();
    log_line("TQ-3 record buffer of %zu frames (%zu MB) does not fit in memory",
             static_cast<size_t>(slots), shown);
    return false;
}

// The three queries of the camera's geometry, each result logged; a failing
// query or a size of 0 leaves no usable camera.
bool read_geometry(CameraState& camera) {
    int32_t code = VXC_GetResolution(camera.handle, &camera.width, &camera.height);
    log_line("VXC_GetResolution: %d", code);
    if (code != 0) return false;
    code = VXC_GetQuantization2(camera.handle, camera.quant_table);
    log_line("VXC_GetQuantization2: %d", code);
    if (code != 0) return false;
    code = VXC_GetXferDataSize(camera.handle, &camera.transfer_size);
    log_line("VXC_GetXferDataSize: %d", code);
    if (code != 0) return false;
    if (camera.width == 0 || camera.height == 0 || camera.transfer_size == 0) {
        log_line("TQ-3 size not usable: %ux%u, %u bytes per frame", camera.width, camera.height,
                 camera.transfer_size);
        return false;
    }
    return true;
}

bool open_camera(CameraState& camera, const CameraSettings& settings) {
    int32_t code = VXC_Initialize();
    log_line("VXC_Initialize: %d", code);
    if (code != 0) return false;

    const uint32_t cameras = detect_cameras(code);
    log_line("VXC_DetectDevice2: %d, %u camera(s)", code, cameras);
    if (code != 0 || cameras == 0) return false;

    code = VXC_OpenDevice2(0, &camera.handle);
    log_line("VXC_OpenDevice2: %d", code);
    if (code != 0) return false;

    // Only logged: a camera that refuses keeps its own size, read back below.
    code = VXC_SetResolution(camera.handle, 800, 600);
    log_line("VXC_SetResolution(800, 600): %d", code);

    code = VXC_SetFramerateShutter(camera.handle, camera_fps, settings.shutter);
    log_line("VXC_SetFramerateShutter(%u, %u): %d", camera_fps, settings.shutter, code);
    if (code != 0) return false;

    if (!read_geometry(camera)) return false;
    camera.stride = stride_for_width(camera.width);

    const uint64_t slots = record_slot_count(settings.record_seconds);
    if (!store_fits_in_memory(slots, camera.transfer_size)) return false;
    if (!allocate_frame_buffers(camera, slots)) {
        log_line("TQ-3 record buffer of %zu frames cannot be allocated",
                 static_cast<size_t>(slots));
        return false;
    }
    log_line("TQ-3 settings: %ux%u, %u fps, shutter 1/%u, record buffer %zu frames, pre-trigger %.2f s",
             camera.width, camera.height, camera_fps, settings.shutter, static_cast<size_t>(slots),
             settings.pre_seconds);
    return true;
}

bool begin_frame_transfer(CameraState& camera) {
    int32_t code = VXC_SetRingBufferCount(camera.handle, ring_buffer_frames);
    // Only logged: the library keeps a ring of its own size otherwise.
    log_line("VXC_SetRingBufferCount: %d", code);
    code = VXC_BeginXferData(camera.handle, on_frame, &camera);
    log_line("VXC_BeginXferData: %d", code);
    return code == 0;
}

}  // namespace

uint64_t record_slot_count(double record_seconds) {
    return static_cast<uint64_t>((record_seconds + 0.1) * 1000.0) + 100;
}

uint32_t stride_for_width(uint32_t width) { return (width + 3u) & ~3u; }

bool start_camera(CameraState& camera, const CameraSettings& settings) {
    const bool opened = open_camera(camera, settings);
    if (!opened) {
        // Nothing may size a buffer by a camera that is not used (the
        // decoding buffers would take a huge camera's picture size).
        camera.width = camera.height = camera.stride = camera.transfer_size = 0;
    }
    camera.ok = opened && begin_frame_transfer(camera);
    if (!camera.ok) log_line("TQ-3 is not available.");
    return camera.ok;
}

void stop_camera(CameraState& camera) {
    if (camera.ok) {
        camera.ok = false;
        log_line("VXC_EndXferData: %d", VXC_EndXferData(camera.handle));
        const FrameCounts counts = frame_counts(*camera.store);
        log_line("TQ-3 total: received %ld, dropped %ld, damaged %ld, late %llu",
                 static_cast<long>(counts.received), static_cast<long>(counts.dropped),
                 static_cast<long>(counts.damaged), static_cast<unsigned long long>(counts.late));
    }
    if (camera.handle != nullptr) {
        log_line("VXC_CloseDevice: %d", VXC_CloseDevice(camera.handle));
        camera.handle = nullptr;
    }
}
