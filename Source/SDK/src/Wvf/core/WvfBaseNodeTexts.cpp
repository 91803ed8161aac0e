// Text datasets: single texts (scalar fixed-length strings) and lists of texts
// (one-dimensional variable-length strings), in ASCII/Windows-1252 or UTF-8.

#include <Wvf/WvfBaseNode.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

namespace wvf {
namespace {

// Reads and writes the text datasets of a node through HDF5. The single-text readers all end in
// readString, which asks FileStorage for a kept copy before it opens the dataset, checks that it
// holds exactly one string and lets readSingleString fetch it; the narrow and wide variants
// convert the result. Lists pass through readStringArray and writeStringArray in the same way. The
// writers remove the old dataset before they create the new one, so the old value is already gone
// when a create or write fails. stringType builds the HDF5 type for both directions and returns an
// empty handle if a step fails.
hdf::Handle stringType(bool utf8, std::size_t size)
{
    hdf::Handle type = hdf::typeHandle(H5Tcopy(H5T_C_S1));
    if (!type || H5Tset_size(type.get(), size) < 0 ||
        H5Tset_cset(type.get(), utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII) < 0)
        return hdf::Handle();
    return type;
}

// Reads one stored string (variable or fixed length) of an open dataset whose
// type is `stored`; the text ends at the first zero byte or at the stored size.
bool readSingleString(hid_t dataset, hid_t stored, hid_t space, std::string& text)
{
    // The memory type takes over the stored character set, because HDF5 does not convert between
    // ASCII and UTF-8 strings.
    const bool utf8 = H5Tget_cset(stored) == H5T_CSET_UTF8;
    if (H5Tis_variable_str(stored) > 0) {
        // For a variable-length string HDF5 allocates the characters itself and hands back a
        // pointer, so the buffer passed in is the address of one char pointer.
        hdf::Handle memory = stringType(utf8, H5T_VARIABLE);
        char* value = nullptr;
        if (!memory || !hdf::readDataset(dataset, memory.get(), H5S_ALL, H5S_ALL, &value))
            return false;
        // The pointer stays null for a string that holds nothing; that reads as an empty text, not
        // as a failure.
        text = value ? value : "";
        // Gives the characters back to HDF5. The copy into text has to come first, since value
        // points to freed memory afterwards.
        H5Dvlen_reclaim(memory.get(), space, H5P_DEFAULT, &value);
        return true;
    }
    // The size comes from the file, so it is checked before a buffer of that size is allocated.
    const std::size_t size = H5Tget_size(stored);
    if (size == 0 || !hdf::plausibleReadSize(dataset, size))
        return false;
    hdf::Handle memory = stringType(utf8, size);
    // Same padding as stored, so HDF5 hands over the bytes unchanged (a
    // null-padded text that fills its size keeps its last character).
    if (!memory || H5Tset_strpad(memory.get(), H5Tget_strpad(stored)) < 0)
        return false;
    std::string buffer(size, '\0');
    if (!hdf::readDataset(dataset, memory.get(), H5S_ALL, H5S_ALL, buffer.data()))
        return false;
    // c_str() guarantees a zero behind the last byte, so the search for the end stops there at the
    // latest: the four bytes "abcd" give length 4, while "ab" followed by two zeros gives 2.
    text.assign(buffer.data(), std::char_traits<char>::length(buffer.c_str()));
    return true;
}

} // namespace

// Clears value first, so a failed read leaves a default WvfString instead of the caller's old
// text. Kept copies exist just for files opened read-only; in a writable file each call reads from
// HDF5 again.
bool WvfBaseNode::readString(const std::string& name, WvfString& value) const
{
    value = WvfString();
    if (FileStorage::keptText(*this, name, value))
        return true;
    // The open finds no dataset where the name leads to none. A text stays
    // kept after its read: it has no chunks cached, and texts are often
    // read again (class names, versions).
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    // Without a dataset, -1 goes into both handles, so the one test below covers a missing
    // dataset, a failed HDF5 call and a wrong type.
    hdf::Handle stored = hdf::typeHandle(dataset ? H5Dget_type(dataset.get()) : -1);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    // Counts elements, not dimensions: a scalar and a one-element array both pass, while an empty
    // dataspace (0), a longer list and an HDF5 error (negative) are refused.
    if (!stored || !space || H5Tget_class(stored.get()) != H5T_STRING ||
        H5Sget_simple_extent_npoints(space.get()) != 1)
        return false;
    std::string text;
    if (!readSingleString(dataset.get(), stored.get(), space.get(), text))
        return false;
    value.text = std::move(text);
    value.isUtf8 = H5Tget_cset(stored.get()) == H5T_CSET_UTF8;
    FileStorage::keepText(*this, name, value);
    return true;
}

// value is overwritten on failure too, with the narrow form of an empty text; a caller that needs
// its old value must use another variable.
bool WvfBaseNode::readNarrowString(const std::string& name, std::string& value) const
{
    WvfString text;
    const bool ok = readString(name, text);
    value = text.toNarrowValue();
    return ok;
}

bool WvfBaseNode::readWString(const std::string& name, std::wstring& value) const
{
    WvfString text;
    const bool ok = readString(name, text);
    value = text.toWide();
    return ok;
}

// The fallback stands for a text that is missing, of another type or unreadable. A stored empty
// text counts as read and comes back empty.
std::string WvfBaseNode::readStringOr(const std::string& name, const std::string& fallback) const
{
    std::string value;
    return readNarrowString(name, value) ? value : fallback;
}

std::wstring WvfBaseNode::readWStringOr(const std::string& name, const std::wstring& fallback) const
{
    std::wstring value;
    return readWString(name, value) ? value : fallback;
}

// Checks for refusal before it removes anything, so a node that refuses writes keeps its old
// dataset.
bool WvfBaseNode::writeString(const std::string& name, const WvfString& value)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    if (m_groupId < 0 || !removeDataset(name))
        return false;
    // One byte more for the terminating zero: "abc" is stored with size 4. An empty text gets size
    // 1, which matters because HDF5 accepts no string type of size 0.
    const std::size_t size = value.text.size() + 1;
    hdf::Handle type = stringType(value.isUtf8, size);
    hdf::Handle space = hdf::spaceHandle(H5Screate(H5S_SCALAR));
    hdf::Handle properties = hdf::plistHandle(H5Pcreate(H5P_DATASET_CREATE));
    bool ok = type && space && properties;
    // Long texts would not fit an object header: compact only below the limit
    // that every dataset follows.
    if (ok && size / 1024 < hdf::kCompactLimitKiB)
        ok = H5Pset_layout(properties.get(), H5D_COMPACT) >= 0;
    // Kept apart from ok so that the cleanup deletes a dataset this call made, and tries nothing
    // when the creation itself failed.
    bool created = false;
    if (ok) {
        hdf::Handle dataset = hdf::datasetHandle(H5Dcreate2(m_groupId, name.c_str(), type.get(), space.get(),
                                                            H5P_DEFAULT, properties.get(), H5P_DEFAULT));
        created = dataset.valid();
        ok = created && H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL,
                                 hdf::transferId(hdf::transferFor(dataset.get(), type.get(), H5S_ALL)),
                                 value.text.c_str()) >= 0;
        // close() stands before ok so that it runs after a failed write too, and its own failure
        // turns the result to false.
        ok = dataset.close() && ok;
    }
    if (!ok) {
        reportWriteFailure("Could not write the text '" + name + "' of " + where());
        if (created)   // leave no half-written text behind
            H5Ldelete(m_groupId, name.c_str(), H5P_DEFAULT);
    }
    return ok;
}

