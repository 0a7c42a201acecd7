// The no-frames watch on a hand-fed frame count, in a child process so that
// its log lines can be read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/frame_watch.h"
#include "camera/record_store_internal.h"
#include "child_run.h"

namespace {

TEST(FrameWatch, SilenceIsSaidOnceAndTheReturnOfFrames) {
    struct Step {
        double now;
        uint32_t received;
    };
    // A count that stops at 5, moves on at 2.0 s, stops again at 2.9 s.
    const std::vector<Step> steps = {{0.0, 5},  {0.5, 5},  {0.99, 5}, {1.2, 5},  {1.25, 5},
                                     {1.5, 5},  {1.9, 5},  {2.0, 6},  {2.3, 9},  {2.9, 12},
                                     {3.5, 12}, {3.85, 12}, {4.0, 12}, {5.5, 12}};
    ChildRun run = run_in_child({}, [&steps](std::FILE*) {
        CameraState camera;
        CameraState no_camera;
        FrameWatch watch;
        FrameWatch unused;
        camera.ok = true;
        for (const Step& s : steps) {
            for (CameraState* c : {&camera, &no_camera}) {
                RecordStoreFields f = read_record_store(*c->store);
                f.received = s.received;
                write_record_store(*c->store, f);
            }
            watch_frames(watch, camera, s.now);
            watch_frames(unused, no_camera, s.now);  // no camera: never a line
        }
        return 0;
    });
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.log, (std::vector<std::string>{"TQ-3 no frames for 1.2 s", "TQ-3 frames again",
                                                 "TQ-3 no frames for 1.1 s"}));
}

}  // namespace
