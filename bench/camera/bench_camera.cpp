// Threading: the benchmarks run on the main thread; the reader benchmark adds
// one thread that copies the newest frame out of the record store 60
// times a second, as the live picture does, stopped by an atomic flag.
//
// Figures: on_frame per call at the camera's transfer size in live mode,
// where it always copies twice (the newest frame and one ring slot), alone
// and against the reader, and two plain memcpy of the same frame into
// buffers as far apart as the ring's slots; one 800 x 600 frame decoded with 4 threads against
// cv::imdecode of the same picture as JPEG quality 85; condition_picture
// against a plain copy of the same pixels.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store.h"
#include "camera/record_store_internal.h"
#include "camera/recording.h"
#include "camera/trigger.h"
#include "platform/clock.h"

namespace {

struct Rig {
    CameraState camera;
    CameraSettings settings;
    double gain = 1.5;  // the program's fixed brightening
    bool open = false;
    std::vector<uint8_t> frame;  // one real compressed frame, transfer_size bytes
    std::vector<uint8_t> jpeg;   // the same picture as JPEG quality 85
    DecodeBuffers buffers;
};

Rig& rig() {
    static Rig r;
    return r;
}

// The sequence number that follows the last one the store took.
uint16_t next_sequence(CameraState& camera) {
    return static_cast<uint16_t>(read_record_store(*camera.store).last_sequence + 1);
}

// Opens the camera, takes one live frame and ends the transfer again, so
// that nothing else calls on_frame while it is measured.
bool prepare() {
    Rig& r = rig();
    r.open = start_camera(r.camera, r.settings);
    if (!r.open) return false;
    const double give_up = monotonic_seconds() + 10.0;
    bool have = false;
    uint64_t counter = 0;
    r.frame.assign(r.camera.transfer_size, 0);
    while (!have && monotonic_seconds() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        have = copy_newest_frame(*r.camera.store, counter, r.frame);
    }
    VXC_EndXferData(r.camera.handle);
    if (!have) return false;

    // The frame as the newest of a clip, decoded as playback decodes it.
    init_decode_buffers(r.buffers, r.camera);
    RecordWindow always;
    always.start_time = -1.0e300;
    always.end_time = 1.0e300;
    open_record_window(*r.camera.store, always);
    VXC_XferRecord record{r.frame.data(), r.camera.transfer_size, next_sequence(r.camera), 0, 0};
    on_frame(&record, &r.camera);
    const FrozenClip clip = close_record_window(*r.camera.store);
    if (clip.count == 0) return false;
    decode_clip_frame(r.camera, r.buffers, clip, clip.count - 1, r.gain);
    cv::imencode(".jpg", r.buffers.grey_view, r.jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
    return true;
}

// A reader that copies the newest frame every 1/60 s, as decode_live_frame;
// with the hands-free watch it also looks at the ring's new frames every
// millisecond, as the control loop's iterations do while armed.
class Reader {
public:
    explicit Reader(CameraState& camera, bool watch = false) : camera_(camera), copy_(camera.transfer_size) {
        thread_ = std::thread([this, watch] {
            std::vector<FrameTag> arrived;
            uint64_t looked = 0;
            SizeWatch sizes;
            double next_copy = 0.0;
            while (!stop_.load()) {
                if (monotonic_seconds() >= next_copy) {
                    copy_newest_frame(*camera_.store, counter_, copy_);
                    next_copy = monotonic_seconds() + 1.0 / 60.0;
                }
                if (watch) {
                    ring_frames_between(*camera_.store, looked, UINT64_MAX, arrived);
                    for (const FrameTag& tag : arrived) {
                        size_stands_out(sizes, tag.size);
                        looked = tag.number;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(watch ? 1000 : 16667));
            }
        });
    }
    ~Reader() {
        stop_.store(true);
        thread_.join();
    }

private:
    CameraState& camera_;
    std::vector<uint8_t> copy_;
    uint64_t counter_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// range(0): 1 = with the reader, 2 = with the reader and the hands-free
// watch. The ring runs as in live mode.
void BM_on_frame(benchmark::State& state) {
    Rig& r = rig();
    const bool with_reader = state.range(0) != 0;
    resume_ring(*r.camera.store);
    VXC_XferRecord record{r.frame.data(), r.camera.transfer_size, next_sequence(r.camera), 0, 0};
    std::unique_ptr<Reader> reader(with_reader ? new Reader(r.camera, state.range(0) == 2) : nullptr);
    for (auto _ : state) {
        on_frame(&record, &r.camera);
        record.sequence = static_cast<uint16_t>(record.sequence + 1);
    }
    reader.reset();
    state.SetBytesProcessed(int64_t(state.iterations()) * r.camera.transfer_size * 2);
}
BENCHMARK(BM_on_frame)->ArgNames({"reader"})->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// The floor for on_frame: the same two copies, one into a fixed buffer and
// one into the next of as many buffers as the ring has slots.
void BM_two_memcpy(benchmark::State& state) {
    Rig& r = rig();
    std::vector<uint8_t> latest(r.camera.transfer_size);
    std::vector<std::vector<uint8_t>> ring(record_slot_count(r.settings.record_seconds),
                                           std::vector<uint8_t>(r.camera.transfer_size));
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(latest.data(), r.frame.data(), latest.size());
        std::memcpy(ring[next].data(), r.frame.data(), latest.size());
        next = (next + 1) % ring.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * r.camera.transfer_size * 2);
}
BENCHMARK(BM_two_memcpy)->UseRealTime();

void BM_decode_frame_4_threads(benchmark::State& state) {
    Rig& r = rig();
    const CameraState& c = r.camera;
    // The decoder alone, as the live and playback decodes call it.
    for (auto _ : state) {
        VXC_DecodeDataMultiThread(r.buffers.grey_picture.data, 0, 0, c.width, c.height, c.stride,
                                  r.frame.data(), c.quant_table, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_decode_frame_4_threads)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The hands-free watch of one live picture: its change against the
// reference, and the reference adapted to it.
void BM_trigger_picture(benchmark::State& state) {
    Rig& r = rig();
    MotionWatch watch;
    watch_init(watch, r.camera.width, r.camera.height, {}, default_trigger_level);
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture_change(watch, r.buffers.grey_view.data, r.buffers.grey_view.step[0]));
        adapt_reference(watch, t += 1.0 / 60.0);
    }
}
BENCHMARK(BM_trigger_picture)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The sizes of 17 new frames of the ring (a 1/60 s of the camera) looked at.
void BM_trigger_17_sizes(benchmark::State& state) {
    Rig& r = rig();
    CameraState& c = r.camera;
    resume_ring(*c.store);
    // Numbered on from the frames before, so that none of these comes late.
    VXC_XferRecord record{r.frame.data(), c.transfer_size, next_sequence(c), 0, 0};
    for (int i = 0; i < 64; ++i) {
        on_frame(&record, &c);
        record.sequence = static_cast<uint16_t>(record.sequence + 1);
    }
    std::vector<FrameTag> arrived;
    SizeWatch sizes;
    const uint64_t newest = frame_counts(*c.store).frame_number;  // nothing else delivers frames here
    for (auto _ : state) {
        ring_frames_between(*c.store, newest - 17, UINT64_MAX, arrived);
        for (const FrameTag& tag : arrived) benchmark::DoNotOptimize(size_stands_out(sizes, tag.size));
    }
}
BENCHMARK(BM_trigger_17_sizes)->UseRealTime();

void BM_imdecode_jpeg85(benchmark::State& state) {
    Rig& r = rig();
    cv::Mat out;
    for (auto _ : state) {
        cv::imdecode(r.jpeg, cv::IMREAD_GRAYSCALE, &out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_imdecode_jpeg85)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_condition_picture(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        condition_picture(r.buffers, r.gain);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_condition_picture)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_plain_copy(benchmark::State& state) {
    Rig& r = rig();
    cv::Mat out(r.buffers.grey_view.size(), CV_8UC1);
    for (auto _ : state) {
        r.buffers.grey_view.copyTo(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_copy)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per iteration for the ratios: the median
// when repetitions are asked for, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            if (!median && medians.count(name) != 0) continue;
            if (median) medians[name] = true;
            nanoseconds[name] = run.GetAdjustedRealTime() *
                                benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> nanoseconds;
    std::map<std::string, bool> medians;
};

void print_ratio(const RatioReporter& reporter, const char* what, const std::string& top,
                 const std::string& bottom) {
    const auto a = reporter.nanoseconds.find(top);
    const auto b = reporter.nanoseconds.find(bottom);
    if (a == reporter.nanoseconds.end() || b == reporter.nanoseconds.end()) return;
    std::printf("%-44s %.3f (%.1f ns / %.1f ns)\n", what, a->second / b->second, a->second,
                b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_camera: the camera library gave no frame\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of real time per call, this run:\n");
    print_ratio(reporter, "decode 4 threads / cv::imdecode JPEG 85:",
                "BM_decode_frame_4_threads/real_time", "BM_imdecode_jpeg85/real_time");
    print_ratio(reporter, "condition_picture / plain copy:", "BM_condition_picture/real_time",
                "BM_plain_copy/real_time");
    print_ratio(reporter, "on_frame / two plain memcpy:", "BM_on_frame/reader:0/real_time",
                "BM_two_memcpy/real_time");
    print_ratio(reporter, "on_frame with reader / two plain memcpy:",
                "BM_on_frame/reader:1/real_time", "BM_two_memcpy/real_time");
    print_ratio(reporter, "on_frame with reader / alone:", "BM_on_frame/reader:1/real_time",
                "BM_on_frame/reader:0/real_time");
    print_ratio(reporter, "on_frame, reader and hands-free / reader:", "BM_on_frame/reader:2/real_time",
                "BM_on_frame/reader:1/real_time");
    const auto picture = reporter.nanoseconds.find("BM_trigger_picture/real_time");
    const auto sizes = reporter.nanoseconds.find("BM_trigger_17_sizes/real_time");
    if (picture != reporter.nanoseconds.end() && sizes != reporter.nanoseconds.end()) {
        // 60 live pictures and 1,000 frame sizes a second.
        std::printf("%-44s %.5f of a core (60 x %.1f us + 1000/17 x %.2f us)\n",
                    "hands-free watching at 1,000 fps:", (60 * picture->second + 1000.0 / 17 * sizes->second) / 1e9,
                    picture->second / 1000, sizes->second / 1000);
    }
    benchmark::Shutdown();
    if (rig().camera.handle != nullptr) VXC_CloseDevice(rig().camera.handle);
    return 0;
}
