/*
 * Opens resource files and hands out their materials and representations as handles. A caller
 * opens a file, finds a material by index or ID, picks a representation from it and closes the
 * file at the end. Material and representation handles are plain node pointers, so the file handle
 * is the one to give back. The exported calls run through the guard, which turns an exception into
 * a log entry and a null, zero or false result. Texts go out through copyToBuffer() into memory of
 * the caller.
 */
#include <Wvf/decoding/Decoders.h>

#include "Guard.h"

#include <LUMERIX/decode/ModelSearch.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace wvf::decoding::v1_5 {

using base::logging::SeverityLevel;
using detail::guarded;

// Must be called from inside a catch handler: the bare throw raises the current exception again to
// find out its type, and without one it would end the program.
void detail::logCurrentException(base::logging::Logger& logger, const char* function) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            BASE_LOG(logger, SeverityLevel::error) << "wvf::decoding::v1_5::" << function << "(): " << e.what();
        } catch (...) {
            BASE_LOG(logger, SeverityLevel::error) << "wvf::decoding::v1_5::" << function << "(): Unknown internal error";
        }
    } catch (...) {
        // Logging itself failed (out of memory): the boundary still holds.
    }
}

void detail::logCurrentException(const char* function) noexcept
{
    logCurrentException(base::logging::wvfLogger(), function);
}

namespace {

// A file handle is a bare WvfFile pointer without a class test, so it must be one that
// wvfOpenFileW() returned and that has not been closed since.
WvfFile* fileOf(FileHandle handle)
{
    return reinterpret_cast<WvfFile*>(handle);
}

FileHandle handleOf(WvfFile* file)
{
    return reinterpret_cast<FileHandle>(file);
}

// Material and representation handles are node pointers converted through
// the common base, so that a handle of either kind can be tested for its
// class.
WvfBaseNode* nodeOf(void* handle)
{
    return static_cast<WvfBaseNode*>(handle);
}

// Gives null for a null handle and for a node of another class, which callers treat as nothing
// found.
WvfMaterialNode* materialOf(MaterialHandle handle)
{
    return dynamic_cast<WvfMaterialNode*>(nodeOf(handle));
}

WvfRepresentationNode* representationOf(RepresentationHandle handle)
{
    return dynamic_cast<WvfRepresentationNode*>(nodeOf(handle));
}

// The step to WvfBaseNode must come before the one to void*: nodeOf() casts back to that base, and
// the two addresses can differ when a class has several bases.
MaterialHandle handleOf(WvfMaterialNode* material)
{
    return static_cast<MaterialHandle>(static_cast<void*>(static_cast<WvfBaseNode*>(material)));
}

RepresentationHandle handleOf(WvfRepresentationNode* representation)
{
    return static_cast<RepresentationHandle>(static_cast<void*>(static_cast<WvfBaseNode*>(representation)));
}

// The last part of a path, in double quotes, for the log.
std::wstring quotedFileName(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return L"\"" + (slash == std::wstring::npos ? path : path.substr(slash + 1)) + L"\"";
}

// The collection's default material name: its text dataset
// "DefaultItemName", else empty.
std::string defaultItemName(WvfBaseNode& collection)
{
    return collection.readStringOr("DefaultItemName", std::string());
}

WvfRepresentationNode* preferredOf(MaterialHandle handle)
{
    WvfMaterialNode* material = materialOf(handle);
    return material ? material->preferredRepresentation() : nullptr;
}

// The index is turned into the child's name, "0", "1" and so on; it is not a position in the list.
WvfRepresentationNode* representationAt(MaterialHandle handle, int index)
{
    WvfMaterialNode* material = materialOf(handle);
    if (!material)
        return nullptr;
    WvfRepresentationEnumerationNode* all = material->findRepresentations();
    if (!all)
        return nullptr;
    return dynamic_cast<WvfRepresentationNode*>(all->getChild(std::to_string(index)));
}

} // namespace

