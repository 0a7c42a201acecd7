/*
 * Keeps one record per process of the decode calls made, for tests to clear and read.
 */
#include "fake_decode.h"

#include "camera/decode.h"

FakeDecoder& fake_decoder() {
    static FakeDecoder decoder;
    return decoder;
}

void reset_fake_decoder() { fake_decoder() = FakeDecoder{}; }

void decode_clip_frame(const CameraState&, DecodeBuffers&, const FrozenClip& clip, uint64_t i,
                       double) {
    // Slots wrap: first_slot 6 and i 3 in 8 slots give 1.
    fake_decoder().decoded_slots.push_back((clip.first_slot + i) % clip.slot_count);
    fake_decoder().conditioned += 1;
}
