// A stand-in decoder for the timeline tests, linked as objects before
// slate_camera so that its decode_clip_frame is the one used: it remembers
// which ring slots were decoded instead of decoding them.
#ifndef TESTS_SUPPORT_FAKE_DECODE_H
#define TESTS_SUPPORT_FAKE_DECODE_H

#include <cstddef>
#include <vector>

struct FakeDecoder {
    std::vector<size_t> decoded_slots;  // decoded and conditioned, in order
    int conditioned = 0;
};

// The calls since the last reset; main thread only.
FakeDecoder& fake_decoder();
void reset_fake_decoder();

#endif
