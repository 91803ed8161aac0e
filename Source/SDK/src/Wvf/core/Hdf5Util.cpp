#include "Hdf5Util.h"

#include "WholeChunkRead.h"

#include <Wvf/WvfReadStatistics.h>
#include <base/Logging.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

namespace wvf {
namespace hdf {

hid_t memTypeOf(NativeType type)
{
    switch (type) {
    case NativeType::Int8: return H5T_NATIVE_INT8;
    case NativeType::UInt8: return H5T_NATIVE_UINT8;
    case NativeType::Int16: return H5T_NATIVE_INT16;
    case NativeType::UInt16: return H5T_NATIVE_UINT16;
    case NativeType::Int32: return H5T_NATIVE_INT32;
    case NativeType::UInt32: return H5T_NATIVE_UINT32;
    case NativeType::Int64: return H5T_NATIVE_INT64;
    case NativeType::UInt64: return H5T_NATIVE_UINT64;
    case NativeType::Float: return H5T_NATIVE_FLOAT;
    case NativeType::Double: return H5T_NATIVE_DOUBLE;
    }
    return -1;
}

namespace {

// HDF5 closes every file still open when the process exits. A file whose
// close failed (a write that found the disk full) stays in its table although
// the library has already freed it, and that pass would use it again: the
// process would crash on its way out, after the failure had been reported.
// Files are closed by their owners, so the library's pass at exit is switched
// off, before any other code of the program can start the library.
__attribute__((constructor(101))) void keepHdf5FromClosingFilesAtExit()
{
    H5dont_atexit();
}

} // namespace

void quiet()
{
    thread_local bool silenced = false;
    if (!silenced) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        silenced = true;
    }
}

bool objectId(hid_t object, ObjectId& id, unsigned* refCount)
{
    H5O_info_t info;
    if (H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0)
        return false;
    id.fileno = info.fileno;
    id.addr = info.addr;
    if (refCount)
        *refCount = info.rc;
    return true;
}

namespace {

LinkTarget targetOf(H5O_type_t type)
{
    switch (type) {
    case H5O_TYPE_GROUP: return LinkTarget::Group;
    case H5O_TYPE_DATASET: return LinkTarget::Dataset;
    default: return LinkTarget::Other;
    }
}

} // namespace

LinkTarget linkTarget(hid_t location, const std::string& name, ObjectId* target)
{
    quiet();
    if (name.empty())
        return LinkTarget::Missing;
    if (H5Lexists(location, name.c_str(), H5P_DEFAULT) <= 0)
        return LinkTarget::Missing;
    H5O_info_t info;
    if (H5Oget_info_by_name2(location, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
        H5L_info_t link;
        if (H5Lget_info(location, name.c_str(), &link, H5P_DEFAULT) >= 0 && link.type != H5L_TYPE_HARD)
            return LinkTarget::Dangling;
        throw std::runtime_error("HDF5 call failed");
    }
    if (target) {
        target->fileno = info.fileno;
        target->addr = info.addr;
    }
    return targetOf(info.type);
}

bool tracksCreationOrder(hid_t group)
{
    Handle gcpl = plistHandle(H5Gget_create_plist(group));
    if (!gcpl)
        return false;
    unsigned flags = 0;
    if (H5Pget_link_creation_order(gcpl.get(), &flags) < 0)
        return false;
    return (flags & H5P_CRT_ORDER_TRACKED) && (flags & H5P_CRT_ORDER_INDEXED);
}

namespace {

// A link name no file of ours holds ('\x01' is never part of a node name).
const char* const kAbsentLinkName = "\x01" "absent";

struct ListingState {
    std::vector<ListedLink>* links;
    bool failed = false;
};

herr_t collectLink(hid_t group, const char* name, const H5L_info_t* link, void* data)
{
    auto* state = static_cast<ListingState*>(data);
    try {
        ListedLink entry;
        entry.name = name;
        if (link->corder_valid)
            entry.creationOrder = link->corder;
        H5O_info_t info;
        if (H5Oget_info_by_name2(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
            if (link->type == H5L_TYPE_HARD) {
                state->failed = true;
                return kStop;
            }
            entry.target = LinkTarget::Dangling;
        } else {
            entry.target = targetOf(info.type);
            entry.id.fileno = info.fileno;
            entry.id.addr = info.addr;
            entry.refCount = info.rc;
        }
        state->links->push_back(std::move(entry));
        return 0;
    } catch (...) {
        // No exception may cross HDF5's C frames.
        state->failed = true;
        return kStop;
    }
}

} // namespace

std::vector<ListedLink> listLinks(hid_t group, bool byCreationOrder)
{
    quiet();
    std::vector<ListedLink> links;
    H5G_info_t ginfo;
    if (H5Gget_info(group, &ginfo) < 0)
        throw std::runtime_error("HDF5 call failed");
    links.reserve(static_cast<std::size_t>(std::min<hsize_t>(ginfo.nlinks, 1u << 20)));
    // Iterating a group builds a table of its links first. In HDF5 1.10, when
    // one link message of a group that keeps its links in the object header
    // cannot be decoded, that table is freed with entries never filled in,
    // and free() is handed whatever the memory held. A search for a name that
    // is not there decodes every such message and fails cleanly instead, so a
    // damaged group is refused before it is iterated.
    if (H5Lexists(group, kAbsentLinkName, H5P_DEFAULT) < 0)
        throw std::runtime_error("HDF5 call failed");
    const H5_index_t index = byCreationOrder && tracksCreationOrder(group) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    // A group that keeps its links in dense storage (a fractal heap and
    // indexes) builds such a table too, for any order but the index's own,
    // and frees the entries it never filled in when a heap block cannot be
    // read. In the index's own order HDF5 walks the index without a table and
    // stops cleanly: the links are put in order here instead (the name
    // index's own order is by the names' hashes).
    const bool dense = ginfo.storage_type == H5G_STORAGE_TYPE_DENSE;
    ListingState state{&links};
    hsize_t position = 0;
    if (H5Literate(group, index, dense ? H5_ITER_NATIVE : H5_ITER_INC, &position, collectLink, &state) < 0 ||
        state.failed)
        throw std::runtime_error("HDF5 call failed");
    if (dense) {
        if (index == H5_INDEX_CRT_ORDER)
            std::stable_sort(links.begin(), links.end(), [](const ListedLink& a, const ListedLink& b) {
                return a.creationOrder < b.creationOrder;
            });
        else
            std::sort(links.begin(), links.end(),
                      [](const ListedLink& a, const ListedLink& b) { return a.name < b.name; });
    }
    return links;
}

bool isReadableDatasetLink(hid_t location, const std::string& name) noexcept
{
    try {
        return linkTarget(location, name) == LinkTarget::Dataset;
    } catch (const std::exception&) {
        return false;
    }
}

Handle openDataset(hid_t group, const std::string& name)
{
    quiet();
    // Whether the object is a dataset, and whether its header can be read,
    // the open tells itself: it reads the same header a query would read
    // first. Only a name that leads nowhere is asked for before, since a
    // failed open costs HDF5 far more than the question.
    if (group < 0 || name.empty() || H5Lexists(group, name.c_str(), H5P_DEFAULT) <= 0)
        return Handle();
    return datasetHandle(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
}

bool plausibleReadSize(hid_t dataset, std::uint64_t bytes)
{
    constexpr std::uint64_t kSlack = 1u << 20;       // small reads of fill values are fine
    constexpr std::uint64_t kMaxExpansion = 2048;     // well above deflate's limit
    if (bytes <= kSlack)
        return true;
    const hsize_t stored = H5Dget_storage_size(dataset);
    if (stored > (std::numeric_limits<std::uint64_t>::max() - kSlack) / kMaxExpansion)
        return true;
    return bytes <= stored * kMaxExpansion + kSlack;
}

bool plausibleReadSize(hid_t dataset, std::uint64_t count, std::size_t elementSize)
{
    if (elementSize != 0 && count > std::numeric_limits<std::uint64_t>::max() / elementSize)
        return false;
    return plausibleReadSize(dataset, count * elementSize);
}

namespace {

bool soundBits(hid_t type, std::size_t size)
{
    const std::size_t precision = H5Tget_precision(type);
    const int offset = H5Tget_offset(type);
    return precision > 0 && offset >= 0 && static_cast<std::size_t>(offset) + precision <= 8 * size;
}

bool soundType(hid_t type, int depth)
{
    if (type < 0 || depth > 8)
        return false;
    const std::size_t size = H5Tget_size(type);
    if (size == 0)
        return false;
    switch (H5Tget_class(type)) {
    case H5T_INTEGER:
        return (size == 1 || size == 2 || size == 4 || size == 8) && soundBits(type, size);
    case H5T_FLOAT: {
        if (!(size == 2 || size == 4 || size == 8) || !soundBits(type, size))
            return false;
        std::size_t spos = 0, epos = 0, esize = 0, mpos = 0, msize = 0;
        if (H5Tget_fields(type, &spos, &epos, &esize, &mpos, &msize) < 0)
            return false;
        const std::size_t bits = 8 * size;
        return spos < bits && esize > 0 && epos + esize <= bits && msize > 0 && mpos + msize <= bits;
    }
    case H5T_STRING:
        return H5Tis_variable_str(type) > 0 || size <= (1u << 24);
    case H5T_COMPOUND: {
        const int members = H5Tget_nmembers(type);
        if (members < 0 || members > 4096)
            return false;
        for (int i = 0; i < members; ++i) {
            Handle member = typeHandle(H5Tget_member_type(type, static_cast<unsigned>(i)));
            if (!member || !soundType(member.get(), depth + 1))
                return false;
            const std::size_t offset = H5Tget_member_offset(type, static_cast<unsigned>(i));
            const std::size_t memberSize = H5Tget_size(member.get());
            if (offset > size || memberSize > size - offset)
                return false;
        }
        return true;
    }
    case H5T_ENUM:
    case H5T_VLEN:
    case H5T_ARRAY: {
        Handle base = typeHandle(H5Tget_super(type));
        return base && soundType(base.get(), depth + 1);
    }
    case H5T_BITFIELD:
    case H5T_OPAQUE:
    case H5T_REFERENCE:
        return size <= (1u << 24);
    default:
        return false;
    }
}

} // namespace

bool soundType(hid_t type)
{
    return soundType(type, 0);
}

bool soundStorage(hid_t dataset, hid_t storedType)
{
    Handle properties = plistHandle(H5Dget_create_plist(dataset));
    return properties && soundStorage(dataset, storedType, properties.get());
}

bool soundStorage(hid_t dataset, hid_t storedType, hid_t properties)
{
    Handle space = spaceHandle(H5Dget_space(dataset));
    if (!space)
        return false;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    const hssize_t points = H5Sget_simple_extent_npoints(space.get());
    if (rank < 0 || rank > H5S_MAX_RANK || points < 0)
        return false;
    switch (H5Pget_layout(properties)) {
    case H5D_COMPACT:
    case H5D_CONTIGUOUS: {
        // Variable-length values live elsewhere; their size here says nothing.
        if (H5Tdetect_class(storedType, H5T_VLEN) != 0 || H5Tis_variable_str(storedType) != 0)
            return true;
        const std::size_t size = H5Tget_size(storedType);
        const auto bytes = static_cast<std::uint64_t>(points);
        if (size != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / size)
            return false;
        const hsize_t stored = H5Dget_storage_size(dataset);
        // Unallocated contiguous storage reads as fill values.
        return stored >= bytes * size || (stored == 0 && H5Pget_layout(properties) == H5D_CONTIGUOUS);
    }
    case H5D_CHUNKED: {
        hsize_t chunk[H5S_MAX_RANK] = {};
        hsize_t dims[H5S_MAX_RANK] = {};
        hsize_t maxDims[H5S_MAX_RANK] = {};
        if (H5Pget_chunk(properties, H5S_MAX_RANK, chunk) != rank ||
            H5Sget_simple_extent_dims(space.get(), dims, maxDims) != rank)
            return false;
        for (int i = 0; i < rank; ++i)
            if (chunk[i] == 0 || (maxDims[i] != H5S_UNLIMITED && chunk[i] > maxDims[i]))
                return false;
        return true;
    }
    default:
        return false;
    }
}

namespace {
std::atomic<std::uint64_t> g_datasetReads{0};
} // namespace

void countDatasetRead() noexcept
{
    g_datasetReads.fetch_add(1, std::memory_order_relaxed);
}

Handle transferFor(hid_t dataset, hid_t memType, hid_t memSpace)
{
    constexpr std::uint64_t kDefaultBuffer = 1024 * 1024;
    // Room for the largest form an element takes in a conversion (a text
    // stored with variable length is larger in the file than its pointer in
    // memory), and never less than a few kilobytes.
    constexpr std::uint64_t kElementRoom = 64, kLeast = 4096;
    Handle stored = typeHandle(H5Dget_type(dataset));
    Handle whole = memSpace == H5S_ALL ? spaceHandle(H5Dget_space(dataset)) : Handle();
    const hid_t counted = memSpace == H5S_ALL ? whole.get() : memSpace;
    if (!stored || counted < 0)
        return Handle();
    const hssize_t points = H5Sget_select_npoints(counted);
    const std::uint64_t elementSize =
        std::max<std::uint64_t>({H5Tget_size(memType), H5Tget_size(stored.get()), kElementRoom});
    if (points < 0 || static_cast<std::uint64_t>(points) >= kDefaultBuffer / (2 * elementSize))
        return Handle();
    Handle properties = plistHandle(H5Pcreate(H5P_DATASET_XFER));
    const std::uint64_t bytes = std::max<std::uint64_t>(2 * elementSize * static_cast<std::uint64_t>(points), kLeast);
    if (!properties || H5Pset_buffer(properties.get(), static_cast<std::size_t>(bytes), nullptr, nullptr) < 0)
        return Handle();
    return properties;
}

bool readDataset(hid_t dataset, hid_t memType, hid_t memSpace, hid_t fileSpace, void* buffer)
{
    Handle stored = typeHandle(H5Dget_type(dataset));
    Handle properties = plistHandle(H5Dget_create_plist(dataset));
    if (!stored || !properties || !soundType(stored.get()) || !soundStorage(dataset, stored.get(), properties.get()))
        return false;
    const WholeChunk chunk = memSpace == H5S_ALL && fileSpace == H5S_ALL
                                 ? readWholeDeflatedChunk(dataset, stored.get(), properties.get(), memType, buffer)
                                 : WholeChunk::Other;
    if (chunk == WholeChunk::Refused ||
        (chunk == WholeChunk::Other &&
         H5Dread(dataset, memType, memSpace, fileSpace, transferId(transferFor(dataset, memType, memSpace)), buffer) < 0))
        return false;
    countDatasetRead();
    return true;
}

bool readAttribute(hid_t attribute, hid_t memType, void* buffer)
{
    Handle stored = typeHandle(H5Aget_type(attribute));
    return stored && soundType(stored.get()) && H5Aread(attribute, memType, buffer) >= 0;
}

bool elementCount(int rank, const std::uint64_t* dims, std::uint64_t& count)
{
    count = 1;
    for (int i = 0; i < rank; ++i) {
        if (dims[i] != 0 && count > std::numeric_limits<std::uint64_t>::max() / dims[i])
            return false;
        count *= dims[i];
    }
    return true;
}

void logWarning(const std::string& message)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << message;
}

void logError(const std::string& message)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error) << message;
}

} // namespace hdf
} // namespace wvf

std::uint64_t wvf::datasetReadCount() noexcept
{
    return hdf::g_datasetReads.load(std::memory_order_relaxed);
}
