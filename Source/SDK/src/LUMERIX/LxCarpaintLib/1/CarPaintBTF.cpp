/*
 * Stores a flake layer as small half-float patches plus, for each pair of sampled view and light,
 * a map naming the patch that fills each cell of a tiled surface, and evaluates that layer. Data
 * comes in through setup followed by the setters or the legacy chunks, or through loadFromWvf;
 * sizes and directions must be known before the maps, whose heights depend on the view.
 * resynthesize then derives the view angles, without which eval leaves its output at zero, and the
 * light interpolation table if there is none. eval turns uv into a cell, then blends up to two
 * views and three lights per view.
 */
#include <LUMERIX/carpaint/CarPaintBTF.h>

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/utils/HemisphereTriangulation.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Wvf/WvfRepresentationNodes.h>

#include <base/Logging.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <set>
#include <stdexcept>

namespace LUMERIX::carpaint {

namespace {

// Payloads are read in pieces of at most this many bytes, so that what is
// allocated never runs far ahead of what the stream really holds.
constexpr std::uint64_t kReadPiece = 1u << 20;

// Reads `count` elements of T (raw little-endian bytes) appended to `out`,
// growing the vector piece by piece; false when the stream ends first.
template <typename T>
bool readArray(std::istream& in, std::vector<T>& out, std::uint64_t count)
{
    out.clear();
    // For 4-byte elements this is 262144 per pass; the lower bound of 1 keeps the loop advancing
    // even if T were larger than a piece.
    const std::uint64_t piece = std::max<std::uint64_t>(kReadPiece / sizeof(T), 1);
    while (out.size() < count) {
        const std::size_t start = out.size();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, count - start));
        // Only one piece is allocated ahead of the read, so a bogus count fails at the end of the
        // stream after at most one superfluous piece. On failure the vector keeps its partly
        // filled tail, and callers must not use it.
        out.resize(start + n);
        if (!in.read(reinterpret_cast<char*>(out.data() + start), static_cast<std::streamsize>(n * sizeof(T))))
            return false;
    }
    return true;
}

template <typename T>
bool readValue(std::istream& in, T& value)
{
    // Copies raw bytes in host order, so it suits only plain types stored in the layout of the
    // machine. A short read makes the stream false, and the value must then be treated as unset.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

std::string sizeMessage(const char* chunk, std::uint64_t found, std::uint64_t expected)
{
    return std::string(chunk) + " chunk has wrong size: " + std::to_string(found) + " (" + std::to_string(expected) +
           " expected)";
}

[[noreturn]] void truncated(const char* chunk)
{
    throw std::runtime_error(std::string(chunk) + " chunk ends before its payload");
}

// Stereographic projection of a unit direction, moved from the unit disc into the unit square.
// Straight up (0, 0, 1) lands on (0.5, 0.5) and the horizon direction (1, 0, 0) on (1, 0.5). The
// direction must not point straight down, where 1 + z is zero.
base::Vector2f toPoint(const base::Vector3f& d)
{
    return base::Vector2f(d.x() / (1.0f + d.z()) * 0.5f + 0.5f, d.y() / (1.0f + d.z()) * 0.5f + 0.5f);
}

// Inverse of toPoint. For (1, 0.5), x = 1 and y = 0 give r2 = 1 and so the horizon direction (1,
// 0, 0). Points outside the inscribed circle have r2 > 1 and come back below the horizon.
base::Vector3f toDirection(const base::Vector2f& p)
{
    const float x = 2.0f * p.x() - 1.0f;
    const float y = 2.0f * p.y() - 1.0f;
    const float r2 = x * x + y * y;
    return base::Vector3f(2.0f * x / (1.0f + r2), 2.0f * y / (1.0f + r2), (1.0f - r2) / (1.0f + r2));
}

// Interleaves the coordinates as x0, y0, x1, y1, the form in which the interpolation table and the
// triangulation are given their points. The order is kept, so point i still belongs to light i.
std::vector<float> flatten(const std::vector<base::Vector2f>& points)
{
    std::vector<float> flat;
    flat.reserve(points.size() * 2);
    for (const base::Vector2f& p : points) {
        flat.push_back(p.x());
        flat.push_back(p.y());
    }
    return flat;
}

// Shared failure for synthesis data that does not add up, whether it comes from the setters or
// from a material file.
[[noreturn]] void badSynthTable()
{
    LX_THROW_RUNTIME_ERROR("Wrong synth table size");
}

// a * b, or false when it does not fit 64 bits.
bool mul64(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    // Dividing the maximum by a tests for overflow without performing it; the check for a = 0
    // avoids the division by zero, and the product is then simply 0.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return false;
    out = a * b;
    return true;
}

// Limits of what a material file may claim: a patch side (flake patches are
// tens of texels wide), a patch's channels (those of a texture), and the
// entries of all synthesis maps together.
constexpr std::size_t kMaxPatchSize = 4096;
constexpr std::size_t kMaxChannels = 1024;
// 2^28 entries of 4 bytes each are 1 GiB, the most that loadFromWvf allocates for the raw list.
constexpr std::uint64_t kMaxSynthEntries = std::uint64_t(1) << 28;

// Truncates the binary logarithm to an integer: 40 gives 5.32 and so 5. The size must not be zero,
// whose logarithm is infinite and has no integer value; resynthesize checks the patch sizes before
// calling.
int log2Floor(std::uint64_t size)
{
    return static_cast<int>(std::log(static_cast<float>(size)) / std::log(2.0f));
}

} // namespace

CarPaintBTF::CarPaintBTF()
{
    clear();
}

CarPaintBTF::CarPaintBTF(const CarPaintBTF&) = default;
CarPaintBTF::CarPaintBTF(CarPaintBTF&&) noexcept = default;
CarPaintBTF& CarPaintBTF::operator=(const CarPaintBTF&) = default;
CarPaintBTF& CarPaintBTF::operator=(CarPaintBTF&&) noexcept = default;
CarPaintBTF::~CarPaintBTF() = default;

