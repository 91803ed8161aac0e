// Writes the program's own environment maps into a folder: "Gradient.exr",
// a float EXR that runs from bright at the top to dark at the bottom, and
// "Sky.hdr", a small Radiance RGBE sky over dark ground. Both come from the
// image writers the engine reads them back with.
//
// usage: lx_environment_maps <folder>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

using LUMERIX::utils::Texture;

// Row 0 is the top row of the written image.
Texture<float> gradient(std::size_t width, std::size_t height)
{
    Texture<float> t;
    t.resize(width, height, 1, 3);
    for (std::size_t y = 0; y < height; ++y) {
        // From 4 at the top to 0.02 at the bottom, falling exponentially, so
        // the brightness-normalised thumbnail keeps a clear slope.
        const float v = 4.0f * std::pow(0.005f, float(y) / float(height - 1));
        for (std::size_t x = 0; x < width; ++x) {
            float* texel = t.texel(x, y);
            texel[0] = v;
            texel[1] = v * 0.9f;
            texel[2] = v * 0.8f;
        }
    }
    return t;
}

Texture<float> sky(std::size_t width, std::size_t height)
{
    Texture<float> t;
    t.resize(width, height, 1, 3);
    for (std::size_t y = 0; y < height; ++y) {
        const float up = 1.0f - 2.0f * (float(y) + 0.5f) / float(height); // 1 at the zenith, -1 at the nadir
        for (std::size_t x = 0; x < width; ++x) {
            float* texel = t.texel(x, y);
            if (up >= 0.0f) {
                texel[0] = 0.35f + 0.4f * (1.0f - up);
                texel[1] = 0.55f + 0.35f * (1.0f - up);
                texel[2] = 1.2f;
            } else {
                texel[0] = 0.12f;
                texel[1] = 0.09f;
                texel[2] = 0.06f;
            }
        }
    }
    // A sun.
    const std::size_t sx = width / 3;
    const std::size_t sy = height / 5;
    for (std::size_t y = sy - 1; y <= sy + 1; ++y)
        for (std::size_t x = sx - 1; x <= sx + 1; ++x) {
            float* texel = t.texel(x, y);
            texel[0] = 60.0f;
            texel[1] = 55.0f;
            texel[2] = 45.0f;
        }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        LUMERIX::utils::ImageHeaderInfo header;
        header.channelNames = {"R", "G", "B"};
        if (!LUMERIX::utils::SaveOpenEXR((folder / "Gradient.exr").wstring(), gradient(256, 128), header, 0))
            return 1;
        if (!LUMERIX::utils::saveImageFreeImage((folder / "Sky.hdr").wstring(), sky(128, 64)))
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
