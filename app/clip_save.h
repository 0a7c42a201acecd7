// Saving a clip as its three files, named as clips/clip_name.h says: the
// AVI (Motion-JPEG, grey, the frame-exact archive), the MP4 (H.264, for any
// phone) and the times file (each frame's time from the request), on threads
// of their own, so that the control loop never waits for it.
//
// Threading: start_clip_save, clip_copy_pending, last_clip_save and
// stop_clip_saver are called by the main thread. The saver thread first
// copies the clip's bytes out of the frozen record store (while `copying`
// holds, the loop keeps the ring frozen), then runs the encoder pool
// (app/clip_pipeline.h) and writes the files. It shares nothing with the
// loop but the atomics below and the mutex-guarded result.
#ifndef APP_CLIP_SAVE_H
#define APP_CLIP_SAVE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/clip_copy.h"
#include "clips/clip_name.h"

struct ClipSaveSettings {
    std::string folder;                    // where clips go (the logs folder)
    int64_t reserve_bytes = 1073741824;    // free space left over after a save
    double gain = 1.5;
    int threads = 0;  // encoder threads; 0: all usable processors but two, at least one
};

// How the last save ended, as LoopView::saved shows it.
enum class ClipSaveOutcome { none = 0, saved = 1, failed = 2, refused = 3 };

struct ClipSaver {
    std::thread thread;
    std::atomic<bool> busy{false};     // set by start_clip_save, cleared by the thread at its end
    std::atomic<bool> copying{false};  // the thread still reads the frozen record store
    std::atomic<bool> stop{false};     // ends a running save early (shutdown)
    std::atomic<int> percent{-1};      // -1 when nothing is being saved
    std::mutex mutex;                  // guards the fields below
    uint64_t finished_count = 0;       // requests ended: saved, failed or refused
    ClipSaveOutcome last_outcome = ClipSaveOutcome::none;
    std::string last_name;             // the last save's AVI, e.g. "clip_STAMP.avi"
    std::string last_reason;           // why it failed or was refused, e.g. "disk full"
    double last_cpu_seconds = 0.0;     // the CPU the saver and its pool used
    int last_threads = 0;              // encoder threads that ran

    ClipSaver() = default;
    ClipSaver(const ClipSaver&) = delete;
    ClipSaver& operator=(const ClipSaver&) = delete;
    ~ClipSaver();  // stop_clip_saver: a thread is never left running or unjoined
};

struct ClipSaveResult {
    uint64_t finished_count = 0;
    ClipSaveOutcome outcome = ClipSaveOutcome::none;
    std::string name;
    std::string reason;
    double cpu_seconds = 0.0;
    int threads = 0;
};

enum class ClipSaveStart { started, busy, refused };

// True (with one log line) when a save is running and a new one must wait.
bool clip_saver_refuses_busy(ClipSaver& saver);

// Checks the free space, picks a name that no file has, logs the start and
// hands the source to a new saver thread. A save already running refuses
// with one log line; an empty clip or too little space is refused with one
// log line and counts as a finished request whose outcome is `refused`.
// The source's frames must stay in the frozen ring while clip_copy_pending.
ClipSaveStart start_clip_save(ClipSaver& saver, ClipSource&& source, const ClipSaveSettings& settings);

// The same for a clip already copied out of the record store (a clip that
// had to wait for the saver while the ring ran again).
ClipSaveStart start_clip_save(ClipSaver& saver, ClipCopy&& copy, const ClipSaveSettings& settings);

// True while the saver still copies the clip out of the record store: the
// ring must not run again until then.
bool clip_copy_pending(const ClipSaver& saver);

// The outcome of the last finished request.
ClipSaveResult last_clip_save(ClipSaver& saver);

// Ends a running save (its temporary files are removed) and joins the thread.
void stop_clip_saver(ClipSaver& saver);

// Removes the temporary files that a save killed with its process left in
// the folder, with one log line each. At start, before any save.
void remove_clip_save_leftovers(const std::string& folder);

#endif
