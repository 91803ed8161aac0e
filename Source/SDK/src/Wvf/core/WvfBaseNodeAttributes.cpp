// Attributes of node groups, the shape and kind of datasets, and the marker
// attributes of datasets ("wvf.datatype", "wvf.boolean", "wvf.flags").

#include <Wvf/WvfBaseNode.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

#include <LUMERIX/utils/core/Error.h>

#include <limits>

namespace wvf {
namespace {

// A boolean dataset is recognised by either of the first two attributes: by the name stored in the
// first, or by the mere presence of the second. markerOf holds the order in which they count.
const char* const kDatatypeAttribute = "wvf.datatype";
const char* const kBooleanAttribute = "wvf.boolean";
const char* const kFlagsAttribute = "wvf.flags";

// Fixed-length strings longer than this are not attributes we wrote or can use.
constexpr std::size_t kMaxAttributeText = 16u << 20;

// HDF5 does not convert between ASCII and UTF-8 strings, so the memory type must carry the
// character set of the stored one. The size is still that of a single character; the caller sets
// it.
hdf::Handle stringMemoryType(bool utf8)
{
    hdf::Handle type = hdf::typeHandle(H5Tcopy(H5T_C_S1));
    if (!type)
        return type;
    if (H5Tset_cset(type.get(), utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII) < 0)
        return hdf::Handle();
    return type;
}

// The named marker wins, and the boolean attribute is looked at just when there is none. An
// unmarked dataset gives an empty EDatatype.
EDatatype markerOf(hid_t dataset)
{
    if (H5Aexists(dataset, kDatatypeAttribute) > 0) {
        WvfString text;
        readStringAttribute(dataset, kDatatypeAttribute, text);
        return EDatatype::fromString(text.toWide());
    }
    if (H5Aexists(dataset, kBooleanAttribute) > 0)
        return EDatatype::fromIndex(0);
    return EDatatype();
}

// H5Aexists has three answers: negative for an error, 0 for a missing attribute and positive for a
// present one. True means that the attribute is gone, whether or not it was there before.
bool deleteAttributeIfPresent(hid_t object, const char* name)
{
    const htri_t exists = H5Aexists(object, name);
    if (exists < 0)
        return false;
    return exists == 0 || H5Adelete(object, name) >= 0;
}

} // namespace

// ---- Free attribute functions -----------------------------------------------------

bool readStringAttribute(hid_t object, const std::string& name, WvfString& value)
{
    hdf::quiet();
    // Emptied first, so that a caller who ignores the result sees an empty text and not an old
    // one.
    value = WvfString();
    hdf::Handle attribute = hdf::attributeHandle(H5Aopen(object, name.c_str(), H5P_DEFAULT));
    if (!attribute)
        return false;
    hdf::Handle stored = hdf::typeHandle(H5Aget_type(attribute.get()));
    hdf::Handle space = hdf::spaceHandle(H5Aget_space(attribute.get()));
    // One element is required because the code below has room for one string. A scalar and an
    // array of length one both pass.
    if (!stored || !space || H5Tget_class(stored.get()) != H5T_STRING ||
        H5Sget_simple_extent_npoints(space.get()) != 1)
        return false;
    const bool utf8 = H5Tget_cset(stored.get()) == H5T_CSET_UTF8;
    hdf::Handle memory = stringMemoryType(utf8);
    if (!memory)
        return false;
    if (H5Tis_variable_str(stored.get()) > 0) {
        // A variable-length string type leaves soundType() nothing to refuse
        // (its size is that of a pointer), and the one string read is freed
        // as HDF5 allocated it.
        char* text = nullptr;
        if (H5Tset_size(memory.get(), H5T_VARIABLE) < 0 || H5Aread(attribute.get(), memory.get(), &text) < 0)
            return false;
        value.text = text ? text : "";
        H5free_memory(text);
    } else {
        // The file decides this size and the buffer is allocated from it, hence the limit of 16
        // MiB (16u << 20 is 16777216 bytes) before the allocation.
        const std::size_t size = H5Tget_size(stored.get());
        if (size == 0 || size > kMaxAttributeText)
            return false;
        std::string buffer(size, '\0');
        // The padding is taken over from the stored type so that the bytes arrive unchanged. A
        // null-padded field of four bytes holding "abcd" would lose its "d" to the terminator if
        // it were read into a null-terminated type of the same size.
        if (H5Tset_size(memory.get(), size) < 0 || H5Tset_strpad(memory.get(), H5Tget_strpad(stored.get())) < 0 ||
            !hdf::readAttribute(attribute.get(), memory.get(), buffer.data()))
            return false;
        // The text ends at the first zero byte: "abc" in a field of eight bytes gives three
        // characters, while a completely filled field gives its full size.
        value.text.assign(buffer.c_str(), std::min(size, std::char_traits<char>::length(buffer.c_str())));
    }
    value.isUtf8 = utf8;
    return true;
}

// Creates the attribute as one string of variable length. H5Acreate2 fails when the name is taken,
// so a caller who replaces a value deletes the old attribute first, as writeOwnStringAttribute
// does.
bool writeStringAttribute(hid_t object, const std::string& name, const WvfString& value)
{
    hdf::quiet();
    hdf::Handle space = hdf::spaceHandle(H5Screate(H5S_SCALAR));
    hdf::Handle type = hdf::typeHandle(H5Tcopy(H5T_C_S1));
    if (!space || !type || H5Tset_size(type.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(type.get(), value.isUtf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII) < 0)
        return false;
    hdf::Handle attribute =
        hdf::attributeHandle(H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute)
        return false;
    // For a variable-length string H5Awrite expects the address of the pointer, not the text. It
    // stores up to the first zero byte.
    const char* text = value.text.c_str();
    if (H5Awrite(attribute.get(), type.get(), &text) < 0)
        return false;
    // The result of closing is part of the answer, so an error that shows up then is not lost.
    return attribute.close();
}

bool readStringAttribute(const WvfBaseNode& node, const std::string& name, WvfString& value)
{
    if (NodeStorage::group(node) < 0) {
        value = WvfString();
        return false;
    }
    return readStringAttribute(NodeStorage::group(node), name, value);
}

bool writeStringAttribute(const WvfBaseNode& node, const std::string& name, const WvfString& value)
{
    return NodeStorage::group(node) >= 0 && writeStringAttribute(NodeStorage::group(node), name, value);
}

// ---- Own attributes ----------------------------------------------------------------

bool WvfBaseNode::hasOwnAttribute(const std::string& name) const
{
    hdf::quiet();
    return !name.empty() && m_groupId >= 0 && H5Aexists(m_groupId, name.c_str()) > 0;
}

bool WvfBaseNode::readOwnStringAttribute(const std::string& name, WvfString& value) const
{
    if (!hasOwnAttribute(name)) {
        value = WvfString();
        return false;
    }
    return readStringAttribute(m_groupId, name, value);
}

bool WvfBaseNode::writeOwnStringAttribute(const std::string& name, const WvfString& value)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    if (m_groupId < 0 || name.empty())
        return false;
    // The old attribute is deleted and not overwritten, because it may have another type, size or
    // character set than the new value needs.
    if (!deleteAttributeIfPresent(m_groupId, name.c_str()) || !writeStringAttribute(m_groupId, name, value)) {
        reportWriteFailure("Could not write the attribute '" + name + "' of " + where());
        return false;
    }
    return true;
}

// Reads a single number, whether stored as an integer or as a float; HDF5 converts it to int. On
// failure `value` keeps what it had, so a caller can put a default there first.
// readOwnStringAttribute differs: it empties its value.
bool WvfBaseNode::readIntAttribute(const std::string& name, int& value) const
{
    if (!hasOwnAttribute(name))
        return false;
    hdf::Handle attribute = hdf::attributeHandle(H5Aopen(m_groupId, name.c_str(), H5P_DEFAULT));
    // The -1 stands for an invalid identifier and gives an empty handle. One test of `space` thus
    // covers a failure of either call.
    hdf::Handle space = hdf::spaceHandle(attribute ? H5Aget_space(attribute.get()) : -1);
    if (!space || H5Sget_simple_extent_npoints(space.get()) != 1)
        return false;
    hdf::Handle stored = hdf::typeHandle(H5Aget_type(attribute.get()));
    const H5T_class_t cls = stored ? H5Tget_class(stored.get()) : H5T_NO_CLASS;
    if (cls != H5T_INTEGER && cls != H5T_FLOAT)
        return false;
    int read = 0;
    if (!hdf::readAttribute(attribute.get(), H5T_NATIVE_INT, &read))
        return false;
    value = read;
    return true;
}

bool WvfBaseNode::writeIntAttribute(const std::string& name, int value)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    if (m_groupId < 0 || name.empty())
        return false;
    bool ok = deleteAttributeIfPresent(m_groupId, name.c_str());
    if (ok) {
        hdf::Handle space = hdf::spaceHandle(H5Screate(H5S_SCALAR));
        hdf::Handle attribute = hdf::attributeHandle(
            space ? H5Acreate2(m_groupId, name.c_str(), H5T_NATIVE_INT32, space.get(), H5P_DEFAULT, H5P_DEFAULT) : -1);
        // The value is copied into a variable of exactly 32 bits because the memory type passed to
        // H5Awrite is a 32-bit one.
        const std::int32_t v = value;
        ok = attribute && H5Awrite(attribute.get(), H5T_NATIVE_INT32, &v) >= 0 && attribute.close();
    }
    if (!ok)
        reportWriteFailure("Could not write the attribute '" + name + "' of " + where());
    return ok;
}

