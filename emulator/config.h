// Settings of the camera stand-in, from environment variables read by
// VXC_Initialize (each call reads them again; a camera and a transfer use
// what the latest call read before they were opened or began). They
// configure the library only, never the program.
//
//   VXCEMU_CAMERAS=N     cameras detected (0..8, default 1)
//   VXCEMU_SIZE=WxH      the camera's own resolution (16..65535 each, default
//                        800x600); nothing of that size is allocated before
//                        the transfer begins
//   VXCEMU_FAIL=NAME:CODE[,NAME:CODE...]  the named function returns CODE (non-zero)
//   VXCEMU_LOSE=N        every N-th frame lost in transfer (0 = none)
//   VXCEMU_DAMAGE=N      every N-th frame delivered with the damaged flag (0 = none)
//   VXCEMU_SEQ_START=S   sequence number of the first frame (0..65535, default 0)
//   VXCEMU_STALL=1       the transfer starts but delivers nothing
//   VXCEMU_THREADS=N     deliver from N threads in turn, in order and one call
//                        at a time (1..16, default 1)
//   VXCEMU_TRACE=PATH    append the name of every library call to PATH
//   VXCEMU_SCENE=NAME    what the camera films: "moving" (default) or "still"
//                        (a fixed picture with sensor noise and the frame stamp)
//   VXCEMU_EVENTS=S[,S...]  at these seconds of the camera clock (frame
//                        S x 1000 on, exactly) a ball crosses the picture in 50 ms
//
// A malformed value is reported in one line on standard error and the
// variable's default is used.
#ifndef VXCEMU_CONFIG_H
#define VXCEMU_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

namespace vxcemu {

enum ApiFunction {
    fn_initialize,
    fn_detect_device,
    fn_open_device,
    fn_set_resolution,
    fn_set_framerate_shutter,
    fn_get_resolution,
    fn_get_quantization,
    fn_get_xfer_data_size,
    fn_set_ring_buffer_count,
    fn_begin_xfer_data,
    fn_decode_data,
    fn_end_xfer_data,
    fn_close_device,
    api_function_count
};

const char* api_function_name(ApiFunction f);

struct EmuConfig {
    uint32_t cameras = 1;
    uint32_t width = 800;
    uint32_t height = 600;
    int32_t fail_code[api_function_count] = {};  // 0: the call works
    uint32_t lose_every = 0;
    uint32_t damage_every = 0;
    uint32_t sequence_start = 0;
    bool stall = false;
    uint32_t threads = 1;
    std::string trace_path;
    std::string clock_path;  // VXCEMU_CLOCK: where the capture clock is written
    bool still = false;      // VXCEMU_SCENE=still
    std::vector<uint64_t> event_frames;  // first frame of each event, ascending
};

// Reads the environment; `getenv` is the lookup (std::getenv in the library,
// a table in tests). Problems go to standard error, one line per variable.
EmuConfig read_config(const char* (*getenv)(const char* name));

}  // namespace vxcemu

#endif
