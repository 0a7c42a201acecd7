// libFuzzer target for the camera stand-in's decoder. Each input picks a
// picture size and a way to build the frame: raw bytes, a real frame with
// the input XORed over it, or a real header followed by the input. The
// frame sits in a heap buffer of exactly the transfer size and the picture
// in one of exactly its lines, so the address sanitizer sees any stray access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/codec.h"
#include "emulator/decoder.h"
#include "emulator/encoder.h"
#include "emulator/scene.h"

namespace {

struct Geometry {
    int width, height;
};
constexpr Geometry geometries[] = {{64, 48}, {37, 29}, {801, 600}};
constexpr int geometry_count = 3;

const std::vector<uint8_t>& real_frame(int g) {
    static std::vector<uint8_t> frames[geometry_count];
    std::vector<uint8_t>& f = frames[g];
    if (f.empty()) {
        const Geometry& geo = geometries[g];
        const auto scene = vxcemu::scene_for(geo.width, geo.height);
        std::vector<uint8_t> picture(static_cast<size_t>(scene->padded_width) * scene->padded_height);
        vxcemu::scene_render(*scene, 1234, picture.data());
        f.assign(vxcemu::transfer_size_for(geo.width, geo.height), 0);
        vxcemu::encode_picture(picture.data(), geo.width, geo.height, scene->padded_width, f.data(), f.size(),
                               scene->padded_width, scene->padded_height);
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int g = data[0] % geometry_count;
    const int mode = (data[0] / geometry_count) % 3;
    const uint32_t threads = 1 + (data[1] & 3);
    // Sometimes only a window of the picture, as x, y allow.
    const uint32_t x = (data[1] & 4) ? data[2] % 9 : 0, y = (data[1] & 8) ? data[3] % 9 : 0;
    data += 4;
    size -= 4;

    const Geometry& geo = geometries[g];
    const std::vector<uint8_t>& real = real_frame(g);
    const size_t transfer = real.size();
    uint8_t* frame = new uint8_t[transfer];
    if (mode == 0) {
        std::memset(frame, 0, transfer);
        std::memcpy(frame, data, size < transfer ? size : transfer);
    } else if (mode == 1) {
        std::memcpy(frame, real.data(), transfer);
        for (size_t i = 0; i < size && i < transfer; ++i) frame[i] ^= data[i];
    } else {
        std::memcpy(frame, real.data(), transfer);
        const size_t header = vxcemu::header_bytes_for(static_cast<uint32_t>(geo.height));
        const size_t room = transfer - header;
        std::memcpy(frame + header, data, size < room ? size : room);
    }
    uint8_t quant[128];
    vxcemu::fill_quant_table(quant);
    const uint32_t width = geo.width - x, height = geo.height - y;
    const uint32_t line = (width + 3) & ~3u;
    uint8_t* picture = new uint8_t[static_cast<size_t>(line) * height];
    vxcemu::decode_frame(picture, x, y, width, height, line, frame, quant, threads);
    delete[] picture;
    delete[] frame;
    return 0;
}
