// The resource data of one representation parameter: construction, copies,
// reshaping (channel counts, merging entries, combining two resources),
// filtered sampling at physical positions, level textures in a requested
// format and the colour conversion state.

#include <Wvf/resource/Resource.h>
#include "ResourceWarning.h"

#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>

#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/Texture.h>

#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace wvf::resource {

using LUMERIX::utils::Texture;

namespace {

// Rows of texels are independent; a row of a 2048-wide texture is enough work
// for one call of the loop body.
LUMERIX::utils::detail::LoopSplit rowSplit(std::size_t width)
{
    LUMERIX::utils::detail::LoopSplit split;
    // The threshold is about 16384 texels per thread: a width of 2048 gives 8 rows, a width of
    // 20000 gives 0, which the outer max raises to 1. The inner max keeps a zero width from
    // dividing by zero.
    split.minItemsPerThread = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, 16384 / std::max<std::size_t>(width, 1)));
    split.maxThreads = LUMERIX::utils::detail::kMemoryBoundThreads;
    return split;
}

// One level of one entry at (u, v) in 0..1: a single texel is copied, any
// other texture sampled bilinearly at the texel centres.
void sampleLevel(const Texture<float>& t, float u, float v, bool wrap, float* out, std::size_t n)
{
    // The n values are read from the first texel of the first slice, so n must not exceed the
    // channel count of t. A constant takes this path and gives its value whatever u, v and wrap
    // are.
    if (t.width() == 1 && t.height() == 1) {
        std::copy(t.data(), t.data() + n, out);
        return;
    }
    // Texel i has its centre at (i + 0.5) / width, so subtracting 0.5 makes whole numbers fall on
    // centres: with width 4, u = 0.125 gives 0 and reads texel 0 unblended.
    LUMERIX::utils::sampleBilinear(t, u * static_cast<float>(t.width()) - 0.5f,
                                   v * static_cast<float>(t.height()) - 0.5f, out, wrap, wrap, n);
}

// The level pair of an entry for a footprint (a, b) in texture coordinates:
// level d and the weight f of level d + 1, from the longer footprint in the
// texels of the entry's level 0.
struct LevelChoice {
    std::size_t d = 0;
    // Nonzero only when level d + 1 exists, so callers test f before they touch the next level.
    float f = 0.0f;
};

// The list must hold at least one level, since front() is read unchecked. Both the per-sample
// look-up and resampleInto choose their levels here, which keeps their results in step.
LevelChoice chooseLevel(const Resource::TextureLevels& list, const float a[2], const float b[2])
{
    const Texture<float>& base = list.front();
    const float W = static_cast<float>(base.width()), H = static_cast<float>(base.height());
    const float la = std::sqrt((W * a[0]) * (W * a[0]) + (H * a[1]) * (H * a[1]));
    const float lb = std::sqrt((W * b[0]) * (W * b[0]) + (H * b[1]) * (H * b[1]));
    // One level per doubling of the footprint: 4 texels of level 0 give 2, so level 2 alone; 3
    // texels give about 1.585, so level 1 with weight 0.585 for level 2. A zero footprint gives
    // -inf.
    float lambda = std::log2(std::max(la, lb));
    const float top = static_cast<float>(list.size() - 1);
    // Clamping to the last level makes lambda a whole number there, so f becomes 0 and level d + 1
    // is not read past the end of the list.
    lambda = lambda >= 0.0f ? std::min(lambda, top) : 0.0f;   // NaN and -inf read level 0
    LevelChoice c;
    c.d = static_cast<std::size_t>(std::floor(lambda));
    c.f = lambda - static_cast<float>(c.d);
    return c;
}

// Reverses the rows of every slice.
void flipRows(Texture<float>& t)
{
    const std::size_t row = t.width() * t.channels();
    std::vector<float> tmp(row);
    // Only the upper half of the rows is visited, each swapped with its mirror row; going on to
    // the full height would swap everything back. The middle row of an odd height stays in place.
    for (std::size_t z = 0; z < t.depth(); ++z)
        for (std::size_t y = 0; y < t.height() / 2; ++y) {
            float* a = t.texel(0, y, z);
            float* b = t.texel(0, t.height() - 1 - y, z);
            std::swap_ranges(a, a + row, b);
        }
}

// Changes t in place with t as the left operand, which matters for division and subtraction. Every
// code other than 1, 2 and 3 subtracts; combine lets only 1 to 4 through.
void applyOperation(Texture<float>& t, const Texture<float>& other, int operation)
{
    switch (operation) {
    case 1: t *= other; break;
    case 2: t += other; break;
    case 3: t /= other; break;
    default: t -= other; break;
    }
}

// The same operation codes with one value per channel in place of a second texture, used when the
// right operand is a constant.
void applyOperation(Texture<float>& t, const std::vector<float>& other, int operation)
{
    switch (operation) {
    case 1: t *= other; break;
    case 2: t += other; break;
    case 3: t /= other; break;
    default: t -= other; break;
    }
}

// A constant operand is represented by the channels of its texel (0, 0) in slice 0; its other
// texels, if it has more, play no part.
std::vector<float> firstTexel(const Texture<float>& t)
{
    return std::vector<float>(t.data(), t.data() + t.channels());
}

} // namespace

// The spec that updateColorTransform falls back on when a three-channel colour resource has a
// colour spec with another channel count.
std::shared_ptr<const ColorSpec> defaultColorSpec()
{
    return ColorSpec::create("sRGB,E", SpectralProjectionSpec::sRGB_E(), defaultSpectralReconstructionSpec());
}

