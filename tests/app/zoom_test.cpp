// The zoom of the shown picture: the view of each token with its centre
// clamped at the edges, the keys' tokens, and the zoomed picture itself.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>

#include "app/control.h"
#include "app/timeline.h"
#include "app/zoom.h"
#include "camera/camera.h"
#include "display/window_keys.h"

namespace {

TEST(Zoom, TokensSetTheViewAndTheCentreClampsAtTheEdges) {
    struct Step {
        const char* token;
        bool accepted;
        cv::Rect view;  // on an 800 x 600 picture
    };
    const cv::Rect middle4(300, 225, 200, 150);
    const Step steps[] = {
        {"zoom2", true, {200, 150, 400, 300}},  // around the middle
        {"zoom4", true, middle4},
        {"zoom2at100x500", true, {0, 300, 400, 300}},  // moved inward at the edges
        {"zoom4", true, {0, 425, 200, 150}},           // the centre stays for the next level
        {"zoom1", true, {0, 0, 800, 600}},
        {"zoom2", true, {0, 300, 400, 300}},
        {"zoom4at0x0", true, {0, 0, 200, 150}},
        {"zoom4at799x599", true, {600, 450, 200, 150}},
        {"zoom2at99999999999999999999x5", true, {400, 0, 400, 300}},
        {"zoom4at400x300", true, middle4},
        // Not zoom tokens: nothing changes.
        {"zoom3", false, middle4},      {"zoom", false, middle4},
        {"zoom22", false, middle4},     {"zoom1at5x5", false, middle4},
        {"zoom2at", false, middle4},    {"zoom2at5", false, middle4},
        {"zoom2at5x", false, middle4},  {"zoom2atx5", false, middle4},
        {"zoom2at5x5y", false, middle4}, {"zoom2by5x5", false, middle4},
    };
    ZoomView view;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.token);
        EXPECT_EQ(apply_zoom_token(view, s.token, 800, 600), s.accepted);
        EXPECT_EQ(zoom_rect(view, 800, 600), s.view);
    }

    // A picture of odd size: the view keeps inside it, and no picture at all
    // (no camera) is shown whole.
    ZoomView odd;
    ASSERT_TRUE(apply_zoom_token(odd, "zoom2at800x1", 801, 601));
    EXPECT_EQ(zoom_rect(odd, 801, 601), cv::Rect(401, 0, 400, 300));
    EXPECT_EQ(zoom_rect(odd, 0, 0), cv::Rect(0, 0, 0, 0));
}

TEST(Zoom, TokensApplyInEveryMode) {
    Settings settings;
    for (Mode mode : {Mode::live, Mode::recording, Mode::playback}) {
        CameraState camera;
        camera.width = 800;
        camera.height = 600;
        ControlState state;
        state.mode = mode;
        execute_command(state, "zoom4at10x10", camera, ClipTimeline{}, settings);
        EXPECT_EQ(state.mode, mode);
        EXPECT_EQ(state.zoom.level, 4);
        EXPECT_EQ(zoom_rect(state.zoom, 800, 600), cv::Rect(0, 0, 200, 150));
    }
}

TEST(Zoom, KeysStepTheLevel) {
    struct KeyCase {
        int key, level;
        const char* token;
    } cases[] = {
        {'+', 1, "zoom2"}, {'+', 2, "zoom4"}, {'+', 4, "zoom4"}, {'=', 1, "zoom2"},
        {'-', 4, "zoom2"}, {'-', 2, "zoom1"}, {'-', 1, "zoom1"}, {'z', 1, nullptr},
        {-1, 2, nullptr},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        const char* token = zoom_key_token(c.key, c.level);
        if (c.token) {
            ASSERT_NE(token, nullptr);
            EXPECT_STREQ(token, c.token);
        } else {
            EXPECT_EQ(token, nullptr);
        }
    }
}

// A picture of 8 x 8 blocks, each of its own grey level.
cv::Mat block_picture() {
    cv::Mat picture(600, 800, CV_8UC1);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) picture.at<uint8_t>(y, x) = static_cast<uint8_t>((x / 8 * 7 + y / 8 * 13) % 251);
    }
    return picture;
}

TEST(Zoom, ZoomedPictureIsThePartScaledUpAndMadeOncePerPicture) {
    cv::Mat processed = block_picture();
    ZoomedPicture zoomed;
    ZoomView view;
    // Zoom 1 is the processed picture itself.
    EXPECT_EQ(&zoomed_picture(zoomed, processed, 1, view), &processed);

    ASSERT_TRUE(apply_zoom_token(view, "zoom4at100x100", 800, 600));
    const cv::Rect part = zoom_rect(view, 800, 600);
    const cv::Mat& shown = zoomed_picture(zoomed, processed, 1, view);
    ASSERT_EQ(shown.size(), processed.size());
    // Block centres, away from the blends between blocks.
    for (int by = 0; by < part.height / 8; ++by) {
        for (int bx = 0; bx < part.width / 8; ++bx) {
            const int sx = part.x + bx * 8 + 4, sy = part.y + by * 8 + 4;
            const int zx = (sx - part.x) * 4, zy = (sy - part.y) * 4;
            ASSERT_NEAR(shown.at<uint8_t>(zy, zx), processed.at<uint8_t>(sy, sx), 1) << bx << "," << by;
        }
    }

    // The same picture again is not made again; a new one is.
    const uint8_t* pixels = shown.data;
    processed.setTo(cv::Scalar(9));
    EXPECT_EQ(zoomed_picture(zoomed, processed, 1, view).data, pixels);
    EXPECT_NE(zoomed_picture(zoomed, processed, 1, view).at<uint8_t>(300, 400), 9);
    EXPECT_EQ(zoomed_picture(zoomed, processed, 2, view).at<uint8_t>(300, 400), 9);
}

}  // namespace
