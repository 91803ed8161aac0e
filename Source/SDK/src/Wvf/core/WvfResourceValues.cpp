// The values of resource nodes: single values, colour triples, spectra, and
// "Data" arrays read into float textures, directly or through MIP levels and
// enumeration members.

#include <Wvf/WvfResourceNodes.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

#include <LUMERIX/utils/Texture.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wvf {
namespace {

// Whether `order` is a permutation of 0 .. rank-1.
bool isPermutation(const std::vector<std::size_t>& order, std::size_t rank)
{
    if (order.size() != rank)
        return false;
    std::vector<bool> seen(rank, false);
    for (std::size_t k : order) {
        if (k >= rank || seen[k])
            return false;
        seen[k] = true;
    }
    return true;
}

// Whether reading `count` floats of the dataset is plausible for what the
// file stores, so that declared extents cannot make us allocate without bound.
bool plausibleFloats(const WvfBaseNode& node, const std::string& name, std::uint64_t count)
{
    if (count > std::numeric_limits<std::uint64_t>::max() / sizeof(float))
        return false;
    hdf::Handle dataset = FileStorage::openDataset(node, name);
    return dataset && hdf::plausibleReadSize(dataset.get(), count * sizeof(float));
}

// Copies the n0 runs of N values (n1 when N is 0) of one destination row
// position: run j starts at in + j * s0, its values lie s1 apart.
template <std::size_t N>
inline float* copyRuns(const float* in, std::uint64_t n0, std::uint64_t s0, std::uint64_t n1, std::uint64_t s1,
                       float* out)
{
    for (std::uint64_t j = 0; j < n0; ++j) {
        const float* run = in + j * s0;
        if constexpr (N > 0) {
            std::memcpy(out, run, N * sizeof(float));
            out += N;
        } else {
            if (s1 == 1)
                std::memcpy(out, run, n1 * sizeof(float));
            else
                for (std::uint64_t i = 0; i < n1; ++i)
                    out[i] = run[i * s1];
            out += n1;
        }
    }
    return out;
}

// The walk of reorderDimensions over the destination in stored order: its
// dimension k has extent e[k] and source stride t[k]. The three innermost
// destination dimensions are plain loops; an odometer steps the others. N is
// the length of the innermost run when that is short and contiguous in the
// source (a few parameters per texel, the common case), 0 otherwise.
//
// The destination is written once and not read again here. Plain stores
// would first fetch every line written from memory, which costs about as
// much as the whole read from the file, so short runs are streamed past the
// cache where the destination allows: runs of four directly, other short
// runs through a cached row of texels.
template <std::size_t N>
void walkDestination(const float* source, float* out, const std::vector<std::uint64_t>& e,
                     const std::vector<std::uint64_t>& t)
{
    const std::size_t rank = e.size();
    const std::uint64_t n1 = e[rank - 1], s1 = t[rank - 1];
    const std::uint64_t n0 = e[rank - 2], s0 = t[rank - 2];
    const std::uint64_t n2 = e[rank - 3], s2 = t[rank - 3];
    const std::size_t outer = rank - 3;
    std::vector<std::uint64_t> index(outer, 0);
    std::uint64_t blocks = 1;
    for (std::size_t k = 0; k < outer; ++k)
        blocks *= e[k];

#if defined(__SSE2__)
    constexpr std::uint64_t kStagedValues = 1u << 16;
    const std::uint64_t rowValues = n2 * n0 * N;
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
    const bool direct = N == 4 && aligned;
    const bool staged = N > 0 && N != 4 && aligned && rowValues % 4 == 0 && rowValues <= kStagedValues;
    std::unique_ptr<float[]> stage(staged ? new float[rowValues] : nullptr);
#endif

    std::uint64_t base = 0;
    for (; blocks > 0; --blocks) {
        const float* row = source + base;
#if defined(__SSE2__)
        if (direct) {
            for (std::uint64_t k2 = 0; k2 < n2; ++k2)
                for (std::uint64_t j = 0; j < n0; ++j, out += 4)
                    _mm_stream_ps(out, _mm_loadu_ps(row + k2 * s2 + j * s0));
        } else if (staged) {
            float* to = stage.get();
            for (std::uint64_t k2 = 0; k2 < n2; ++k2)
                to = copyRuns<N>(row + k2 * s2, n0, s0, n1, s1, to);
            for (std::uint64_t q = 0; q < rowValues; q += 4)
                _mm_stream_ps(out + q, _mm_loadu_ps(stage.get() + q));
            out += rowValues;
        } else
#endif
        {
            for (std::uint64_t k2 = 0; k2 < n2; ++k2)
                out = copyRuns<N>(row + k2 * s2, n0, s0, n1, s1, out);
        }
        for (std::size_t k = outer; k-- > 0;) {
            base += t[k];
            if (++index[k] < e[k])
                break;
            base -= t[k] * e[k];
            index[k] = 0;
        }
    }
#if defined(__SSE2__)
    if (direct || staged)
        _mm_sfence();   // the streamed stores are seen before the caller reads
#endif
}

// Reads "Data" of extents d into `texture` (already sized) rearranged by the
// order o. The image rows (source dimension o[0]) are read in blocks of whole
// chunks into a small buffer and rearranged from there, so no copy of the
// whole dataset is made and every chunk is inflated once.
bool readReordered(const WvfDataNode& node, const std::vector<std::uint64_t>& d, const std::vector<std::size_t>& o,
                   std::uint64_t total, float* texture)
{
    const EDatatype marker = node.datasetDatatype("Data");
    if (!marker.isNone() && marker.name() == L"half") {
        // Halves are widened by the whole-dataset reader only.
        std::unique_ptr<float[]> stored(new float[total]);
        return node.readFloatArray("Data", stored.get(), total) && reorderDimensions(stored.get(), texture, d, o);
    }
    const std::uint64_t rows = d[o[0]];
    const std::uint64_t rowValues = total / rows;
    if (rowValues == 0)
        return false;   // an empty extent beside the image axes: nothing to arrange

    static const std::string kData = "Data";
    const KeptDatasetRead read(node, kData);
    hdf::Handle dataset = FileStorage::openDataset(node, kData);
    hdf::Handle fileSpace = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    hdf::Handle properties = hdf::plistHandle(dataset ? H5Dget_create_plist(dataset.get()) : -1);
    if (!fileSpace || !properties)
        return false;
    // Blocks of a few MiB stay in the cache between the read and the
    // rearrangement; a chunked dataset is read in whole chunk rows.
    std::uint64_t chunkRows = 1;
    if (H5Pget_layout(properties.get()) == H5D_CHUNKED) {
        std::vector<hsize_t> chunk(H5S_MAX_RANK, 0);
        const int chunkRank = H5Pget_chunk(properties.get(), H5S_MAX_RANK, chunk.data());
        if (chunkRank > 0 && o[0] < static_cast<std::size_t>(chunkRank) && chunk[o[0]] > 0)
            chunkRows = std::min<std::uint64_t>(chunk[o[0]], rows);
    }
    constexpr std::uint64_t kBlockBytes = 1u << 20;
    std::uint64_t blockRows = std::max<std::uint64_t>(1, kBlockBytes / sizeof(float) / rowValues);
    blockRows = std::min<std::uint64_t>(rows, (blockRows + chunkRows - 1) / chunkRows * chunkRows);
    std::unique_ptr<float[]> block(new float[blockRows * rowValues]);

    // The memory space has the shape of the selection, so that HDF5 maps
    // chunks to memory by blocks instead of element by element.
    std::vector<hsize_t> start(d.size(), 0), count(d.begin(), d.end());
    std::vector<std::uint64_t> blockExtents = d;
    for (std::uint64_t y = 0; y < rows; y += blockRows) {
        const std::uint64_t h = std::min(blockRows, rows - y);
        start[o[0]] = y;
        count[o[0]] = h;
        blockExtents[o[0]] = h;
        hdf::Handle memory = hdf::spaceHandle(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr));
        if (!memory ||
            H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr) < 0 ||
            H5Dread(dataset.get(), H5T_NATIVE_FLOAT, memory.get(), fileSpace.get(), H5P_DEFAULT, block.get()) < 0 ||
            !reorderDimensions(block.get(), texture + y * rowValues, blockExtents, o))
            return false;
    }
    hdf::countDatasetRead();
    return true;
}

} // namespace