// Returns the size the whole text needs with its terminating zero, copied or not, so a call with a
// null buffer asks for that size. "abcdef" with a length of 4 leaves "abc" in the buffer and
// returns 7.
int copyToBuffer(const std::string& text, char* buffer, int length)
{
    if (buffer && length > 0) {
        const std::size_t room = static_cast<std::size_t>(length);
        const std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(buffer, text.data(), n);
        // Clears the rest of the buffer, so that no old bytes stay behind a short text. When the
        // text fills the buffer nothing is left to clear, and the next line gives up its last byte
        // for the zero.
        std::memset(buffer + n, 0, room - n);
        buffer[room - 1] = '\0';
    }
    return text.size() >= static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size()) + 1;
}

FileHandle wvfOpenFileW(const wchar_t* path, bool readOnly, bool lazy)
{
    return guarded("wvfOpenFileW", FileHandle(nullptr), [&]() -> FileHandle {
        if (!path)
            LX_THROW_INVALID_ARGUMENT("No file path given");
        const std::wstring name(path);
        BASE_LOG(base::logging::wvfLogger(), SeverityLevel::info) << L"Opening Wvf file " << quotedFileName(name);
        // Owned here until it passes the check, so a refused file is destroyed on return. Format
        // 0.6 passes by its minor number, 1.0 by its major number.
        auto file = std::make_unique<WvfFile>(name, false, readOnly, lazy);
        // Format 0.5 and older are not read; unsupported representations of
        // newer files are refused when a representation is picked.
        if (file->isOpen() && (file->versionMajor() >= 1 || file->versionMinor() >= 6))
            return handleOf(file.release());
        BASE_LOG(base::logging::wvfLogger(), SeverityLevel::error) << "Opening Wvf file failed";
        return nullptr;
    });
}

// Takes the address of the handle in order to null it once the file is destroyed. A null address
// or a handle already nulled does nothing, so a second close through the same variable has no
// effect.
void wvfCloseFile(FileHandle* handle)
{
    guarded("wvfCloseFile", 0, [&] {
        if (!handle || !*handle)
            return 0;
        std::unique_ptr<WvfFile> file(fileOf(*handle));
        BASE_LOG(base::logging::wvfLogger(), SeverityLevel::info)
            << L"Closing Wvf file " << quotedFileName(file->path());
        file.reset();
        *handle = nullptr;
        return 0;
    });
}

MaterialHandle wvfGetMaterial(FileHandle handle, int index)
{
    return guarded("wvfGetMaterial", MaterialHandle(nullptr), [&]() -> MaterialHandle {
        WvfFile* file = fileOf(handle);
        WvfMaterialCollectionNode* all = file ? file->findMaterials() : nullptr;
        if (!all || index < 0 || index >= all->childCount())
            return nullptr;
        // A child that is not a material becomes a null handle through the cast.
        return handleOf(dynamic_cast<WvfMaterialNode*>(all->childAt(index, true)));
    });
}

// The ID is the name of the material's node, the same text that wvfGetMaterialIDString() returns.
MaterialHandle wvfFindMaterialByIDString(FileHandle handle, const char* id)
{
    return guarded("wvfFindMaterialByIDString", MaterialHandle(nullptr), [&]() -> MaterialHandle {
        WvfFile* file = fileOf(handle);
        if (!file || !id)
            return nullptr;
        WvfMaterialCollectionNode* all = file->findMaterials();
        if (!all)
            return nullptr;
        return handleOf(dynamic_cast<WvfMaterialNode*>(all->getChild(id)));
    });
}

int wvfGetMaterialIDString(MaterialHandle handle, char* buffer, int length)
{
    return guarded("wvfGetMaterialIDString", 0, [&] {
        WvfMaterialNode* material = materialOf(handle);
        // 0 means that the handle is not a material; a material gives at least 1, even with an
        // empty name.
        return material ? copyToBuffer(material->name(), buffer, length) : 0;
    });
}

// Yields the ID string of the material at the index. A bad index travels on as a null handle and
// ends as 0.
int wvfGetMaterialName(FileHandle file, int index, char* buffer, int length)
{
    return guarded("wvfGetMaterialName", 0,
                   [&] { return wvfGetMaterialIDString(wvfGetMaterial(file, index), buffer, length); });
}

