#pragma once
// A small writer of legacy measurement files for the tests and the fuzz
// seeds: BTF headers of versions 1 to 3, matrix factor stores, DFMF, BWF,
// DPVF, SVBRDF and CPAC car paint files,
// byte for byte in the documented little-endian layout, so that the readers
// are checked against the layout rather than against themselves.

#include "../LxCarpaintLib/CarPaintChunkWriter.h"

#include <Imath/half.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace legacytest {

using Direction = std::array<float, 2>;   // (theta, phi) in radians

inline std::string u32(std::uint32_t v)
{
    return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

inline std::string f32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u32(bits);
}

inline std::string scalar(int size, double v)
{
    if (size == 2) {
        const unsigned short bits = half(float(v)).bits();
        return std::string{char(bits & 0xff), char(bits >> 8)};
    }
    if (size == 4)
        return f32(float(v));
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return u32(std::uint32_t(bits)) + u32(std::uint32_t(bits >> 32));
}

// One factor store: left rows x c and right rows x c values, row-major.
struct Store {
    int scalarSize = 4;
    std::uint32_t components = 1;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::vector<double> left;
    std::vector<double> right;
};

inline std::string storeBytes(const Store& s)
{
    std::string out(1, char(s.scalarSize));
    out += u32(s.components) + u32(s.rows) + u32(s.cols);
    for (std::uint32_t k = 0; k < s.components; ++k)
        out += scalar(s.scalarSize, 1.0);   // weights, not used by the readers
    for (double v : s.left)
        out += scalar(s.scalarSize, v);
    for (double v : s.right)
        out += scalar(s.scalarSize, v);
    return out;
}

struct Header {
    std::uint32_t version = 3;
    std::string xml;
    // When set, written instead of the size the fields take.
    bool overrideSize = false;
    std::uint32_t headerSize = 0;
    std::string extra;   // bytes after the XML text, counted in headerSize
    std::vector<Direction> views;
    // Light list of each view; a view without an entry lists the first one.
    std::vector<std::vector<Direction>> lights;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::array<float, 3>> records;
};

// The header part: headerSize up to the extra bytes.
inline std::string headerPart(const Header& h)
{
    std::string part = u32(h.version);
    std::string text(80, '\0');
    for (int i = 0; i < 3; ++i) {
        text[0] = char('A' + i);
        part += text;
    }
    part += f32(9.752381f) + f32(1.0f) + f32(2.0f) + f32(3.0f);
    if (h.version >= 2)
        part += u32(7);
    if (h.version >= 3)
        part += u32(std::uint32_t(h.xml.size())) + h.xml;
    part += h.extra;
    const std::uint32_t size = h.overrideSize ? h.headerSize : std::uint32_t(part.size() + 4);
    return u32(size) + part;
}

// Signature, header part, directions, size and records.
inline std::string headerBytes(const std::string& signature, const Header& h)
{
    std::string out = signature + headerPart(h);
    out += u32(std::uint32_t(h.views.size()));
    for (std::size_t v = 0; v < h.views.size(); ++v) {
        out += f32(h.views[v][0]) + f32(h.views[v][1]);
        const std::vector<Direction> none;
        const std::vector<Direction>& lights = v < h.lights.size() ? h.lights[v] : h.lights.empty() ? none : h.lights[0];
        out += u32(std::uint32_t(lights.size()));
        for (const Direction& l : lights)
            out += f32(l[0]) + f32(l[1]);
    }
    out += u32(h.width) + u32(h.height);
    if (!signature.empty() && signature.back() == 'R') {
        out += u32(std::uint32_t(h.records.size()));
        for (const auto& r : h.records)
            out += f32(r[0]) + f32(r[1]) + f32(r[2]);
    }
    return out;
}

struct Dfmf {
    Header header;
    std::uint32_t decorrelation = 1;
    std::array<Store, 3> bands;
};

inline std::string dfmfBytes(const Dfmf& d)
{
    std::string out = headerBytes("!DFMF08FCR", d.header);
    out += u32(d.bands[0].components) + u32(d.decorrelation) + u32(0) + u32(0) + u32(0) + std::string(36, '\0');
    for (const Store& s : d.bands)
        out += storeBytes(s);
    return out;
}