bool WvfBaseNode::writeAsciiString(const std::string& name, const std::string& value)
{
    return writeString(name, WvfString(value, false));
}

bool WvfBaseNode::writeWString(const std::string& name, const std::wstring& value)
{
    return writeString(name, WvfString::fromWide(value));
}

// Accepts variable-length and fixed-length strings. A dataset with no elements succeeds with an
// empty list. The texts are added after the last check that can return false, so a failed read
// leaves the list empty.
bool WvfBaseNode::readStringArray(const std::string& name, WvfStringList& list) const
{
    list = WvfStringList();
    // The open finds no dataset where the name leads to none. A text stays
    // kept after its read: it has no chunks cached, and texts are often
    // read again (class names, versions).
    hdf::Handle dataset = FileStorage::openDataset(*this, name);
    hdf::Handle stored = hdf::typeHandle(dataset ? H5Dget_type(dataset.get()) : -1);
    hdf::Handle space = hdf::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
    if (!stored || !space || H5Tget_class(stored.get()) != H5T_STRING)
        return false;
    // The product of all dimensions: a 2 x 3 dataset yields six texts in storage order.
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0)
        return false;
    const bool utf8 = H5Tget_cset(stored.get()) == H5T_CSET_UTF8;
    if (H5Tis_variable_str(stored.get()) > 0) {
        const auto n = static_cast<std::uint64_t>(count);
        if (n > 0) {
            if (!hdf::plausibleReadSize(dataset.get(), n, sizeof(char*)))
                return false;
            hdf::Handle memory = stringType(utf8, H5T_VARIABLE);
            // Starts with null pointers, and a pointer still null after the read becomes an empty
            // text, so the list keeps its length and positions.
            std::vector<char*> values(n, nullptr);
            if (!memory || !hdf::readDataset(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, values.data()))
                return false;
            list.texts.reserve(n);
            for (const char* v : values)
                list.texts.emplace_back(v ? v : "");
            // Frees the characters HDF5 allocated for each element; the vector itself owns just
            // the pointers.
            H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, values.data());
        }
    } else if (count == 1) {
        std::string text;
        if (!readSingleString(dataset.get(), stored.get(), space.get(), text))
            return false;
        list.texts.push_back(std::move(text));
    } else if (count > 1) {
        // A list of fixed-length texts (as h5py writes a list of byte
        // strings): every element, each ending at its first zero byte or at
        // the stored size.
        const auto n = static_cast<std::uint64_t>(count);
        const std::size_t size = H5Tget_size(stored.get());
        if (size == 0 || !hdf::plausibleReadSize(dataset.get(), n, size))
            return false;
        hdf::Handle memory = stringType(utf8, size);
        if (!memory || H5Tset_strpad(memory.get(), H5Tget_strpad(stored.get())) < 0)
            return false;
        // One flat block without separators: element i starts at byte i * size, so with size 8 the
        // third text starts at byte 16.
        std::string buffer(static_cast<std::size_t>(n) * size, '\0');
        if (!hdf::readDataset(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, buffer.data()))
            return false;
        list.texts.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            const char* element = buffer.data() + i * size;
            std::size_t length = 0;
            // Bounded by size because a text that fills its element has no zero byte; an unbounded
            // search would run on into the next element.
            while (length < size && element[length] != '\0')
                ++length;
            list.texts.emplace_back(element, length);
        }
    }
    list.isUtf8 = utf8;
    return true;
}