// Empties the paint so that a loader can start over. The resolution keeps its value, which
// finishLoading relies on when it hands it back to setup. Both scales return to 1, the value at
// which eval neither stretches uv nor takes its roughness branch.
void CarPaintBTF::clear()
{
    channels = 0;
    synthColumns = synthRows = synthWidth = synthHeight = 0;
    patchWidth = patchHeight = 0;
    areaForeshortening = false;
    viewDirections.clear();
    lightDirections.clear();
    viewAngles.clear();
    viewPoints.clear();
    lightPoints.clear();
    patches.clear();
    synthMaps.clear();
    spatialScale = 1.0f;
    roughScale = 1.0f;
}

// Has to come first when a paint is assembled by hand or from chunks: it clears everything,
// including directions and patches set earlier, and it fixes the grid from which the later steps
// derive their sizes.
void CarPaintBTF::setup(std::uint64_t channelCount, std::uint64_t patchSizeX, std::uint64_t patchSizeY,
                        std::uint64_t synthSizeX, std::uint64_t synthSizeY, float resolutionValue, bool foreshortening)
{
    clear();
    channels = channelCount;
    patchWidth = patchSizeX;
    patchHeight = patchSizeY;
    synthWidth = synthSizeX;
    synthHeight = synthSizeY;
    resolution = resolutionValue;
    areaForeshortening = foreshortening;
    // A zero patch size leaves no synthesis grid rather than dividing by zero.
    if (synthWidth != 0 && patchWidth != 0 && patchHeight != 0) {
        // Counts whole patches only. A map 512 texels wide with patches of 64 has 8 columns; a
        // remainder that does not fill a patch gets no column of its own.
        synthColumns = synthWidth / patchWidth;
        synthRows = synthHeight / patchHeight;
    } else {
        synthColumns = synthRows = 0;
    }
}

// Derives for each view the number of map rows and the matching vertical scale. Depends on
// synthRows, areaForeshortening and viewDirections, so it must run again whenever one of them
// changes and before any map is checked against viewRows.
void CarPaintBTF::computeViewRows()
{
    const std::size_t count = viewDirections.size();
    if (count == 0)
        return;
    viewRows.resize(count);
    viewScales.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Views below the horizon would give negative scales and, at the
        // horizon, maps without rows; both are clamped.
        float z = viewDirections[i].z();
        z = z >= 0.0f ? std::min(z, 1.0f) : 0.0f; // NaN counts as the horizon
        // With foreshortening the scale is in effect the cosine of the polar angle, so tilted
        // views need fewer rows; without it all views use the full grid.
        const float s = areaForeshortening ? std::cos(std::acos(z)) : 1.0f;
        viewScales[i] = s;
        // Rounds up so that a partly covered row is still stored: 10 rows at a scale of 0.55 give
        // 5.5 and so 6. At the horizon the result is 0 and is raised to 1 below, because eval
        // takes a remainder by this number.
        std::uint64_t rows = static_cast<std::uint32_t>(std::ceil(static_cast<double>(synthRows) * s));
        if (synthRows != 0 && rows == 0)
            rows = 1;
        viewRows[i] = rows;
    }
}

// Replaces both direction sets and rebuilds their projected points in the same order, since maps
// and interpolation records refer to lights by index. Call it after setup, which would clear the
// directions again and which supplies the row count used here.
void CarPaintBTF::setDirections(const std::vector<base::Vector3f>& views, const std::vector<base::Vector3f>& lights)
{
    viewDirections = views;
    lightDirections = lights;
    viewPoints.clear();
    lightPoints.clear();
    for (const base::Vector3f& v : viewDirections)
        viewPoints.push_back(toPoint(v));
    for (const base::Vector3f& l : lightDirections)
        lightPoints.push_back(toPoint(l));
    computeViewRows();
}

// Takes the maps as one concatenated table, all lights of view 0 first, then those of view 1, and
// so on. Two views with 4 rows and 2 rows, 3 lights and 4 columns need 3 * 16 + 3 * 8 = 72
// entries. Entries are not compared with the number of patches here; eval skips an index that has
// no patch.
void CarPaintBTF::setPatchesAndSynthTable(const std::vector<utils::Texture<half>>& patchList,
                                          const std::vector<std::uint32_t>& table)
{
    patches = patchList;
    const std::size_t L = lightDirections.size();
    synthMaps.assign(viewDirections.size() * L, SynthMap());
    computeViewRows();
    std::uint64_t position = 0;
    for (std::size_t k = 0; k < synthMaps.size(); ++k) {
        SynthMap& map = synthMaps[k];
        map.width = synthColumns;
        // Maps are stored as view * L + light, so dividing by L gives the view. With no lights
        // there are no maps, and the division is never reached.
        map.height = viewRows[k / L];
        std::uint64_t n = 0;
        // position never exceeds the table size, because each earlier map passed this same test,
        // so the subtraction cannot wrap.
        if (!mul64(map.width, map.height, n) || n > table.size() - position)
            badSynthTable();
        map.entries.assign(table.begin() + static_cast<std::ptrdiff_t>(position),
                           table.begin() + static_cast<std::ptrdiff_t>(position + n));
        position += n;
    }
    // Leftover entries mean that the table was built for other directions or another grid, so they
    // are refused just like missing ones.
    if (position != table.size())
        badSynthTable();
}

// Replaces the whole content with a minimal black layer: one view, one light, one map of a single
// cell, and one 1 x 1 patch of zeros. hasNoFlakes recognises this form. The single table entry 0
// matches the 1 x 1 grid that setup derives from sizes of 1.
void CarPaintBTF::finishLoading(std::uint64_t channelCount)
{
    setup(channelCount, 1, 1, 1, 1, resolution, false);
    const base::Vector3f up(0.0f, 0.0f, 1.0f);
    setDirections({up}, {up});
    std::vector<utils::Texture<half>> list(1);
    list[0].resize(1, 1, 1, static_cast<std::size_t>(channelCount));
    for (std::size_t c = 0; c < list[0].elementCount(); ++c)
        list[0].data()[c] = half(0.0f);
    setPatchesAndSynthTable(list, {0});
}

// ---- Legacy chunks --------------------------------------------------------------

