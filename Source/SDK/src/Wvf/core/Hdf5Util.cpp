#include "Hdf5Util.h"

#include <Wvf/WvfTypes.h>
#include <base/Logging.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace wvf {

HdfId nativeInt8Type() { return H5T_NATIVE_INT8; }
HdfId nativeUInt8Type() { return H5T_NATIVE_UINT8; }
HdfId nativeInt16Type() { return H5T_NATIVE_INT16; }
HdfId nativeUInt16Type() { return H5T_NATIVE_UINT16; }
HdfId nativeInt32Type() { return H5T_NATIVE_INT32; }
HdfId nativeUInt32Type() { return H5T_NATIVE_UINT32; }
HdfId nativeInt64Type() { return H5T_NATIVE_INT64; }
HdfId nativeUInt64Type() { return H5T_NATIVE_UINT64; }
HdfId nativeFloatType() { return H5T_NATIVE_FLOAT; }
HdfId nativeDoubleType() { return H5T_NATIVE_DOUBLE; }

namespace hdf {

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
    const H5_index_t index = byCreationOrder && tracksCreationOrder(group) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    ListingState state{&links};
    hsize_t position = 0;
    if (H5Literate(group, index, H5_ITER_INC, &position, collectLink, &state) < 0 || state.failed)
        throw std::runtime_error("HDF5 call failed");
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
    if (group < 0 || !isReadableDatasetLink(group, name))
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
