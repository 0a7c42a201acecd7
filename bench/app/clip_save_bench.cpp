// Saving a 1 s and a 5 s clip of the camera emulator: seconds from the
// request to "clip saved" (AVI, MP4 and times file), CPU used by the process
// meanwhile, the iterations a second of a stand-in of the control loop
// (playback frame selection at 1/30, the canvas drawn, a 1 ms key poll)
// without and during the save, and the files' sizes. Pin it with taskset to
// see fewer cores: the saver's pool follows the process's affinity.
//   bench_clip_save [FOLDER]
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/clip_copy.h"
#include "app/clip_save.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "display/window.h"
#include "platform/clock.h"

namespace {

double file_megabytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1048576.0 : 0.0;
}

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
    double last_render = 0.0;
};

// What a run of the stand-in loop did each second.
struct Pace {
    double iterations = 0.0;
    double pictures = 0.0;  // canvases drawn
};

// One iteration of the stand-in loop; like the real loop it draws the
// canvas at most 60 times a second. True when it drew.
bool iterate(Loop& loop, CameraState& camera, const Settings& settings, double now) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the key poll
    advance_clock(loop.state, now, loop.state.prev_time, settings);
    loop.state.prev_time = now;
    select_frame(loop.state, loop.clip, camera, loop.buffers, settings);
    if (now - loop.last_render < 1.0 / 60.0) return false;
    render_canvas(loop.window, loop.buffers.processed_picture, loop.view);
    loop.last_render = now;
    return true;
}

// The pace over `seconds`, or until done() holds.
template <class Done>
Pace run_loop(Loop& loop, CameraState& camera, const Settings& settings, double seconds, Done done) {
    const double start = monotonic_seconds();
    long count = 0, drawn = 0;
    double now = start;
    while (now - start < seconds && !done()) {
        drawn += iterate(loop, camera, settings, now) ? 1 : 0;
        ++count;
        now = monotonic_seconds();
    }
    return Pace{count / (now - start), drawn / (now - start)};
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

        const Pace without = run_loop(loop, camera, settings, 3.0, [] { return false; });

        ClipSaver saver;
        ClipSaveSettings save;
        save.folder = folder;
        save.reserve_bytes = 0;
        const double cpu0 = cpu_seconds();
        const double t0 = monotonic_seconds();
        ClipSource source;
        describe_clip_range(camera, loop.clip, 0, static_cast<int>(last_position_ms(settings)), source);
        const double described = monotonic_seconds() - t0;
        const size_t frames = source.frames.size();
        if (start_clip_save(saver, std::move(source), save) != ClipSaveStart::started) return 1;
        const Pace during = run_loop(loop, camera, settings, 1e9, [&] { return !saver.busy.load(); });
        const double seconds = monotonic_seconds() - t0;
        const double cpu = cpu_seconds() - cpu0;
        const ClipSaveResult result = last_clip_save(saver);
        const bool ok = result.outcome == ClipSaveOutcome::saved;
        const std::string avi = folder + "/" + result.name;
        const std::string mp4 = folder + "/" + clip_mp4_name(result.name);
        const double avi_mb = ok ? file_megabytes(avi) : 0.0, mp4_mb = ok ? file_megabytes(mp4) : 0.0;
        std::printf("clip %.0f s, %zu frames: %.4f s on the loop thread; saved in %.2f s (ok=%d, %d "
                    "encoder threads); saver CPU %.2f s; whole process CPU %.2f s; loop %.0f it/s "
                    "and %.1f pictures/s without, %.0f it/s and %.1f pictures/s during (%.0f %%); "
                    "AVI %.1f MB (%.1f MB per s of clip), MP4 %.2f MB (%.2f MB per s of clip)\n",
                    clip_seconds, frames, described, seconds, ok ? 1 : 0, result.threads,
                    result.cpu_seconds, cpu, without.iterations, without.pictures, during.iterations,
                    during.pictures, 100.0 * during.iterations / without.iterations, avi_mb,
                    avi_mb / clip_seconds, mp4_mb, mp4_mb / clip_seconds);
        std::fflush(stdout);
        if (ok) {
            std::remove(avi.c_str());
            std::remove(mp4.c_str());
            std::remove((folder + "/" + clip_times_name(result.name)).c_str());
        }
        close_record_window(*camera.store);
        stop_camera(camera);
    }
    return 0;
}