// ---------------------------------------------------------------- construction

Resource::Resource(int textureOrigin, int valueKind, double widthMM, double heightMM)
    : m_valueKind(valueKind), m_isTextured(widthMM > 0.0 && heightMM > 0.0), m_widthMM(widthMM),
      m_heightMM(heightMM), m_textureOrigin(textureOrigin)
{
}

// Leaves the texture origin at -1, as no row order is stated. Here the caller decides whether the
// resource is textured, whereas the other constructor derives it from both sizes being positive.
Resource::Resource(bool isTextured, int valueKind)
    : m_valueKind(valueKind), m_isTextured(isTextured), m_textureOrigin(-1)
{
}

// Goes through the assignment operator so that both ways of copying follow the same rules for
// lists and conversion state.
Resource::Resource(const Resource& other)
{
    *this = other;
}

Resource& Resource::operator=(const Resource& other)
{
    if (this == &other)
        return *this;
    m_name = other.m_name;
    m_valueKind = other.m_valueKind;
    m_widthMM = other.m_widthMM;
    m_heightMM = other.m_heightMM;
    m_colorSpec = other.m_colorSpec;
    m_dimensionOrders = other.m_dimensionOrders;
    m_extraExtents = other.m_extraExtents;
    m_textureOrigin = other.m_textureOrigin;
    m_layout = other.m_layout;
    m_isTextured = other.m_isTextured;
    // Each list is copied into a new one instead of sharing the pointer, so later changes to the
    // levels of one resource do not reach the other. A null list becomes an empty one, which the
    // queries treat alike: no channels and no levels.
    m_textureLists.clear();
    for (const auto& list : other.m_textureLists)
        m_textureLists.push_back(list ? std::make_shared<TextureLevels>(*list) : std::make_shared<TextureLevels>());
    // The conversion state is not copied but cleared, under the lock that guards it. With an empty
    // target, the next convertToColorSpec call for a real target builds the transform again from
    // the copied spec and channel count.
    std::unique_lock<std::shared_mutex> lock(m_conversionMutex);
    m_conversionTarget.reset();
    m_colorTransform.reset();
    return *this;
}

void Resource::setPhysicalSize(double widthMM, double heightMM) noexcept
{
    // A resource that is not textured keeps its size, so the call has no effect on constants.
    if (!m_isTextured)
        return;
    m_widthMM = widthMM;
    m_heightMM = heightMM;
}

void Resource::clearEntries()
{
    m_textureLists.clear();
    m_dimensionOrders.clear();
    m_extraExtents.clear();
}

void Resource::addEntry(const TextureLevelsPtr& textures, const std::vector<std::uint64_t>& dimensionOrder,
                        const std::vector<std::uint64_t>& extraExtents)
{
    // A null list is ignored together with its order and extents, so the three vectors grow in
    // step.
    if (!textures)
        return;
    // The pointer is shared, not the levels copied. Methods that alter values therefore put a new
    // list in place of this one and never write through it.
    m_textureLists.push_back(textures);
    m_dimensionOrders.push_back(dimensionOrder);
    m_extraExtents.push_back(extraExtents);
}

// ---------------------------------------------------------------- queries

std::size_t Resource::channelCount() const
{
    // Sums the channels of level 0 over the entries, so entries of 3 and 1 channels make a
    // resource of 4. Null and empty lists add nothing.
    std::size_t n = 0;
    for (const auto& list : m_textureLists)
        if (list && !list->empty())
            n += list->front().channels();
    return n;
}

// The longest list decides, so a level below this count need not exist in every entry.
std::size_t Resource::levelCount() const
{
    std::size_t n = 0;
    for (const auto& list : m_textureLists)
        if (list)
            n = std::max(n, list->size());
    return n;
}

// Taken from level 0 of the first entry alone; the other entries are not compared with it.
std::size_t Resource::depth() const
{
    if (m_textureLists.empty() || !m_textureLists.front() || m_textureLists.front()->empty())
        return 0;
    return m_textureLists.front()->front().depth();
}

// The level is checked against the first entry only, and other entries with fewer levels stand in
// with their last one. With a 1024 x 1024 RGB entry of 4 halved levels and a 512 x 512
// single-channel entry of one level, level 2 gives 512 x 512 with 4 channels.
Resource::LevelDimensions Resource::levelDimensions(std::size_t level) const
{
    LevelDimensions d;
    if (m_textureLists.empty() || !m_textureLists.front() || level >= m_textureLists.front()->size())
        return d;
    for (const auto& list : m_textureLists) {
        if (!list || list->empty())
            continue;
        const Texture<float>& t = (*list)[std::min(level, list->size() - 1)];
        d.width = std::max<std::uint64_t>(d.width, t.width());
        d.height = std::max<std::uint64_t>(d.height, t.height());
        d.depth = std::max<std::uint64_t>(d.depth, t.depth());
        d.channels += t.channels();
    }
    return d;
}

// Unlike levelDimensions, this skips an entry that lacks the level instead of using its last one,
// so the result can be smaller. It is 0 when no entry has the level.
std::size_t Resource::maxWidthAtLevel(std::size_t level) const
{
    std::size_t w = 0;
    for (const auto& list : m_textureLists)
        if (list && level < list->size())
            w = std::max(w, (*list)[level].width());
    return w;
}

