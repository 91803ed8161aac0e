// Storing float textures into resource nodes: data arrays, uniform values,
// trichromatic colours, MIP maps, MIP chains and textures written back in the
// dimension order they were read with.

#include <Wvf/WvfNodeWriting.h>

#include <Wvf/WvfNodes.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <limits>

namespace wvf {

bool WvfBaseNode::writeFloat3(const std::string& name, const float values[3])
{
    const std::uint64_t dims[1] = {3};
    return writeFloatArray(name, values, 1, dims);
}

namespace {

using LUMERIX::utils::Texture;

// The node as T: itself when it is one, else a new T under its name in its
// parent, replacing it. Null without a parent or when the creation fails.
template <class T>
T* ensureClass(WvfBaseNode* node)
{
    if (!node)
        return nullptr;
    if (T* same = dynamic_cast<T*>(node))
        return same;
    WvfBaseNode* parent = node->parent();
    if (!parent)
        return nullptr;
    // The name is copied first, because creating the child replaces the node it comes from.
    // Callers must go on with the returned pointer, not with the node they passed in.
    const std::string name = node->name();
    return dynamic_cast<T*>(parent->createChild(name, T::staticTypeKey(), true));
}

// A MIP map in place of the node, without levels.
WvfMipMapNode* emptyMipMap(WvfBaseNode* node)
{
    // Noted before ensureClass(), since old levels can exist only in a node that was a MIP map
    // already.
    const bool reused = dynamic_cast<WvfMipMapNode*>(node) != nullptr;
    WvfMipMapNode* mip = ensureClass<WvfMipMapNode>(node);
    if (mip && reused && !mip->removeAllChildren())
        return nullptr;
    return mip;
}

// Slowest-varying dimension first, as the values lie in memory; a depth of 1 is left out. A
// texture 4 wide and 2 high with 3 channels gives {2, 4, 3}, and with a depth of 5 {5, 2, 4, 3}.
std::vector<std::uint64_t> textureExtents(const Texture<float>& t)
{
    if (t.depth() == 1)
        return {t.height(), t.width(), t.channels()};
    return {t.depth(), t.height(), t.width(), t.channels()};
}

bool writeTextureData(WvfBaseNode* node, const Texture<float>& texture)
{
    WvfDataNode* data = ensureClass<WvfDataNode>(node);
    if (!data)
        return false;
    const std::vector<std::uint64_t> extents = textureExtents(texture);
    return data->writeFloatArray("Data", texture.data(), static_cast<int>(extents.size()), extents.data());
}

// The exact 2 x 2 mean for even extents: the area average of a halving, with
// no footprint tables. Rows are split over threads; each writes its own rows.
void halveEven(const Texture<float>& source, Texture<float>& target)
{
    const std::size_t W = source.width(), H = source.height(), D = source.depth(), C = source.channels();
    // Even, non-zero extents are the caller's duty: an odd last column or row would be dropped,
    // and a width of zero would make the division by rowOut below fail.
    const std::size_t w = W / 2, h = H / 2;
    target.resize(w, h, D, C);
    const float* src = source.data();
    float* dst = target.data();
    const std::size_t rowIn = W * C, rowOut = w * C;
    LUMERIX::utils::detail::LoopSplit split;
    // Gives a thread at least about 16384 output floats, so that starting it pays. With 1024
    // output pixels of 3 channels a row has 3072 floats, and 16384 / 3072 + 1 makes 6 rows.
    split.minItemsPerThread = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, (std::size_t(1) << 14) / rowOut + 1));
    split.maxThreads = LUMERIX::utils::detail::kMemoryBoundThreads;
    LUMERIX::utils::detail::parallelFor(0, static_cast<std::ptrdiff_t>(D * h), split,
                                        [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t line = first; line < last; ++line) {
            const std::size_t z = static_cast<std::size_t>(line) / h, y = static_cast<std::size_t>(line) % h;
            const float* a = src + (z * H + 2 * y) * rowIn;
            const float* b = a + rowIn;
            float* out = dst + static_cast<std::size_t>(line) * rowOut;
            for (std::size_t x = 0; x < w; ++x) {
                const float* a0 = a + 2 * x * C;
                const float* b0 = b + 2 * x * C;
                for (std::size_t c = 0; c < C; ++c)
                    out[x * C + c] = ((a0[c] + a0[C + c]) + (b0[c] + b0[C + c])) * 0.25f;
            }
        }
    });
}

} // namespace

// Level 0 is the texture itself; further levels halve width and height, rounded down but not below
// 1, until both are 1. A 5 x 4 texture gives 5 x 4, 2 x 2 and 1 x 1. An empty texture gives no
// levels.
void buildMipLevels(const FloatTexture& texture, std::vector<FloatTexture>& levels)
{
    levels.clear();
    if (texture.elementCount() == 0 || texture.width() == 0 || texture.height() == 0)
        return;
    levels.push_back(texture);
    while (levels.back().width() >= 2 || levels.back().height() >= 2) {
        const Texture<float>& last = levels.back();
        const std::size_t w = std::max<std::size_t>(last.width() / 2, 1);
        const std::size_t h = std::max<std::size_t>(last.height() / 2, 1);
        Texture<float> next;
        // The plain mean needs both extents even; 5 x 4, or 4 x 1 with its height of 1, goes
        // through the box filter instead.
        if (last.width() % 2 == 0 && last.height() % 2 == 0)
            halveEven(last, next);
        else
            LUMERIX::utils::resampleBox(last, w, h, next);
        // The reference `last` points into the vector, which may reallocate here, so the next
        // level is finished in a texture of its own first.
        levels.push_back(std::move(next));
    }
}