void CarPaintBTF::readChunk(int kind, std::istream& in, std::uint64_t payloadSize)
{
    // Each chunk builds on earlier state: setup must have run first, SMPL supplies the directions
    // that SYNT checks its maps against and the light points that LIPL indexes. An unknown kind
    // consumes nothing, so its payload is left in the stream for the caller.
    switch (kind) {
    case 1: {
        std::uint32_t V = 0, L = 0, isotropic = 0;
        if (!readValue(in, V) || !readValue(in, L) || !readValue(in, isotropic))
            truncated("SMPL");
        if (isotropic == 0)
            LX_THROW_RUNTIME_ERROR("Cannot read non-isotropic carpaint files");
        // In 64 bits: 32-bit sums of two counts wrap around to small sizes.
        const std::uint64_t expected = (static_cast<std::uint64_t>(V) + L) * 8 + 12;
        // Three 32-bit header fields take 12 bytes and each direction two floats: 81 views and 81
        // lights need 162 * 8 + 12 = 1308 bytes. Checking this before reading ties both counts to
        // the stated payload.
        if (payloadSize != expected)
            LX_THROW_RUNTIME_ERROR(sizeMessage("SMPL", payloadSize, expected));
        std::vector<float> values;
        if (!readArray(in, values, static_cast<std::uint64_t>(V) * 2))
            truncated("SMPL");
        viewPoints.resize(V);
        for (std::size_t i = 0; i < V; ++i)
            viewPoints[i] = base::Vector2f(values[2 * i], values[2 * i + 1]);
        if (!readArray(in, values, static_cast<std::uint64_t>(L) * 2))
            truncated("SMPL");
        lightPoints.resize(L);
        for (std::size_t i = 0; i < L; ++i)
            lightPoints[i] = base::Vector2f(values[2 * i], values[2 * i + 1]);
        // The file stores projected points, so the directions are recovered from them, in the same
        // order, as the maps refer to them by index.
        lightDirections.clear();
        viewDirections.clear();
        for (const base::Vector2f& p : lightPoints)
            lightDirections.push_back(toDirection(p));
        for (const base::Vector2f& p : viewPoints)
            viewDirections.push_back(toDirection(p));
        // readSynthChunk compares each map's height with viewRows, so the rows must be ready
        // before that chunk arrives.
        computeViewRows();
        break;
    }
    case 2: readSynthChunk(in, payloadSize); break;
    case 3: readPatchChunk(in, payloadSize); break;
    case 4: {
        std::uint32_t version = 0;
        if (!readValue(in, version))
            truncated("LIPL");
        if (version != 1)
            throw std::runtime_error("Wrong LIPL version");
        std::uint32_t R = 0;
        std::uint64_t C = 0;
        if (!readValue(in, R) || !readValue(in, C))
            truncated("LIPL");
        // 24 C + 16 overflows for bogus counts; compare without multiplying.
        const bool fits = payloadSize >= 16 && (payloadSize - 16) % 24 == 0 && (payloadSize - 16) / 24 == C;
        if (!fits) {
            // The expected size is stated exactly, even where it exceeds 64 bits.
            unsigned __int128 expected = static_cast<unsigned __int128>(C) * 24 + 16;
            std::string digits;
            do {
                // The remainder yields the lowest digit first, so each digit goes in at the front.
                // std::to_string has no overload for 128-bit values.
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(expected % 10)));
                expected /= 10;
            } while (expected != 0);
            LX_THROW_RUNTIME_ERROR("LIPL chunk has wrong size: " + std::to_string(payloadSize) + " (" + digits +
                                   " expected)");
        }
        using Record = utils::HemisphereLerp<float>::Record;
        std::vector<unsigned char> bytes;
        // The product cannot overflow here, since the size check has shown that 24 * C + 16 equals
        // the payload size.
        if (!readArray(in, bytes, C * 24))
            truncated("LIPL");
        std::vector<Record> records(static_cast<std::size_t>(C));
        const std::int64_t lightCount = static_cast<std::int64_t>(lightPoints.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::memcpy(records[i].indices, bytes.data() + 24 * i, 12);
            std::memcpy(records[i].weights, bytes.data() + 24 * i + 12, 12);
            // Each index selects one of the light points, so SMPL has to be read before this
            // chunk; with no lights any record is refused.
            for (std::int32_t index : records[i].indices)
                if (index < 0 || index >= lightCount)
                    LX_THROW_RUNTIME_ERROR("LIPL chunk refers to light " + std::to_string(index) + " of " +
                                           std::to_string(lightCount));
        }
        if (R > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            LX_THROW_RUNTIME_ERROR("LIPL chunk has wrong grid size " + std::to_string(R));
        // Works on a copy and moves it into place only when everything fitted, so a table that
        // throws leaves the present interpolation as it was.
        utils::HemisphereLerp<float> table = lightInterpolation;
        table.setPoints(flatten(lightPoints));
        try {
            table.setTable(static_cast<int>(R), records);
        } catch (const std::invalid_argument& e) {
            LX_THROW_RUNTIME_ERROR(std::string("LIPL chunk does not fit its grid: ") + e.what());
        }
        // Once this table has rows, resynthesize and prepareInterpolation keep it instead of
        // building their own from the light points.
        lightInterpolation = std::move(table);
        break;
    }
    default: break;
    }
}

void CarPaintBTF::readSynthChunk(std::istream& in, std::uint64_t payloadSize)
{
    // Reads one record per view and light pair, views in the outer loop. A record is a 16-byte
    // header with view, light, width and height, followed by 4 bytes per cell. One pair with an 8
    // x 8 map makes a payload of 4 + 16 + 256 = 276 bytes.
    const std::size_t V = viewDirections.size();
    const std::size_t L = lightDirections.size();
    if (patchWidth == 0 || V == 0 || synthWidth == 0)
        LX_THROW_RUNTIME_ERROR("Cannot read SYNT chunk before being initialized");
    synthMaps.assign(V * L, SynthMap());
    std::uint32_t N = 0;
    if (!readValue(in, N))
        truncated("SYNT");
    if (N != static_cast<std::uint64_t>(V) * L)
        LX_THROW_RUNTIME_ERROR("SYNT chunk has " + std::to_string(N) + " dirs, SMPL chunk provides " +
                               std::to_string(static_cast<std::uint64_t>(V) * L));
    std::uint64_t consumed = 4;
    for (std::size_t v = 0; v < V; ++v) {
        for (std::size_t l = 0; l < L; ++l) {
            std::uint32_t head[4];
            if (!in.read(reinterpret_cast<char*>(head), sizeof head))
                truncated("SYNT");
            // The records must come in exactly the order of synthMaps, so the stored indices serve
            // as a check and not as an address.
            if (head[0] != v || head[1] != l)
                throw std::runtime_error("SYNT data broken (view,light index)");
            if (head[2] != synthColumns || head[3] != viewRows[v])
                throw std::runtime_error("SYNT data broken (width,height)");
            const std::uint64_t count = static_cast<std::uint64_t>(head[2]) * head[3];
            // The records may not claim more than the payload holds; checked
            // before their entries are allocated.
            consumed += 16;
            // The first comparison guards the second: if consumed were beyond the payload, the
            // unsigned subtraction would wrap to a huge remainder. Dividing the remainder by 4
            // avoids multiplying an untested count.
            if (consumed > payloadSize || count > (payloadSize - consumed) / 4)
                throw std::runtime_error("Synth chunk has wrong size");
            consumed += 4 * count;
            SynthMap& map = synthMaps[v * L + l];
            map.width = head[2];
            map.height = head[3];
            if (!readArray(in, map.entries, count))
                truncated("SYNT");
        }
    }
    if (consumed != payloadSize)
        throw std::runtime_error("Synth chunk has wrong size");
}

