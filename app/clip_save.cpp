// The saver thread copies its clip, encodes it on the pool of
// app/clip_pipeline.h and writes the three files; it shares nothing with
// the control loop but the ClipSaver's atomics and its mutex-guarded result,
// and holds that mutex only to write the result. Files are written under
// temporary names and get their final names only when all three are
// complete, and never names that exist.
#include "app/clip_save.h"

#include <system_error>
#include <vector>

#include "app/clip_pipeline.h"
#include "app/clip_writer.h"
#include "clips/avi_index.h"
#include "clips/clip_name.h"
#include "clips/clip_times.h"
#include "diag/run_log.h"
#include "diag/stamped_file.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "platform/threads.h"

namespace {

const int clip_quality = 85;
const int64_t avi_overhead_per_frame = 24;  // chunk header and index entry

struct SaveJob {
    ClipSource source;  // the frames to copy out of the ring, unless already copied
    ClipCopy copy;
    bool copied = false;
    size_t frames = 0;
    ClipSaveSettings settings;
    std::string folder_prefix;  // folder and separator
    std::string stamp;          // of the request
    std::string name;           // "clip_STAMP.avi"
    double started = 0.0;
};

// The three files of a save under the name; temporary or final.
struct ClipPaths {
    std::string avi, mp4, times;
};

ClipPaths final_paths(const std::string& prefix, const std::string& name) {
    const std::string stem = prefix + clip_stem_of(name);
    return {clip_file_name(stem, ClipPart::avi), clip_file_name(stem, ClipPart::mp4),
            clip_file_name(stem, ClipPart::times)};
}

ClipPaths temp_paths(const std::string& prefix, const std::string& name) {
    const std::string stem = prefix + clip_stem_of(name);
    return {clip_temp_name(stem, ClipPart::avi), clip_temp_name(stem, ClipPart::mp4),
            clip_temp_name(stem, ClipPart::times)};
}

bool any_exists(const ClipPaths& paths) {
    return path_exists(paths.avi) || path_exists(paths.mp4) || path_exists(paths.times);
}

// Bytes a save of this source is expected to take: a JPEG at quality 85
// comes out about as large as the camera's own compressed frame, and the
// MP4 well below an eighth of that.
int64_t expected_clip_bytes(int64_t camera_bytes, size_t frames) {
    const int64_t avi = 4096 + camera_bytes + avi_overhead_per_frame * static_cast<int64_t>(frames);
    return avi + 4096 + camera_bytes / 8;
}

// The AVI name of the first numbered stem, from the from-th on, that no file has.
std::string free_clip_name(const std::string& prefix, const std::string& stamp, unsigned from) {
    for (unsigned i = from;; ++i) {
        std::string name = clip_file_name(clip_stem(stamp, i), ClipPart::avi);
        if (!any_exists(final_paths(prefix, name)) && !any_exists(temp_paths(prefix, name))) return name;
    }
}

bool write_times(const std::string& path, const ClipCopy& copy) {
    std::vector<int64_t> times;
    times.reserve(copy.frames.size());
    for (const ClipCopyFrame& frame : copy.frames) times.push_back(frame.time_ms);
    return write_clip_times(path, times);
}

void remove_paths(const ClipPaths& paths) {
    remove_file(paths.avi);
    remove_file(paths.mp4);
    remove_file(paths.times);
}

void record_outcome(ClipSaver& saver, ClipSaveOutcome outcome, const std::string& name,
                    const std::string& reason, double cpu, int threads) {
    std::lock_guard<std::mutex> lock(saver.mutex);
    saver.last_cpu_seconds = cpu;
    saver.last_threads = threads;
    saver.finished_count += 1;
    saver.last_outcome = outcome;
    saver.last_name = name;
    saver.last_reason = reason;
}

// The two files written picture by picture as the pool hands them over.
struct Writing {
    ClipFileWriter avi;
    ClipFileWriter mp4;
    std::vector<uint8_t> parameter_sets;  // the first group's SPS and PPS
    std::string error;                    // what went wrong, for the log
};

// The code of a call on one of the files; a failure noted with the file's name.
int file_result(Writing& w, const char* file, int code) {
    if (code < 0) w.error = std::string("the ") + file + " could not be written: " + clip_file_error_text(code);
    return code;
}

int open_files(Writing& w, const ClipPaths& temps, const ClipCopy& copy, const H264Picture& first) {
    const ClipGeometry& g = copy.geometry;
    const int code = file_result(w, "AVI",
                                 open_clip_file(w.avi, ClipFileKind::avi_mjpeg, temps.avi, static_cast<int>(g.width),
                                                static_cast<int>(g.height), {}));
    if (code < 0) return code;
    const ClipVideoShape shape = clip_video_shape(static_cast<int>(g.width), static_cast<int>(g.height));
    w.parameter_sets = first.parameter_sets;
    return file_result(w, "MP4", open_clip_file(w.mp4, ClipFileKind::mp4_h264, temps.mp4, shape.width,
                                                shape.height, w.parameter_sets));
}

int write_picture(Writing& w, const EncodedPicture& picture) {
    // The MP4 has one SPS and PPS for all groups; every encoder writes the same.
    if (picture.h264.idr && picture.h264.parameter_sets != w.parameter_sets) {
        w.error = "the H.264 encoders disagree on the parameter sets";
        return -1;
    }
    const int code = file_result(w, "AVI", write_clip_picture(w.avi, picture.jpeg, true));
    if (code < 0) return code;
    return file_result(w, "MP4", write_clip_picture(w.mp4, picture.h264.picture, picture.h264.idr));
}

int finish_files(Writing& w, const ClipPaths& temps, size_t pictures) {
    const int code = file_result(w, "AVI", finish_clip_file(w.avi));
    if (code < 0) return code;
    // The frame route reads the AVI through its index: it must read back whole.
    AviIndex index;
    if (read_avi_index(temps.avi, index) != 0 || index.frames.size() != pictures) {
        w.error = "the AVI's index does not read back";
        return -1;
    }
    return file_result(w, "MP4", finish_clip_file(w.mp4));
}

// Writes the three files under their temporary names; false (with the
// reason, temporary files removed) when any of them is not complete.
bool write_files(ClipSaver& saver, SaveJob& job, const ClipPaths& temps, ClipPipelineCost& cost,
                 std::string& reason) {
    ClipCopy& copy = job.copy;
    const bool copied = job.copied || copy_clip(job.source, copy, saver.stop);
    // The ring may run again from here on.
    saver.copying.store(false);
    if (!copied) {
        reason = "stopped";
        return false;
    }
    if (!write_times(temps.times, copy)) {
        remove_file(temps.times);
        reason = "the times file could not be written";
        return false;
    }
    ClipPipelineSettings pipeline;
    pipeline.gain = job.settings.gain;
    pipeline.jpeg_quality = clip_quality;
    pipeline.threads = job.settings.threads > 0 ? job.settings.threads
                                                : clip_pipeline_threads(usable_processor_count());
    Writing w;
    const size_t n = copy.frames.size();
    const auto take = [&](size_t i, EncodedPicture& picture) {
        if (i == 0) {
            const int code = open_files(w, temps, copy, picture.h264);
            if (code < 0) return code;
        }
        const int code = write_picture(w, picture);
        saver.percent.store(static_cast<int>((i + 1) * 100 / (n + 1)));
        return code;
    };
    std::string pipeline_error;
    int code = encode_clip(copy, pipeline, saver.stop, take, cost, pipeline_error);
    if (code == 0) code = finish_files(w, temps, n);
    if (code == 0) return true;
    reason = !w.error.empty() ? w.error : pipeline_error;
    abandon_clip_file(w.avi);
    abandon_clip_file(w.mp4);
    remove_paths(temps);
    return false;
}

// Moves the three files to their final names, the AVI last (it is what the
// clip listing looks for); on a clash, puts back what was moved.
bool give_final_names(const ClipPaths& temps, const ClipPaths& finals) {
    const std::string* from[3] = {&temps.times, &temps.mp4, &temps.avi};
    const std::string* to[3] = {&finals.times, &finals.mp4, &finals.avi};
    int moved = 0;
    while (moved < 3 && rename_no_replace(*from[moved], *to[moved])) ++moved;
    if (moved == 3) return true;
    while (moved-- > 0) rename_no_replace(*to[moved], *from[moved]);
    return false;
}

void save_thread(ClipSaver& saver, SaveJob job) {
    crash_prepare_thread();
    const std::string& prefix = job.folder_prefix;
    std::string name = job.name;
    const ClipPaths temps = temp_paths(prefix, name);
    std::string reason;
    ClipPipelineCost cost;
    const bool written = write_files(saver, job, temps, cost, reason);
    bool named = false;
    if (written) {
        // Final names: when another program took the name meanwhile, the next one.
        for (unsigned attempt = 2; attempt < 1000; ++attempt) {
            named = give_final_names(temps, final_paths(prefix, name));
            if (named) break;
            if (!any_exists(final_paths(prefix, name))) break;
            name = free_clip_name(prefix, job.stamp, attempt);
        }
        if (!named) {
            remove_paths(temps);
            reason = "cannot give the files their names";
        }
    }
    const double seconds = monotonic_seconds() - job.started;
    const double cpu = thread_cpu_seconds() + cost.cpu_seconds;
    if (named) {
        log_line("clip saved: %s", (prefix + name).c_str());
        log_line("clip save: %zu frames in %.2f s, %d encoder threads, %.2f s of CPU", job.frames, seconds,
                 cost.threads, cpu);
        record_outcome(saver, ClipSaveOutcome::saved, name, "", cpu, cost.threads);
    } else {
        log_line("clip save failed: %s (%s)", name.c_str(), reason.c_str());
        record_outcome(saver, ClipSaveOutcome::failed, name, reason, cpu, cost.threads);
    }
    saver.percent.store(-1);
    saver.busy.store(false);
}

}  // namespace