bool writeDataArray(WvfBaseNode* node, const std::vector<float>& values, const std::vector<std::uint64_t>& extents)
{
    // No extents count as no values. The division tests for overflow before the product is formed,
    // so that a wrapped count cannot match by chance.
    std::uint64_t count = extents.empty() ? 0 : 1;
    for (std::uint64_t e : extents) {
        if (e != 0 && count > std::numeric_limits<std::uint64_t>::max() / e)
            return false;
        count *= e;
    }
    if (count != values.size())
        return false;
    // The node is touched only after the count has matched, since ensureClass() may replace it.
    WvfDataNode* data = ensureClass<WvfDataNode>(node);
    return data && data->writeFloatArray("Data", values.data(), static_cast<int>(extents.size()), extents.data());
}

bool writeUniformValues(WvfBaseNode* node, const std::vector<float>& values)
{
    WvfUniformNode* uniform = ensureClass<WvfUniformNode>(node);
    return uniform && uniform->writeFloatVector("Data", values);
}

bool writeColorValues(WvfBaseNode* node, const float values[3])
{
    WvfTrichromaticColorNode* color = ensureClass<WvfTrichromaticColorNode>(node);
    return color && color->writeFloat3("Values", values);
}

// A MIP map is made only from more than one texel. A single texel with three channels goes into
// the node as a colour if the node is a trichromatic colour already; other textures end in a data
// node.
bool writeTexture(WvfBaseNode* node, const FloatTexture& texture, bool asMipMap)
{
    if (!node)
        return false;
    const std::size_t texels = texture.width() * texture.height() * texture.depth();
    if (asMipMap && texels > 1) {
        WvfMipMapNode* mip = emptyMipMap(node);
        if (!mip)
            return false;
        std::vector<FloatTexture> chain;
        buildMipLevels(texture, chain);
        for (const FloatTexture& level : chain) {
            WvfDataNode* target = mip->appendLevel();
            // A level that cannot be stored is lost data: the save failed.
            if (!target || !writeTexture(target, level, false))
                return false;
        }
        return true;
    }
    if (texels == 1 && texture.channels() == 3 && dynamic_cast<WvfTrichromaticColorNode*>(node))
        return writeColorValues(node, texture.data());
    return writeTextureData(node, texture);
}

// Several textures become the levels of a MIP map as they are, with none computed. A single one
// goes through writeTexture(), or becomes a uniform vector when it has at most one texel and
// forceTexture is off.
bool writeTextures(WvfBaseNode* node, const std::vector<FloatTexture>& textures, bool forceTexture)
{
    if (!node || textures.empty())
        return false;
    if (textures.size() == 1) {
        const FloatTexture& t = textures.front();
        if (t.width() * t.height() * t.depth() > 1 || forceTexture)
            return writeTexture(node, t, false);
        return writeUniformValues(node, std::vector<float>(t.data(), t.data() + t.elementCount()));
    }
    WvfMipMapNode* mip = emptyMipMap(node);
    if (!mip)
        return false;
    for (const FloatTexture& t : textures) {
        WvfDataNode* level = mip->appendLevel();
        if (!level || !writeTexture(level, t, false))
            return false;
    }
    return true;
}

// order[i] is the stored position of texture dimension i, counted as height, width, then the
// extents. With height 4, width 8, extents {3} and order {2, 0, 1}, inverse becomes {1, 2, 0} and
// the stored shape {8, 3, 4}.
bool writeTextureWithOrder(WvfBaseNode* node, const FloatTexture& texture, const std::vector<std::size_t>& order,
                           const std::vector<std::size_t>& extents)
{
    if (order.empty() || extents.empty())
        return writeTexture(node, texture, false);
    std::vector<std::uint64_t> source{texture.height(), texture.width()};
    source.insert(source.end(), extents.begin(), extents.end());
    if (order.size() != source.size())
        return false;
    // The extents must cover exactly the texture's values, so that nothing is
    // read beyond them.
    std::uint64_t count = 1;
    for (std::uint64_t e : source) {
        if (e == 0 || count > std::numeric_limits<std::uint64_t>::max() / e)
            return false;
        count *= e;
    }
    if (count != texture.elementCount())
        return false;
    // order.size() is not a valid position and so marks one not yet taken; {0, 0, 1} is refused at
    // its second entry. What passes is a permutation.
    std::vector<std::size_t> inverse(order.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= order.size() || inverse[order[i]] != order.size())
            return false;
        inverse[order[i]] = i;
    }
    std::vector<float> values(texture.elementCount());
    if (!reorderDimensions(texture.data(), values.data(), source, inverse))
        return false;
    std::vector<std::uint64_t> stored(inverse.size());
    for (std::size_t k = 0; k < inverse.size(); ++k)
        stored[k] = source[inverse[k]];
    return writeDataArray(node, values, stored);
}

// The levels share the order and the further extents, while height and width come from the texture
// of the level. Without an order or extents this is writeTextures(), where a single texel becomes
// a uniform vector.
bool writeTexturesWithOrder(WvfBaseNode* node, const std::vector<FloatTexture>& textures,
                            const std::vector<std::size_t>& order, const std::vector<std::size_t>& extents)
{
    if (order.empty() || extents.empty())
        return writeTextures(node, textures, false);
    if (!node || textures.empty())
        return false;
    if (textures.size() == 1)
        return writeTextureWithOrder(node, textures.front(), order, extents);
    WvfMipMapNode* mip = emptyMipMap(node);
    if (!mip)
        return false;
    for (const FloatTexture& t : textures) {
        WvfDataNode* level = mip->appendLevel();
        if (!level || !writeTextureWithOrder(level, t, order, extents))
            return false;
    }
    return true;
}

} // namespace wvf
