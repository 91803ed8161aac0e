// Numeric datasets: the storage rule of writeDataset, the typed writers, the
// half-aware reads, hyperslab reads and table (compound) reads.

#include <Wvf/WvfBaseNode.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

#include <Wvf/WvfFile.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace wvf {
namespace {

// Compressed datasets are cut into chunks of at most this many bytes: small
// enough for HDF5's default chunk cache (1 MiB), so that partial reads inflate
// only the chunks they touch, and far below HDF5's 4 GiB chunk limit, so that
// datasets of any size can be made.
constexpr std::uint64_t kMaxChunkBytes = 1u << 20;

// Whole rows of the inner dimensions where they fit: the outermost dimension
// that is still above 1 is halved until the chunk fits.
std::vector<hsize_t> boundedChunk(int rank, const std::uint64_t* dims, std::size_t elementSize)
{
    // This copy is both the starting shape and the result. Extents only ever shrink from here, so
    // no chunk extent exceeds its dimension, except for an empty dimension raised to 1 below.
    std::vector<hsize_t> chunk(dims, dims + rank);
    // HDF5 rejects a chunk extent of 0, so an empty dimension counts as 1.
    for (auto& c : chunk)
        c = std::max<hsize_t>(c, 1);
    // The product is taken in floating point because extents read as integers could wrap around
    // and look small enough.
    auto bytes = [&] {
        long double b = static_cast<long double>(elementSize);
        for (hsize_t c : chunk)
            b *= static_cast<long double>(c);
        return b;
    };
    // With dims {1000, 512, 512} and 4-byte elements the first extent goes 1000, 500, 250, 125,
    // 63, 32, 16, 8, 4, 2, 1. There the chunk is 512 * 512 * 4 = 1048576 bytes, which equals the
    // limit, and the loop stops with {1, 512, 512}. Rounding up keeps an extent from reaching 0,
    // and each step still shrinks it, so the loop ends.
    while (bytes() > static_cast<long double>(kMaxChunkBytes)) {
        auto it = std::find_if(chunk.begin(), chunk.end(), [](hsize_t c) { return c > 1; });
        // Every extent is 1 and a single element is larger than the limit, so nothing is left to
        // halve.
        if (it == chunk.end())
            break;
        *it = (*it + 1) / 2;
    }
    return chunk;
}

// Decides whether writeDataset may reuse a stored dataset. Rank 0 matches only a scalar space: a
// one-element array {1} is a different shape, and a null dataspace matches nothing.
bool sameShape(hid_t space, int rank, const std::uint64_t* dims)
{
    const H5S_class_t kind = H5Sget_simple_extent_type(space);
    if (rank == 0)
        return kind == H5S_SCALAR;
    if (kind != H5S_SIMPLE || H5Sget_simple_extent_ndims(space) != rank)
        return false;
    // Only current extents are fetched; the maximum extents are not part of the comparison.
    std::vector<hsize_t> stored(static_cast<std::size_t>(rank));
    if (H5Sget_simple_extent_dims(space, stored.data(), nullptr) < 0)
        return false;
    for (int i = 0; i < rank; ++i)
        if (stored[static_cast<std::size_t>(i)] != dims[i])
            return false;
    return true;
}

inline float halfToFloat(std::uint16_t bits)
{
    Imath::half h;
    h.setBits(bits);
    return static_cast<float>(h);
}

// Truncation toward zero without undefined behaviour for NaN and infinities.
inline std::int32_t truncateToInt(float f)
{
    // NaN compares false with both bounds, so without this test it would reach the cast.
    if (std::isnan(f))
        return 0;
    // The literal rounds to 2147483648.0f, since a float cannot hold 2147483647. The largest float
    // below it is 2147483520, which still fits, so >= stops exactly the values the cast cannot
    // take.
    if (f >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

template <class T>
bool halfAwareReadOf(const WvfBaseNode& node, const std::string& name, T* buffer, std::uint64_t count, hid_t directType)
{
    // Declared before the handles, so it outlives them and is destroyed last.
    const KeptDatasetRead read(node, name);
    hdf::Handle dataset = FileStorage::openDataset(node, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    // Only the total number of elements must match, not the shape: a 2 x 3 dataset can be read
    // with a count of 6. A mismatch fails before the buffer is touched.
    if (!space || H5Sget_simple_extent_npoints(space.get()) != static_cast<hssize_t>(count))
        return false;
    if (count == 0)
        return true;
    // Halves are stored as 16-bit integers, so the stored type alone cannot tell them from real
    // integers; the attribute does. A missing or unreadable marker, or one with other text, leads
    // to the plain read.
    bool half = false;
    if (H5Aexists(dataset.get(), "wvf.datatype") > 0) {
        WvfString marker;
        half = readStringAttribute(dataset.get(), "wvf.datatype", marker) && marker.text == "half";
    }
    // HDF5 converts from the stored number type to directType here.
    if (!half)
        return hdf::readDataset(dataset.get(), directType, H5S_ALL, H5S_ALL, buffer);
    // The bits go through a buffer of their own, because letting HDF5 convert them to T would
    // deliver the bit patterns as numbers.
    std::vector<std::uint16_t> bits(count);
    if (!hdf::readDataset(dataset.get(), H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, bits.data()))
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const float f = halfToFloat(bits[i]);
        if constexpr (std::is_same_v<T, float>)
            buffer[i] = f;
        else
            buffer[i] = truncateToInt(f);
    }
    return true;
}

// Small values of a read-only file are kept after their read: versions and
// indices are read again and again.
template <class T>
bool halfAwareRead(const WvfBaseNode& node, const std::string& name, T* buffer, std::uint64_t count, hid_t directType)
{
    // Dividing the limit, rather than multiplying the count, keeps a huge count from overflowing
    // and passing as small. The flag true marks values with halves decoded; readDatasetRaw passes
    // false, since the same name and type can give other numbers there: a half 1.0 is 1.0 here and
    // 15360 in a raw read.
    if (count <= FileStorage::kKeptValueBytes / sizeof(T) &&
        FileStorage::keptValues(node, name, directType, true, buffer, count * sizeof(T)))
        return true;
    if (!halfAwareReadOf(node, name, buffer, count, directType))
        return false;
    // Reached only after a successful read, so the contents of a failed read are not kept.
    if (count <= FileStorage::kKeptValueBytes / sizeof(T))
        FileStorage::keepValues(node, name, directType, true, buffer, count * sizeof(T));
    return true;
}

// The column types a table member may have, in the order they are matched.
template <class T>
bool appendColumn(WvfValueMap& columns, const std::string& name, hid_t nativeType, hid_t candidate,
                  const unsigned char* records, std::size_t recordSize, std::size_t offset, std::size_t count)
{
    // H5Tequal returns a negative value on error, which counts as no match; columns is left
    // unchanged and the next candidate can be tried.
    if (H5Tequal(nativeType, candidate) <= 0)
        return false;
    // Gathers one member from all records. Records are packed, so a value may be unaligned and has
    // to be copied bytewise: for an unsigned char followed by a double, the record is 9 bytes and
    // the double of record 2 starts at 2 * 9 + 1 = 19.
    std::vector<T> column(count);
    for (std::size_t r = 0; r < count; ++r)
        std::memcpy(&column[r], records + r * recordSize + offset, sizeof(T));
    columns[name] = std::move(column);
    return true;
}

// The first match ends the chain, so the order decides between C types of equal layout: where long
// and long long are both 64 bits, the column becomes a vector of long. False means that no
// candidate fits the member's native type.
bool takeColumn(WvfValueMap& columns, const std::string& name, hid_t native, const unsigned char* records,
                std::size_t recordSize, std::size_t offset, std::size_t count)
{
    return appendColumn<float>(columns, name, native, H5T_NATIVE_FLOAT, records, recordSize, offset, count) ||
           appendColumn<double>(columns, name, native, H5T_NATIVE_DOUBLE, records, recordSize, offset, count) ||
           appendColumn<signed char>(columns, name, native, H5T_NATIVE_SCHAR, records, recordSize, offset, count) ||
           appendColumn<short>(columns, name, native, H5T_NATIVE_SHORT, records, recordSize, offset, count) ||
           appendColumn<int>(columns, name, native, H5T_NATIVE_INT, records, recordSize, offset, count) ||
           appendColumn<long>(columns, name, native, H5T_NATIVE_LONG, records, recordSize, offset, count) ||
           appendColumn<long long>(columns, name, native, H5T_NATIVE_LLONG, records, recordSize, offset, count) ||
           appendColumn<unsigned char>(columns, name, native, H5T_NATIVE_UCHAR, records, recordSize, offset, count) ||
           appendColumn<unsigned short>(columns, name, native, H5T_NATIVE_USHORT, records, recordSize, offset,
                                        count) ||
           appendColumn<unsigned int>(columns, name, native, H5T_NATIVE_UINT, records, recordSize, offset, count) ||
           appendColumn<unsigned long>(columns, name, native, H5T_NATIVE_ULONG, records, recordSize, offset,
                                       count) ||
           appendColumn<unsigned long long>(columns, name, native, H5T_NATIVE_ULLONG, records, recordSize, offset,
                                            count);
}

} // namespace

// ---- Writing ------------------------------------------------------------------------

bool WvfBaseNode::writeDataset(const std::string& name, const void* data, NativeType nativeType, std::size_t elementSize,
                               int rank, const std::uint64_t* dims, const std::uint64_t* chunkDims)
{
    // With a null data pointer the dataset is still created, or its matching predecessor kept, but
    // no values are written.
    hdf::quiet();
    const hid_t memType = hdf::memTypeOf(nativeType);
    if (refuseWrite())
        return false;
    if (m_groupId < 0 || !m_file || name.empty())
        return false;
    std::uint64_t count = 0;
    // These checks support the arithmetic below: count * elementSize cannot wrap once they pass.
    // Null dims are accepted only for rank 0, where there are no extents to read.
    if (rank < 0 || rank > H5S_MAX_RANK || (rank > 0 && !dims) || !hdf::elementCount(rank, dims, count) ||
        (elementSize != 0 && count > std::numeric_limits<std::uint64_t>::max() / elementSize)) {
        reportWriteFailure("Invalid shape for the dataset '" + name + "' of " + where());
        return false;
    }

    // An existing dataset is reused if type and shape match exactly, otherwise it is replaced.
    if (hasDataset(name)) {
        hdf::Handle existing = hdf::openDataset(m_groupId, name);
        hdf::Handle type = hdf::typeHandle(existing ? H5Dget_type(existing.get()) : -1);
        hdf::Handle space = hdf::spaceHandle(existing ? H5Dget_space(existing.get()) : -1);
        // Reuse also keeps the chunking and filters the dataset was created with, so chunkDims has
        // no effect on this path.
        if (type && space && H5Tequal(type.get(), memType) > 0 && sameShape(space.get(), rank, dims)) {
            // Same type and shape: written in place, keeping storage and attributes.
            bool ok = !data || H5Dwrite(existing.get(), memType, H5S_ALL, H5S_ALL,
                                        hdf::transferId(hdf::transferFor(existing.get(), memType, H5S_ALL)),
                                        data) >= 0;
            // close() stands first so that it runs even after a failed write, and a failing close
            // makes the whole write fail.
            ok = existing.close() && ok;
            if (!ok)
                reportWriteFailure("Could not write the dataset '" + name + "' of " + where());
            return ok;
        }
        // HDF5 keeps an object's storage as long as an identifier to it is open, so the handle is
        // closed before its link is removed. The name must be free before H5Dcreate2 can use it
        // again.
        existing.close();
        if (H5Ldelete(m_groupId, name.c_str(), H5P_DEFAULT) < 0) {
            reportWriteFailure("Could not replace the dataset '" + name + "' of " + where());
            return false;
        }
    }

    // For rank 0 the range is empty, which is why null dims are harmless here.
    std::vector<hsize_t> extent(dims, dims + rank);
    hdf::Handle space = hdf::spaceHandle(rank == 0 ? H5Screate(H5S_SCALAR)
                                                   : H5Screate_simple(rank, extent.data(), nullptr));
    // Whole KiB, rounded down: 100 floats are 400 bytes and count as 0. The size class found here
    // picks one of the three layouts below.
    const std::uint64_t kib = count * elementSize / 1024;
    hdf::Handle properties;
    bool ok = space.valid();
    if (ok && kib >= hdf::kCompactLimitKiB && rank > 0) {
        // A copy, because the chunk settings below belong to this dataset only and must not alter
        // the list shared through the file.
        properties = hdf::plistHandle(H5Pcopy(FileStorage::datasetCreateProps(*m_file)));
        ok = properties.valid();
        // HDF5 filters work only on chunked datasets, so a list with filters needs a chunk shape
        // even when the caller gave none. Without filters and without chunkDims the copied list is
        // used as it is.
        const bool filtered = ok && H5Pget_nfilters(properties.get()) > 0;
        if (ok && chunkDims) {
            // The caller's chunk shape is used unchanged; the limit of boundedChunk does not apply
            // to it.
            std::vector<hsize_t> chunk(chunkDims, chunkDims + rank);
            ok = H5Pset_chunk(properties.get(), rank, chunk.data()) >= 0;
        } else if (ok && filtered) {
            // A shape is derived from the dataset's own extents, and fill values are written when
            // chunks are allocated.
            const auto chunk = boundedChunk(rank, dims, elementSize);
            ok = H5Pset_chunk(properties.get(), rank, chunk.data()) >= 0 &&
                 H5Pset_fill_time(properties.get(), H5D_FILL_TIME_ALLOC) >= 0;
        }
    } else if (ok && kib >= hdf::kCompactLimitKiB) {
        // A scalar cannot be chunked, so it is neither compact nor compressed.
        properties = hdf::plistHandle(H5Pcreate(H5P_DATASET_CREATE));
        ok = properties.valid();
    } else if (ok) {
        // Compact layout stores the values in the object header, which HDF5 permits only for small
        // data. Filters and chunkDims play no part here.
        properties = hdf::plistHandle(H5Pcreate(H5P_DATASET_CREATE));
        ok = properties && H5Pset_layout(properties.get(), H5D_COMPACT) >= 0;
    }

    // Separates a failed creation from a failed write, so that the cleanup removes only a link
    // made by this call.
    bool created = false;
    if (ok) {
        hdf::Handle dataset = hdf::datasetHandle(H5Dcreate2(m_groupId, name.c_str(), memType, space.get(),
                                                            H5P_DEFAULT, properties.get(), H5P_DEFAULT));
        created = dataset.valid();
        ok = created && (!data || H5Dwrite(dataset.get(), memType, H5S_ALL, H5S_ALL,
                                            hdf::transferId(hdf::transferFor(dataset.get(), memType, H5S_ALL)),
                                            data) >= 0);
        // Closed here, whatever the write returned, so the cleanup below deletes a dataset that is
        // no longer open.
        ok = dataset.close() && ok;
    }
    if (!ok) {
        reportWriteFailure("Could not write the dataset '" + name + "' of " + where());
        if (created)   // leave no half-written dataset behind
            H5Ldelete(m_groupId, name.c_str(), H5P_DEFAULT);
    }
    return ok;
}

// A rewrite in place keeps the old attributes, so the datatype mark is cleared after the write;
// otherwise integers could inherit a mark that described earlier contents. It is not touched if
// the write fails.
bool WvfBaseNode::writeIntArray(const std::string& name, const std::int32_t* data, int rank,
                                const std::uint64_t* dims)
{
    return writeDataset(name, data, NativeType::Int32, sizeof(std::int32_t), rank, dims) &&
           clearDatasetDatatype(name);
}

bool WvfBaseNode::writeFloatArray(const std::string& name, const float* data, int rank, const std::uint64_t* dims)
{
    return writeDataset(name, data, NativeType::Float, sizeof(float), rank, dims) && clearDatasetDatatype(name);
}

// An empty vector writes nothing and still succeeds; a dataset already stored under the name stays
// as it is.
bool WvfBaseNode::writeFloatVector(const std::string& name, const std::vector<float>& values)
{
    if (values.empty())
        return true;
    const std::uint64_t dims[1] = {values.size()};
    return writeFloatArray(name, values.data(), 1, dims);
}

// One byte per value. The mark is set after the write because it belongs to the dataset, which
// must exist first; if marking fails, the call returns false although the values are written.
bool WvfBaseNode::writeBoolArray(const std::string& name, const std::uint8_t* data, int rank,
                                 const std::uint64_t* dims)
{
    return writeDataset(name, data, NativeType::UInt8, sizeof(std::uint8_t), rank, dims) &&
           setDatasetDatatype(name, EDatatype::fromIndex(0));
}

// ---- Reading ------------------------------------------------------------------------

bool WvfBaseNode::readDatasetRaw(const std::string& name, void* buffer, std::uint64_t count, NativeType nativeType) const
{
    // Ignores the half marker: a dataset of halves yields its bit patterns. The buffer must hold
    // count elements of nativeType.
    const hid_t memType = hdf::memTypeOf(nativeType);
    // An invalid memory type gives size 0, which turns off keeping and also guards the division in
    // the next statement.
    const std::size_t elementSize = memType >= 0 ? H5Tget_size(memType) : 0;
    const bool small = elementSize != 0 && count <= FileStorage::kKeptValueBytes / elementSize;
    if (small && FileStorage::keptValues(*this, name, memType, false, buffer, count * elementSize))
        return true;
    const KeptDatasetRead read(*this, name);
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    // The count must equal the stored number of elements; a partial read needs readHyperslab.
    if (!space || H5Sget_simple_extent_npoints(space.get()) != static_cast<hssize_t>(count))
        return false;
    if (!hdf::readDataset(dataset.get(), memType, H5S_ALL, H5S_ALL, buffer))
        return false;
    if (small)
        FileStorage::keepValues(*this, name, memType, false, buffer, count * elementSize);
    return true;
}

// Stored halves are truncated toward zero, so -1.5 becomes -1, and NaN becomes 0.
bool WvfBaseNode::readIntArray(const std::string& name, std::int32_t* buffer, std::uint64_t count) const
{
    return halfAwareRead(*this, name, buffer, count, H5T_NATIVE_INT32);
}

bool WvfBaseNode::readFloatArray(const std::string& name, float* buffer, std::uint64_t count) const
{
    return halfAwareRead(*this, name, buffer, count, H5T_NATIVE_FLOAT);
}

// Accepts one-dimensional datasets only. On every failure the vector comes back empty, never with
// old or partial values.
bool WvfBaseNode::readFloatVector(const std::string& name, std::vector<float>& values) const
{
    values.clear();
    if (datasetRank(name) != 1)
        return false;
    const std::uint64_t count = datasetElementCount(name);
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    // The count comes from the file, so it is checked against the dataset before memory of that
    // size is allocated.
    if (!dataset || !hdf::plausibleReadSize(dataset.get(), count, sizeof(float)))
        return false;
    values.resize(count);
    if (!readFloatArray(name, values.data(), count)) {
        values.clear();
        return false;
    }
    return true;
}

// Lets a caller check a size before allocating its own buffer. No values are read, and a dataset
// that cannot be opened gives false.
bool WvfBaseNode::plausibleDatasetRead(const std::string& name, std::uint64_t count, std::size_t elementSize) const
{
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    return dataset && hdf::plausibleReadSize(dataset.get(), count, elementSize);
}

// The fallback covers every failed read, including a dataset that holds more or fewer than one
// element.
std::uint8_t WvfBaseNode::readUInt8Or(const std::string& name, std::uint8_t fallback) const
{
    std::uint8_t value = 0;
    return readDatasetRaw(name, &value, 1, NativeType::UInt8) ? value : fallback;
}

bool WvfBaseNode::readHyperslab(const std::string& name, void* buffer, NativeType nativeType,
                                const std::vector<std::uint64_t>& start, const std::vector<std::uint64_t>& count,
                                const std::vector<std::uint64_t>& stride, int interleave) const
{
    const hid_t memType = hdf::memTypeOf(nativeType);
    const KeptDatasetRead read(*this, name);
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!space)
        return false;
    // Scalars have rank 0 and are refused, as is a failed query, which returns a negative rank.
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank <= 0)
        return false;
    const auto r = static_cast<std::size_t>(rank);
    // One entry per dimension is required; only the stride may be left empty, which means 1
    // everywhere.
    if (start.size() != r || count.size() != r || (!stride.empty() && stride.size() != r))
        return false;
    std::uint64_t selected = 0;
    if (!hdf::elementCount(rank, count.data(), selected))
        return false;
    // An empty selection succeeds with the buffer untouched, and before start is compared with the
    // extents.
    if (selected == 0)
        return true;
    const std::vector<hsize_t> fileStart(start.begin(), start.end());
    const std::vector<hsize_t> fileCount(count.begin(), count.end());
    const std::vector<hsize_t> fileStride(stride.begin(), stride.end());
    // Selecting does not check the bounds; H5Sselect_valid does. In an extent of 10, start 4 with
    // stride 3 and count 2 takes elements 4 and 7, while count 3 would also need element 10 and
    // fails.
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, fileStart.data(), stride.empty() ? nullptr : fileStride.data(),
                            fileCount.data(), nullptr) < 0 ||
        H5Sselect_valid(space.get()) <= 0)
        return false;
    // An interleave of 1 or less means densely packed output.
    const hsize_t n = static_cast<hsize_t>(std::max(interleave, 1));
    if (selected > std::numeric_limits<hsize_t>::max() / n)
        return false;
    // The memory space has the shape of the selection, its last extent
    // widened by the interleave: element i of the selection lands at n * i.
    // A memory space of another rank would make HDF5 map the selection onto
    // the chunks element by element, with one allocation per element.
    std::vector<hsize_t> memoryExtent = fileCount;
    // For count {2, 3} and an interleave of 4 the memory extent is {2, 12}. Selected element 4, at
    // row 1 and column 1, lands at 12 + 4 = 16, which is 4 * 4. The buffer must therefore reach at
    // least position n * (selected - 1), here 20.
    memoryExtent.back() *= n;
    hdf::Handle memory = hdf::spaceHandle(H5Screate_simple(rank, memoryExtent.data(), nullptr));
    if (!memory)
        return false;
    // Selects the first of every n positions. Both selections must hold the same number of
    // elements, 6 in the example, or HDF5 refuses the read. The positions between are left alone,
    // so further calls with an advanced buffer can fill the other channels.
    if (n > 1) {
        const std::vector<hsize_t> memoryStart(r, 0);
        std::vector<hsize_t> memoryStride(r, 1);
        memoryStride.back() = n;
        if (H5Sselect_hyperslab(memory.get(), H5S_SELECT_SET, memoryStart.data(), memoryStride.data(),
                                fileCount.data(), nullptr) < 0)
            return false;
    }
    return hdf::readDataset(dataset.get(), memType, memory.get(), space.get(), buffer);
}