// A missing comment and an empty one look the same to the caller; hasOwnAttribute tells them
// apart. The same holds for id().
std::wstring WvfBaseNode::comment() const
{
    WvfString text;
    return readOwnStringAttribute("wvf.comment", text) ? text.toWide() : std::wstring();
}

std::wstring WvfBaseNode::id() const
{
    WvfString text;
    return readOwnStringAttribute("wvf.id", text) ? text.toWide() : std::wstring();
}

// ---- Dataset shape and kind ---------------------------------------------------------

bool WvfBaseNode::hasDataset(const std::string& name) const
{
    if (m_groupId < 0)
        return false;
    return FileStorage::isReadableDatasetLink(*this, name);
}

// A scalar counts as one dimension, in line with datasetShape, which gives it the shape {1}. 0
// stands for a dataset that cannot be opened and for one without any extent.
int WvfBaseNode::datasetRank(const std::string& name) const
{
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!space)
        return 0;
    switch (H5Sget_simple_extent_type(space.get())) {
    case H5S_SCALAR: return 1;
    case H5S_SIMPLE: return std::max(0, H5Sget_simple_extent_ndims(space.get()));
    default: return 0;
    }
}

std::uint64_t WvfBaseNode::datasetElementCount(const std::string& name) const
{
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!space)
        return 0;
    const hssize_t n = H5Sget_simple_extent_npoints(space.get());
    // HDF5 reports a failure as a negative number, which must not reach the unsigned result as a
    // huge count.
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// Succeeds when there is at least one dimension. A dimension may be 0, so {0, 4} is a valid shape
// although the dataset has no elements. On failure `shape` is empty.
bool WvfBaseNode::datasetShape(const std::string& name, std::vector<std::uint64_t>& shape) const
{
    shape.clear();
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!space)
        return false;
    const H5S_class_t kind = H5Sget_simple_extent_type(space.get());
    if (kind == H5S_SCALAR) {
        shape.push_back(1);
    } else if (kind == H5S_SIMPLE) {
        const int rank = H5Sget_simple_extent_ndims(space.get());
        if (rank > 0) {
            std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
            if (H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0)
                return false;
            shape.assign(dims.begin(), dims.end());
        }
    }
    return !shape.empty();
}