RepresentationHandle wvfGetPreferredRepresentation(MaterialHandle material)
{
    return guarded("wvfGetPreferredRepresentation", RepresentationHandle(nullptr),
                   [&] { return handleOf(preferredOf(material)); });
}

// A given ID decides alone: if its material is absent or has no preferred representation, the
// result is null. Without an ID the default material is tried first, then the collection in order.
RepresentationHandle wvfGetPreferredRepresentation(FileHandle handle, const char* id)
{
    return guarded("wvfGetPreferredRepresentation", RepresentationHandle(nullptr), [&]() -> RepresentationHandle {
        if (id)
            return handleOf(preferredOf(wvfFindMaterialByIDString(handle, id)));
        WvfFile* file = fileOf(handle);
        WvfMaterialCollectionNode* all = file ? file->findMaterials() : nullptr;
        if (!all)
            return nullptr;
        const std::string name = defaultItemName(*all);
        if (!name.empty()) {
            // A default material that exists settles the result, even if it has no preferred
            // representation. The scan below runs when the name is empty or leads to no material.
            if (auto* material = dynamic_cast<WvfMaterialNode*>(all->getChild(name)))
                return handleOf(material->preferredRepresentation());
        }
        const int count = all->childCount();
        for (int i = 0; i < count; ++i) {
            auto* material = dynamic_cast<WvfMaterialNode*>(all->childAt(i, true));
            if (WvfRepresentationNode* preferred = material ? material->preferredRepresentation() : nullptr)
                return handleOf(preferred);
        }
        return nullptr;
    });
}

RepresentationHandle wvfGetRepresentation(MaterialHandle material, int index)
{
    return guarded("wvfGetRepresentation", RepresentationHandle(nullptr),
                   [&] { return handleOf(representationAt(material, index)); });
}

// An unknown ID needs no test here: its null material handle passes through representationAt() and
// comes out as null.
RepresentationHandle wvfGetRepresentation(FileHandle file, const char* id, int index)
{
    return guarded("wvfGetRepresentation", RepresentationHandle(nullptr),
                   [&] { return handleOf(representationAt(wvfFindMaterialByIDString(file, id), index)); });
}

bool wvfGetRepresentationClass(RepresentationHandle handle, char* buffer, int length)
{
    return guarded("wvfGetRepresentationClass", false, [&] {
        WvfRepresentationNode* representation = representationOf(handle);
        if (!representation)
            return false;
        const std::string name = LUMERIX::utils::toNarrowString(representation->representationClass().name(),
                                                                LUMERIX::utils::StringEncoding::Utf8);
        // copyToBuffer() returns at least 1, so true says that the representation exists, not that
        // its name fitted into the buffer.
        return copyToBuffer(name, buffer, length) > 0;
    });
}

bool wvfGetRepresentationTypeKey(RepresentationHandle handle, char* buffer, int length)
{
    return guarded("wvfGetRepresentationTypeKey", false, [&] {
        WvfRepresentationNode* representation = representationOf(handle);
        return representation && copyToBuffer(representation->typeKey(), buffer, length) > 0;
    });
}

RepresentationHandle wvfGetSvbrdfSpecularModelRepresentation(RepresentationHandle handle)
{
    return guarded("wvfGetSvbrdfSpecularModelRepresentation", RepresentationHandle(nullptr),
                   [&]() -> RepresentationHandle {
                       WvfRepresentationNode* representation = representationOf(handle);
                       if (!representation)
                           return nullptr;
                       return handleOf(LUMERIX::decode::findSpecularModel(representation));
                   });
}

// The result is the node behind the handle, not a copy, so the caller must not delete it.
WvfRepresentationNode* wvfGetRepresentationNode(RepresentationHandle handle)
{
    return guarded("wvfGetRepresentationNode", static_cast<WvfRepresentationNode*>(nullptr),
                   [&] { return representationOf(handle); });
}

} // namespace wvf::decoding::v1_5
