/*
 * Reads flake BTF data into FlakeBtf and looks up the flake colour for two directions and a
 * texture position. The readers cover a node with a patch lookup table, an older node with one
 * five-dimensional dataset, and a resource item; the first hands over to the second when the node
 * has no data resource. They all produce one half-float texture per thetaI row, with the thetaF
 * steps as its depth slices, and finish with fixCounts() and checkPatchSize(). lookup() depends on
 * this layout and takes the patch size from the first row.
 */
#include <LUMERIX/carpaint/Cpa2_BTF.h>

#include "Cpa2_Internal.h"

#include <LUMERIX/carpaint/Cpa2_Offsets.h>
#include <LUMERIX/carpaint/Microfacet.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>

#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <base/Logging.h>
#include <base/Vector.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace LUMERIX::cpa2 {

namespace detail {

// Folds only A to Z, so the result does not depend on the locale; other letters must match
// exactly.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Delivers raw half patterns whether the dataset holds floats or 16-bit values. Returns false if
// the stored element count differs from count or the read fails; bits must have room for count
// values.
bool readHalfBits(const wvf::WvfBaseNode& node, const std::string& name, std::uint16_t* bits, std::uint64_t count)
{
    constexpr int kFloatClass = 1;
    if (node.datasetElementCount(name) != count)
        return false;
    if (node.datasetScalarType(name, true) == kFloatClass) {
        // Converted by HDF5 a float would become a rounded integer, not its
        // half pattern.
        std::vector<float> floats(static_cast<std::size_t>(count));
        if (!node.readDatasetRaw(name, floats.data(), count, wvf::nativeFloatType()))
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            bits[i] = half(floats[i]).bits();
        return true;
    }
    return node.readDatasetRaw(name, bits, count, wvf::nativeUInt16Type());
}

} // namespace detail

namespace {

[[noreturn]] void badDimensions()
{
    LX_THROW_RUNTIME_ERROR("Unexpected dimensions of data property");
}

// Turns negatives into zero, as -1 cast to unsigned would become a huge step count.
std::uint64_t nonNegative(int value)
{
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

void logReading()
{
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "read flake BTF...";
}

// A stored count below the number of stored steps means the file left it
// out: the look-up then runs at twice the stored resolution.
void fixCounts(FlakeBtf& flakes)
{
    // With 9 stored steps a count of 0 becomes 18, while a count of 9 stays.
    if (flakes.numThetaF < flakes.maxThetaF)
        flakes.numThetaF = 2 * flakes.maxThetaF;
    if (flakes.numThetaI < flakes.maxThetaI)
        flakes.numThetaI = 2 * flakes.maxThetaI;
}

// The slices of each row (leading non-negative table entries); a first row
// without slices while later rows have some cannot be looked up consistently.
std::vector<std::uint64_t> sliceCounts(const std::vector<std::int32_t>& table, std::uint64_t rows,
                                       std::uint64_t columns)
{
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(rows), 0);
    for (std::uint64_t i = 0; i < rows; ++i) {
        std::uint64_t j = 0;
        // A row of 3, 5, -1, 7 counts two slices; the 7 behind the gap is not used.
        while (j < columns && table[static_cast<std::size_t>(i * columns + j)] >= 0)
            ++j;
        counts[static_cast<std::size_t>(i)] = j;
    }
    // isEmpty() and lookup() judge the whole BTF by its first row, so that row must not be the one
    // without data. A table where all rows are empty is accepted.
    if (!counts.empty() && counts[0] == 0)
        for (std::uint64_t c : counts)
            if (c != 0)
                badDimensions();
    return counts;
}

// Sizes rows to W x H x slices x C after checking the total against the
// readers' limit.
void sizeRows(FlakeBtf& flakes, const std::vector<std::uint64_t>& slices, std::uint64_t w, std::uint64_t h,
              std::uint64_t c)
{
    const std::uint64_t patch = w * h * c;
    std::uint64_t total = 0;
    for (std::uint64_t j : slices) {
        total += j;
        // Dividing the limit, rather than multiplying total by patch, avoids an overflow, and
        // max() prevents a division by zero.
        if (total > detail::kMaxValues / std::max<std::uint64_t>(patch, 1))
            badDimensions();
    }
    flakes.rows.resize(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i)
        flakes.rows[i].resize(w, h, slices[i], c);
}

// A patch of no physical size would make texture coordinate scales infinite.
void checkPatchSize(const FlakeBtf& flakes)
{
    // The negated test also rejects NaN sizes.
    if (!flakes.isEmpty() && !(flakes.patchWidthMM > 0.0f && flakes.patchHeightMM > 0.0f))
        LX_THROW_RUNTIME_ERROR("Flakes not found!");
}

// The single limits are tested first and keep w * h * c within 2^42, so the product cannot wrap in
// 64 bits before it is compared with kMaxValues.
bool patchExtentsSound(std::uint64_t w, std::uint64_t h, std::uint64_t c)
{
    return w > 0 && h > 0 && c > 0 && w <= 65536 && h <= 65536 && c <= 1024 && w * h * c <= detail::kMaxValues;
}

} // namespace