std::vector<std::uint64_t> WvfBaseNode::datasetShape(const std::string& name) const
{
    std::vector<std::uint64_t> shape;
    datasetShape(name, shape);
    return shape;
}

// Copies the whole shape or nothing: for {4, 256, 256} a capacity of 3 or more is needed, and with
// 2 `dims` stays untouched. A negative capacity counts as 0. Entries beyond the rank are not
// written, so the caller needs datasetRank to know how many are valid.
bool WvfBaseNode::datasetDims(const std::string& name, std::uint64_t* dims, int capacity) const
{
    std::vector<std::uint64_t> shape;
    if (!datasetShape(name, shape) || !dims || shape.size() > static_cast<std::size_t>(std::max(capacity, 0)))
        return false;
    std::copy(shape.begin(), shape.end(), dims);
    return true;
}

// Answers with a number for the kind of element, or -1 when the dataset cannot be opened. For
// stored integers the marker decides, as HDF5 sees a marked dataset as plain integers; the marker
// of index 1 is reported only if `allowHalf` is set, and otherwise gives 0 like an unmarked one.
// `isUtf8` is written for strings alone. Any other class, or a type that cannot be read, throws.
int WvfBaseNode::datasetScalarType(const std::string& name, bool allowHalf, bool* isUtf8) const
{
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    if (!dataset)
        return -1;
    hdf::Handle type = hdf::typeHandle(H5Dget_type(dataset.get()));
    const H5T_class_t cls = type ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    switch (cls) {
    case H5T_INTEGER: {
        const EDatatype marker = markerOf(dataset.get());
        if (marker == EDatatype::fromIndex(0))
            return 12;
        if (allowHalf && marker == EDatatype::fromIndex(1))
            return 13;
        return 0;
    }
    case H5T_FLOAT: return 1;
    case H5T_STRING:
        if (isUtf8)
            *isUtf8 = H5Tget_cset(type.get()) == H5T_CSET_UTF8;
        return 3;
    case H5T_COMPOUND: return 6;
    default: LX_THROW_RUNTIME_ERROR("Unknown scalar type");
    }
}