std::size_t Resource::maxHeightAtLevel(std::size_t level) const
{
    std::size_t h = 0;
    for (const auto& list : m_textureLists)
        if (list && level < list->size())
            h = std::max(h, (*list)[level].height());
    return h;
}

// Width goes first, then height; resampleInto expects its size argument in the same order.
void Resource::levelSize(std::size_t level, std::uint32_t size[2]) const
{
    size[0] = static_cast<std::uint32_t>(maxWidthAtLevel(level));
    size[1] = static_cast<std::uint32_t>(maxHeightAtLevel(level));
}

// Null pointers are skipped, and the result is 0 for an empty list or when no resource has a
// positive width.
double Resource::maxWidthMM(const std::vector<std::shared_ptr<Resource>>& resources)
{
    double v = 0.0;
    for (const auto& r : resources)
        if (r)
            v = std::max(v, r->m_widthMM);
    return v;
}

double Resource::maxHeightMM(const std::vector<std::shared_ptr<Resource>>& resources)
{
    double v = 0.0;
    for (const auto& r : resources)
        if (r)
            v = std::max(v, r->m_heightMM);
    return v;
}

std::size_t Resource::maxWidthAtLevel(const std::vector<std::shared_ptr<Resource>>& resources, std::size_t level)
{
    std::size_t v = 0;
    for (const auto& r : resources)
        if (r)
            v = std::max(v, r->maxWidthAtLevel(level));
    return v;
}

std::size_t Resource::maxHeightAtLevel(const std::vector<std::shared_ptr<Resource>>& resources, std::size_t level)
{
    std::size_t v = 0;
    for (const auto& r : resources)
        if (r)
            v = std::max(v, r->maxHeightAtLevel(level));
    return v;
}

// ---------------------------------------------------------------- reshaping

void Resource::scaleChannels(const std::vector<float>& factors)
{
    // Missing channels are added before scaling. A single channel is repeated, so the factors 0.2,
    // 0.5 and 1 turn a grey value of 0.8 into 0.16, 0.4 and 0.8; otherwise the added channels are
    // 0 and stay 0.
    if (channelCount() < factors.size())
        adaptChannelCount(static_cast<int>(factors.size()), 0.0f, false);
    // Index of the entry's first channel counted over all entries, which maps its local channel k
    // to a factor.
    std::size_t first = 0;
    for (auto& list : m_textureLists) {
        if (!list || list->empty())
            continue;
        const std::size_t n = list->front().channels();
        // Scaled into a new list: the old one may be shared with a cache.
        list = std::make_shared<TextureLevels>(*list);
        for (Texture<float>& t : *list) {
            float* p = t.data();
            const std::size_t texels = t.width() * t.height() * t.depth();
            const std::size_t c = t.channels();
            for (std::size_t i = 0; i < texels; ++i)
                for (std::size_t k = 0; k < c && k < n; ++k) {
                    const std::size_t channel = first + k;
                    // Channels beyond the last factor are set to zero, not left as they are.
                    p[i * c + k] *= channel < factors.size() ? factors[channel] : 0.0f;
                }
        }
        first += n;
    }
}