bool clip_saver_refuses_busy(ClipSaver& saver) {
    if (!saver.busy.load()) return false;
    log_line("clip save: already saving, request ignored");
    return true;
}

namespace {

// The checks and the thread that both kinds of request share; the job holds
// its frames.
ClipSaveStart start_job(ClipSaver& saver, SaveJob&& job, int64_t camera_bytes, const ClipSaveSettings& settings) {
    if (clip_saver_refuses_busy(saver)) return ClipSaveStart::busy;
    if (job.frames == 0) {
        log_line("clip save refused: the clip has no frames");
        record_outcome(saver, ClipSaveOutcome::refused, "", "no frames", 0.0, 0);
        return ClipSaveStart::refused;
    }
    if (saver.thread.joinable()) saver.thread.join();  // the last save has ended

    const int64_t needed = expected_clip_bytes(camera_bytes, job.frames) + settings.reserve_bytes;
    const int64_t available = free_disk_bytes(settings.folder);
    if (available < needed) {
        log_line("clip save refused: %lld MB free in %s, %lld MB needed",
                 static_cast<long long>(available / 1048576), settings.folder.c_str(),
                 static_cast<long long>(needed / 1048576));
        record_outcome(saver, ClipSaveOutcome::refused, "", "disk full", 0.0, 0);
        return ClipSaveStart::refused;
    }

    job.folder_prefix = settings.folder + path_separator();
    job.stamp = file_time_stamp();
    job.name = free_clip_name(job.folder_prefix, job.stamp, 1);
    job.settings = settings;
    log_line("clip save: %s (%zu frames)", (job.folder_prefix + job.name).c_str(), job.frames);

    saver.stop.store(false);
    saver.percent.store(0);
    saver.copying.store(!job.copied);
    saver.busy.store(true);
    try {
        saver.thread = std::thread(save_thread, std::ref(saver), std::move(job));
    } catch (const std::system_error&) {
        saver.percent.store(-1);
        saver.copying.store(false);
        saver.busy.store(false);
        log_line("clip save failed: cannot start the saver thread");
        record_outcome(saver, ClipSaveOutcome::failed, "", "no saver thread", 0.0, 0);
        return ClipSaveStart::refused;
    }
    return ClipSaveStart::started;
}

}  // namespace