void CarPaintBTF::readPatchChunk(std::istream& in, std::uint64_t payloadSize)
{
    // Works out the size of one patch from the sizes given to setup and takes the number of
    // patches from the payload. Refusing zero values avoids a remainder by zero, and the limit of
    // half the range keeps the doubling below from wrapping.
    std::uint64_t texels = 0, values = 0;
    if (!mul64(patchWidth, patchHeight, texels) || !mul64(texels, channels, values) || values == 0 ||
        values > std::numeric_limits<std::uint64_t>::max() / 2)
        throw std::runtime_error("PTCH chunk has wrong size");
    // A half takes 2 bytes, so a 64 x 64 patch with 3 channels has 12288 values and takes 24576
    // bytes. The payload must be a whole number of patches; an empty one leaves the list empty.
    const std::uint64_t P = values * 2;
    if (payloadSize % P != 0)
        throw std::runtime_error("PTCH chunk has wrong size");
    // Evaluation and texture building transpose patch coordinates.
    if (payloadSize != 0 && patchWidth != patchHeight)
        throw std::runtime_error("PTCH chunk holds non-square patches");
    const std::uint32_t count = static_cast<std::uint32_t>(payloadSize / P);
    patches.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        utils::Texture<half> patch;
        patch.resize(static_cast<std::size_t>(patchWidth), static_cast<std::size_t>(patchHeight), 1,
                     static_cast<std::size_t>(channels));
        if (!in.read(reinterpret_cast<char*>(patch.data()), static_cast<std::streamsize>(P)))
            truncated("PTCH");
        patches.push_back(std::move(patch));
    }
}

// ---- Material file --------------------------------------------------------------

void CarPaintBTF::loadFromWvf(wvf::WvfCarpaintFlakesNode* node)
{
    // Replaces the whole content with that of the node. A null node, or one that has neither
    // patches nor a full set of directions, leaves an empty paint, for which eval returns zeros.
    // Patches are read before the maps because each map entry is checked against their number.
    clear();
    if (!node)
        return;
    std::vector<std::array<float, 3>> views, lights;
    node->viewVectors(views);
    node->lightVectors(lights);
    const std::size_t patchCount = node->patchCount();
    if (views.empty() || lights.empty()) {
        // Patches that no direction can reach are a broken node, not one
        // without flakes.
        if (patchCount != 0)
            badSynthTable();
        return;
    }
    for (const auto& v : views)
        viewDirections.emplace_back(v[0], v[1], v[2]);
    for (const auto& l : lights)
        lightDirections.emplace_back(l[0], l[1], l[2]);
    for (const base::Vector3f& l : lightDirections)
        lightPoints.push_back(toPoint(l));
    for (const base::Vector3f& v : viewDirections)
        viewPoints.push_back(toPoint(v));

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "read patches...";
    const std::size_t height = node->patchHeight();
    const std::size_t width = node->patchWidth();
    const std::size_t depth = node->patchChannels();
    patchWidth = width;
    patchHeight = height;
    channels = depth;
    if (patchCount != 0 && width != height)
        badSynthTable();
    if (patchCount != 0) {
        // Flake patches are small; the extents are checked before anything
        // is allocated for them, so a dataset claiming more than it stores
        // costs nothing.
        if (width == 0 || width > kMaxPatchSize || depth == 0 || depth > kMaxChannels)
            LX_THROW_RUNTIME_ERROR("Flake patches of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " x " + std::to_string(depth) + " values are not supported");
        // The limits above keep this product between 1 and 2^34, so it neither overflows a 64-bit
        // size nor makes the division below fail. The height needs no test of its own, as it
        // equals the width here.
        const std::size_t perPatch = width * height * depth;
        // At most 1000 patches, and at most 64 MiB, per batch.
        const std::size_t kBatch = std::clamp<std::size_t>((std::size_t(1) << 25) / perPatch, 1, 1000);
        std::vector<std::uint16_t> buffer;
        // Reserves for one batch at most; the vector grows further only as patches are really
        // read.
        patches.reserve(std::min(patchCount, kBatch));
        for (std::size_t b = 0; b < patchCount; b += kBatch) {
            const std::size_t n = std::min(kBatch, patchCount - b);
            buffer.resize(n * perPatch);
            if (!node->readPatches(b, n, buffer.data()))
                LX_THROW_RUNTIME_ERROR("Cannot read flake patches " + std::to_string(b) + " to " +
                                       std::to_string(b + n - 1));
            for (std::size_t i = 0; i < n; ++i) {
                utils::Texture<half> patch;
                patch.resize(width, height, 1, depth);
                // The buffer holds the bit patterns of halves as 16-bit integers, so they are
                // copied unchanged; a conversion by value would turn them into different numbers.
                std::memcpy(static_cast<void*>(patch.data()), buffer.data() + i * perPatch, perPatch * sizeof(std::uint16_t));
                patches.push_back(std::move(patch));
            }
        }
    }

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "read synth...";
    // Columns and rows are counted in patches here, whereas setup takes texels, so the texel sizes
    // are derived from them below. If the dataset is absent or has another shape the grid stays 0
    // x 0.
    std::uint32_t size[2] = {0, 0};
    if (node->datasetRank("SynthSize") == 1 && node->datasetElementCount("SynthSize") >= 2)
        node->readHyperslab("SynthSize", size, wvf::nativeUInt32Type(), {0}, {2});
    synthColumns = size[0];
    synthRows = size[1];
    synthWidth = patchWidth * synthColumns;
    synthHeight = patchHeight * synthRows;
    // clear has switched foreshortening off and nothing in this method turns it on, so each view
    // gets the full synthRows rows.
    computeViewRows();

    const std::size_t V = viewDirections.size();
    const std::size_t L = lightDirections.size();
    // The list must hold exactly the V x L maps of synthColumns x viewRows[v]
    // entries, each a valid patch index; its length is checked against that
    // before it is read.
    std::uint64_t expected = 0;
    for (std::size_t v = 0; v < V; ++v) {
        std::uint64_t perMap = 0, perView = 0;
        // Each map takes two extra values for its width and height, so a 4 x 3 map occupies 14
        // entries. The last comparison notices a sum that wraps around, because it then falls
        // below its former value.
        if (!mul64(synthColumns, viewRows[v], perMap) || !mul64(perMap + 2, L, perView) ||
            expected + perView < expected)
            badSynthTable();
        expected += perView;
    }
    const std::uint64_t length = node->hasDataset("SynthMap") ? node->datasetElementCount("SynthMap") : 0;
    // Since the length equals the computed total and each header is matched against the same sizes
    // below, position can never run past the list while the maps are unpacked.
    if (length != expected || length > kMaxSynthEntries || (length != 0 && node->datasetRank("SynthMap") != 1))
        badSynthTable();
    std::vector<std::int32_t> list(static_cast<std::size_t>(length));
    if (length != 0 && !node->readIntArray("SynthMap", list.data(), length))
        badSynthTable();
    synthMaps.assign(V * L, SynthMap());
    std::size_t position = 0;
    for (std::size_t k = 0; k < synthMaps.size(); ++k) {
        SynthMap& map = synthMaps[k];
        const std::int64_t w = list[position];
        const std::int64_t h = list[position + 1];
        if (w < 0 || h < 0 || static_cast<std::uint64_t>(w) != synthColumns ||
            static_cast<std::uint64_t>(h) != viewRows[k / L])
            badSynthTable();
        map.width = static_cast<std::uint64_t>(w);
        map.height = static_cast<std::uint64_t>(h);
        const std::size_t n = static_cast<std::size_t>(w * h);
        map.entries.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t entry = list[position + 2 + i];
            // Entries are signed in the file, so the negative case is tested before the conversion
            // to an unsigned index.
            if (entry < 0 || static_cast<std::size_t>(entry) >= patches.size())
                badSynthTable();
            map.entries[i] = static_cast<std::uint32_t>(entry);
        }
        position += 2 + n;
    }
}