// Hands out the bytes as stored and drops the encoding flag; callers that must tell UTF-8 from
// Windows-1252 need readStringArray.
bool WvfBaseNode::readStringList(const std::string& name, std::vector<std::string>& list) const
{
    WvfStringList texts;
    const bool ok = readStringArray(name, texts);
    list = std::move(texts.texts);
    return ok;
}

bool WvfBaseNode::readWStringList(const std::string& name, std::vector<std::wstring>& list) const
{
    WvfStringList texts;
    const bool ok = readStringArray(name, texts);
    list = texts.toWide();
    return ok;
}

// An empty list is stored as no dataset at all: the old one is removed and the call succeeds.
// Reading that name afterwards returns false with an empty list.
bool WvfBaseNode::writeStringArray(const std::string& name, const WvfStringList& list)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    if (m_groupId < 0 || !removeDataset(name))
        return false;
    if (list.texts.empty())
        return true;
    const hsize_t dims[1] = {list.texts.size()};
    hdf::Handle type = stringType(list.isUtf8, H5T_VARIABLE);
    hdf::Handle space = hdf::spaceHandle(H5Screate_simple(1, dims, nullptr));
    std::vector<const char*> values;
    values.reserve(list.texts.size());
    // The pointers lead into the strings of list, which must stay unchanged until H5Dwrite has
    // returned.
    for (const auto& t : list.texts)
        values.push_back(t.c_str());
    bool ok = type && space;
    bool created = false;
    if (ok) {
        hdf::Handle dataset = hdf::datasetHandle(
            H5Dcreate2(m_groupId, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        created = dataset.valid();
        ok = created && H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL,
                                 hdf::transferId(hdf::transferFor(dataset.get(), type.get(), H5S_ALL)),
                                 values.data()) >= 0;
        ok = dataset.close() && ok;
    }
    if (!ok) {
        reportWriteFailure("Could not write the text list '" + name + "' of " + where());
        if (created)
            H5Ldelete(m_groupId, name.c_str(), H5P_DEFAULT);
    }
    return ok;
}

bool WvfBaseNode::writeStringList(const std::string& name, const std::vector<std::wstring>& list)
{
    return writeStringArray(name, WvfStringList::fromWide(list));
}

bool WvfBaseNode::writeAsciiStringList(const std::string& name, const std::vector<std::string>& list)
{
    return writeStringArray(name, WvfStringList::fromNarrow(list));
}

} // namespace wvf