// Brings the total channel count to the expected one by cutting from the end, repeating a single
// channel or adding channels with the fill value. Changed levels go into new lists, because the
// present ones may be shared. A negative count or one that already fits changes nothing.
void Resource::adaptChannelCount(int expectedChannels, float fill, bool warnUser)
{
    if (expectedChannels < 0)
        return;
    const std::size_t expected = static_cast<std::size_t>(expectedChannels);
    const std::size_t n = channelCount();
    if (expected == n)
        return;
    if (expected < n) {
        if (warnUser)
            warn("Resource '" + m_name + "' has more channels than expected. The last " +
                 std::to_string(n - expected) + " channels are ignored.");
        // Channels in the entries already passed. With entries of 3, 3 and 2 channels and 4
        // expected, the first is kept whole, the second is cut to 1 channel and the third is
        // dropped.
        std::size_t before = 0;
        for (std::size_t e = 0; e < m_textureLists.size(); ++e) {
            auto& list = m_textureLists[e];
            const std::size_t c = (list && !list->empty()) ? list->front().channels() : 0;
            // The cut falls between two entries, so no texture needs rebuilding. This test comes
            // before the entry is looked at, so an expected count of 0 removes all of them.
            if (before == expected) {
                m_textureLists.resize(e);
                return;
            }
            // The cut falls inside this entry. Its list cannot be null here, since only a list
            // with channels can push the sum past the expected count.
            if (before + c > expected) {
                const std::size_t keep = expected - before;
                auto reduced = std::make_shared<TextureLevels>();
                for (const Texture<float>& t : *list) {
                    Texture<float> r;
                    r.resize(t.width(), t.height(), 1, keep);
                    for (std::size_t k = 0; k < keep; ++k)
                        r.copyChannel(k, k, t);
                    reduced->push_back(std::move(r));
                }
                list = reduced;
                m_textureLists.resize(e + 1);
                return;
            }
            before += c;
        }
        return;
    }
    if (m_textureLists.empty())
        return;
    // A lone channel is repeated into every expected one, so a grey value becomes a neutral
    // colour. Neither the fill value nor the warning applies in this case.
    if (n == 1) {
        auto& list = m_textureLists.front();
        auto widened = std::make_shared<TextureLevels>();
        for (const Texture<float>& t : *list) {
            Texture<float> r;
            r.resize(t.width(), t.height(), 1, expected);
            for (std::size_t k = 0; k < expected; ++k)
                r.copyChannel(k, 0, t);
            widened->push_back(std::move(r));
        }
        list = widened;
        return;
    }
    if (warnUser)
        warn("Resource '" + m_name + "' has " + std::to_string(expected - n) + " channels less than expected.");
    // A single entry is widened in place and so stays a single entry, which spares levelTexture
    // the joining of several. The fill comes first and the existing channels are then copied over
    // it.
    if (m_textureLists.size() == 1) {
        auto& list = m_textureLists.front();
        auto widened = std::make_shared<TextureLevels>();
        const std::vector<float> fillTexel(expected, fill);
        for (const Texture<float>& t : *list) {
            Texture<float> r;
            r.resize(t.width(), t.height(), 1, expected);
            r.fill(fillTexel.data());
            for (std::size_t k = 0; k < t.channels(); ++k)
                r.copyChannel(k, k, t);
            widened->push_back(std::move(r));
        }
        list = widened;
        return;
    }
    // Finds out whether the entries share one channel count, so that added entries can follow the
    // same grouping. Leading entries without channels are passed over, while a later one counts as
    // a difference.
    std::size_t group = 0;
    bool sameCounts = true;
    for (const auto& list : m_textureLists) {
        const std::size_t c = (list && !list->empty()) ? list->front().channels() : 0;
        if (group == 0)
            group = c;
        else if (c != group)
            sameCounts = false;
    }
    // Measured before the new entries are added; each of them starts at the largest level 0 size
    // among the existing ones.
    std::uint32_t size0[2];
    levelSize(0, size0);
    const bool manyLevels = levelCount() >= 2;
    auto newEntry = [&](std::size_t channels) {
        auto list = std::make_shared<TextureLevels>();
        std::size_t w = size0[0], h = size0[1];
        const std::vector<float> fillTexel(channels, fill);
        for (;;) {
            Texture<float> t;
            t.resize(w, h, 1, channels);
            t.fill(fillTexel.data());
            list->push_back(std::move(t));
            if (!manyLevels)
                break;
            w = std::max<std::size_t>(w / 2, 1);
            h = std::max<std::size_t>(h / 2, 1);
            // The halving stops before a separate 1 x 1 level is added: 8 x 4 gives 8 x 4, 4 x 2
            // and 2 x 1. Since every level holds the same constant, a look-up clamped to the last
            // level still reads the right value.
            if (w == 1 && h == 1)
                break;
        }
        m_textureLists.push_back(list);
    };
    std::size_t missing = expected - n;
    // With entries of 3 and 3 channels and 10 expected, the missing 4 become entries of 3 and 1.
    // With uneven entries all missing channels go into one new entry.
    if (sameCounts && group > 0) {
        while (missing > 0) {
            const std::size_t c = std::min(group, missing);
            newEntry(c);
            missing -= c;
        }
    } else {
        newEntry(missing);
    }
}

// Joins all entries into one whose channels follow each other in entry order. A resource without
// entries gives false; a single entry is already merged and stays untouched, still sharing its
// list.
bool Resource::mergeEntries()
{
    if (m_textureLists.empty())
        return false;
    if (m_textureLists.size() == 1)
        return true;
    // A resource without a physical size is resampled over its unit square.
    const double sizeMM[2] = {m_widthMM > 0.0 ? m_widthMM : 1.0, m_heightMM > 0.0 ? m_heightMM : 1.0};
    const double offset[2] = {0.0, 0.0};
    auto merged = std::make_shared<TextureLevels>(levelCount());
    for (std::size_t i = 0; i < merged->size(); ++i) {
        std::uint32_t size[2];
        levelSize(i, size);
        (*merged)[i].resize(maxWidthAtLevel(i), maxHeightAtLevel(i), depth(), channelCount());
        // Spreading the level's size over the whole extent makes the footprint select the matching
        // source level: for a width of 1024 at level 0 and 256 at level 2 it spans 4 texels, whose
        // log2 is 2. A smaller entry has a footprint below one texel and is enlarged from its
        // level 0.
        resampleInto((*merged)[i], m_textureOrigin, size, sizeMM, offset);
    }
    // Replaced only after the last level is done, because resampleInto reads the old entries
    // throughout.
    m_textureLists.assign(1, merged);
    return true;
}

