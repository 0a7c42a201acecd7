// The saver thread decodes, conditions, stamps the time into and encodes each
// frame of its own ClipCopy; it shares nothing with the control loop but the
// ClipSaver's atomics and its mutex-guarded result, and holds that mutex only
// to write the result. Files are written under a temporary name and get their
// final name only when complete, and never one that exists.
#include "app/clip_save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/decode.h"
#include "diag/run_log.h"
#include "diag/stamped_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "web/avi_index.h"

namespace {

const double clip_fps = 30.0;
const int clip_quality = 85;
const int64_t avi_overhead_per_frame = 24;  // chunk header and index entry

struct SaveJob {
    ClipCopy copy;
    ClipSaveSettings settings;
    std::string folder_prefix;  // folder and separator
    std::string name;           // "clip_STAMP.avi"
};

// Bytes a save of this copy is expected to take: a frame at quality 85
// comes out about as large as the camera's own compressed frame.
int64_t expected_clip_bytes(const ClipCopy& copy) {
    int64_t total = 4096;
    for (const ClipCopyFrame& frame : copy.frames) {
        total += static_cast<int64_t>(frame.bytes.size()) + avi_overhead_per_frame;
    }
    return total;
}

std::string times_name(const std::string& avi_name) {
    return avi_name.substr(0, avi_name.size() - 4) + ".times";
}

// The writer picks its container by the ending, so the temporary name keeps
// ".avi"; the clip routes list only the final names.
std::string temp_name(const std::string& avi_name) {
    return avi_name.substr(0, avi_name.size() - 4) + ".tmp.avi";
}

// clip_STAMP, then clip_STAMP_2, _3 ...: the first whose files do not exist.
std::string free_clip_name(const std::string& prefix, const std::string& stamp, int from) {
    for (int i = from;; ++i) {
        std::string name = "clip_" + stamp + (i > 1 ? "_" + std::to_string(i) : "") + ".avi";
        if (!path_exists(prefix + name) && !path_exists(prefix + temp_name(name)) &&
            !path_exists(prefix + times_name(name)) && !path_exists(prefix + times_name(name) + ".tmp")) {
            return name;
        }
    }
}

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

bool write_times(const std::string& path, const ClipCopy& copy) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const ClipCopyFrame& frame : copy.frames) out << frame.time_ms << '\n';
    out.flush();
    return static_cast<bool>(out);
}

void finish(ClipSaver& saver, bool ok, const std::string& name, double started) {
    const double seconds = monotonic_seconds() - started;
    const double cpu = thread_cpu_seconds();
    {
        std::lock_guard<std::mutex> lock(saver.mutex);
        saver.last_seconds = seconds;
        saver.last_cpu_seconds = cpu;
        saver.finished_count += 1;
        saver.last_ok = ok;
        saver.last_name = name;
    }
    saver.percent.store(-1);
    saver.busy.store(false);
}

// Writes the AVI under a temporary name; false (temporary file removed) when
// it could not be written completely or the stop flag was raised.
bool write_avi(ClipSaver& saver, const SaveJob& job, const std::string& temp, const char** reason) {
    const ClipCopy& copy = job.copy;
    const cv::Size size(static_cast<int>(copy.width), static_cast<int>(copy.height));
    cv::VideoWriter writer;
    // The built-in Motion-JPEG writer: no codec library needed on either system.
    writer.open(temp, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), clip_fps,
                size, true);
    if (!writer.isOpened()) {
        *reason = "cannot open the file for writing";
        remove_file(temp);
        return false;
    }
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, clip_quality);
    cv::Mat grey, picture, bgr;
    // Each frame padded with zeros to the transfer size, as in the record store.
    std::vector<uint8_t> padded(std::max<size_t>(copy.transfer_size, 1), 0);
    const size_t n = copy.frames.size();
    for (size_t i = 0; i < n; ++i) {
        if (saver.stop.load()) {
            *reason = "stopped";
            writer.release();
            remove_file(temp);
            return false;
        }
        const ClipCopyFrame& frame = copy.frames[i];
        const size_t n_bytes = std::min(frame.bytes.size(), padded.size());
        if (n_bytes > 0) std::memcpy(padded.data(), frame.bytes.data(), n_bytes);
        std::fill(padded.begin() + static_cast<std::ptrdiff_t>(n_bytes), padded.end(), 0);
        decode_and_condition(padded.data(), copy.width, copy.height, copy.stride,
                             copy.quant_table, job.settings.gain, grey, picture);
        burn_time(picture, frame.time_ms);
        // The built-in writer's one-channel path writes broken frames.
        cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
        writer.write(bgr);
        saver.percent.store(static_cast<int>((i + 1) * 100 / (n + 1)));
    }
    writer.release();
    // The writer reports no write errors: a full disk shows as a file whose
    // index is cut short or missing, so the file is read back.
    AviIndex index;
    if (read_avi_index(temp, index) != 0 || index.frames.size() != n) {
        *reason = "writing failed (disk full?)";
        remove_file(temp);
        return false;
    }
    return true;
}