// ---- Preparation ------------------------------------------------------------------

float CarPaintBTF::deviation(const utils::Texture<half>& patch)
{
    // Standard deviation over all values of all channels, dividing by the count itself. For the
    // values 1 and 3 the shift is 1, the sum 2 and the squares 4, so the variance is (4 - 2 * 2 /
    // 2) / 2 = 1. An empty patch counts as 0.
    const std::size_t m = patch.width() * patch.height() * patch.channels();
    if (m == 0)
        return 0.0f;
    const half* v = patch.data();
    // One pass over sums shifted by the first value: as exact as the
    // two-pass formula for these magnitudes, at half the memory traffic.
    const double shift = static_cast<float>(v[0]);
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double x = static_cast<double>(static_cast<float>(v[i])) - shift;
        sum += x;
        squares += x * x;
    }
    const double n = static_cast<double>(m);
    // Rounding can push the difference slightly below zero for nearly constant patches; the clamp
    // keeps the square root from returning NaN.
    const double variance = std::max((squares - sum * sum / n) / n, 0.0);
    return static_cast<float>(std::sqrt(variance));
}

// Derives what evaluation and texture building need from the loaded data: light interpolation,
// view angles, the patch order by contrast and, on request, coarser patch levels. Run it after
// loading, and again when the directions or patches change. Progress runs to 0.5 for the
// interpolation, to 0.75 for the deviations and to 1 for the levels.
void CarPaintBTF::resynthesize(bool buildMipLevels, utils::ProgressListener* listener)
{
    if (lightInterpolation.rows().empty()) {
        if (listener) {
            utils::SubProgress sub(listener, 0.0, 0.5);
            lightInterpolation.build(flatten(lightPoints), &sub);
        } else {
            lightInterpolation.build(flatten(lightPoints), nullptr);
        }
    } else if (listener) {
        listener->setProgress(0.5);
    }

    // eval returns zeros unless there is one angle per view, and it looks for the first angle
    // above the wanted one, so views are expected in order of increasing polar angle. The clamp
    // absorbs rounding beyond 1, where acos would give NaN.
    viewAngles.resize(viewDirections.size());
    for (std::size_t i = 0; i < viewDirections.size(); ++i)
        viewAngles[i] = std::acos(std::clamp(viewDirections[i].z(), -1.0f, 1.0f));

    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(patches.size());
    patchOrder.resize(patches.size());
    {
        utils::detail::LoopCancel owner(nullptr);
        utils::detail::LoopSplit split;
        split.minItemsPerThread = 16;
        split.chunk = 10;
        split.inTurn = true;
        const std::vector<utils::Texture<half>>& source = patches;
        std::vector<PatchDeviation>& order = patchOrder;
        // Each index is written by one thread only, into a slot that already exists, so the loop
        // needs no lock and the result does not depend on how the work is split.
        utils::detail::parallelFor(0, n, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
            for (std::ptrdiff_t i = first; i < last; ++i)
                order[static_cast<std::size_t>(i)] = {static_cast<std::int32_t>(i), deviation(source[i])};
            // Only the thread that runs the operation talks to the listener.
            if (listener && owner.onOwner())
                listener->setProgress(0.5 + static_cast<double>(first) / static_cast<double>(n) * 0.25);
        });
    }
    // Puts the patches with the strongest variation first. The stable sort keeps patches of equal
    // deviation in index order, which makes the outcome repeatable.
    std::stable_sort(patchOrder.begin(), patchOrder.end(),
                     [](const PatchDeviation& a, const PatchDeviation& b) { return a.deviation > b.deviation; });

    if (buildMipLevels) {
        if (patchWidth == 0 || patchHeight == 0 || patches.empty()) {
            patchMipLevels.clear();
        } else {
            // N counts the full-size level too, which stays in patches, so only N - 1 coarser ones
            // are stored. A side of 40 texels gives N = 6 and five coarser levels, with level l at
            // index l - 1. The longer side decides.
            const int N = std::max(log2Floor(patchHeight), log2Floor(patchWidth)) + 1;
            patchMipLevels.resize(static_cast<std::size_t>(N - 1));
            utils::SubProgress sub(listener, 0.75, 1.0);
            utils::detail::LoopSplit split;
            split.minItemsPerThread = 64;
            for (int l = 1; l < N; ++l) {
                std::vector<utils::Texture<half>>& level = patchMipLevels[static_cast<std::size_t>(l - 1)];
                // Each level is made from the one before it, so levels run in sequence and only
                // the patches within a level are spread over threads. The outer vector has its
                // final size already, which keeps both references valid.
                const std::vector<utils::Texture<half>>& finer = l == 1 ? patches : patchMipLevels[l - 2];
                level.resize(patches.size());
                utils::detail::parallelFor(0, n, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                    for (std::ptrdiff_t j = first; j < last; ++j)
                        utils::downsample2x(level[j], finer[j]);
                });
                if (listener)
                    sub.setProgress(static_cast<double>(l) / N);
            }
        }
    }
    if (listener)
        listener->setProgress(1.0);
}

