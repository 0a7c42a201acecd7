// The pool's record (Pool below) is guarded by Pool::mutex: the next group to
// take, each group's state and pictures, how many groups the caller has
// taken, and the abort flag. Workers hold it only to take a group and to hand
// it back, never while decoding or encoding; the caller holds it only to
// wait for the next group and to take its pictures out.
#include "app/clip_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camera/decode.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/threads.h"

namespace {

enum class GroupState { waiting, done, failed };

struct Group {
    size_t first = 0;
    size_t count = 0;
    GroupState state = GroupState::waiting;
    std::vector<EncodedPicture> pictures;
};

struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Group> groups;
    size_t next = 0;      // the next group a worker takes
    size_t taken = 0;     // groups the caller has taken
    size_t ahead = 0;     // groups the workers may be ahead of the caller
    bool abort = false;   // the caller is done (or gave up): workers end
    std::string error;    // the first encoder failure
    ClipPipelineCost cost;
};

// Time in the bottom-left corner, away from the frame stamp in the top left;
// sized in proportion to the picture.
void burn_time(cv::Mat& picture, int time_ms) {
    const double scale = std::max(0.4, picture.rows / 600.0);
    const std::string text = clip_time_text(time_ms);
    const cv::Point at(static_cast<int>(16 * scale), picture.rows - static_cast<int>(16 * scale));
    cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0),
                static_cast<int>(5 * scale), cv::LINE_AA);
    cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255),
                static_cast<int>(2 * scale), cv::LINE_AA);
}

// One worker's buffers, kept from picture to picture.
struct Worker {
    ClipEncoder encoder;
    std::vector<uint8_t> padded;
    cv::Mat grey;
    cv::Mat picture;
};

// One group, start to end, on the worker's own buffers; false with the
// reason when an encoder failed or `stop` was raised.
bool encode_group(Worker& w, const ClipCopy& copy, const ClipPipelineSettings& settings,
                  const std::atomic<bool>& stop, Group& group, std::string& error) {
    const ClipGeometry& g = copy.geometry;
    group.pictures.resize(group.count);
    for (size_t i = 0; i < group.count; ++i) {
        if (stop.load()) {
            error = "stopped";
            return false;
        }
        const ClipCopyFrame& frame = copy.frames[group.first + i];
        // Padded with zeros to the transfer size, as in the record store.
        const size_t n = std::min<size_t>(frame.size, w.padded.size());
        if (n > 0) std::memcpy(w.padded.data(), copy.bytes.data() + frame.offset, n);
        std::fill(w.padded.begin() + static_cast<std::ptrdiff_t>(n), w.padded.end(), 0);
        decode_and_condition(w.padded.data(), g.width, g.height, g.stride, g.quant_table, settings.gain,
                             w.grey, w.picture);
        burn_time(w.picture, frame.time_ms);
        EncodedPicture& out = group.pictures[i];
        if (!encode_clip_jpeg(w.encoder, w.picture, settings.jpeg_quality, out.jpeg)) {
            error = "the JPEG encoder failed";
            return false;
        }
        if (!encode_clip_h264(w.encoder, w.picture, i == 0, out.h264)) {
            error = "the H.264 encoder failed";
            return false;
        }
    }
    return true;
}

void work(Pool& pool, const ClipCopy& copy, const ClipPipelineSettings& settings,
          const std::atomic<bool>& stop) {
    crash_prepare_thread();
    // Below the control loop and the camera's threads: the save may take a
    // little longer, the loop keeps its pace.
    lower_thread_priority();
    Worker w;
    std::string error;
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            if (!error.empty()) break;
            pool.changed.wait(lock, [&] {
                return pool.abort || pool.next >= pool.groups.size() || pool.next < pool.taken + pool.ahead;
            });
            if (pool.abort || pool.next >= pool.groups.size()) break;
            index = pool.next++;
        }
        // The group is this worker's alone until it is marked done or failed.
        Group& group = pool.groups[index];
        bool ok = true;
        if (w.padded.empty()) {
            // Made on the first group only: a worker that gets none costs nothing.
            w.padded.assign(std::max<size_t>(copy.geometry.transfer_size, 1), 0);
            const ClipVideoShape shape = clip_video_shape(static_cast<int>(copy.geometry.width),
                                                          static_cast<int>(copy.geometry.height));
            const int opened = open_clip_encoder(w.encoder, shape);
            if (opened != 0) error = opened == -1 ? "no JPEG encoder" : "no H.264 encoder";
            ok = opened == 0;
        }
        ok = ok && encode_group(w, copy, settings, stop, group, error);
        std::lock_guard<std::mutex> lock(pool.mutex);
        group.state = ok ? GroupState::done : GroupState::failed;
        if (!ok && pool.error.empty()) pool.error = error;
        pool.changed.notify_all();
    }
    const double cpu = thread_cpu_seconds();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!error.empty() && pool.error.empty()) pool.error = error;
    pool.cost.cpu_seconds += cpu;
    pool.changed.notify_all();
}

}  // namespace

int clip_pipeline_threads(unsigned processors) {
    return processors > 3 ? static_cast<int>(processors) - 2 : 1;
}

std::string clip_time_text(int time_ms) {
    char text[32];
    // Signed, but the request's own frame is plainly "0 ms".
    std::snprintf(text, sizeof text, time_ms == 0 ? "%d ms" : "%+d ms", time_ms);
    return text;
}

int encode_clip(const ClipCopy& copy, const ClipPipelineSettings& settings, const std::atomic<bool>& stop,
                const std::function<int(size_t, EncodedPicture&)>& take, ClipPipelineCost& cost,
                std::string& error) {
    cost = ClipPipelineCost();
    error.clear();
    Pool pool;
    const size_t per_group = static_cast<size_t>(std::max(settings.group_pictures, 1));
    for (size_t first = 0; first < copy.frames.size(); first += per_group) {
        Group group;
        group.first = first;
        group.count = std::min(per_group, copy.frames.size() - first);
        pool.groups.push_back(std::move(group));
    }
    // No more workers than groups: a short clip starts few threads.
    const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(settings.threads, 1)),
                                                          std::max<size_t>(pool.groups.size(), 1)));
    // Enough groups in hand to keep every worker busy while the caller
    // writes, few enough to bound the memory when the disk is slow.
    pool.ahead = static_cast<size_t>(2 * threads + 2);

    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(work, std::ref(pool), std::cref(copy), std::cref(settings), std::cref(stop));
        } catch (const std::system_error&) {
            break;  // fewer workers, as many as the system gave
        }
    }
    int result = 0;
    if (workers.empty()) {
        error = "no encoder thread could be started";
        result = -1;
    }
    for (size_t g = 0; result == 0 && g < pool.groups.size(); ++g) {
        Group& group = pool.groups[g];
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.changed.wait(lock, [&] {
                // Every worker gone without this group done: an encoder failed.
                return group.state != GroupState::waiting || !pool.error.empty();
            });
            if (group.state != GroupState::done) {
                result = stop.load() ? -2 : -1;
                error = pool.error.empty() ? "stopped" : pool.error;
                break;
            }
        }
        for (size_t i = 0; result == 0 && i < group.count; ++i) result = take(group.first + i, group.pictures[i]);
        std::vector<EncodedPicture>().swap(group.pictures);
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.taken = g + 1;
        pool.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.abort = true;
        pool.changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    cost.threads = static_cast<int>(workers.size());
    cost.cpu_seconds = pool.cost.cpu_seconds;
    return result;
}
