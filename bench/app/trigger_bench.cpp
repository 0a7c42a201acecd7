// The hands-free trigger on the running camera emulator (still scene, 800 x
// 600, 1,000 fps) with a stand-in of the control loop: the live picture
// every 1/60 s, the hands-free watch every iteration, a 0.1 s recording,
// no replay and no hold-off, so that it re-arms after each event.
//
//   bench_trigger [EVENTS] [SPACING_SECONDS]
//
// Prints, over EVENTS events (default 50, 1.5 s apart): the error between
// each event's first frame and the trigger's frame (both read from the frame
// stamp), and the CPU of the watching (per second armed at 1,000 fps) and
// of each trigger's search, on the loop's thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/auto_mode.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "emulator/stamp.h"
#include "platform/clock.h"

#include <sys/resource.h>

namespace {

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 50;
    const double spacing = argc > 2 ? std::atof(argv[2]) : 1.5;
    const double first_event = 2.0;
    std::string list;
    for (int i = 0; i < events; ++i) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%.3f", i ? "," : "", first_event + spacing * i);
        list += item;
    }
    setenv("VXCEMU_SCENE", "still", 1);
    setenv("VXCEMU_EVENTS", list.c_str(), 1);

    Settings settings;
    settings.record_seconds = 0.1;
    settings.auto_mode.start_armed = true;
    settings.auto_mode.replays = 0;
    settings.auto_mode.rearm_seconds = 0.0;
    settings.auto_mode.pre_seconds = 0.05;
    CameraState camera;
    if (!start_camera(camera, {settings.shutter, settings.record_seconds, settings.pre_seconds})) return 1;
    DecodeBuffers decode;
    init_decode_buffers(decode, camera);
    ControlState state;
    ClipTimeline clip;
    AutoMode a;
    init_auto_mode(a, settings, camera);
    RingPicture picture;

    std::vector<long> errors;
    double watch_cpu = 0.0, watch_seconds = 0.0, search_cpu = 0.0;
    int searches = 0, search_decodes = 0;
    uint64_t size_decodes_watching = 0;
    const double end = monotonic_seconds() + first_event + spacing * events + 1.0;
    double prev = monotonic_seconds();
    while (monotonic_seconds() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the key poll
        const double now = monotonic_seconds();
        if (state.mode == Mode::recording && recording_due(camera, now)) finish_recording(state, clip, camera, settings);
        auto_mode_clock(a, state, clip, camera, settings, now);
        const double decoded_before = decode.last_live_decode;
        if (state.mode == Mode::live) decode_live_frame(camera, decode, now, settings.gain);
        const bool was_searching = a.phase == AutoPhase::searching;
        const bool armed = a.phase == AutoPhase::watching || was_searching;
        const double cpu_before = thread_cpu_seconds();
        const uint64_t size_decodes_before = a.size_decodes;
        auto_mode_watch(a, state, camera, decode, decode.last_live_decode != decoded_before, settings, now);
        const double cpu = thread_cpu_seconds() - cpu_before;
        if (was_searching || a.phase == AutoPhase::searching || state.mode == Mode::recording) {
            search_cpu += cpu;
        } else if (armed) {
            watch_cpu += cpu;
            watch_seconds += now - prev;
            size_decodes_watching += a.size_decodes - size_decodes_before;
        }
        if (state.mode == Mode::recording && !was_searching && a.phase == AutoPhase::recording &&
            a.triggered.number != 0) {
            // The trigger's frame, read back from its stamp.
            if (decode_ring_frame(picture, camera, a.triggered.number)) {
                const int64_t k = read_frame_stamp(picture.grey.data(), camera.width, camera.height, camera.stride);
                const int64_t event_frame = static_cast<int64_t>(
                    std::llround((first_event + spacing * static_cast<double>(errors.size())) * 1000.0));
                // A missed event shows as the next one's frame.
                int64_t nearest = event_frame;
                for (int i = 0; i < events; ++i) {
                    const int64_t e = std::llround((first_event + spacing * i) * 1000.0);
                    if (std::llabs(k - e) < std::llabs(k - nearest)) nearest = e;
                }
                errors.push_back(static_cast<long>(k - nearest));
            }
            searches += 1;
            search_decodes += a.search.decodes;
            a.triggered.number = 0;
        }
        prev = now;
    }
    stop_camera(camera);

    // One decode's CPU on all the decoder's threads, the camera stopped.
    const double process_before = process_cpu_seconds();
    const int decodes = 200;
    // The newest frame's number, from its tag.
    uint64_t counter = 0;
    std::vector<uint8_t> unused(1);
    FrameTag newest_tag;
    copy_newest_frame(*camera.store, counter, unused, &newest_tag);
    const uint64_t newest = newest_tag.number;
    for (int i = 0; i < decodes; ++i) decode_ring_frame(picture, camera, newest);
    const double decode_cpu = (process_cpu_seconds() - process_before) / decodes;

    long worst = 0;
    int exact = 0;
    for (const long e : errors) {
        worst = std::max(worst, std::labs(e));
        exact += e == 0;
    }
    std::printf("events %d, triggers %zu: %d at the event's first frame, largest error %ld frames\n", events,
                errors.size(), exact, worst);
    const double per_second = watch_seconds > 0 ? watch_cpu / watch_seconds : 0.0;
    const double size_rate = watch_seconds > 0 ? size_decodes_watching / watch_seconds : 0.0;
    std::printf("watching: %.5f CPU s per s armed on the loop's thread, %.2f frames a second decoded for their\n"
                "  size (%.2f ms CPU each on all decoder threads): %.4f of a core in all (%.1f s armed)\n",
                per_second, size_rate, 1000.0 * decode_cpu, per_second + size_rate * decode_cpu, watch_seconds);
    std::printf("search: %.1f decodes per trigger, %.2f ms CPU on the loop's thread (%d triggers), about %.1f ms\n"
                "  CPU with the decoder's other threads\n",
                searches ? double(search_decodes) / searches : 0.0, searches ? 1000.0 * search_cpu / searches : 0.0,
                searches, searches ? 1000.0 * decode_cpu * search_decodes / searches : 0.0);
    return 0;
}