// Fills the first slice with the filtered values of all entries, one texel per step of sizeMM /
// size, starting at offsetMM. Positions outside the resource wrap around. An empty resource leaves
// the texture as it was.
void Resource::resampleInto(Texture<float>& texture, int origin, const std::uint32_t size[2], const double sizeMM[2],
                            const double offsetMM[2]) const
{
    if (isEmpty())
        return;
    const std::size_t w = size[0], h = size[1], c = channelCount();
    // The shape must be right before the parallel loop starts, since the threads write straight
    // into the texel memory.
    if (texture.width() != w || texture.height() != h || texture.depth() != depth() || texture.channels() != c)
        texture.resize(w, h, depth(), c);
    if (h == 0 || w == 0)
        return;
    const double stepX = sizeMM[0] / static_cast<double>(w), stepY = sizeMM[1] / static_cast<double>(h);
    const double footX[2] = {stepX, 0.0}, footY[2] = {0.0, stepY};
    // The footprint is the same at every texel, so each entry's levels are
    // chosen once; this gives what sampleFilteredAtPhysicalPosition gives.
    const double unitW = m_widthMM > 0.0 ? m_widthMM : 1.0, unitH = m_heightMM > 0.0 ? m_heightMM : 1.0;
    const float a[2] = {static_cast<float>(footX[0] / unitW), static_cast<float>(footX[1] / unitH)};
    const float b[2] = {static_cast<float>(footY[0] / unitW), static_cast<float>(footY[1] / unitH)};
    std::vector<LevelChoice> choices;
    // Stays true while every entry has levels and the two levels to be blended agree in channels.
    // Otherwise each texel goes through the general look-up, which makes these checks itself.
    bool direct = true;
    for (const auto& list : m_textureLists) {
        if (!list || list->empty()) {
            direct = false;
            break;
        }
        const LevelChoice c = chooseLevel(*list, a, b);
        if (c.f != 0.0f && (*list)[c.d + 1].channels() != (*list)[c.d].channels())
            direct = false;
        choices.push_back(c);
    }
    // The two origins differ in row order, so the vertical coordinate is mirrored: v = 0.25 reads
    // from 0.75.
    const bool flipV = origin != m_textureOrigin;
    LUMERIX::utils::detail::parallelFor(0, static_cast<std::ptrdiff_t>(h), rowSplit(w), [&](std::ptrdiff_t y0,
                                                                                             std::ptrdiff_t y1) {
        // Declared inside the loop body so that each call has its own buffer; a shared one would
        // be overwritten by other threads.
        std::vector<float> upper;
        for (std::ptrdiff_t y = y0; y < y1; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // Samples at texel centres: 4 texels over 2 mm have a step of 0.5 mm, and the
                // first lies at 0.25 mm.
                const double pos[2] = {(static_cast<double>(x) + 0.5) * stepX + offsetMM[0],
                                       (static_cast<double>(y) + 0.5) * stepY + offsetMM[1]};
                float* out = texture.texel(x, static_cast<std::size_t>(y));
                if (!direct) {
                    sampleFilteredAtPhysicalPosition(out, c, pos, footX, footY, origin, true);
                    continue;
                }
                const float u = static_cast<float>(pos[0] / unitW);
                const float v0 = static_cast<float>(pos[1] / unitH);
                const float v = flipV ? 1.0f - v0 : v0;
                std::size_t written = 0;
                for (std::size_t e = 0; e < m_textureLists.size(); ++e) {
                    const TextureLevels& list = *m_textureLists[e];
                    const Texture<float>& t = list[choices[e].d];
                    const std::size_t n = t.channels();
                    // A chosen level may have more channels than its level 0, from which c was
                    // counted; stopping here keeps the write within the texel.
                    if (written + n > c)
                        break;
                    sampleLevel(t, u, v, true, out + written, n);
                    if (choices[e].f != 0.0f) {
                        const float f = choices[e].f;
                        upper.resize(n);
                        sampleLevel(list[choices[e].d + 1], u, v, true, upper.data(), n);
                        for (std::size_t k = 0; k < n; ++k)
                            out[written + k] = f * upper[k] + (1.0f - f) * out[written + k];
                    }
                    written += n;
                }
            }
    });
}

// ------------------------------------------------------------------ sampling

bool Resource::sampleFilteredAtPhysicalPosition(float* out, std::size_t count, const double positionMM[2],
                                                const double footprintXMM[2], const double footprintYMM[2],
                                                int origin, bool wrap) const
{
    // A resource without a physical size is addressed in unit coordinates.
    const double w = m_widthMM > 0.0 ? m_widthMM : 1.0, h = m_heightMM > 0.0 ? m_heightMM : 1.0;
    // Footprints are divided by the size just as the position is. On a resource 100 mm and 2000
    // texels wide, 0.5 mm becomes 0.005, which chooseLevel sees as 10 texels: level 3 with weight
    // of about 0.32 for level 4.
    const float a[2] = {static_cast<float>(footprintXMM[0] / w), static_cast<float>(footprintXMM[1] / h)};
    const float b[2] = {static_cast<float>(footprintYMM[0] / w), static_cast<float>(footprintYMM[1] / h)};
    return sampleFiltered(out, count, static_cast<float>(positionMM[0] / w), static_cast<float>(positionMM[1] / h), a,
                          b, origin, wrap);
}

// Writes the channels of all entries one after another into out, choosing the levels for each
// entry by itself because their sizes may differ. On false, out may already hold the values of
// earlier entries.
bool Resource::sampleFiltered(float* out, std::size_t count, float u, float v, const float footprintA[2],
                              const float footprintB[2], int origin, bool wrap) const
{
    if (origin != m_textureOrigin)
        v = 1.0f - v;
    std::size_t written = 0;
    // A fixed buffer on the stack avoids an allocation per sample, which is why blending is
    // limited to 1024 channels per entry. Entries read from a single level do not use it.
    float upper[1024];
    for (const auto& list : m_textureLists) {
        if (!list || list->empty())
            return false;
        const LevelChoice choice = chooseLevel(*list, footprintA, footprintB);
        const std::size_t d = choice.d;
        const float f = choice.f;
        const Texture<float>& t = (*list)[d];
        const std::size_t n = t.channels();
        if (written + n > count)
            return false;
        sampleLevel(t, u, v, wrap, out + written, n);
        if (f != 0.0f) {
            const Texture<float>& t1 = (*list)[d + 1];
            if (t1.channels() != n || n > 1024)
                return false;
            sampleLevel(t1, u, v, wrap, upper, n);
            for (std::size_t k = 0; k < n; ++k)
                out[written + k] = f * upper[k] + (1.0f - f) * out[written + k];
        }
        written += n;
    }
    // The count must match exactly; too few channels also give false, although their values have
    // been written.
    return written == count;
}