// ---- Dimension orders ---------------------------------------------------------------------

bool dimensionOrder(const std::vector<std::wstring>& layout, std::vector<std::size_t>& order)
{
    order.clear();
    std::size_t u = 0, v = 0;
    bool haveU = false, haveV = false;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == L"U") {
            u = i;
            haveU = true;
        } else if (layout[i] == L"V") {
            v = i;
            haveV = true;
        } else {
            others.push_back(i);
        }
    }
    if (!haveU || !haveV)
        return false;
    order = {v, u};
    order.insert(order.end(), others.begin(), others.end());
    return true;
}

std::vector<std::size_t> defaultDimensionOrder(std::size_t rank)
{
    if (rank == 4)
        return {1, 2, 0, 3};
    std::vector<std::size_t> order(rank);
    std::iota(order.begin(), order.end(), std::size_t(0));
    return order;
}

bool reorderDimensions(const float* source, float* destination, const std::vector<std::uint64_t>& extents,
                       const std::vector<std::size_t>& order)
{
    const std::size_t rank = extents.size();
    if (rank == 0 || order.size() != rank)
        return false;
    if (rank == 1) {
        std::copy(source, source + extents[0], destination);
        return true;
    }
    if (!isPermutation(order, rank) ||
        std::any_of(extents.begin(), extents.end(), [](std::uint64_t e) { return e == 0; }))
        return false;
    std::uint64_t total = 0;
    if (!hdf::elementCount(static_cast<int>(rank), extents.data(), total))
        return false;
    std::vector<std::size_t> identity(rank);
    std::iota(identity.begin(), identity.end(), std::size_t(0));
    if (order == identity || total == 1) {
        std::copy(source, source + total, destination);
        return true;
    }
    // Destination extents and the source stride of each destination
    // dimension; a 2-D array gets a leading dimension of extent 1.
    std::vector<std::uint64_t> sourceStride(rank);
    std::uint64_t stride = 1;
    for (std::size_t j = rank; j-- > 0;) {
        sourceStride[j] = stride;
        stride *= extents[j];
    }
    std::vector<std::uint64_t> e, t;
    if (rank == 2) {
        e.push_back(1);
        t.push_back(0);
    }
    for (std::size_t k = 0; k < rank; ++k) {
        e.push_back(extents[order[k]]);
        t.push_back(sourceStride[order[k]]);
    }
    const std::uint64_t run = t.back() == 1 ? e.back() : 0;
    switch (run) {
    case 1: walkDestination<1>(source, destination, e, t); break;
    case 2: walkDestination<2>(source, destination, e, t); break;
    case 3: walkDestination<3>(source, destination, e, t); break;
    case 4: walkDestination<4>(source, destination, e, t); break;
    default: walkDestination<0>(source, destination, e, t); break;
    }
    return true;
}