void WvfBaseNode::datasetNames(std::vector<std::string>& names, bool byCreationOrder) const
{
    names.clear();
    if (m_groupId < 0)
        return;
    for (auto& link : FileStorage::listLinks(*this, byCreationOrder))
        if (link.target == hdf::LinkTarget::Dataset)
            names.push_back(std::move(link.name));
}

std::vector<std::string> WvfBaseNode::datasetNames(bool byCreationOrder) const
{
    std::vector<std::string> names;
    datasetNames(names, byCreationOrder);
    return names;
}

bool WvfBaseNode::removeDataset(const std::string& name)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    // A dataset that is not there counts as removed, so the call can be repeated without a check
    // before it.
    if (!hasDataset(name))
        return true;
    if (H5Ldelete(m_groupId, name.c_str(), H5P_DEFAULT) < 0) {
        reportWriteFailure("Could not remove the dataset '" + name + "' of " + where());
        return false;
    }
    return true;
}

// ---- Markers ------------------------------------------------------------------------

EDatatype WvfBaseNode::datasetDatatype(const std::string& name) const
{
    EDatatype marker;
    // A marker kept from an earlier call saves opening the dataset. Otherwise the marker is read
    // and handed over to be kept, even when it is empty; a dataset that fails to open is not
    // recorded.
    if (FileStorage::keptMarker(*this, name, marker))
        return marker;
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    if (!dataset)
        return EDatatype();
    marker = markerOf(dataset.get());
    FileStorage::keepMarker(*this, name, marker);
    return marker;
}

// Removes the old marker before it writes the new one, and an empty `marker` writes nothing, so it
// leaves the dataset unmarked. The boolean attribute may stay for a boolean marker. For an empty
// one it has to go, since markerOf would otherwise still take the dataset as boolean.
bool WvfBaseNode::setDatasetDatatype(const std::string& name, EDatatype marker)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    hdf::Handle dataset = hdf::openDataset(m_groupId, name);
    if (!dataset)
        return false;
    const bool boolean = marker == EDatatype::fromIndex(0);
    bool ok = deleteAttributeIfPresent(dataset.get(), kDatatypeAttribute) &&
              (boolean || deleteAttributeIfPresent(dataset.get(), kBooleanAttribute));
    if (ok && marker) {
        std::string text;
        // The name is narrowed one character at a time, which keeps it intact as long as it is
        // ASCII.
        for (wchar_t c : marker.name())
            text.push_back(static_cast<char>(c));
        ok = writeStringAttribute(dataset.get(), kDatatypeAttribute, WvfString(text));
    }
    // close() stands first so that it runs after an earlier failure too.
    ok = dataset.close() && ok;
    if (!ok)
        reportWriteFailure("Could not mark the dataset '" + name + "' of " + where());
    return ok;
}