void FlakeBtf::clear()
{
    numThetaF = numThetaI = maxThetaF = maxThetaI = 0;
    patchWidthMM = patchHeightMM = 0.0f;
    rows.clear();
}

// Leaves one black texel rather than no data, so with at least one channel isEmpty() returns false
// afterwards. Counts and sizes of 1 keep divisions by them finite.
void FlakeBtf::setEmpty(std::size_t channels)
{
    clear();
    rows.resize(1);
    rows[0].resize(1, 1, 1, channels);
    std::fill(rows[0].data(), rows[0].data() + rows[0].elementCount(), half(0.0f));
    numThetaF = numThetaI = maxThetaF = maxThetaI = 1;
    patchWidthMM = patchHeightMM = 1.0f;
}

bool FlakeBtf::isEmpty() const noexcept
{
    return rows.empty() || rows.front().data() == nullptr;
}

// Takes the nearest texel within the patch and interpolates linearly over two angles: the one
// between normal and half vector picks the slice, the one between half vector and wi picks the
// row. out must hold channels() values; it gets zeros when the coordinates or angles are not
// finite.
void FlakeBtf::lookup(float* out, const float woIn[3], const float wiIn[3], const float uvIn[2], float ior,
                      bool noRefraction) const
{
    const std::size_t n = channels();
    if (n == 0)
        return;
    std::fill(out, out + n, 0.0f);
    if (numThetaF == 0)
        return;

    // Break the tiling: every other copy along v is shifted by half a patch,
    // the others mirrored in u or v.
    double u = uvIn[0];
    double v = uvIn[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return;
    // At (0.3, 1.3) floor(-v) is -2, which is even, so u moves to 0.8. At (0.3, 0.3) it is -1 and
    // the whole part of u is 0, a multiple of 3, so v becomes 0.7. At (1.2, 0.3) u becomes -0.2,
    // which wrap() later brings back into the patch.
    if (std::fmod(std::floor(-v), 2.0) == 0.0)
        u += 0.5;
    else if (std::fmod(std::trunc(std::fabs(u)), 3.0) == 0.0)
        v = 1.0 - v;
    else
        u = 1.0 - u;

    base::Vector3f wo(woIn[0], woIn[1], woIn[2]);
    base::Vector3f wi(wiIn[0], wiIn[1], wiIn[2]);
    if (!noRefraction) {
        // Inside the coat, turned back up; a direction that cannot enter
        // stays as it is.
        for (base::Vector3f* d : {&wo, &wi}) {
            base::Vector3f bent;
            float reflectance = 0.0f;
            if (!carpaint::refractWithFresnel(*d, 1.0f, ior, bent, reflectance))
                *d = base::Vector3f(bent.x(), bent.y(), -bent.z());
        }
    }
    base::Vector3f h = wo + wi;
    h.normalize();
    base::Vector3f l = wi;
    l.normalize();
    const float thetaH = std::acos(std::clamp(h.z(), -1.0f, 1.0f));
    const float thetaD = std::acos(std::clamp(base::dot(h, l), -1.0f, 1.0f));

    const double quarter = base::kPi / 2.0;
    const float steps = static_cast<float>(numThetaF);
    // Both angles are measured in numThetaF steps, even the one that picks the row. With 18 steps,
    // 32 degrees gives 6.4, so slice 6 weighs 0.6 and slice 7 weighs 0.4.
    const float xF = static_cast<float>(thetaH / quarter) * steps;
    const float xI = static_cast<float>(thetaD / quarter) * steps;
    // Converting NaN or infinity to an integer is undefined, so such angles must end here.
    if (!std::isfinite(xF) || !std::isfinite(xI))
        return;
    const std::uint64_t iF = static_cast<std::uint64_t>(std::floor(xF)) % numThetaF;
    const std::uint64_t iI = static_cast<std::uint64_t>(std::floor(xI)) % numThetaF;
    const float wF = xF - static_cast<float>(iF);
    const float wI = xI - static_cast<float>(iI);

    std::uint64_t r0 = iI;
    std::uint64_t r1 = iI + 1;
    float o0[2] = {0.0f, 0.0f};
    float o1[2] = {0.0f, 0.0f};
    // With fewer thetaI than thetaF steps, neighbouring steps can share a stored row and differ
    // only by their flakeOffset() shift. For numThetaF 18 and numThetaI 6, steps 7 and 8 scale to
    // 2.33 and 2.67, and both read row 2.
    if (numThetaI < numThetaF) {
        r0 = static_cast<std::uint64_t>(std::floor(static_cast<float>(numThetaI) * static_cast<float>(iI) / steps));
        r1 = static_cast<std::uint64_t>(
            std::floor(static_cast<float>(numThetaI) * static_cast<float>(iI + 1) / steps));
        std::memcpy(o0, flakeOffset(iI), sizeof o0);
        std::memcpy(o1, flakeOffset(iI + 1), sizeof o1);
    }

    const utils::Texture<half>& first = rows.front();
    const double w = static_cast<double>(first.width());
    const double hgt = static_cast<double>(first.height());
    const auto wrap = [](double x, double size) {
        // fmod keeps the sign of its first argument, so -3 in a width of 64 needs the size added
        // to become 61.
        double r = std::fmod(std::floor(x), size);
        if (r < 0.0)
            r += size;
        return static_cast<std::size_t>(r);
    };
    // Offsets are added before scaling, so they are fractions of a patch, not texels.
    const std::size_t x0 = wrap((o0[0] + u) * w, w), y0 = wrap((o0[1] + v) * hgt, hgt);
    const std::size_t x1 = wrap((o1[0] + u) * w, w), y1 = wrap((o1[1] + v) * hgt, hgt);

    // Texel (x, y) of slice s of row r; null (zeros) where that row or slice
    // is missing.
    const auto texel = [&](std::uint64_t r, std::size_t x, std::size_t y, std::uint64_t s) -> const half* {
        if (r >= rows.size())
            return nullptr;
        const utils::Texture<half>& row = rows[static_cast<std::size_t>(r)];
        // x and y were wrapped for the size of the first row, so a row of another size counts as
        // missing.
        if (s >= row.depth() || row.width() != first.width() || row.height() != first.height() ||
            row.channels() != n)
            return nullptr;
        return row.texel(x, y, static_cast<std::size_t>(s));
    };
    const half* a = texel(r0, x0, y0, iF);
    const half* b = texel(r0, x0, y0, iF + 1);
    const half* c = texel(r1, x1, y1, iF);
    const half* d = texel(r1, x1, y1, iF + 1);
    for (std::size_t k = 0; k < n; ++k) {
        const float va = a ? static_cast<float>(a[k]) : 0.0f;
        const float vb = b ? static_cast<float>(b[k]) : 0.0f;
        const float vc = c ? static_cast<float>(c[k]) : 0.0f;
        const float vd = d ? static_cast<float>(d[k]) : 0.0f;
        const float low = va * (1.0f - wF) + vb * wF;
        const float high = vc * (1.0f - wF) + vd * wF;
        out[k] = low * (1.0f - wI) + high * wI;
    }
}

// The lookup table gives, per thetaI row and thetaF column, the index of the data source with that
// patch, and the first source fixes the shape for the others. A null node or a missing table
// leaves flakes without rows; after an exception they may be partly filled.
void readFlakeBtf(FlakeBtf& flakes, wvf::WvfRepresentationNode* node)
{
    flakes.clear();
    if (!node)
        return;
    if (!detail::equalsIgnoringCase(wvf::readTabulatedBrdfType(*node).name(), L"ThetaFI"))
        LX_THROW_RUNTIME_ERROR("Only ThetaFI type supported");
    flakes.numThetaF = nonNegative(wvf::readNumThetaF(*node, 0));
    flakes.numThetaI = nonNegative(wvf::readNumThetaI(*node, 0));

    wvf::WvfResourceLookupOperatorNode* data = node->channelResourceOrCreate("Data", "legacy.Data", false);
    if (!data) {
        readLegacyFlakeBtf(flakes, node);
        return;
    }
    wvf::WvfDataNode* first = data->dataSource(0);
    if (!first)
        LX_THROW_RUNTIME_ERROR("Patch not found!");
    logReading();
    flakes.patchWidthMM = first->widthMM(0.0f, false);
    flakes.patchHeightMM = first->heightMM(0.0f, false);
    // The dataset is ordered height, width, channels, hence the swapped first two arguments below.
    const std::vector<std::uint64_t> shape = first->datasetShape("Data");
    if (shape.size() != 3 || !patchExtentsSound(shape[1], shape[0], shape[2]))
        badDimensions();
    const std::uint64_t h = shape[0], w = shape[1], c = shape[2];

    std::uint64_t rows = 0, columns = 0;
    std::vector<std::int32_t> table;
    auto* flakesNode = dynamic_cast<wvf::WvfFlakesBtfNode*>(node);
    if (flakesNode && flakesNode->patchesLookupTableShape(rows, columns) && rows * columns > 0) {
        if (rows > detail::kMaxValues || columns > detail::kMaxValues || rows * columns > detail::kMaxValues)
            badDimensions();
        table.resize(static_cast<std::size_t>(rows * columns));
        if (!flakesNode->patchesLookupTable(table.data(), rows * columns))
            badDimensions();
    } else {
        rows = columns = 0;
    }
    flakes.maxThetaI = rows;
    flakes.maxThetaF = columns;
    const std::vector<std::uint64_t> slices = sliceCounts(table, rows, columns);
    sizeRows(flakes, slices, w, h, c);
    std::vector<std::uint16_t> bits(static_cast<std::size_t>(w * h * c));
    for (std::uint64_t i = 0; i < rows; ++i) {
        utils::Texture<half>& row = flakes.rows[static_cast<std::size_t>(i)];
        for (std::uint64_t k = 0; k < slices[static_cast<std::size_t>(i)]; ++k) {
            // sliceCounts() counted only entries of zero or more, so the cast to unsigned below
            // keeps the value.
            const std::int32_t index = table[static_cast<std::size_t>(i * columns + k)];
            wvf::WvfDataNode* patch = data->dataSource(static_cast<std::size_t>(index));
            if (!patch)
                LX_THROW_RUNTIME_ERROR("Patch not found!");
            if (patch->datasetShape("Data") != shape)
                badDimensions();
            if (!detail::readHalfBits(*patch, "Data", bits.data(), bits.size()))
                LX_THROW_RUNTIME_ERROR("Reading data from resource failed");
            // One run of writes fills the whole slice, which relies on the texture nesting rows,
            // columns and channels as the dataset does.
            half* to = row.texel(0, 0, static_cast<std::size_t>(k));
            for (std::size_t e = 0; e < bits.size(); ++e)
                to[e].setBits(bits[e]);
        }
    }
    // These come last: fixCounts() needs the stored step numbers, and checkPatchSize() needs the
    // rows sized to tell whether there are flakes.
    fixCounts(flakes);
    checkPatchSize(flakes);
}

// Expects one dataset ordered thetaI row, thetaF slice, height, width, channels. flakes is not
// cleared here, and a null node leaves it as it was.
void readLegacyFlakeBtf(FlakeBtf& flakes, wvf::WvfRepresentationNode* node)
{
    if (!node)
        return;
    const std::vector<std::uint64_t> shape = node->datasetShape("Data");
    if (shape.size() != 5)
        badDimensions();
    flakes.numThetaF = nonNegative(wvf::readNumThetaF(*node, 0));
    flakes.numThetaI = nonNegative(wvf::readNumThetaI(*node, 0));
    logReading();
    const std::uint64_t rowCount = shape[0], sliceCount = shape[1];
    const std::uint64_t h = shape[2], w = shape[3], c = shape[4];
    // patchExtentsSound() must go first, as it rules out a zero divisor; dividing the limit by the
    // patch size avoids forming the full product before it is known to fit.
    if (!patchExtentsSound(w, h, c) || rowCount > detail::kMaxValues || sliceCount > detail::kMaxValues ||
        rowCount * sliceCount > detail::kMaxValues / (w * h * c))
        badDimensions();
    flakes.maxThetaF = sliceCount;
    flakes.maxThetaI = rowCount;
    const std::uint64_t patch = w * h * c;
    std::vector<std::uint16_t> all(static_cast<std::size_t>(rowCount * sliceCount * patch));
    if (!all.empty() && !detail::readHalfBits(*node, "Data", all.data(), all.size()))
        LX_THROW_RUNTIME_ERROR("Reading data from resource failed");

    // Each row ends at its first slice of zeros (either sign); NaN counts as
    // a value.
    const auto allZero = [&](std::uint64_t i, std::uint64_t f) {
        const std::uint16_t* p = all.data() + (i * sliceCount + f) * patch;
        for (std::uint64_t k = 0; k < patch; ++k)
            if ((p[k] & 0x7fff) != 0)
                return false;
        return true;
    };
    std::vector<std::uint64_t> slices(static_cast<std::size_t>(rowCount), 0);
    for (std::uint64_t i = 0; i < rowCount; ++i) {
        std::uint64_t j = 0;
        while (j < sliceCount && !allZero(i, j))
            ++j;
        slices[static_cast<std::size_t>(i)] = j;
    }
    if (!slices.empty() && slices[0] == 0)
        for (std::uint64_t j : slices)
            if (j != 0)
                badDimensions();
    sizeRows(flakes, slices, w, h, c);
    for (std::uint64_t i = 0; i < rowCount; ++i) {
        const std::uint64_t j = slices[static_cast<std::size_t>(i)];
        half* to = flakes.rows[static_cast<std::size_t>(i)].data();
        // Source rows have a fixed stride of sliceCount patches, while the target holds only the j
        // used ones: with 10 slices of 4 values each, row 2 starts at value 80.
        const std::uint16_t* from = all.data() + i * sliceCount * patch;
        for (std::uint64_t e = 0; e < j * patch; ++e)
            to[e].setBits(from[e]);
    }
    flakes.patchWidthMM = node->widthMM();
    flakes.patchHeightMM = node->heightMM();
    fixCounts(flakes);
    checkPatchSize(flakes);
}

// Builds the same layout from a resource item. Here the stored step numbers come from properties,
// not from the shape of the table, so they have to be checked against its length.
void readFlakeBtf(FlakeBtf& flakes, const wvf::resource::WvfRepresentationItem* item)
{
    using wvf::resource::ERepresentationParameter;
    flakes.clear();
    if (!item)
        return;
    if (!detail::equalsIgnoringCase(item->getStringProperty("Type"), L"ThetaFI"))
        LX_THROW_RUNTIME_ERROR("Only ThetaFI type supported");
    flakes.numThetaF = nonNegative(item->getIntProperty("NumThetaF"));
    flakes.numThetaI = nonNegative(item->getIntProperty("NumThetaI"));
    flakes.maxThetaF = nonNegative(item->getIntProperty("MaxThetaF"));
    flakes.maxThetaI = nonNegative(item->getIntProperty("MaxThetaI"));

    const wvf::resource::WvfResourceItem* patches = item->findResource(ERepresentationParameter::FlakesBtfData, false);
    const std::shared_ptr<wvf::resource::Resource> resource = patches ? patches->resource(false) : nullptr;
    const auto firstLevel = [&](std::size_t entry) -> const utils::Texture<float>* {
        const auto& entries = resource->entries();
        if (entry >= entries.size() || !entries[entry] || entries[entry]->empty())
            return nullptr;
        return &(*entries[entry])[0];
    };
    // resource is tested first because firstLevel() dereferences it.
    if (!resource || !firstLevel(0))
        LX_THROW_RUNTIME_ERROR("Flakes not found!");
    logReading();
    double sizeMM[2] = {0.0, 0.0};
    resource->physicalSize(sizeMM);
    flakes.patchWidthMM = static_cast<float>(sizeMM[0]);
    flakes.patchHeightMM = static_cast<float>(sizeMM[1]);
    std::uint32_t size[2] = {0, 0};
    resource->levelSize(0, size);
    const std::uint64_t w = size[0], h = size[1], c = firstLevel(0)->channels();

    const std::vector<std::int32_t> table = item->getIntVectorProperty("PatchesLookupTable");
    const std::uint64_t rows = flakes.maxThetaI, columns = flakes.maxThetaF;
    // sliceCounts() reads rows * columns entries without a check of its own, so a shorter table is
    // refused; a longer one is accepted.
    if (rows * columns > table.size())
        LX_THROW_RUNTIME_ERROR("Patch not found!");
    const std::vector<std::uint64_t> slices = sliceCounts(table, rows, columns);
    bool anySlice = false;
    for (std::uint64_t j : slices)
        anySlice = anySlice || j != 0;
    // Without slices there are no values to store, so the extents do not matter and the BTF ends
    // up empty.
    if (anySlice && !patchExtentsSound(w, h, c))
        badDimensions();
    sizeRows(flakes, slices, w, h, c);
    for (std::uint64_t i = 0; i < rows; ++i) {
        utils::Texture<half>& row = flakes.rows[static_cast<std::size_t>(i)];
        for (std::uint64_t k = 0; k < slices[static_cast<std::size_t>(i)]; ++k) {
            const std::int32_t index = table[static_cast<std::size_t>(i * columns + k)];
            const utils::Texture<float>* patch = firstLevel(static_cast<std::size_t>(index));
            if (!patch)
                LX_THROW_RUNTIME_ERROR("Patch not found!");
            if (patch->width() != w || patch->height() != h || patch->depth() != 1 || patch->channels() != c)
                badDimensions();
            half* to = row.texel(0, 0, static_cast<std::size_t>(k));
            const float* from = patch->data();
            // The source holds float values, so each is rounded to half precision, unlike the bit
            // patterns that the node readers copy.
            for (std::uint64_t e = 0; e < w * h * c; ++e)
                to[e] = half(from[e]);
        }
    }
    fixCounts(flakes);
    checkPatchSize(flakes);
}

} // namespace LUMERIX::cpa2