bool WvfBaseNode::readDataset(const std::string& name, WvfValueMap& columns, const std::set<std::string>& members) const
{
    columns.clear();
    // The open finds no dataset where the name leads to none.
    const KeptDatasetRead read(*this, name);
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle stored = hdf::typeHandle(dataset ? H5Dget_type(dataset.get()) : -1);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!stored || !space)
        return false;
    // A plain dataset has no columns: that is a success if no members were asked for, and a
    // failure if some were.
    if (H5Tget_class(stored.get()) != H5T_COMPOUND)
        return members.empty();

    // The memory type: the chosen members, each as its native type, packed
    // in stored order. HDF5 converts from whatever layout and byte order the
    // writer used.
    struct Column {
        // The native type is held open beyond the building of the memory type, because takeColumn
        // compares against it after the read.
        std::string name;
        hdf::Handle native;
        std::size_t offset;
    };
    std::vector<Column> chosen;
    std::size_t recordSize = 0;
    const int memberCount = H5Tget_nmembers(stored.get());
    for (int i = 0; i < memberCount; ++i) {
        // HDF5 allocates this name, so it is copied into a string and released with HDF5's own
        // function before any other exit from the loop body.
        char* rawName = H5Tget_member_name(stored.get(), static_cast<unsigned>(i));
        if (!rawName)
            return false;
        std::string memberName(rawName);
        H5free_memory(rawName);
        // Skipped before its type is examined, so a string member makes the read fail only if it
        // is selected, and an empty set selects all. Requested names that the table lacks are not
        // reported as long as at least one other matches.
        if (!members.empty() && !members.count(memberName))
            continue;
        hdf::Handle memberType = hdf::typeHandle(H5Tget_member_type(stored.get(), static_cast<unsigned>(i)));
        const H5T_class_t cls = memberType ? H5Tget_class(memberType.get()) : H5T_NO_CLASS;
        if (cls != H5T_INTEGER && cls != H5T_FLOAT)
            return false;
        // The search goes upward from the smallest native type, so a big-endian 16-bit integer
        // becomes a native short.
        hdf::Handle native = hdf::typeHandle(H5Tget_native_type(memberType.get(), H5T_DIR_ASCEND));
        if (!native)
            return false;
        // Taken before the handle is moved into the column, after which native no longer holds the
        // type.
        const std::size_t size = H5Tget_size(native.get());
        // The offset is the sum of the sizes before it: a 4-byte int, an 8-byte double and an
        // unsigned char get 0, 4 and 12, and recordSize ends at 13.
        chosen.push_back(Column{std::move(memberName), std::move(native), recordSize});
        recordSize += size;
    }
    if (chosen.empty())
        return false;
    hdf::Handle memory = hdf::typeHandle(H5Tcreate(H5T_COMPOUND, recordSize));
    if (!memory)
        return false;
    // Members are matched by name during the conversion, so the names must be the stored ones,
    // while the offsets are those of the packed record.
    for (const auto& c : chosen)
        if (H5Tinsert(memory.get(), c.name.c_str(), c.offset, c.native.get()) < 0)
            return false;

    const hssize_t records = H5Sget_simple_extent_npoints(space.get());
    if (records < 0)
        return false;
    const auto count = static_cast<std::uint64_t>(records);
    // At least one numeric member was chosen, so recordSize is not 0 and the division is defined.
    // The product is tested for overflow first and for plausibility second, both before the buffer
    // is allocated.
    if (count > std::numeric_limits<std::uint64_t>::max() / recordSize ||
        !hdf::plausibleReadSize(dataset.get(), count * recordSize))
        return false;
    std::vector<unsigned char> buffer(count * recordSize);
    // A table without records skips the read but still gets its columns, each empty and of the
    // proper type.
    if (count > 0 && !hdf::readDataset(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, buffer.data()))
        return false;
    for (const auto& c : chosen) {
        // If one member has no matching C type, the columns already taken are dropped too, so the
        // caller gets all chosen columns or none.
        if (!takeColumn(columns, c.name, c.native.get(), buffer.data(), recordSize, c.offset, count)) {
            columns.clear();
            return false;
        }
    }
    return true;
}

} // namespace wvf
