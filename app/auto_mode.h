// Hands-free mode: while live and armed, the motion trigger watches every
// live picture (camera/trigger.h); when the change passes the level the
// recording starts as "rec" does, with the request at the arrival of the
// first changed frame and the automatic clip's own pre-trigger. The clip is
// then replayed from 100 ms before the mark to 300 ms after it at the
// replay speed, the asked number of times, and the program goes back to
// live and re-arms after the hold-off. Any command during the replay hands
// the clip to the presenter (it stays in playback as after "rec"), and the
// mode re-arms at the next return to live; "autooff" stops the replay where
// it is.
//
// Threading: main thread only, called from the control loop.
#ifndef APP_AUTO_MODE_H
#define APP_AUTO_MODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/control.h"
#include "app/options.h"
#include "camera/trigger.h"

struct CameraState;
struct ClipTimeline;
struct DecodeBuffers;

// The replay's reach around the mark.
constexpr int replay_before_ms = 100;
constexpr int replay_after_ms = 300;

enum class AutoPhase {
    idle,       // off, or on but away from live (a clip the presenter has)
    holding,    // back to live: re-arms at rearm_at
    watching,   // armed: every live picture is compared
    searching,  // a picture passed: the ring is searched for the first changed frame
    recording,  // the automatic clip is being recorded
    replaying,  // the automatic clip is being replayed
};

struct AutoMode {
    AutoSettings settings;
    bool on = false;
    bool save = false;
    bool save_due = false;      // an automatic clip waits to be saved (the loop takes it)
    AutoPhase phase = AutoPhase::idle;
    Mode last_mode = Mode::live;
    double rearm_at = 0.0;

    MotionWatch watch;
    SizeWatch sizes;
    bool have_quiet = false;    // quiet_number names a picture that did not pass
    uint64_t quiet_number = 0;
    uint64_t looked_number = 0;  // the last frame whose size was looked at (0: none yet)
    std::vector<FrameTag> arrived;  // the frames since then, oldest first
    double next_size_look = 0.0;  // a frame picked by its size is decoded no sooner
    uint64_t size_decodes = 0;    // frames decoded because their size stood out
    TriggerSearch search;
    FrameTag triggered;         // the last trigger's frame

    // The replay, on the clip's time axis in ms.
    int from_ms = 0, to_ms = 0;
    double last_position = 0.0;  // the clock at the last look, to see it wrap
    int passes = 0;             // replays finished
    int speed_before = 2;       // the presenter's speed, back at the return to live
};

// Sets the mode up from the options for the camera's picture size; armed at
// once with --auto.
void init_auto_mode(AutoMode& a, const Settings& settings, const CameraState& camera);

// Takes "autoon", "autooff", "autosaveon" and "autosaveoff" (true: taken).
// Any other command during an automatic replay hands the clip over to the
// presenter first, then returns false so that it runs as usual.
bool auto_command(AutoMode& a, const std::string& token, ControlState& state);

// After the playback clock has advanced: the return to live and the
// hold-off, the start of an automatic clip's replay (and its saving, with
// auto-save), its passes and its end back in live. The hold-off counts from
// now at the first call that finds the mode back in live: the caller reads
// now after the iteration's commands have run.
void auto_mode_clock(AutoMode& a, ControlState& state, const ClipTimeline& clip, CameraState& camera,
                     const Settings& settings, double now);

// After the picture of the iteration: while armed, the sizes of the frames
// that came since the last iteration are looked at, in order, and a new
// live picture is compared and the reference adapted; a frame whose size
// stands out is decoded and compared too (one at most every 50 ms). A
// search runs one step an iteration; its end starts the recording.
void auto_mode_watch(AutoMode& a, ControlState& state, CameraState& camera,
                     const DecodeBuffers& decode, bool new_live_picture, const Settings& settings,
                     double now);

// For the view: 0 off, 1 on (armed, holding or the presenter's clip), 2
// replaying an automatic clip.
int auto_view_state(const AutoMode& a);

// Where the request lies on the clip's time axis: the shown or recorded
// clip's own, or in live the next recording's.
int trigger_ms_for_view(const AutoMode& a, const ControlState& state, const ClipTimeline& clip,
                        const CameraState& camera, const Settings& settings);

#endif