bool Resource::sampleAtPhysicalPosition(float* out, std::size_t count, const double positionMM[2], int origin,
                                        std::size_t level, bool filter, bool wrap, std::size_t slice) const
{
    // A resource without a physical size (a constant, or data that states
    // none) is addressed in unit coordinates, like the filtered look-up: a
    // constant gives its value anywhere, and no position is divided by 0.
    const double w = m_widthMM > 0.0 ? m_widthMM : 1.0, h = m_heightMM > 0.0 ? m_heightMM : 1.0;
    const float u = static_cast<float>(positionMM[0] / w);
    const float v = static_cast<float>(positionMM[1] / h);
    return sampleAtTexCoord(out, count, u, v, origin, level, filter, wrap, slice);
}

// ------------------------------------------------------------ level textures

const Texture<float>* Resource::levelTexture(Texture<float>* out, int origin, std::size_t level, bool forceCopy,
                                             const LevelDimensions* targetFormat, const double* targetSizeMM,
                                             const ColorSpecPtr& targetColorSpec) const
{
    // Returns null on failure, otherwise either a texture of this resource or out. The first kind
    // is not owned by the caller and lasts only as long as the entry's list, so forceCopy is for
    // callers that need their own data. With a target format, a level past the end is not refused
    // here, and a single entry then uses its last level.
    if (!out || isEmpty() || (targetFormat && targetFormat->channels == 0) ||
        (!targetFormat && level >= levelCount()))
        return nullptr;
    const LevelDimensions source = levelDimensions(level);
    const LevelDimensions target = targetFormat ? *targetFormat : source;
    const double targetMM[2] = {targetSizeMM ? targetSizeMM[0] : m_widthMM,
                                targetSizeMM ? targetSizeMM[1] : m_heightMM};
    bool physicalResize = false;
    if (targetSizeMM && (targetMM[0] != m_widthMM || targetMM[1] != m_heightMM)) {
        const double sx = (targetMM[0] > 0.0 && m_widthMM > 0.0) ? targetMM[0] / m_widthMM : 1.0;
        const double sy = (targetMM[1] > 0.0 && m_heightMM > 0.0) ? targetMM[1] / m_heightMM : 1.0;
        // A ratio of extreme sizes may give a count no integer holds (or NaN);
        // such a count differs from every real extent, and the resize then
        // refuses it, so it saturates instead of converting out of range.
        const auto scaled = [](std::uint64_t extent, double s) {
            const double count = std::max(static_cast<double>(extent) * s, 1.0) + 0.5;
            constexpr double kBeyondAnyExtent = 9.0e18;   // below 2^63
            return count < kBeyondAnyExtent ? static_cast<std::uint64_t>(count)
                                            : std::numeric_limits<std::uint64_t>::max();
        };
        // Only a size change that alters the rounded texel count matters: 1024 texels scaled by
        // 1.0001 stay 1024, while a factor of 1.001 gives 1025 and asks for a resize.
        physicalResize = scaled(source.width, sx) != source.width || scaled(source.height, sy) != source.height;
    }
    // Without a physical resize the source is taken at its own size in millimetres.
    const double fromMM[2] = {m_widthMM, m_heightMM};
    const double* toMM = physicalResize ? targetMM : fromMM;

    // Stays null for data that is not colour, when no target spec is given and when the conversion
    // would be an identity; the values then pass through unchanged.
    ColorTransformPtr transform;
    if (m_valueKind == Color && targetColorSpec)
        transform = convertToColorSpec(targetColorSpec->projection());
    // The channels to take from the entries, before conversion. With a transform this is its input
    // count, while the target format describes the output: 31 channels converted to 3 need a
    // format of 3 and an extraction of 31.
    std::size_t extract = target.channels;
    if (transform) {
        if (targetFormat && targetFormat->channels != transform->numOutputChannels())
            return nullptr;
        extract = transform->numInputChannels();
    }
    // An origin of -1 asks for the rows as they are stored. A single row looks the same either
    // way, so constants avoid a needless copy.
    const bool flip = origin != -1 && origin != m_textureOrigin && maxHeightAtLevel(level) >= 2;

    // The extracted data: the resource's own texture, or `work`.
    Texture<float>& work = *out;
    const Texture<float>* result = nullptr;
    Texture<float> resized;
    if (m_textureLists.size() == 1) {
        const TextureLevels& list = *m_textureLists.front();
        if (list.empty())
            return nullptr;
        const Texture<float>& t = list[std::min(level, list.size() - 1)];
        if (t.depth() != target.depth)
            return nullptr;
        // When size and channels already fit, the stored texture is used directly and nothing is
        // copied.
        if (t.width() == target.width && t.height() == target.height && t.channels() == extract && !physicalResize) {
            result = &t;
        } else if (t.channels() == extract || t.channels() == 1) {
            LUMERIX::utils::resampleToPhysicalSize(t, fromMM[0], fromMM[1], toMM[0], toMM[1], resized, target.width,
                                                   target.height);
            if (t.channels() == extract) {
                work.swap(resized);
            } else {
                // One channel is resampled once and then repeated, which costs less than
                // resampling every copy. Any other channel mismatch is refused.
                work.resize(resized.width(), resized.height(), resized.depth(), extract);
                for (std::size_t k = 0; k < extract; ++k)
                    work.copyChannel(k, 0, resized);
            }
            result = &work;
        } else {
            return nullptr;
        }
    } else {
        // Several entries must supply exactly the channels wanted; unlike a single entry, they are
        // not repeated to fill a larger count.
        if (extract != source.channels || source.depth != target.depth)
            return nullptr;
        work.resize(target.width, target.height, target.depth, extract);
        // First channel of the current entry in the joined texture, advanced in the same order as
        // channelCount sums them.
        std::size_t offset = 0;
        for (const auto& listPtr : m_textureLists) {
            if (!listPtr || listPtr->empty())
                continue;
            const Texture<float>& t = (*listPtr)[std::min(level, listPtr->size() - 1)];
            if (t.depth() != target.depth)
                return nullptr;
            // Each entry may have its own size, so only those that differ from the target are
            // resampled before their channels are copied.
            const Texture<float>* from = &t;
            if (t.width() != target.width || t.height() != target.height || physicalResize) {
                LUMERIX::utils::resampleToPhysicalSize(t, fromMM[0], fromMM[1], toMM[0], toMM[1], resized,
                                                       target.width, target.height);
                from = &resized;
            }
            for (std::size_t k = 0; k < t.channels(); ++k)
                work.copyChannel(offset + k, k, *from);
            offset += t.channels();
        }
        result = &work;
    }
    if (flip) {
        // The rows are reversed in place, so a texture still owned by the resource must be copied
        // first; flipping it directly would change this const object and everyone sharing the
        // list.
        if (result != &work) {
            work = *result;
            result = &work;
        }
        flipRows(work);
    }
    if (transform) {
        // The result goes into a separate texture because the input may be out itself, then it is
        // swapped in. A failed conversion thus never leaves half-converted values in out.
        Texture<float> converted;
        converted.resize(result->width(), result->height(), result->depth(), transform->numOutputChannels());
        if (!transform->apply(result->colorRange(), converted.colorRange()))
            return nullptr;
        out->swap(converted);
        return out;
    }
    if (forceCopy && result != out) {
        *out = *result;
        return out;
    }
    return result;
}