// Makes the maps of the most upright view agree among lights that lie on the same ring around the
// most upright light. Seen from straight above, the azimuth of the light has no reference
// direction, so differing maps there would make the pattern jump as the light turns. Does nothing
// unless the maps match the directions.
void CarPaintBTF::prepareInterpolation()
{
    const std::size_t V = viewDirections.size();
    const std::size_t L = lightDirections.size();
    if (V == 0 || L == 0 || synthMaps.size() != V * L)
        return;
    std::size_t topView = 0;
    for (std::size_t i = 1; i < V; ++i)
        if (viewDirections[i].z() > viewDirections[topView].z())
            topView = i;
    std::size_t topLight = 0;
    for (std::size_t i = 1; i < L; ++i)
        if (lightDirections[i].z() > lightDirections[topLight].z())
            topLight = i;
    if (lightInterpolation.rows().empty()) {
        std::vector<base::Vector2f> points;
        for (const base::Vector3f& d : lightDirections)
            points.push_back(toPoint(d));
        lightInterpolation.build(flatten(points), nullptr);
    }
    // Fewer than three lights form no triangle, hence no rings to walk.
    if (L < 3)
        return;
    std::vector<base::Vector2f> points;
    for (const base::Vector3f& d : lightDirections)
        points.push_back(toPoint(d));
    utils::HemisphereTriangulation triangulation(flatten(points), false);
    triangulation.triangulate();
    const std::vector<int>& triangles = triangulation.triangles();

    // Walks outwards over the triangulation: a step gathers the unvisited corners that share a
    // triangle with the frontier. The walk ends when all lights are visited or when a step finds
    // nothing new, which also prevents an endless loop if some lights are not connected.
    std::vector<bool> visited(L, false);
    visited[topLight] = true;
    std::set<int> frontier = {static_cast<int>(topLight)};
    std::size_t remaining = L - 1;
    while (remaining > 0) {
        std::set<int> neighbours;
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            for (int corner = 0; corner < 3; ++corner) {
                if (!frontier.count(triangles[t + corner]))
                    continue;
                neighbours.insert(triangles[t + (corner + 1) % 3]);
                neighbours.insert(triangles[t + (corner + 2) % 3]);
            }
        }
        // Corners already visited belong to inner rings and must keep their maps; numbers outside
        // the range of lights are dropped because they would index past the maps.
        for (auto it = neighbours.begin(); it != neighbours.end();) {
            if (*it < 0 || static_cast<std::size_t>(*it) >= L || visited[static_cast<std::size_t>(*it)])
                it = neighbours.erase(it);
            else
                ++it;
        }
        if (neighbours.empty())
            break;
        // The set is ordered, so the lowest light index of the ring always supplies the map. All
        // maps of one view have the same size, so a copy leaves the grid intact.
        const int first = *neighbours.begin();
        neighbours.erase(neighbours.begin());
        visited[static_cast<std::size_t>(first)] = true;
        --remaining;
        const SynthMap& source = synthMaps[topView * L + static_cast<std::size_t>(first)];
        for (int j : neighbours) {
            visited[static_cast<std::size_t>(j)] = true;
            synthMaps[topView * L + static_cast<std::size_t>(j)] = source;
            --remaining;
        }
        frontier = std::move(neighbours);
    }
}

// ---- Evaluation -------------------------------------------------------------------

namespace {

// Position found for one view: the index of the cell in the map, row by row, and the texel within
// the patch after the turning and mirroring done by the look-up.
struct FlakeSample {
    std::uint64_t cell;
    std::uint64_t x;
    std::uint64_t y;
};

} // namespace