void save_thread(ClipSaver& saver, SaveJob job) {
    const double started = monotonic_seconds();
    const std::string& prefix = job.folder_prefix;
    std::string name = job.name;
    const std::string temp = prefix + temp_name(name);
    const char* reason = "";
    if (!write_avi(saver, job, temp, &reason)) {
        log_line("clip save failed: %s (%s)", name.c_str(), reason);
        finish(saver, false, name, started);
        return;
    }
    // Final names: when another program took the name meanwhile, the next one.
    for (int attempt = 2; attempt < 1000; ++attempt) {
        const std::string times_temp = prefix + times_name(name) + ".tmp";
        const bool times_ok = write_times(times_temp, job.copy) &&
                              rename_no_replace(times_temp, prefix + times_name(name));
        if (!times_ok) remove_file(times_temp);
        if (times_ok && rename_no_replace(temp, prefix + name)) {
            log_line("clip saved: %s", (prefix + name).c_str());
            finish(saver, true, name, started);
            return;
        }
        if (times_ok) remove_file(prefix + times_name(name));
        if (!path_exists(prefix + name) && !path_exists(prefix + times_name(name))) break;
        const std::string stamp = name.substr(5, 15);
        name = free_clip_name(prefix, stamp, attempt);
    }
    remove_file(temp);
    log_line("clip save failed: %s (cannot give the file its name)", name.c_str());
    finish(saver, false, name, started);
}

}  // namespace

std::string clip_time_text(int time_ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%+d ms", time_ms);
    return text;
}

bool clip_saver_refuses_busy(ClipSaver& saver) {
    if (!saver.busy.load()) return false;
    log_line("clip save: already saving, request ignored");
    return true;
}

ClipSaveStart start_clip_save(ClipSaver& saver, ClipCopy&& copy, const ClipSaveSettings& settings) {
    if (clip_saver_refuses_busy(saver)) return ClipSaveStart::busy;
    if (copy.frames.empty()) {
        log_line("clip save refused: the clip has no frames");
        return ClipSaveStart::refused;
    }
    if (saver.thread.joinable()) saver.thread.join();  // the last save has ended

    const int64_t needed = expected_clip_bytes(copy) + settings.reserve_bytes;
    const int64_t available = free_disk_bytes(settings.folder);
    if (available < needed) {
        log_line("clip save refused: %lld MB free in %s, %lld MB needed",
                 static_cast<long long>(available / 1048576), settings.folder.c_str(),
                 static_cast<long long>(needed / 1048576));
        return ClipSaveStart::refused;
    }

    SaveJob job;
    job.folder_prefix = settings.folder + path_separator();
    job.name = free_clip_name(job.folder_prefix, file_time_stamp(), 1);
    job.settings = settings;
    const size_t frames = copy.frames.size();
    job.copy = std::move(copy);
    log_line("clip save: %s (%zu frames)", (job.folder_prefix + job.name).c_str(), frames);

    saver.stop.store(false);
    saver.percent.store(0);
    saver.busy.store(true);
    try {
        saver.thread = std::thread(save_thread, std::ref(saver), std::move(job));
    } catch (const std::system_error&) {
        saver.percent.store(-1);
        saver.busy.store(false);
        log_line("clip save failed: cannot start the saver thread");
        return ClipSaveStart::refused;
    }
    return ClipSaveStart::started;
}

ClipSaveResult last_clip_save(ClipSaver& saver) {
    std::lock_guard<std::mutex> lock(saver.mutex);
    return ClipSaveResult{saver.finished_count, saver.last_ok, saver.last_name,
                          saver.last_seconds, saver.last_cpu_seconds};
}

ClipSaver::~ClipSaver() { stop_clip_saver(*this); }

void stop_clip_saver(ClipSaver& saver) {
    saver.stop.store(true);
    if (saver.thread.joinable()) saver.thread.join();
}
