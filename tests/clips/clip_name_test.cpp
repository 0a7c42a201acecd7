// The names a save makes are the names the listing and the routes read back.
#include <gtest/gtest.h>

#include <string>

#include "clips/clip_name.h"

TEST(ClipName, WhatTheSaverNamesParsesBack) {
    const struct {
        unsigned number;
        const char* stem;
        int parsed;
    } cases[] = {
        {1, "clip_20260102_030405", 1},
        {2, "clip_20260102_030405_2", 2},
        {999, "clip_20260102_030405_999", 999},
    };
    for (const auto& c : cases) {
        const std::string stem = clip_stem("20260102_030405", c.number);
        EXPECT_EQ(stem, c.stem);
        ClipStem parts;
        ASSERT_TRUE(parse_clip_stem(stem, parts)) << stem;
        EXPECT_EQ(parts.year + parts.month + parts.day, "20260102");
        EXPECT_EQ(parts.hour + parts.minute + parts.second, "030405");
        EXPECT_EQ(parts.number, c.parsed);
        EXPECT_EQ(saved_clip_avi_stem(clip_file_name(stem, ClipPart::avi)), stem);
        EXPECT_EQ(clip_stem_of(clip_file_name(stem, ClipPart::avi)), stem);
    }
}

// A save's temporary files are what the start-up clean-up removes, and
// never a finished clip's.
TEST(ClipName, TemporaryFilesAreToldFromFinishedOnes) {
    const std::string stem = clip_stem("20260102_030405", 3);
    for (ClipPart part : {ClipPart::avi, ClipPart::mp4, ClipPart::times}) {
        EXPECT_TRUE(clip_temp_file(clip_temp_name(stem, part))) << clip_temp_name(stem, part);
        EXPECT_FALSE(clip_temp_file(clip_file_name(stem, part))) << clip_file_name(stem, part);
        EXPECT_TRUE(saved_clip_avi_stem(clip_temp_name(stem, part)).empty()) << clip_temp_name(stem, part);
    }
}

// Newest first: the stamp, then the number as a number (10 after 9).
TEST(ClipName, NewerOrder) {
    EXPECT_TRUE(clip_stem_newer("clip_20260102_030406", "clip_20260102_030405_9"));
    EXPECT_TRUE(clip_stem_newer("clip_20260102_030405_10", "clip_20260102_030405_9"));
    EXPECT_TRUE(clip_stem_newer("clip_20260102_030405_2", "clip_20260102_030405"));
    EXPECT_FALSE(clip_stem_newer("clip_20260102_030405", "clip_20260102_030405"));
}
