#include "WholeChunkRead.h"

#include "Hdf5Util.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace wvf::hdf {
namespace {

// Whether the dataset's filters are deflate alone or shuffle and then
// deflate, with `shuffled` telling which. False for any other pipeline, and
// for a shuffle made for elements of another size than the stored ones.
bool deflatePipeline(hid_t properties, std::size_t elementSize, bool& shuffled)
{
    const int filters = H5Pget_nfilters(properties);
    if (filters != 1 && filters != 2)
        return false;
    shuffled = filters == 2;
    for (int i = 0; i < filters; ++i) {
        unsigned flags = 0;
        unsigned values[4] = {};
        std::size_t count = 4;
        const H5Z_filter_t filter =
            H5Pget_filter2(properties, static_cast<unsigned>(i), &flags, &count, values, 0, nullptr, nullptr);
        const bool last = i == filters - 1;
        if (last && filter != H5Z_FILTER_DEFLATE)
            return false;
        // HDF5's shuffle works on the element size it recorded at creation.
        if (!last && (filter != H5Z_FILTER_SHUFFLE || count < 1 || values[0] != elementSize))
            return false;
    }
    return true;
}

// Inflates the zlib stream `in` into `out`, which holds exactly `outBytes`:
// Read when the stream ends there, Refused when it ends before, Other when it
// is damaged or holds more.
WholeChunk inflateExactly(const unsigned char* in, std::uint64_t inBytes, unsigned char* out, std::uint64_t outBytes)
{
    uLongf produced = static_cast<uLongf>(outBytes);
    uLong consumed = static_cast<uLong>(inBytes);
    if (produced != outBytes || consumed != inBytes)
        return WholeChunk::Other;
    if (uncompress2(out, &produced, in, &consumed) != Z_OK)
        return WholeChunk::Other;
    return produced == outBytes ? WholeChunk::Read : WholeChunk::Refused;
}

// HDF5's shuffle stores byte b of every element together; this puts the
// bytes back in place. Elements of a known size are written whole, one after
// the other (the bytes of one spelt out), which the compiler vectorises:
// about eight times faster than filling in one byte of every element at a
// time.
template <std::size_t... B>
void unshuffleElements(const unsigned char* __restrict in, std::uint64_t elements, unsigned char* __restrict out,
                       std::index_sequence<B...>)
{
    constexpr std::size_t N = sizeof...(B);
    for (std::uint64_t i = 0; i < elements; ++i)
        ((out[i * N + B] = in[B * elements + i]), ...);
}

// Not inlined: inside the reader, behind its many early returns, GCC takes
// the loops for cold and leaves them unvectorised.
[[gnu::noinline]] void unshuffle(const unsigned char* in, std::size_t elementSize, std::uint64_t elements,
                                 unsigned char* out)
{
    switch (elementSize) {
    case 2: return unshuffleElements(in, elements, out, std::make_index_sequence<2>());
    case 4: return unshuffleElements(in, elements, out, std::make_index_sequence<4>());
    case 8: return unshuffleElements(in, elements, out, std::make_index_sequence<8>());
    default: break;
    }
    for (std::size_t b = 0; b < elementSize; ++b) {
        const unsigned char* from = in + b * elements;
        unsigned char* to = out + b;
        for (std::uint64_t i = 0; i < elements; ++i)
            to[i * elementSize] = from[i];
    }
}

} // namespace

WholeChunk readWholeDeflatedChunk(hid_t dataset, hid_t storedType, hid_t properties, hid_t memType, void* buffer)
{
    // Numbers only: the file keeps a variable-length value or a reference as
    // an address of its own, which H5Dread turns into what memory holds, and
    // a chunk inflated into the buffer as it is would hand out addresses read
    // from the file (also where the sizes of the two agree).
    const H5T_class_t kind = H5Tget_class(storedType);
    if ((kind != H5T_INTEGER && kind != H5T_FLOAT) || H5Pget_layout(properties) != H5D_CHUNKED ||
        H5Tequal(storedType, memType) <= 0)
        return WholeChunk::Other;
    const std::size_t elementSize = H5Tget_size(storedType);
    bool shuffled = false;
    if (elementSize == 0 || !deflatePipeline(properties, elementSize, shuffled))
        return WholeChunk::Other;

    // One chunk over the whole extent.
    Handle space = spaceHandle(H5Dget_space(dataset));
    const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank < 1 || rank > H5S_MAX_RANK)
        return WholeChunk::Other;
    hsize_t dims[H5S_MAX_RANK] = {};
    hsize_t chunk[H5S_MAX_RANK] = {};
    if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank || H5Pget_chunk(properties, rank, chunk) != rank)
        return WholeChunk::Other;
    std::uint64_t extent[H5S_MAX_RANK] = {};
    for (int i = 0; i < rank; ++i) {
        if (chunk[i] != dims[i])
            return WholeChunk::Other;
        extent[i] = dims[i];
    }
    std::uint64_t elements = 0;
    if (!elementCount(rank, extent, elements) || elements == 0 ||
        elements > std::numeric_limits<std::uint64_t>::max() / elementSize)
        return WholeChunk::Other;
    const std::uint64_t bytes = elements * elementSize;

    // The chunk as stored, every filter applied; deflate never makes more of
    // it than compressBound() allows, so a larger stored size is a damaged
    // index, and nothing is allocated from it. H5Dread_chunk reads as many
    // bytes as the index gives, which is the size answered here: no changed
    // chunk waits in the dataset's cache, since the node writers close a
    // dataset when they have written it.
    const hsize_t origin[H5S_MAX_RANK] = {};
    hsize_t stored = 0;
    if (H5Dget_chunk_storage_size(dataset, origin, &stored) < 0 || stored == 0 ||
        bytes > std::numeric_limits<uLong>::max() || stored > compressBound(static_cast<uLong>(bytes)))
        return WholeChunk::Other;
    std::unique_ptr<unsigned char[]> compressed(new (std::nothrow) unsigned char[stored]);
    std::uint32_t skipped = 0;
    // A filter skipped for this chunk (an optional one that failed when it
    // was written) leaves it to HDF5's pipeline.
    if (!compressed || H5Dread_chunk(dataset, H5P_DEFAULT, origin, &skipped, compressed.get()) < 0 || skipped != 0)
        return WholeChunk::Other;

    auto* out = static_cast<unsigned char*>(buffer);
    if (!shuffled)
        return inflateExactly(compressed.get(), stored, out, bytes);
    std::unique_ptr<unsigned char[]> inflated(new (std::nothrow) unsigned char[bytes]);
    if (!inflated)
        return WholeChunk::Other;
    const WholeChunk inflatedAs = inflateExactly(compressed.get(), stored, inflated.get(), bytes);
    if (inflatedAs == WholeChunk::Read)
        unshuffle(inflated.get(), elementSize, elements, out);
    return inflatedAs;
}

} // namespace wvf::hdf
