// Saving a clip as a Motion-JPEG AVI on a thread of its own, so that the
// control loop never waits for it.
// Threading: start_clip_save, clip_save_percent, last_clip_save and
// stop_clip_saver are called by the main thread; the saver thread works on its
// own ClipCopy and reports through the atomics and the result fields.
#ifndef APP_CLIP_SAVE_H
#define APP_CLIP_SAVE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/clip_copy.h"

struct ClipSaveSettings {
    std::string folder;                    // where clips go (the logs folder)
    int64_t reserve_bytes = 1073741824;    // free space left over after a save
    double gain = 1.5;
};

struct ClipSaver {
    std::thread thread;
    std::atomic<bool> busy{false};   // set by start_clip_save, cleared by the thread at its end
    std::atomic<bool> stop{false};   // ends a running save early (shutdown)
    std::atomic<int> percent{-1};    // -1 when nothing is being saved
    std::mutex mutex;                // guards the three fields below
    uint64_t finished_count = 0;     // saves ended, successful or not
    bool last_ok = false;
    std::string last_name;           // file name of the last save, e.g. "clip_STAMP.avi"
    double last_seconds = 0.0;       // the last save's time on its thread
    double last_cpu_seconds = 0.0;   // and the CPU it used

    ClipSaver() = default;
    ClipSaver(const ClipSaver&) = delete;
    ClipSaver& operator=(const ClipSaver&) = delete;
    ~ClipSaver();  // stop_clip_saver: a thread is never left running or unjoined
};

struct ClipSaveResult {
    uint64_t finished_count = 0;
    bool ok = false;
    std::string name;
    double seconds = 0.0;
    double cpu_seconds = 0.0;
};

enum class ClipSaveStart { started, busy, refused };

// True (with one log line) when a save is running and a new one must wait.
bool clip_saver_refuses_busy(ClipSaver& saver);

// Checks the free space, picks a name that no file has, logs the start and
// hands the copy to a new saver thread. A save already running or too little
// space refuses with one log line.
ClipSaveStart start_clip_save(ClipSaver& saver, ClipCopy&& copy, const ClipSaveSettings& settings);

// The outcome of the last finished save.
ClipSaveResult last_clip_save(ClipSaver& saver);

// Ends a running save (its temporary file is removed) and joins the thread.
void stop_clip_saver(ClipSaver& saver);

// The burned-in time text of a frame, e.g. "+12 ms".
std::string clip_time_text(int time_ms);

#endif