// The view or light count of a header (the first non-empty light list).
inline std::size_t lightCount(const Header& h)
{
    for (const auto& l : h.lights)
        if (!l.empty())
            return l.size();
    return 0;
}

// A band of c components whose value is a(row) * b(texel) in component 0
// and 0 in the others, so every row-texel pair evaluates to value.
inline Store rankOne(const Header& h, std::uint32_t c, double value, int scalarSize = 4)
{
    Store s;
    s.scalarSize = scalarSize;
    s.components = c;
    s.rows = std::uint32_t(h.views.size() * lightCount(h));
    s.cols = h.width * h.height;
    s.left.assign(std::size_t(s.rows) * c, 0.0);
    s.right.assign(std::size_t(s.cols) * c, 0.0);
    for (std::uint32_t r = 0; r < s.rows; ++r)
        s.left[std::size_t(r) * c] = 1.0;
    for (std::uint32_t t = 0; t < s.cols; ++t)
        s.right[std::size_t(t) * c] = value;
    return s;
}

// One view and one light (the tables are then empty and every look-up takes
// sample 0), w x h texels, a rank-1 Y, U, V of the given values.
inline Dfmf constantDfmf(std::uint32_t w, std::uint32_t h, double y, double u, double v, std::uint32_t c = 4,
                         std::uint32_t decorrelation = 1)
{
    Dfmf d;
    d.header.views = {{0.0f, 0.0f}};
    d.header.lights = {{{0.3f, 1.0f}}};
    d.header.width = w;
    d.header.height = h;
    d.decorrelation = decorrelation;
    d.bands = {rankOne(d.header, c, y), rankOne(d.header, c, u), rankOne(d.header, c, v)};
    return d;
}

// A legacy BWF file: the index arrays of band 0 (bands 1 and 2 repeat them
// unless given their own), then A x B stores per band.
struct Bwf {
    Header header;
    std::uint32_t components = 4;
    std::uint32_t clusters = 1;
    std::uint32_t blocksPerCluster = 1;
    std::uint32_t decorrelation = 1;
    std::vector<std::uint32_t> texelCluster, texelRow, angularBlock, angularRow;
    std::array<std::vector<std::uint32_t>, 3> ownClusters;   // empty: band 0's
    std::array<std::vector<Store>, 3> blocks;
};

inline std::string bwfBytes(const Bwf& b)
{
    std::string out = headerBytes("!BWF08FCR", b.header);
    out += u32(b.components) + u32(b.clusters) + u32(b.blocksPerCluster) + u32(b.decorrelation) + u32(0) + u32(0) +
           u32(0);
    const auto array = [](const std::vector<std::uint32_t>& a) {
        std::string bytes;
        for (std::uint32_t v : a)
            bytes += u32(v);
        return bytes;
    };
    for (std::size_t band = 0; band < 3; ++band) {
        out += array(b.ownClusters[band].empty() ? b.texelCluster : b.ownClusters[band]);
        out += array(b.texelRow) + array(b.angularBlock) + array(b.angularRow);
        for (const Store& s : b.blocks[band])
            out += storeBytes(s);
    }
    return out;
}

// The value every block of smallBlocksBwfBytes holds in its one left and
// right entry (exact in half precision): each evaluation is its square.
constexpr double kSmallBlockValue = 0.75;

