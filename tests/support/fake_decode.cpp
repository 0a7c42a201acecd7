#include "fake_decode.h"

#include "camera/decode.h"

FakeDecoder& fake_decoder() {
    static FakeDecoder decoder;
    return decoder;
}

void reset_fake_decoder() { fake_decoder() = FakeDecoder{}; }

void decode_record_slot(CameraState&, DecodeBuffers&, size_t slot, double) {
    fake_decoder().decoded_slots.push_back(slot);
    fake_decoder().conditioned += 1;
}