// ---------------------------------------------------------------- combining

Resource::ColorSpecPtr Resource::combinedColorSpec(const Resource& a, const Resource& b)
{
    const bool aColor = a.m_valueKind == Color, bColor = b.m_valueKind == Color;
    // When both are colour, the spec of a textured b wins, then that of a, then that of b. A
    // colour combined with plain values keeps its own spec, and two plain operands have none.
    if (aColor && bColor) {
        if (b.m_isTextured && b.m_colorSpec)
            return b.m_colorSpec;
        return a.m_colorSpec ? a.m_colorSpec : b.m_colorSpec;
    }
    if (aColor)
        return a.m_colorSpec;
    if (bColor)
        return b.m_colorSpec;
    return nullptr;
}

// Replaces this resource by itself multiplied by (1), increased by (2), divided by (3) or reduced
// by (4) the other one, level by level, and leaves it with a single entry. Either side may be a
// constant.
bool Resource::combine(const Resource& other, int operation)
{
    if (operation < 1 || operation > 4)
        return false;
    // Two textures must agree in physical size to within 0.00005 mm, which absorbs rounding. A
    // constant has no size to compare and fits any texture.
    if (m_isTextured && other.m_isTextured &&
        (std::fabs(m_widthMM - other.m_widthMM) > 5e-5 || std::fabs(m_heightMM - other.m_heightMM) > 5e-5))
        return false;
    if (isEmpty() || other.isEmpty())
        return false;
    const ColorSpecPtr spec = combinedColorSpec(*this, other);
    // Both operands are read in one row order, that of this resource if it is textured, so that
    // equal rows meet.
    const int origin = m_isTextured ? m_textureOrigin : other.m_textureOrigin;
    const std::size_t ownLevels = levelCount(), otherLevels = other.levelCount();
    const std::size_t levels = std::max(ownLevels, otherLevels);
    const std::size_t channels = std::max(channelCount(), other.channelCount());

    // The combined levels go into a new list, so that lists shared with a
    // cache or another resource never change.
    auto combined = std::make_shared<TextureLevels>();
    bool ok = true;
    for (std::size_t g = 0; g < levels && ok; ++g) {
        // The operand with fewer levels repeats its last one, so a constant with one level meets
        // every level of a texture.
        const std::size_t ga = std::min(g, ownLevels - 1), gb = std::min(g, otherLevels - 1);
        LevelDimensions a = levelDimensions(ga), b = other.levelDimensions(gb);
        // Both sides are asked for the larger channel count. levelTexture repeats a single channel
        // to reach it; another mismatch, such as 3 against 4 without a colour conversion, returns
        // null and ends the loop.
        a.channels = b.channels = channels;
        const std::uint64_t W = std::max(a.width, b.width), H = std::max(a.height, b.height);
        const std::uint64_t D = a.depth;
        // Only textured operands are brought to the larger size; a constant contributes one texel,
        // so resizing it would be wasted work.
        if (m_isTextured) {
            a.width = W;
            a.height = H;
        }
        if (other.m_isTextured) {
            b.width = W;
            b.height = H;
            b.depth = D;
        }
        Texture<float> bufA, bufB;
        // A colour operand is converted to the common spec, while one of another kind gets no
        // target and keeps its numbers, as a plain factor must not pass through a colour
        // transform.
        const Texture<float>* ta =
            levelTexture(&bufA, origin, ga, false, &a, nullptr, m_valueKind == Color ? spec : ColorSpecPtr());
        const Texture<float>* tb = other.levelTexture(&bufB, origin, gb, false, &b, nullptr,
                                                      other.m_valueKind == Color ? spec : ColorSpecPtr());
        if (!ta || !tb) {
            ok = false;
            break;
        }
        Texture<float> r;
        if (!other.m_isTextured) {
            // The copy is needed because ta may point into this resource's own list, which can be
            // shared.
            r = *ta;
            applyOperation(r, firstTexel(*tb), operation);
        } else if (m_isTextured) {
            r = *ta;
            applyOperation(r, *tb, operation);
        } else {
            // The constant is the left operand here, so it is spread over the texture's size
            // before the operation: 1 minus a texel of 0.25 has to give 0.75, not -0.75.
            r.resize(tb->width(), tb->height(), tb->depth(), tb->channels());
            const std::vector<float> constant = firstTexel(*ta);
            if (constant.size() != r.channels())
                LX_THROW_RUNTIME_ERROR("Texture sizes do not match!");
            r.fill(constant.data());
            applyOperation(r, *tb, operation);
        }
        combined->push_back(std::move(r));
    }
    // A failure at level 0 leaves the values as they were; one at a later level does not. The
    // colour spec, origin and kind keep their previous state in both cases.
    if (!ok) {
        // The levels combined so far replace those of the first entry.
        auto first = std::make_shared<TextureLevels>(*m_textureLists.front());
        if (first->size() < combined->size())
            first->resize(combined->size());
        for (std::size_t g = 0; g < combined->size(); ++g)
            (*first)[g] = std::move((*combined)[g]);
        m_textureLists.front() = first;
        return false;
    }
    // Done after the loop, since ta may have pointed into the old entries. The new origin must be
    // set along with them, as the rows are now stored in that order.
    m_textureLists.assign(1, combined);
    m_textureOrigin = origin;
    // A spec exists only if an operand was colour, so a plain factor multiplied by a colour
    // becomes a colour resource.
    if (spec) {
        m_colorSpec = spec;
        m_valueKind = Color;
    }
    if (m_valueKind == Other)
        m_valueKind = other.m_valueKind;
    // A constant combined with a texture takes over the texture's name, layout and physical size,
    // because the result now varies over that area.
    if (!m_isTextured && other.m_isTextured) {
        m_name = other.m_name;
        m_dimensionOrders = other.m_dimensionOrders;
        m_extraExtents = other.m_extraExtents;
        m_widthMM = other.m_widthMM;
        m_heightMM = other.m_heightMM;
        m_layout = other.m_layout;
        m_isTextured = true;
    }
    return true;
}