void CarPaintBTF::eval(float* out, const base::Vector3f& viewIn, const base::Vector3f& lightIn,
                       const base::Vector2f& uv, float refractiveIndex) const
{
    // The output must have room for one float per channel. Clearing it first means that each early
    // return below yields black instead of leaving old values.
    for (std::uint64_t c = 0; c < channels; ++c)
        out[c] = 0.0f;
    const std::size_t V = viewDirections.size();
    const std::size_t L = lightDirections.size();
    if (V == 0 || L == 0 || viewAngles.size() != V || viewRows.size() != V || viewScales.size() != V ||
        synthMaps.size() != V * L || synthColumns == 0 || synthRows == 0 || patchWidth == 0 || patchHeight == 0)
        return;
    // Look-ups turn coordinates into cell indices; what is not finite has none.
    const auto finite = [](const base::Vector3f& d) {
        return std::isfinite(d.x()) && std::isfinite(d.y()) && std::isfinite(d.z());
    };
    if (!finite(viewIn) || !finite(lightIn) || !std::isfinite(uv.x() * spatialScale) ||
        !std::isfinite(uv.y() * spatialScale))
        return;

    base::Vector3f view = viewIn;
    base::Vector3f light = lightIn;
    // Moves the half vector of the two directions refracted into the layer, keeping the difference
    // vector. The polar angle is divided by roughScale, so a scale of 2 turns 20 degrees into 10.
    // At a scale of 1 the round trip would return the input, so it is skipped.
    if (roughScale != 1.0f) {
        const float k = 1.0f / refractiveIndex;
        const auto into = [k](const base::Vector3f& w) {
            const float s = 1.0f - k * k * (1.0f - w.z() * w.z());
            return s >= 0.0f ? base::Vector3f(k * w.x(), k * w.y(), -std::sqrt(s)) : base::Vector3f();
        };
        const base::Vector3f v1 = into(view);
        const base::Vector3f l1 = into(light);
        base::Vector3f h = -(v1 + l1);
        h.normalize();
        base::Vector3f T, B;
        // The reference axis must be the negated normal that directionsFromHalfDifference uses
        // below; with another frame the components of d would be read against the wrong axes.
        brdf::buildFrame<float>(h, base::Vector3f(0.0f, 0.0f, -1.0f), T, B);
        const base::Vector3f ml = -l1;
        const base::Vector3f d(base::dot(T, ml), base::dot(B, ml), base::dot(h, ml));
        const float thetaH = std::acos(std::clamp(h.z(), -1.0f, 1.0f));
        float phiH = std::atan2(h.y(), h.x());
        if (phiH < 0.0f)
            phiH += base::kTwoPiF;
        const float theta = thetaH / roughScale;
        const base::Vector3f h2(std::cos(phiH) * std::sin(theta), std::sin(phiH) * std::sin(theta), std::cos(theta));
        base::Vector3f v2, l2;
        // The rebuilt vectors point the opposite way to the refracted ones, which is why outOf
        // negates x and y to undo the flip.
        directionsFromHalfDifference(h2, d, v2, l2, base::Vector3f(0.0f, 0.0f, 1.0f));
        const float eta = refractiveIndex;
        const auto outOf = [eta](const base::Vector3f& w, base::Vector3f& result) {
            const float s = 1.0f - eta * eta * (1.0f - w.z() * w.z());
            if (s < 0.0f)
                return false;
            result = base::Vector3f(-eta * w.x(), -eta * w.y(), std::sqrt(s));
            return true;
        };
        // A changed half vector can tilt a direction so far that it is totally reflected inside
        // and never leaves; there is no outside direction to look up then, so the result stays
        // black.
        if (!outOf(l2, light) || !outOf(v2, view) || !finite(light) || !finite(view))
            return;
    }

    const float thetaV = std::acos(std::clamp(view.z(), -1.0f, 1.0f));
    float phiV = std::atan2(view.y(), view.x());
    if (phiV < 0.0f)
        phiV += base::kTwoPiF;
    // Turns the light by minus the azimuth of the view, so that only their relative azimuth
    // matters. A view at 90 degrees and a light at 120 give a light at 30. Views can therefore be
    // chosen by polar angle alone.
    const float cr = std::cos(-phiV);
    const float sr = std::sin(-phiV);
    const float lx = light.x() * cr - light.y() * sr;
    const float ly = light.x() * sr + light.y() * cr;

    const std::vector<float>& angles = viewAngles;
    // Finds the view just below the wanted angle. With angles of 0, 30 and 60 degrees, 40 selects
    // index 1 and blends it with index 2; from 60 on the last view is used alone.
    std::size_t i0 = 0;
    if (thetaV > angles[V - 1]) {
        i0 = V - 1;
    } else {
        std::size_t first = V;
        for (std::size_t i = 0; i < V; ++i)
            if (thetaV < angles[i]) {
                first = i;
                break;
            }
        i0 = first == 0 ? 0 : first - 1;
    }

    const float u = uv.x() * spatialScale;
    const float v = uv.y() * spatialScale;
    const auto lookUp = [&](std::size_t i) {
        // Subtracting the floor repeats the pattern and also works for negative coordinates: -0.25
        // becomes 0.75. With a map width of 512 and u = 0.3 this gives 153.6, so texel 153, which
        // for patches of 64 is column 2 and texel 25.
        float x = static_cast<float>(synthWidth) * (u - std::floor(u));
        float y = (v - std::floor(v)) * (static_cast<float>(synthHeight) * viewScales[i]);
        x = std::max(x, 0.0f);
        // At the horizon the float cosine can be a tiny negative number, and converting a negative
        // coordinate to an unsigned one would not be defined.
        y = std::max(y, 0.0f);
        const std::uint64_t X = static_cast<std::uint64_t>(x);
        const std::uint64_t Y = static_cast<std::uint64_t>(y);
        // The remainders are needed because the fraction can round up to 1 and because a map may
        // be wider than its whole patches; both cases wrap to the start. Neither divisor is zero,
        // as the grid was tested on entry and viewRows is then at least 1.
        const std::uint64_t column = (X / patchWidth) % synthColumns;
        const std::uint64_t row = (Y / patchHeight) % viewRows[i];
        FlakeSample s{row * synthColumns + column, X % patchWidth, Y % patchHeight};
        // Swapping and mirroring by cell index makes repeated uses of a patch look different. The
        // swap is what requires square patches. Cell 9 with texel (25, 10) in patches of 64
        // becomes (10, 25) and then (53, 25).
        if (s.cell % 3 == 0)
            std::swap(s.x, s.y);
        if (s.cell % 2 == 1)
            s.x = patchWidth - 1 - s.x;
        if (s.cell % 4 == 0)
            s.y = patchHeight - 1 - s.y;
        return s;
    };

    FlakeSample samples[2] = {lookUp(i0), {0, 0, 0}};
    float t = 0.0f;
    float w[2] = {0.0f, 0.0f};
    if (i0 + 1 < V) {
        t = (thetaV - angles[i0]) / (angles[i0 + 1] - angles[i0]);
        w[0] = 1.0f - t;
        w[1] = t;
        samples[1] = lookUp(i0 + 1);
    } else {
        // Past the last view there is no neighbour to blend with, so its weight falls towards zero
        // as the view approaches the horizon.
        t = (thetaV - angles[i0]) / (base::kHalfPiF - angles[i0]);
        w[0] = 1.0f - t;
        w[1] = 0.0f;
    }
    // Reshapes the linear weights while keeping the ends: w = 1 gives W = 1 and w = 0 gives W = 0.
    // Halfway, w = 0.5 gives g = 0.701 and W = 0.758 for both views, so the two do not sum to 1;
    // blending lifts the contrast that plain averaging would lose.
    float W[2];
    for (int k = 0; k < 2; ++k) {
        const float g = (std::exp(-w[k] * w[k] / 2.0f) - 0.60653067f) / 0.39346933f;
        const float g2 = g * g;
        W[k] = 1.0f - g2 * g2;
    }

    // Same projection as toPoint, applied to the turned light, since the interpolation table is
    // built over those points.
    const float pu = lx / (1.0f + light.z()) * 0.5f + 0.5f;
    const float pv = ly / (1.0f + light.z()) * 0.5f + 0.5f;
    using Record = utils::HemisphereLerp<float>::Record;
    // Without a table the full weight goes to light 0.
    const Record none{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
    const bool hasRecords = !lightInterpolation.records().empty();
    const Record& r1 = hasRecords ? lightInterpolation.cellAt(pu, pv) : none;
    // For view 0 the light is moved along its ring onto the positive x axis, keeping only its
    // distance from the centre: (0.8, 0.9) is 0.5 away and becomes (1.0, 0.5). This makes the
    // choice independent of azimuth for the most upright view, where azimuth has no meaning.
    const Record& r0 =
        i0 == 0 ? (hasRecords ? lightInterpolation.cellAt(std::sqrt((pu - 0.5f) * (pu - 0.5f) + (pv - 0.5f) * (pv - 0.5f)) + 0.5f, 0.5f)
                              : none)
                : r1;
    const Record* records[2] = {&r0, &r1};

    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t view = i0 + k;
        if (view >= V)
            continue;
        const FlakeSample& s = samples[k];
        for (int j = 0; j < 3; ++j) {
            const std::int32_t light = records[k]->indices[j];
            if (light < 0 || static_cast<std::size_t>(light) >= L)
                continue;
            const SynthMap& map = synthMaps[view * L + static_cast<std::size_t>(light)];
            // Maps handed in through the setter may name patches that do not exist, so both the
            // cell and its entry are tested; such a contribution is left out and the others are
            // not reweighted.
            if (s.cell >= map.entries.size() || map.entries[s.cell] >= patches.size())
                continue;
            const utils::Texture<half>& P = patches[map.entries[s.cell]];
            std::uint64_t px = s.x;
            std::uint64_t py = s.y;
            // Applied on top of the mirroring in the look-up, so the two have to be read together.
            // In cell 5 with patches of 64, texel x = 25 was mirrored to 38 there and returns to
            // 25 here.
            switch (s.cell % 4) {
            case 1: px = P.width() - 1 - px; break;
            case 2: py = P.height() - 1 - py; break;
            case 3:
                px = P.width() - 1 - px;
                py = P.height() - 1 - py;
                break;
            default: break;
            }
            // Patches can differ in size from the stated patch size. A coordinate beyond the edge
            // wraps to a huge unsigned number when mirrored, and this test catches that as well.
            if (px >= P.width() || py >= P.height())
                continue;
            const half* texel = P.texel(static_cast<std::size_t>(px), static_cast<std::size_t>(py));
            const float weight = W[k] * records[k]->weights[j];
            // Reads no channel that the patch lacks and writes none that the caller made no room
            // for.
            const std::uint64_t n = std::min<std::uint64_t>(channels, P.channels());
            for (std::uint64_t c = 0; c < n; ++c)
                out[c] += weight * static_cast<float>(texel[c]);
        }
    }
}

