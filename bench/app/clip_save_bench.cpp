// Saving a 1 s and a 5 s clip of the camera emulator: seconds from the
// request to "clip saved", CPU used by the process meanwhile, and the
// iterations a second of a stand-in of the control loop (playback frame
// selection at 1/30, the canvas drawn, a 1 ms key poll) without and during
// the save.  bench_clip_save [FOLDER]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/clip_copy.h"
#include "app/clip_save.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/frame_intake.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "display/window.h"
#include "platform/clock.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Loop {
    ControlState state;
    ClipTimeline clip;
    DecodeBuffers buffers;
    OperatorWindow window;
    LoopView view;
};

// One iteration of the stand-in loop.
void iterate(Loop& loop, CameraState& camera, const Settings& settings, double now) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the key poll
    advance_clock(loop.state, now, loop.state.prev_time, settings);
    loop.state.prev_time = now;
    select_frame(loop.state, loop.clip, camera, loop.buffers, settings);
    render_canvas(loop.window, loop.buffers.processed_picture, loop.view);
}

// Iterations a second over `seconds`, or until done() holds when given.
template <class Done>
double run_loop(Loop& loop, CameraState& camera, const Settings& settings, double seconds, Done done) {
    const double start = monotonic_seconds();
    long count = 0;
    double now = start;
    while (now - start < seconds && !done()) {
        iterate(loop, camera, settings, now);
        ++count;
        now = monotonic_seconds();
    }
    return count / (now - start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    for (double clip_seconds : {1.0, 5.0}) {
        Settings settings;
        settings.record_seconds = clip_seconds;
        CameraState camera;
        CameraSettings camera_settings;
        camera_settings.record_seconds = clip_seconds;
        if (!start_camera(camera, camera_settings)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Loop loop;
        init_decode_buffers(loop.buffers, camera);
        init_operator_window(loop.window);
        start_recording(loop.state, camera, settings);
        while (!recording_due(camera, monotonic_seconds())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        finish_recording(loop.state, loop.clip, camera, settings);
        loop.state.prev_time = monotonic_seconds();

        const double without = run_loop(loop, camera, settings, 3.0, [] { return false; });

        ClipSaver saver;
        ClipSaveSettings save;
        save.folder = folder;
        save.reserve_bytes = 0;
        const double cpu0 = cpu_seconds();
        const double t0 = monotonic_seconds();
        ClipCopy copy;
        copy_clip(camera, loop.clip, copy);
        const double copied = monotonic_seconds() - t0;
        const size_t frames = copy.frames.size();
        if (start_clip_save(saver, std::move(copy), save) != ClipSaveStart::started) return 1;
        const double during =
            run_loop(loop, camera, settings, 1e9, [&] { return !saver.busy.load(); });
        const double seconds = monotonic_seconds() - t0;
        const double cpu = cpu_seconds() - cpu0;
        const ClipSaveResult result = last_clip_save(saver);
        std::printf("clip %.0f s, %zu frames: copy %.3f s on the loop thread; saved in %.2f s "
                    "(ok=%d); saver thread CPU %.2f s; whole process CPU %.2f s; loop %.0f it/s "
                    "without, %.0f it/s during (%.0f %%)\n",
                    clip_seconds, frames, copied, seconds, result.ok ? 1 : 0, result.cpu_seconds,
                    cpu, without, during, 100.0 * during / without);
        if (result.ok) std::remove((folder + "/" + result.name).c_str());
        const std::string times = folder + "/" + result.name.substr(0, result.name.size() - 4) + ".times";
        std::remove(times.c_str());
        close_record_window(camera);
        stop_camera(camera);
    }
    return 0;
}