// A BWF file of about `bytes` bytes (decorrelation 0) of the smallest valid
// blocks: one half component, one angular row, one texel row, every index 0.
// With `manyTexels` one cluster of many blocks over a row of many texels and
// one view and light; otherwise many clusters of one block over one texel
// and many direction pairs (at least 16 views, up to 256 lights for each).
// Either count is proportional to the size, so a reader that checks each
// index against every block it might select spends time in the square of
// the size.
inline std::string smallBlocksBwfBytes(std::size_t bytes, bool manyTexels)
{
    const std::string block = storeBytes(Store{2, 1, 1, 1, {kSmallBlockValue}, {kSmallBlockValue}});
    Header h;
    std::uint32_t texels = 1, pairs = 1, clusters = 1, blocksPerCluster = 1;
    if (manyTexels) {
        // Half of the bytes for the texels' two indices in three bands.
        texels = std::uint32_t(std::max<std::size_t>(bytes / 2 / 24, 1));
        blocksPerCluster = std::uint32_t(std::max<std::size_t>(bytes / 2 / (3 * block.size()), 1));
        h.views = {{0.0f, 0.0f}};
        h.lights = {{{0.3f, 1.0f}}};
    } else {
        // Distinct directions spread over the hemisphere (golden-angle spiral).
        const auto spiral = [](std::size_t n) {
            std::vector<Direction> d(n);
            for (std::size_t i = 0; i < n; ++i)
                d[i] = {float(1.4 * std::sqrt((double(i) + 0.5) / double(n))), float(2.39996323 * double(i))};
            return d;
        };
        // A pair: its light in its view's list and its two indices in three
        // bands; at least 16 views and lights, at most 256 lights.
        const std::size_t budget = bytes / 2 / 32;
        const std::size_t lights = std::clamp<std::size_t>(budget / 16, 16, 256);
        h.views = spiral(std::max<std::size_t>(budget / lights, 16));
        h.lights = {spiral(lights)};
        pairs = std::uint32_t(h.views.size() * lights);
        clusters = std::uint32_t(std::max<std::size_t>(bytes / 2 / (3 * block.size()), 1));
    }
    h.width = texels;
    h.height = 1;
    std::string out = headerBytes("!BWF08FCR", h);
    out += u32(1) + u32(clusters) + u32(blocksPerCluster) + u32(0) + u32(0) + u32(0) + u32(0);
    const std::size_t blocks = std::size_t(clusters) * blocksPerCluster;
    out.reserve(out.size() + 3 * (8 * (std::size_t(texels) + pairs) + blocks * block.size()));
    for (int band = 0; band < 3; ++band) {
        out.append(8 * std::size_t(texels) + 8 * std::size_t(pairs), '\0');
        for (std::size_t b = 0; b < blocks; ++b)
            out += block;
    }
    return out;
}

// A legacy DPVF file: per band one store per view, left rows over the
// texels, right rows over the lights.
struct Dpvf {
    Header header;
    std::uint32_t decorrelation = 1;
    std::array<std::vector<Store>, 3> bands;
};

inline std::string dpvfBytes(const Dpvf& d)
{
    std::string out = headerBytes("!DPVF10FCR", d.header);
    const std::uint32_t c = d.bands[0].empty() ? 1 : d.bands[0][0].components;
    out += u32(c) + u32(d.decorrelation) + u32(0) + u32(0) + u32(0) + std::string(36, '\0') + u32(0) + u32(0);
    for (const auto& band : d.bands)
        for (const Store& s : band)
            out += storeBytes(s);
    return out;
}

// A store of c components whose texel-light value is `value` (component 0).
inline Store perViewRankOne(std::uint32_t texels, std::uint32_t lights, std::uint32_t c, double value)
{
    Store s;
    s.components = c;
    s.rows = texels;
    s.cols = lights;
    s.left.assign(std::size_t(texels) * c, 0.0);
    s.right.assign(std::size_t(lights) * c, 0.0);
    for (std::uint32_t t = 0; t < texels; ++t)
        s.left[std::size_t(t) * c] = value;
    for (std::uint32_t l = 0; l < lights; ++l)
        s.right[std::size_t(l) * c] = 1.0;
    return s;
}

// views x one light, w x h texels; view k has Y = y[k], U = u, V = v.
inline Dpvf constantDpvf(std::uint32_t w, std::uint32_t h, const std::vector<Direction>& views,
                         const std::vector<double>& y, double u, double v, std::uint32_t c = 4,
                         std::uint32_t decorrelation = 1)
{
    Dpvf d;
    d.header.views = views;
    d.header.lights = {{{0.3f, 1.0f}}};
    d.header.width = w;
    d.header.height = h;
    d.decorrelation = decorrelation;
    for (std::size_t k = 0; k < views.size(); ++k) {
        d.bands[0].push_back(perViewRankOne(w * h, 1, c, y[k]));
        d.bands[1].push_back(perViewRankOne(w * h, 1, c, u));
        d.bands[2].push_back(perViewRankOne(w * h, 1, c, v));
    }
    return d;
}