// ---- Direction helpers -----------------------------------------------------------

bool refract(const base::Vector3f& w, float n1, float n2, base::Vector3f& out)
{
    // Returns true for total reflection, leaving the output untouched, and false when a refracted
    // direction was written. With n1 = 1.5, n2 = 1 and z = 0.5, s = 1 - 2.25 * 0.75 is negative,
    // so the answer is true.
    const float r = n1 / n2;
    const float s = 1.0f - r * r * (1.0f - w.z() * w.z());
    if (s < 0.0f)
        return true;
    // The z terms cancel to minus the square root of s, so the result points below the surface:
    // (0, 0, 1) becomes (0, 0, -1).
    out = base::Vector3f(r * w.x(), r * w.y(), r * w.z() - (r * w.z() + std::sqrt(s)));
    return false;
}

// Expresses a pair of unit directions as their normalised half vector and the second direction in
// the frame around it. The two must not be opposite, since their sum would then have no direction.
void halfDifferenceVectors(base::Vector3f& h, base::Vector3f& d, const base::Vector3f& a, const base::Vector3f& b,
                           const base::Vector3f& n)
{
    h = a + b;
    h.normalize();
    base::Vector3f T, B;
    brdf::buildFrame<float>(h, -n, T, B);
    d = base::Vector3f(base::dot(b, T), base::dot(b, B), base::dot(b, h));
}

// Inverse of halfDifferenceVectors when given the same normal: direction returns the second
// vector, and reflecting it about the half vector returns the first. h must have unit length for
// the reflection to hold.
void directionsFromHalfDifference(const base::Vector3f& h, const base::Vector3f& d, base::Vector3f& reflected,
                                  base::Vector3f& direction, const base::Vector3f& n)
{
    base::Vector3f T, B;
    brdf::buildFrame<float>(h, -n, T, B);
    direction = d.x() * T + d.y() * B + d.z() * h;
    reflected = 2.0f * base::dot(direction, h) * h - direction;
}

// A texture without data does not count as zero. The negated comparison makes NaN count as
// non-zero, while negative zero still passes.
bool isAllZero(const utils::Texture<half>& texture)
{
    if (!texture.data())
        return false;
    const half* v = texture.data();
    for (std::size_t i = 0, n = texture.elementCount(); i < n; ++i)
        if (!(static_cast<float>(v[i]) == 0.0f))
            return false;
    return true;
}

// True for an empty list or for a single one-texel patch that is black in all channels, the form
// finishLoading creates. A larger black patch still counts as flakes.
bool hasNoFlakes(const std::vector<utils::Texture<half>>& patchList)
{
    if (patchList.empty())
        return true;
    if (patchList.size() != 1)
        return false;
    const utils::Texture<half>& p = patchList[0];
    return p.width() * p.height() * p.depth() == 1 && isAllZero(p);
}

} // namespace LUMERIX::carpaint