// ---- Defaults of the resource family ---------------------------------------------------

bool WvfResourceNode::value3(float*) { return false; }
bool WvfResourceNode::spectrum(std::vector<float>&, std::vector<float>&) { return false; }
std::size_t WvfResourceNode::dataRank() { return 0; }
std::size_t WvfResourceNode::dataDim(std::size_t) { return 0; }
bool WvfResourceNode::readTexture(FloatTexture&, int, bool) { return false; }
bool WvfResourceNode::value1(float&) { return false; }
bool WvfResourceNode::values(std::vector<float>&) { return false; }
bool WvfResourceNode::toTextures(std::vector<FloatTexture>&, bool) { return false; }

// ---- Data nodes ---------------------------------------------------------------------------

bool WvfDataNode::value3(float* values) { return readFloatArray("Data", values, 3); }
bool WvfDataNode::value1(float& value) { return readFloatArray("Data", &value, 1); }
bool WvfDataNode::values(std::vector<float>&) { return false; }

std::size_t WvfDataNode::dataRank()
{
    return static_cast<std::size_t>(datasetRank("Data"));
}

std::size_t WvfDataNode::dataDim(std::size_t index)
{
    std::vector<std::uint64_t> shape;
    if (!datasetShape("Data", shape) || index >= shape.size())
        return 0;
    return static_cast<std::size_t>(shape[index]);
}

