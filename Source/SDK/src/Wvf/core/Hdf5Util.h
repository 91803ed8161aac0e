#pragma once
// Small private helpers over the HDF5 C API: owning handles whose close is
// checked, link and object queries, listings of a group's links, and the
// logging of failures. Every HDF5 call of the Wvf code goes through checked
// results; automatic error printing is switched off per thread (thread-safe
// HDF5 keeps that setting per thread).

#include <Wvf/WvfTypes.h>

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wvf::hdf {

// Datasets below this many KiB are stored compact, inside the object header.
inline constexpr std::uint64_t kCompactLimitKiB = 30;

static_assert(sizeof(hid_t) == sizeof(std::int64_t), "a node keeps its group in 64 bits");

// The HDF5 native type of a memory type named in the public interface.
hid_t memTypeOf(NativeType type);

// Switches off HDF5's automatic error printing for the calling thread.
void quiet();

// An owned HDF5 identifier closed by the matching close function.
class Handle {
public:
    using Closer = herr_t (*)(hid_t);

    Handle() noexcept = default;
    Handle(hid_t id, Closer closer) noexcept : m_id(id), m_closer(closer) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : m_id(other.m_id), m_closer(other.m_closer) { other.m_id = -1; }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            close();
            m_id = other.m_id;
            m_closer = other.m_closer;
            other.m_id = -1;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    hid_t get() const noexcept { return m_id; }
    bool valid() const noexcept { return m_id >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Closes now; true when the close succeeded or nothing was open.
    bool close() noexcept
    {
        if (m_id < 0 || !m_closer)
            return true;
        const herr_t r = m_closer(m_id);
        m_id = -1;
        return r >= 0;
    }
    // Gives up ownership.
    hid_t release() noexcept
    {
        const hid_t id = m_id;
        m_id = -1;
        return id;
    }

private:
    hid_t m_id = -1;
    Closer m_closer = nullptr;
};

inline Handle fileHandle(hid_t id) { return Handle(id, H5Fclose); }
inline Handle groupHandle(hid_t id) { return Handle(id, H5Gclose); }
inline Handle datasetHandle(hid_t id) { return Handle(id, H5Dclose); }
inline Handle spaceHandle(hid_t id) { return Handle(id, H5Sclose); }
inline Handle typeHandle(hid_t id) { return Handle(id, H5Tclose); }
inline Handle attributeHandle(hid_t id) { return Handle(id, H5Aclose); }
inline Handle plistHandle(hid_t id) { return Handle(id, H5Pclose); }

// The identity of an object within the open files.
struct ObjectId {
    unsigned long fileno = 0;
    haddr_t addr = HADDR_UNDEF;
    bool operator<(const ObjectId& o) const { return fileno != o.fileno ? fileno < o.fileno : addr < o.addr; }
    bool operator==(const ObjectId& o) const { return fileno == o.fileno && addr == o.addr; }
};
// False when HDF5 cannot tell.
bool objectId(hid_t object, ObjectId& id, unsigned* refCount = nullptr);

// What a link of a group leads to.
enum class LinkTarget { Missing, Group, Dataset, Other, Dangling };
// Missing for an empty name or an absent link; Dangling for a soft or external
// link whose target cannot be reached. Throws std::runtime_error "HDF5 call
// failed" when HDF5 cannot tell what a hard link leads to.
LinkTarget linkTarget(hid_t location, const std::string& name, ObjectId* target = nullptr);
// Whether the link leads to a dataset HDF5 can describe; false (never a
// throw) for a hard link into a damaged object header, so that the dataset
// readers answer "unreadable" as they do for a missing dataset.
bool isReadableDatasetLink(hid_t location, const std::string& name) noexcept;

struct ListedLink {
    std::string name;
    LinkTarget target = LinkTarget::Other;
    ObjectId id;
    unsigned refCount = 0;
    std::int64_t creationOrder = -1; // -1 where the group does not track it
};
// Whether the group's creation property list tracks and indexes link creation order.
bool tracksCreationOrder(hid_t group);
// Every link of the group, in increasing creation order when asked and
// recorded, else in increasing name order. Throws std::runtime_error "HDF5
// call failed" when the group cannot be listed.
std::vector<ListedLink> listLinks(hid_t group, bool byCreationOrder);

// Opens the dataset linked under `name`; an invalid handle when there is none
// or its object header cannot be read.
Handle openDataset(hid_t group, const std::string& name);

// Whether reading `bytes` from the dataset is plausible for what the file
// stores, so that a count declared by a damaged or hostile file cannot make us
// allocate without bound (deflate expands at most about 1032:1).
bool plausibleReadSize(hid_t dataset, std::uint64_t bytes);
// The same for `count` elements of `elementSize` bytes; false when their size
// in bytes does not fit 64 bits.
bool plausibleReadSize(hid_t dataset, std::uint64_t count, std::size_t elementSize);

// Whether a stored datatype is one HDF5 can convert without going out of
// bounds: numbers of 1, 2, 4 or 8 bytes whose bit fields lie inside them,
// compound members inside their record, strings of a sane length. A damaged
// datatype message can declare, say, a 65540-byte integer, and converting
// that to a native number makes HDF5 1.10 copy past its buffers.
bool soundType(hid_t type);
// Whether the dataset's storage can hold what its dataspace declares: compact
// and contiguous data at least as large as the extent, chunks no larger than
// a fixed extent (which HDF5 never writes). HDF5 1.10 copies the declared size
// out of smaller buffers otherwise.
bool soundStorage(hid_t dataset, hid_t storedType);
// The same with the dataset's creation property list at hand.
bool soundStorage(hid_t dataset, hid_t storedType, hid_t properties);
// H5Dread and H5Aread after soundType() of the stored type (and, for
// datasets, soundStorage()); false (nothing read) when either is not sound.
// A transfer property list whose conversion buffer is sized to the elements
// of `memSpace` (H5S_ALL: the whole dataset). HDF5's default buffer is a
// megabyte, allocated and cleared at every read or write that converts (texts,
// records), which cost more than the small transfers themselves. An invalid
// handle (use H5P_DEFAULT) when the transfer is as large or cannot be sized.
Handle transferFor(hid_t dataset, hid_t memType, hid_t memSpace);
// The identifier to pass for a handle of transferFor.
inline hid_t transferId(const Handle& transfer) noexcept { return transfer ? transfer.get() : H5P_DEFAULT; }
// A whole dataset kept as one deflated chunk is read from that chunk
// (WholeChunkRead.h), with the same values; false when that chunk inflates
// short, which H5Dread would read past.
bool readDataset(hid_t dataset, hid_t memType, hid_t memSpace, hid_t fileSpace, void* buffer);
// Adds one to datasetReadCount() (WvfReadStatistics.h); readDataset does it
// itself, readers that call H5Dread directly call this once per dataset.
void countDatasetRead() noexcept;
bool readAttribute(hid_t attribute, hid_t memType, void* buffer);

// Product of the dimensions with overflow check; false on overflow.
bool elementCount(int rank, const std::uint64_t* dims, std::uint64_t& count);

void logWarning(const std::string& message);
void logError(const std::string& message);

// Turns a C++ exception into a failure inside HDF5 callbacks.
constexpr herr_t kStop = -1;

} // namespace wvf::hdf
