#pragma once
// The HDF5 side of an open WvfFile and of its nodes: the file identifier, the
// property lists new groups and datasets are made with, and the group of each
// node. Kept out of the public headers, so that callers see no HDF5
// identifiers.

#include "Hdf5Util.h"

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfFile.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace wvf {

struct FileStorage {
    hid_t file = 0;                    // 0 before the open and after a failed one
    hid_t datasetProps = -1;           // creation properties of new datasets
    hid_t groupProps = -1;             // creation properties of new groups

    // The groups met so far by an eager load: every group by identity, and
    // the groups on the way down from the root (a link to one of those would
    // loop).
    struct LoadState {
        std::map<hdf::ObjectId, WvfBaseNode*> seen;
        std::vector<hdf::ObjectId> path;
    };

    // A lazy file's nodes by the identity of their groups: a group reached
    // again, through a second link or from a second parent, gets the node it
    // already has, so that the lazy tree is the eager one (one node per
    // group) and not one node per path, which links can make exponential.
    std::map<hdf::ObjectId, WvfBaseNode*> lazyNodes;

    // The datasets a read-only file keeps open between looks at them: a
    // dataset is usually asked for its shape, type and markers several times
    // before its values are read, and each open costs HDF5 far more than the
    // look itself (it copies the dataset's property lists). A file opened
    // read-only cannot change under the kept identifiers. A dataset is closed
    // again once its numbers are read, so that no chunk HDF5 caches for it
    // outlives the read, when its node's group closes, and with the file.
    // Sixteen hold the datasets of a mip map's levels, whose sizes are all
    // looked at before the thumbnails' levels are read.
    struct KeptDataset {
        hid_t group = -1;
        std::string name;
        hid_t dataset = -1;
    };
    static constexpr std::size_t kKeptDatasets = 16;
    std::mutex keptMutex;
    KeptDataset kept[kKeptDatasets];
    std::size_t nextKept = 0;

    // The dataset `name` of the node's group, as hdf::openDataset opens it;
    // in a read-only file through the datasets it keeps open.
    static hdf::Handle openDataset(const WvfBaseNode& node, const std::string& name);
    // Closes the kept dataset `name` of the node's group, once its values
    // are read.
    static void releaseDataset(const WvfBaseNode& node, const std::string& name) noexcept;
    // Closes the kept datasets of `group`, or all of them when it is -1.
    static void releaseDatasets(WvfFile& f, hid_t group) noexcept;

    // What the links of nodes' groups in a read-only file lead to, by group
    // and link name, as hdf::linkTarget told (or a listing of the group, which
    // checks every link the same way). The same names are asked for many
    // times (a dataset before each look at it, "Layout" or "ColorSpec" up a
    // chain of resources for every level of a mip map), and a file opened
    // read-only cannot change under them. A group's verdicts go when the
    // group closes, since HDF5 reuses its identifier.
    struct LinkVerdict {
        hdf::LinkTarget target = hdf::LinkTarget::Missing;
        hdf::ObjectId id;
    };
    struct GroupLinks {
        std::map<std::string, LinkVerdict, std::less<>> byName;
        bool complete = false; // every link listed: a name not there is missing
        // The listings themselves, in name order and in creation order
        // (child counts and names are asked for several times).
        std::vector<hdf::ListedLink> listed[2];
        bool hasListed[2] = {false, false};
        // The small values read from the group's datasets, by name: class
        // names, versions, references and channel types are read again and
        // again (each read opens, checks and closes the dataset anew).
        struct Values {
            hid_t memType = -1;
            bool halfAware = false; // read as WvfBaseNode::readFloatArray reads, half floats converted
            std::vector<unsigned char> bytes;
        };
        std::map<std::string, Values, std::less<>> values;
        std::map<std::string, WvfString, std::less<>> texts;
        // The markers of the group's datasets ("wvf.datatype", "wvf.boolean"):
        // a reference's marker is looked at before every read of it.
        std::map<std::string, EDatatype, std::less<>> markers;
    };
    std::map<hid_t, GroupLinks> linkVerdicts;

    // What the link `name` of the node's group leads to, as hdf::linkTarget
    // answers it (and throws); in a read-only file asked of HDF5 once.
    static hdf::LinkTarget linkTarget(const WvfBaseNode& node, const std::string& name, hdf::ObjectId* target = nullptr);
    // Whether the link leads to a dataset HDF5 can describe, as
    // hdf::isReadableDatasetLink answers it.
    static bool isReadableDatasetLink(const WvfBaseNode& node, const std::string& name) noexcept;
    // Every link of the node's group, as hdf::listLinks lists them (and
    // throws); in a read-only file listed by HDF5 once per order.
    static std::vector<hdf::ListedLink> listLinks(const WvfBaseNode& node, bool byCreationOrder);
    // Values of at most this many bytes are kept after their read.
    static constexpr std::size_t kKeptValueBytes = 64;
    // The values read before from the dataset `name` of the node's group in
    // a read-only file as `memType` (half floats converted when
    // `halfAware`), `bytes` of them: false when none are kept (then nothing
    // is written to `buffer`).
    static bool keptValues(const WvfBaseNode& node, const std::string& name, hid_t memType, bool halfAware,
                           void* buffer, std::size_t bytes);
    // Keeps values just read (read-only files, small values only).
    static void keepValues(const WvfBaseNode& node, const std::string& name, hid_t memType, bool halfAware,
                           const void* buffer, std::size_t bytes) noexcept;
    // The same for a text read by WvfBaseNode::readString.
    static bool keptText(const WvfBaseNode& node, const std::string& name, WvfString& value);
    static void keepText(const WvfBaseNode& node, const std::string& name, const WvfString& value) noexcept;
    // The same for the marker of a dataset.
    static bool keptMarker(const WvfBaseNode& node, const std::string& name, EDatatype& marker);
    static void keepMarker(const WvfBaseNode& node, const std::string& name, const EDatatype& marker) noexcept;

    // The verdict kept on the link `name` of the node's group (a name a
    // complete listing lacks is missing); false when none is kept.
    static bool knownLinkTarget(FileStorage& storage, const WvfBaseNode& node, const std::string& name,
                                hdf::LinkTarget& target);
    // Keeps the verdict that the link `name` of the node's group is missing,
    // as H5Lexists told it.
    static void rememberMissingLink(FileStorage& storage, const WvfBaseNode& node, const std::string& name) noexcept;

    // Forgets the verdicts on the links of `group`, or of every group when it
    // is -1.
    static void forgetLinkVerdicts(WvfFile& f, hid_t group) noexcept;

    // The three version numbers of a read-only file, read once each: they
    // cannot change, and resources ask for them on every look at a layout.
    int versionParts[3] = {0, 0, 0};
    bool versionPartKnown[3] = {false, false, false};

    // Version number `part` (0 major, 1 minor, 2 revision) of the root, 0
    // when it has none; a read-only file reads each once.
    static int rootVersionPart(const WvfFile& f, int part);

    static hid_t fileId(const WvfFile& f) noexcept { return f.m_storage ? f.m_storage->file : 0; }
    static hid_t datasetCreateProps(const WvfFile& f) noexcept
    {
        return f.m_storage ? f.m_storage->datasetProps : -1;
    }
    static hid_t groupCreateProps(const WvfFile& f) noexcept
    {
        return f.m_storage ? f.m_storage->groupProps : -1;
    }

    // Binds `node` to `group` and, in an eager file, loads the groups below it.
    static void loadTree(WvfFile& f, hid_t group, WvfBaseNode* node);

    // The node a lazy file has made for the group; null when none.
    static WvfBaseNode* lazyNode(const WvfFile& f, const hdf::ObjectId& group);
    // Records the node made for the group (lazy files only).
    static void rememberLazyNode(WvfFile& f, const hdf::ObjectId& group, WvfBaseNode* node);
    // Drops the record of a node that is going away.
    static void forgetLazyNode(WvfFile& f, const WvfBaseNode* node, hid_t group) noexcept;

private:
    static void loadTree(WvfFile& f, hid_t group, WvfBaseNode* node, LoadState& state, int depth);
    // The listing of the node's group in the requested order made from the
    // one kept in the other order (sorted by name, or by the links' creation
    // indices) when the group keeps its links in its header; false when
    // there is none to make it from.
    static bool reorderedListing(FileStorage& storage, const WvfBaseNode& node, bool byCreationOrder,
                                 std::vector<hdf::ListedLink>& links);
    // The storage of a read-only file, for a node bound to `group`; else null.
    static FileStorage* readOnlyStorage(const WvfFile* f, hid_t group) noexcept;
    // The entry `name` of one of a group's kept maps (texts, markers), and
    // keeping one there.
    template <class T>
    using KeptMap = std::map<std::string, T, std::less<>> GroupLinks::*;
    template <class T>
    static bool keptEntry(const WvfBaseNode& node, KeptMap<T> map, const std::string& name, T& value);
    template <class T>
    static void keepEntry(const WvfBaseNode& node, KeptMap<T> map, const std::string& name, const T& value) noexcept;
};

// Closes the dataset a read-only file kept open when the read of its values
// that declares it ends, whatever way it ends.
class KeptDatasetRead {
public:
    KeptDatasetRead(const WvfBaseNode& node, const std::string& name) noexcept : m_node(node), m_name(name) {}
    ~KeptDatasetRead() { FileStorage::releaseDataset(m_node, m_name); }
    KeptDatasetRead(const KeptDatasetRead&) = delete;
    KeptDatasetRead& operator=(const KeptDatasetRead&) = delete;

private:
    const WvfBaseNode& m_node;
    const std::string& m_name;
};

struct NodeStorage {
    // The node's open group; -1 while unbound.
    static hid_t group(const WvfBaseNode& node) noexcept { return node.m_groupId; }
    // The identity of the node's open group, asked of HDF5 once per binding:
    // an open group stays the same object. False when unbound or HDF5
    // cannot tell.
    static bool groupObjectId(const WvfBaseNode& node, hdf::ObjectId& id) noexcept;
    // Records the identity of the node's group when it is already known.
    static void setGroupObjectId(const WvfBaseNode& node, const hdf::ObjectId& id) noexcept
    {
        node.m_groupAddr = id.addr;
        node.m_groupFileNo = id.fileno;
        node.m_groupIdentified = true;
    }
};

// Reads a scalar string attribute of any HDF5 object (variable- or
// fixed-length), with its character set as the flag; false when it is missing
// or not a single string.
bool readStringAttribute(hid_t object, const std::string& name, WvfString& value);
// Creates a scalar variable-length string attribute (UTF-8 when flagged);
// false when it cannot be created, for instance because it exists.
bool writeStringAttribute(hid_t object, const std::string& name, const WvfString& value);

} // namespace wvf