ClipSaveStart start_clip_save(ClipSaver& saver, ClipSource&& source, const ClipSaveSettings& settings) {
    SaveJob job;
    job.started = monotonic_seconds();
    job.frames = source.frames.size();
    int64_t camera_bytes = 0;
    for (const ClipSourceFrame& frame : source.frames) camera_bytes += frame.size;
    job.source = std::move(source);
    return start_job(saver, std::move(job), camera_bytes, settings);
}

ClipSaveStart start_clip_save(ClipSaver& saver, ClipCopy&& copy, const ClipSaveSettings& settings) {
    SaveJob job;
    job.started = monotonic_seconds();
    job.frames = copy.frames.size();
    const int64_t camera_bytes = static_cast<int64_t>(copy.bytes.size());
    job.copy = std::move(copy);
    job.copied = true;
    return start_job(saver, std::move(job), camera_bytes, settings);
}

bool clip_copy_pending(const ClipSaver& saver) { return saver.copying.load(); }

ClipSaveResult last_clip_save(ClipSaver& saver) {
    std::lock_guard<std::mutex> lock(saver.mutex);
    return ClipSaveResult{saver.finished_count, saver.last_outcome, saver.last_name, saver.last_reason,
                          saver.last_cpu_seconds, saver.last_threads};
}

ClipSaver::~ClipSaver() { stop_clip_saver(*this); }

void stop_clip_saver(ClipSaver& saver) {
    saver.stop.store(true);
    if (saver.thread.joinable()) saver.thread.join();
}

void remove_clip_save_leftovers(const std::string& folder) {
    const std::string prefix = folder + path_separator();
    for (const std::string& name : list_folder(folder)) {
        if (clip_temp_file(name) && remove_file(prefix + name)) {
            log_line("clip save: removed %s, left by a save that did not finish", name.c_str());
        }
    }
}