// A legacy SVBRDF file: the model word holds code | shadow << 12 |
// channels << 16, stored minus 6; then the texels' floats.
inline std::uint32_t svbrdfWord(std::uint32_t code, std::uint32_t shadow, std::uint32_t channels)
{
    return (code | shadow << 12 | channels << 16) - 6u;
}

struct Svbrdf {
    Header header;
    std::uint32_t word = svbrdfWord(3, 0, 3);
    std::vector<float> texels;
};

inline std::string svbrdfBytes(const Svbrdf& s)
{
    std::string out = headerBytes("!SVBRDFR", s.header) + u32(s.word);
    for (float f : s.texels)
        out += f32(f);
    return out;
}

// w x h texels of the same floats.
inline Svbrdf constantSvbrdf(std::uint32_t w, std::uint32_t h, std::uint32_t word, const std::vector<float>& texel)
{
    Svbrdf s;
    s.header.views = {{0.0f, 0.0f}};
    s.header.lights = {{{0.3f, 1.0f}}};
    s.header.width = w;
    s.header.height = h;
    s.word = word;
    for (std::uint32_t i = 0; i < w * h; ++i)
        s.texels.insert(s.texels.end(), texel.begin(), texel.end());
    return s;
}

// A legacy car paint file: "CPAC", the chunks' byte count (or `total`
// when set), then tag, 64-bit size (or the chunk's `size` when set) and
// payload per chunk.
struct CpacChunk {
    std::string tag;
    std::string payload;
    bool overrideSize = false;
    std::uint64_t size = 0;
};

inline std::string u64(std::uint64_t v)
{
    return u32(std::uint32_t(v)) + u32(std::uint32_t(v >> 32));
}

inline std::string cpacBytes(const std::vector<CpacChunk>& chunks, bool overrideTotal = false, std::uint64_t total = 0)
{
    std::string body;
    for (const CpacChunk& c : chunks)
        body += c.tag + u64(c.overrideSize ? c.size : c.payload.size()) + c.payload;
    return "CPAC" + u64(overrideTotal ? total : body.size()) + body;
}

// HEAD: 36 bytes, the patch size at 12 and the channel count at 16.
inline std::string headPayload(std::uint32_t patchSize, std::uint32_t channels)
{
    return std::string(12, '\x11') + u32(patchSize) + u32(channels) + std::string(16, '\x22');
}

// META: a header part, then width, height and the area mode.
inline std::string metaPayload(const Header& h, std::uint32_t width, std::uint32_t height, std::uint32_t areaMode)
{
    return headerPart(h) + u32(width) + u32(height) + u32(areaMode);
}

// EDIT: version, then (name length, name, value) per entry.
inline std::string editPayload(const std::vector<std::pair<std::string, float>>& entries, std::uint32_t version = 1)
{
    std::string out = u32(version);
    for (const auto& [name, value] : entries)
        out += u32(std::uint32_t(name.size())) + name + f32(value);
    return out;
}

// A complete paint: 3 channels, patches of 2 x 2, a synthesis texture of
// 4 x 2 texels, two views and four lights, three patches, a 4 x 4 light
// interpolation grid, a BRDF of `lobes` lobes with a white colour table.
inline std::vector<CpacChunk> carPaintChunks(int lobes = 3, const std::string& xml = "<h/>")
{
    using V2 = base::Vector2f;
    const std::vector<V2> views = {V2(0.5f, 0.5f), V2(0.62f, 0.5f)};
    const std::vector<V2> lights = {V2(0.5f, 0.5f), V2(0.7f, 0.5f), V2(0.4f, 0.68f), V2(0.4f, 0.32f)};
    Header meta;
    meta.xml = xml;
    return {{"HEAD", headPayload(2, 3)},
            {"META", metaPayload(meta, 4, 2, 4)},
            {"BRDF", carpainttest::brdfText(lobes, 1.5f, 0.3f)},
            {"SMPL", carpainttest::smpl(views, lights).data},
            {"PTCH", carpainttest::ptch(3 * 2 * 2 * 3).data},
            {"SYNT", carpainttest::synt(2, 4, 2, 1, 3).data},
            {"LIPL", carpainttest::lipl(1, 4, 12).data}};
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace legacytest