bool WvfDataNode::readTexture(FloatTexture& texture, int level, bool reorder)
{
    if (level > 0)
        return false;   // a data node is a single level
    std::vector<std::uint64_t> d;
    if (!datasetShape("Data", d) || d.empty())
        return false;
    const std::size_t rank = d.size();
    std::uint64_t total = 0;
    if (!hdf::elementCount(static_cast<int>(rank), d.data(), total) || !plausibleFloats(*this, "Data", total))
        return false;
    if (rank == 1) {
        texture.resize(1, 1, 1, d[0]);
        return readFloatArray("Data", texture.data(), total);
    }

    // A layout without both image axes, or one that does not fit the
    // dataset, gives no order: the dataset's default order is used then.
    std::vector<std::size_t> o;
    std::vector<std::wstring> names;
    if (!layout(names, false) || names.size() != rank || !dimensionOrder(names, o) || !isPermutation(o, rank))
        o = defaultDimensionOrder(rank);

    if (rank == 2) {
        texture.resize(d[o[1]], d[o[0]], 1, 1);
        return readFloatArray("Data", texture.data(), total);
    }
    if (rank == 3) {
        texture.resize(d[o[1]], d[o[0]], 1, d[o[2]]);
        return readFloatArray("Data", texture.data(), total);
    }
    if (reorder) {
        if (d[o[0]] == 0 || d[o[1]] == 0)
            return false;
        texture.resize(d[o[1]], d[o[0]], 1, total / d[o[0]] / d[o[1]]);
        if (o[0] == 0 && o[1] == 1)
            return readFloatArray("Data", texture.data(), total);
        return readReordered(*this, d, o, total, texture.data());
    }
    if (rank == 4) {
        texture.resize(d[o[1]], d[o[0]], d[o[2]], d[o[3]]);
        return readFloatArray("Data", texture.data(), total);
    }
    return false;
}

bool WvfDataNode::toTextures(std::vector<FloatTexture>& textures, bool reorder)
{
    textures.resize(1);
    return readTexture(textures[0], 0, reorder);
}

int WvfImageNode::imageWidth(int fallback)
{
    if (!hasDataset("Data"))
        return fallback;
    const std::vector<std::uint64_t> shape = datasetShape("Data");
    return shape.size() < 2 ? 0 : static_cast<int>(shape[1]);
}

int WvfImageNode::imageHeight(int fallback)
{
    if (!hasDataset("Data"))
        return fallback;
    const std::vector<std::uint64_t> shape = datasetShape("Data");
    return shape.empty() ? 0 : static_cast<int>(shape[0]);
}

int WvfImageNode::imageChannels()
{
    std::vector<std::uint64_t> shape;
    return datasetShape("Data", shape) && shape.size() >= 3 ? static_cast<int>(shape[2]) : 0;
}

// ---- Reading every texture of a resource ------------------------------------------------------

void WvfResourceNode::readDimensionOrder(WvfResourceNode& resource, std::vector<std::size_t>& order,
                                         std::vector<std::size_t>& extents)
{
    const std::size_t rank = resource.dataRank();
    std::vector<std::wstring> names;
    if (resource.layout(names, false))
        dimensionOrder(names, order);
    else
        order = defaultDimensionOrder(rank);
    extents.clear();
    for (std::size_t k = 2; rank > 3 && k < rank && k < order.size(); ++k)
        extents.push_back(resource.dataDim(order[k]));
}

bool WvfResourceNode::readTextures(WvfResourceNode& resource, std::vector<FloatTexture>& textures,
                                   std::vector<std::size_t>& order, std::vector<std::size_t>& extents)
{
    if (!resource.toTextures(textures, true))
        return false;
    readDimensionOrder(resource, order, extents);
    return true;
}

bool WvfResourceNode::isDataLike(WvfResourceNode* resource)
{
    if (dynamic_cast<WvfDataNode*>(resource) || dynamic_cast<WvfMipMapNode*>(resource))
        return true;
    if (auto* enumeration = dynamic_cast<WvfResourceEnumerationNode*>(resource))
        return isDataLike(enumeration->element(0));
    return false;
}

// ---- Uniform values ---------------------------------------------------------------------

bool WvfUniformNode::value3(float* values) { return readFloatArray("Data", values, 3); }
bool WvfUniformNode::value1(float& value) { return readFloatArray("Data", &value, 1); }
bool WvfUniformNode::values(std::vector<float>& values) { return readFloatVector("Data", values); }

std::size_t WvfUniformNode::dataDim(std::size_t index)
{
    return index == 0 ? static_cast<std::size_t>(datasetElementCount("Data")) : 0;
}

bool WvfUniformNode::toTextures(std::vector<FloatTexture>& textures, bool)
{
    std::vector<float> v;
    if (!readFloatVector("Data", v) || v.empty())
        return false;
    textures.resize(1);
    textures[0].resize(1, 1, 1, v.size());
    std::copy(v.begin(), v.end(), textures[0].data());
    return true;
}