// --------------------------------------------------------- colour conversion

bool Resource::needsColorConversion(const ProjectionSpecPtr& target) const
{
    // Compares by ownership: neither pointer coming before the other means the same control block,
    // or both empty. Two separate spec objects with equal contents therefore count as different
    // and cause a new conversion.
    return target.owner_before(m_conversionTarget) || m_conversionTarget.owner_before(target);
}

// Must run with m_conversionMutex held exclusively, as it writes both cached members;
// convertToColorSpec takes that lock.
void Resource::updateColorTransform(const ProjectionSpecPtr& target) const
{
    // Remembered before anything can return, so a null outcome is cached too and a repeated
    // request for the same target neither recomputes nor warns again.
    m_conversionTarget = target;
    m_colorTransform.reset();
    if (m_valueKind != Color || !m_colorSpec)
        return;
    const std::size_t n = channelCount(), m = m_colorSpec->channelCount();
    ColorTransformPtr transform;
    if (n == m) {
        transform = m_colorSpec->transformTo(target, false);
    } else {
        warn("Resource '" + m_name + "' (" + std::to_string(n) + " channels) has a non-matching color spec (" +
             std::to_string(m) + " channels)" + (n == 3 ? ", assuming sRGB,E instead" : ""));
        if (n == 3)
            transform = defaultColorSpec()->transformTo(target, false);
    }
    // An identity is stored as null, which lets levelTexture skip the conversion and hand out the
    // stored texture without a copy.
    if (dynamic_cast<const IdentityColorTransform*>(transform.get()))
        transform.reset();
    m_colorTransform = transform;
}

Resource::ColorTransformPtr Resource::convertToColorSpec(const ProjectionSpecPtr& target) const
{
    {
        // Readers share the lock while the target stays the same, so parallel look-ups do not wait
        // for each other. The result is copied under the lock and stays valid if another thread
        // then switches the target.
        std::shared_lock<std::shared_mutex> lock(m_conversionMutex);
        if (!needsColorConversion(target))
            return m_colorTransform;
    }
    // A shared lock cannot be upgraded, so it is released first and the exclusive one taken
    // afterwards; that gap is why the target is tested a second time.
    std::unique_lock<std::shared_mutex> lock(m_conversionMutex);
    // Another thread may have converted meanwhile.
    if (needsColorConversion(target))
        updateColorTransform(target);
    // Only the latest target is cached, so alternating between two targets rebuilds the transform
    // at every change.
    return m_colorTransform;
}

} // namespace wvf::resource
