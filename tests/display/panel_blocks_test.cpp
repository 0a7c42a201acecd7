// The lower side panel: the tablet's addresses with the save lines, the
// saved clip's code with the gallery, the presenter's keyed address only
// while asked for, and the busy port instead of an address; with none of
// them the canvas is what it was before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "canvas_fixture.h"
#include "display/panel.h"

namespace {

const cv::Vec3b background(24, 24, 24);

// Pixels of the panel column that differ between two canvases, inside rows y0 .. y1.
int changed(const cv::Mat& a, const cv::Mat& b, int y0, int y1) {
    const cv::Rect band(panel_x, y0, canvas_width - panel_x, y1 - y0);
    cv::Mat diff;
    cv::absdiff(a(band), b(band), diff);
    return cv::countNonZero(diff.reshape(1));
}

struct PanelFixture : CanvasFixture {
    PanelFixture() {
        addresses = {"192.168.1.20"};
        values.mode = Mode::playback;
    }
};

TEST(PanelBlocks, SaveLinesAppearOnlyWhenGiven) {
    PanelFixture f;
    const cv::Mat plain = f.draw().clone();
    // Each addition shows below the tablet lines and leaves the rest alone.
    for (const char* line : {"saving 42 %", "saved clip_20261221_010203_2.avi", "save refused: disk full",
                             "save failed"}) {
        SCOPED_TRACE(line);
        f.values.save_line = line;
        const cv::Mat& c = f.draw();
        EXPECT_GT(changed(c, plain, 500, 530), 100);
        EXPECT_EQ(changed(c, plain, 0, 500), 0) << "the lines above moved";
        EXPECT_TRUE(all_equal(c, cv::Rect(canvas_width - 6, 500, 6, 30), background)) << "ran off the panel";
    }
}

TEST(PanelBlocks, WhatTheLowerPanelShows) {
    const std::string clip = "http://192.168.1.20:8080/clips/clip_20261221_010203";
    struct BlockCase {
        const char* name;
        bool key, key_shown, busy;
        std::string clip_page;
        PanelBlock block;
        std::string qr;
    } cases[] = {
        {"plain", false, false, false, "", PanelBlock::tablet, "http://192.168.1.20:8080/"},
        {"key off the screen", true, false, false, "", PanelBlock::tablet, "http://192.168.1.20:8080/"},
        {"K pressed", true, true, false, "", PanelBlock::presenter,
         "http://192.168.1.20:8080/?k=0123456789abcdef01234567"},
        {"K without a key", false, true, false, "", PanelBlock::tablet, "http://192.168.1.20:8080/"},
        {"a saved clip", false, false, false, clip, PanelBlock::clip, clip},
        {"K over the clip", true, true, false, clip, PanelBlock::presenter,
         "http://192.168.1.20:8080/?k=0123456789abcdef01234567"},
        {"port busy", true, true, true, clip, PanelBlock::port_busy, ""},
    };
    for (const BlockCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        PanelFixture f;
        if (bc.key) f.key = "0123456789abcdef01234567";
        f.values.key_shown = bc.key_shown;
        f.values.port_busy = bc.busy;
        f.values.clip_page_url = bc.clip_page;
        EXPECT_EQ(panel_block(f.values), bc.block);
        EXPECT_EQ(panel_qr_text(f.values), bc.qr);
        const cv::Mat& c = f.draw();
        // Whatever it shows stays inside the panel.
        EXPECT_TRUE(all_equal(c, cv::Rect(canvas_width - 6, 400, 6, 370), background));
    }
}

TEST(PanelBlocks, BusyPortInRedWhereTheAddressIs) {
    PanelFixture f;
    const cv::Mat plain = f.draw().clone();
    f.values.port_busy = true;
    const cv::Mat& c = f.draw();
    const cv::Rect address_lines(panel_x, 436, canvas_width - panel_x, 54);
    EXPECT_GT(count_colour(c, address_lines, cv::Vec3b(70, 70, 255)), 200);
    EXPECT_EQ(count_colour(plain, address_lines, cv::Vec3b(70, 70, 255)), 0);
    // No code to scan: nothing but the background below the viewers line.
    EXPECT_TRUE(all_equal(c, cv::Rect(panel_x, 540, canvas_width - panel_x, 226), background));
}

TEST(PanelBlocks, HelpLineNamesTheKeysOfTheMode) {
    PanelFixture f;
    const std::string playback = help_line(f.values);
    for (const char* key : {"I / O:", "X:", "R:", "B:", "+ -", "A:", "W:", "Space:", "1-5:", "L:", "Q:"}) {
        EXPECT_NE(playback.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(playback.find("K:"), std::string::npos) << "K does nothing without a key";
    f.key = "0123456789abcdef01234567";
    f.values.mode = Mode::live;
    const std::string live = help_line(f.values);
    for (const char* key : {"Space:", "+ -", "A:", "K:", "S:", "F / F11:", "Esc:", "Q:"}) {
        EXPECT_NE(live.find(key), std::string::npos) << key;
    }
}

}  // namespace