// ---- Colours and spectra ------------------------------------------------------------------

bool WvfTrichromaticColorNode::value3(float* values) { return readFloatArray("Values", values, 3); }
bool WvfTrichromaticColorNode::values(std::vector<float>& values) { return readFloatVector("Values", values); }

bool WvfTrichromaticColorNode::readTexture(FloatTexture& texture, int, bool)
{
    float rgb[3];
    if (!readFloatArray("Values", rgb, 3))
        return false;
    texture.resize(1, 1, 1, 3);
    std::copy(rgb, rgb + 3, texture.data());
    return true;
}

bool WvfTrichromaticColorNode::toTextures(std::vector<FloatTexture>& textures, bool reorder)
{
    textures.resize(1);
    return readTexture(textures[0], 0, reorder);
}

bool WvfSpectrumNode::spectrum(std::vector<float>& wavelengths, std::vector<float>& values)
{
    const bool haveWavelengths = readFloatVector("Wavelengths", wavelengths);
    const bool haveValues = readFloatVector("Data", values);
    return haveWavelengths && haveValues;
}

bool WvfSpectrumNode::values(std::vector<float>& values) { return readFloatVector("Data", values); }

std::size_t WvfSpectrumNode::dataDim(std::size_t index)
{
    return index == 0 ? static_cast<std::size_t>(datasetElementCount("Data")) : 0;
}

// ---- Resource enumerations ------------------------------------------------------------------

bool WvfResourceEnumerationNode::value3(float* values)
{
    const int count = childCount();
    if (count == 1) {
        WvfResourceNode* only = element(0);
        return only && only->value3(values);
    }
    if (count != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        WvfResourceNode* m = element(i);
        if (!m || !m->value1(values[i]))
            return false;
    }
    return true;
}

bool WvfResourceEnumerationNode::value1(float& value)
{
    WvfResourceNode* only = childCount() == 1 ? element(0) : nullptr;
    return only && only->value1(value);
}

bool WvfResourceEnumerationNode::values(std::vector<float>& values)
{
    WvfResourceNode* only = childCount() == 1 ? element(0) : nullptr;
    return only && only->values(values);
}

std::size_t WvfResourceEnumerationNode::dataRank()
{
    WvfResourceNode* first = element(0);
    return first ? first->dataRank() : 0;
}

std::size_t WvfResourceEnumerationNode::dataDim(std::size_t index)
{
    WvfResourceNode* first = element(0);
    return first ? first->dataDim(index) : 0;
}

bool WvfResourceEnumerationNode::readTexture(FloatTexture& texture, int level, bool reorder)
{
    if (level < 0 || level >= childCount())
        return false;
    WvfResourceNode* m = element(level);
    return m && m->readTexture(texture, 0, reorder);
}

bool WvfResourceEnumerationNode::toTextures(std::vector<FloatTexture>& textures, bool reorder)
{
    textures.clear();
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        FloatTexture scratch;
        if (!readTexture(scratch, i, reorder))
            return false;
        textures.push_back(std::move(scratch));
    }
    return true;
}

// ---- MIP maps -------------------------------------------------------------------------------

bool WvfMipMapNode::value3(float* values)
{
    WvfDataNode* zero = level(0);
    return zero && zero->readFloatArray("Data", values, 3);
}

bool WvfMipMapNode::value1(float& value)
{
    WvfDataNode* zero = level(0);
    return zero && zero->readFloatArray("Data", &value, 1);
}

std::size_t WvfMipMapNode::dataRank()
{
    WvfDataNode* zero = level(0);
    return zero ? static_cast<std::size_t>(zero->datasetRank("Data")) : 0;
}

std::size_t WvfMipMapNode::dataDim(std::size_t index)
{
    WvfDataNode* zero = level(0);
    return zero ? zero->dataDim(index) : 0;
}

bool WvfMipMapNode::readTexture(FloatTexture& texture, int levelIndex, bool reorder)
{
    WvfDataNode* l = level(levelIndex);
    return l && l->readTexture(texture, 0, reorder);
}

bool WvfMipMapNode::toTextures(std::vector<FloatTexture>& textures, bool reorder)
{
    const int count = childCount();
    textures.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        WvfDataNode* l = level(i);
        if (!l || !l->readTexture(textures[static_cast<std::size_t>(i)], 0, reorder))
            return false;
    }
    return true;
}

} // namespace wvf