bool WvfBaseNode::clearDatasetDatatype(const std::string& name)
{
    hdf::quiet();
    hdf::Handle dataset = hdf::openDataset(m_groupId, name);
    // With no dataset there is no marker to clear, so this counts as success; setDatasetDatatype
    // returns false in the same case.
    if (!dataset)
        return true;
    const bool ok = deleteAttributeIfPresent(dataset.get(), kDatatypeAttribute) &&
                    deleteAttributeIfPresent(dataset.get(), kBooleanAttribute) && dataset.close();
    if (!ok)
        reportWriteFailure("Could not clear the marker of the dataset '" + name + "' of " + where());
    return ok;
}

// 0 is the answer for missing flags, for an attribute that is not a single integer and for a
// failed read, so it cannot be told from a stored 0.
int WvfBaseNode::datasetFlags(const std::string& name) const
{
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    if (!dataset || H5Aexists(dataset.get(), kFlagsAttribute) <= 0)
        return 0;
    hdf::Handle attribute = hdf::attributeHandle(H5Aopen(dataset.get(), kFlagsAttribute, H5P_DEFAULT));
    hdf::Handle space = hdf::spaceHandle(attribute ? H5Aget_space(attribute.get()) : -1);
    hdf::Handle type = hdf::typeHandle(attribute ? H5Aget_type(attribute.get()) : -1);
    if (!space || !type || H5Sget_simple_extent_npoints(space.get()) != 1 || H5Tget_class(type.get()) != H5T_INTEGER)
        return 0;
    int flags = 0;
    return hdf::readAttribute(attribute.get(), H5T_NATIVE_INT, &flags) ? flags : 0;
}

// Writes into the existing attribute if it holds one element, and otherwise puts a new scalar in
// its place. An old attribute of two elements is deleted and created again, because H5Awrite would
// read two ints from the address of one.
bool WvfBaseNode::setDatasetFlags(const std::string& name, int flags)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    hdf::Handle dataset = hdf::openDataset(m_groupId, name);
    if (!dataset)
        return false;
    hdf::Handle attribute;
    if (H5Aexists(dataset.get(), kFlagsAttribute) > 0) {
        attribute = hdf::attributeHandle(H5Aopen(dataset.get(), kFlagsAttribute, H5P_DEFAULT));
        // The one value is written in place only into an attribute of one
        // element: HDF5 reads as many values as the stored attribute holds.
        hdf::Handle space = hdf::spaceHandle(attribute ? H5Aget_space(attribute.get()) : -1);
        if (attribute && (!space || H5Sget_simple_extent_npoints(space.get()) != 1)) {
            // The handle is closed before the attribute is deleted. The test below then finds it
            // empty and creates the attribute anew.
            attribute.close();
            if (H5Adelete(dataset.get(), kFlagsAttribute) < 0) {
                reportWriteFailure("Could not write the flags of the dataset '" + name + "' of " + where());
                return false;
            }
        }
    }
    if (!attribute) {
        hdf::Handle space = hdf::spaceHandle(H5Screate(H5S_SCALAR));
        attribute = hdf::attributeHandle(
            space ? H5Acreate2(dataset.get(), kFlagsAttribute, H5T_NATIVE_INT, space.get(), H5P_DEFAULT, H5P_DEFAULT)
                  : -1);
    }
    // Both closings belong to the result, so the flags count as written when attribute and dataset
    // have been closed without an error.
    const bool ok = attribute && H5Awrite(attribute.get(), H5T_NATIVE_INT, &flags) >= 0 && attribute.close() &&
                    dataset.close();
    if (!ok)
        reportWriteFailure("Could not write the flags of the dataset '" + name + "' of " + where());
    return ok;
}

} // namespace wvf
