#pragma once
// Little-endian payloads of the flake chunks of first-generation car paint
// files (SMPL view and light points, PTCH patches, SYNT synthesis maps, LIPL
// light interpolation), shared by the flake BTF tests, the car paint fuzz
// seeds and the writer of whole legacy car paint files.

#include <Imath/half.h>
#include <base/Vector.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace carpainttest {

struct Bytes {
    std::string data;
    Bytes& u8(std::uint8_t v)
    {
        data += static_cast<char>(v);
        return *this;
    }
    Bytes& u16(std::uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& f32(float f)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& f16(float f) { return u16(half(f).bits()); }
    Bytes& bytes(const std::string& s)
    {
        data += s;
        return *this;
    }
};

// SMPL: V views, L lights at the given disc points.
inline Bytes smpl(const std::vector<base::Vector2f>& views, const std::vector<base::Vector2f>& lights,
                  std::uint32_t isotropic = 1)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(views.size())).u32(static_cast<std::uint32_t>(lights.size())).u32(isotropic);
    for (const base::Vector2f& p : views)
        b.f32(p.x()).f32(p.y());
    for (const base::Vector2f& p : lights)
        b.f32(p.x()).f32(p.y());
    return b;
}

// PTCH: `values` half floats (patches x texels x channels), value i of them
// 0.1 (i mod 7).
inline Bytes ptch(std::size_t values)
{
    Bytes b;
    for (std::size_t i = 0; i < values; ++i)
        b.f16(0.1f * static_cast<float>(i % 7));
    return b;
}

// SYNT: one map of columns x rows entries per pair of V views and L lights,
// entry k of map (v, l) = (v + l + k) mod patches.
inline Bytes synt(std::uint32_t V, std::uint32_t L, std::uint32_t columns, std::uint32_t rows, std::uint32_t patches)
{
    Bytes b;
    b.u32(V * L);
    for (std::uint32_t v = 0; v < V; ++v)
        for (std::uint32_t l = 0; l < L; ++l) {
            b.u32(v).u32(l).u32(columns).u32(rows);
            for (std::uint32_t k = 0; k < columns * rows; ++k)
                b.u32((v + l + k) % patches);
        }
    return b;
}

// LIPL: `records` cells of a grid of R, each the samples (0, index, 2) with
// weights (0.5, 0.25, 0.25).
inline Bytes lipl(std::uint32_t version, std::uint32_t R, std::size_t records, std::int32_t index = 1)
{
    Bytes b;
    b.u32(version).u32(R).u64(records);
    for (std::size_t k = 0; k < records; ++k)
        b.i32(0).i32(index).i32(2).f32(0.5f).f32(0.25f).f32(0.25f);
    return b;
}

// A BRDF chunk text: model line, three parameter chunks (IOR, diffuse and
// per lobe coefficient, spread, F0; a sliced colour table of 2 x 2 x 4
// cells of `colour` each, three channels of 1 when empty).
inline std::string brdfText(int lobes, float ior, float diffuse, std::vector<float> colour = {})
{
    if (colour.empty())
        colour = {1.0f, 1.0f, 1.0f};
    const int channels = static_cast<int>(colour.size());
    std::string t = "CARPAINT(" + std::to_string(lobes) + ")\n3\n(" + std::to_string(ior) + "," + std::to_string(diffuse);
    for (int l = 0; l < lobes; ++l)
        t += "," + std::to_string(0.5f / float(l + 1)) + "," + std::to_string(0.2f + 0.1f * float(l)) + ",0.04";
    t += ")\n(-1,2,2,4)\n(";
    for (int i = 0; i < 2 * 2 * 4 * channels; ++i)
        t += (i ? "," : "") + std::to_string(colour[static_cast<std::size_t>(i % channels)]);
    return t + ")\n";
}

} // namespace carpainttest
