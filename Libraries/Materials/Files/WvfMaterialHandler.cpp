/*
 * Opens one WVF material file and turns its contents into descriptors: a single material, a
 * layered material with its layers, a whole catalogue, or a folder that borrows a file's
 * thumbnail. The constructor checks and opens the file and finds its materials node. After that
 * the handler works on a current selection: selectMaterial sets the material, representation and
 * preview nodes, and the thumbnail, metadata, approval and descriptor methods read from them, so a
 * selection must come first. In read-on-demand mode the descriptors get sources that reopen the
 * file later, provided that its stamp is unchanged. Read errors inside the file mostly surface as
 * one InvalidFile exception.
 */
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MetaData/WvfDedicatedProperty.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>
#include <base/Paths/PathOperations.h>

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfNodeWriting.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/document/WvfDocument.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <LUMERIX/utils/Texture.h>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace Libraries::Materials::Files {

namespace {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Basics::Exceptions::WvfException;
using Libraries::Basics::Exceptions::WvfExceptionCode;
using namespace Libraries::Materials::Descriptor;

// Atomic because the setter and the constructors may run on different threads. The constructor
// calls the observer once the gate has admitted a file and before the file is opened.
std::atomic<WvfMaterialHandler::OpenObserver> g_openObserver{nullptr};

// The key with which approvalState asks each definition set for its property.
constexpr int kApprovedKey = 23;

// A null representation counts as not layered, so callers can pass the result of a lookup
// unchecked.
bool isLayeredClass(wvf::WvfRepresentationNode* representation)
{
    return representation && representation->representationClass().name() == L"Layered";
}

// The colour specification last looked up, by node: the levels of a mip map
// usually share theirs, and the file's cache is asked only once for it.
struct ColorSpecMemo {
    // Borrowed from the open file, so a memo must not outlive it. Each user keeps the memo as a
    // local variable for one pass over the levels.
    wvf::WvfColorSpecNode* node = nullptr;
    wvf::resource::ColorSpecPtr spec;

    // A null result is remembered as well, because the node is stored whatever the lookup gave.
    // Five levels that share one node therefore cost one lookup, even if that lookup finds
    // nothing.
    wvf::resource::ColorSpecPtr of(wvf::WvfColorSpecNode* specNode)
    {
        if (!node || specNode != node) {
            spec = wvf::getColorSpec(specNode, true);
            node = specNode;
        }
        return spec;
    }
};

// A preview level as a thumbnail: only when its "Data" has three dimensions
// whose product is the dataset's element count, so that no buffer is ever
// sized from what the attributes claim, and when its pixels are colour.
Thumbnails::ThumbnailPtr thumbnailOf(wvf::WvfDataNode* level, bool noLegacy, ColorSpecMemo& specs)
{
    if (!level)
        return nullptr;
    // The dataspace's extents; its element count is their product, taken
    // with a check against overflow.
    std::vector<std::uint64_t> shape;
    // A shape with other than three extents cannot be compared with the width, height and channels
    // of a texture, so such a level is passed over.
    if (!level->datasetShape("Data", shape) || shape.size() != 3)
        return nullptr;
    std::uint64_t elements = 1;
    for (const std::uint64_t extent : shape) {
        // The zero test must come first, as it guards the division. The division then tells
        // whether the next product would wrap: with 2^40 elements so far and an extent of 2^30,
        // the limit is 2^34 - 1, so the level is rejected before the multiplication.
        if (extent == 0 || elements > std::numeric_limits<std::uint64_t>::max() / extent)
            return nullptr;
        elements *= extent;
    }

    // Three channels are assumed when the level names no colour specification or the specification
    // cannot be had.
    std::size_t specChannels = 3;
    wvf::resource::ColorSpecPtr spec;
    if (wvf::WvfColorSpecNode* specNode = wvf::resource::colorSpecNode(level, noLegacy)) {
        spec = specs.of(specNode);
        if (spec)
            specChannels = spec->channelCount();
    }
    // A level that states no channel type is taken as plain colour. Anything other than colour,
    // with or without alpha, yields no thumbnail.
    const wvf::EChannelSemantic type = level->typeOr(wvf::EChannelSemantic::color(), noLegacy);
    const bool colorAlpha = type.name() == L"ColorAlpha";
    const bool color = type == wvf::EChannelSemantic::color();
    if (!color && !colorAlpha)
        return nullptr;
    // Alpha takes one channel on top of the colour ones: with a three-channel specification plain
    // colour needs 3 and colour with alpha needs 4.
    const std::uint64_t needed = colorAlpha ? specChannels + 1 : specChannels;

    auto texture = std::make_shared<wvf::FloatTexture>();
    if (!level->readTexture(*texture, 0, false))
        return nullptr;
    // The texture as read must agree with the element count found above: 256 x 128 with 4 channels
    // needs exactly 131072 elements. The first factor is widened to 64 bits so that the product is
    // not cut to the width of the texture's own type. More channels than needed are accepted,
    // fewer are not.
    if (texture->depth() != 1 || texture->width() == 0 || texture->height() == 0 ||
        static_cast<std::uint64_t>(texture->width()) * texture->height() * texture->channels() != elements ||
        texture->channels() < needed)
        return nullptr;

    // The thumbnail keeps the values as read, sharing the texture's array
    // instead of copying it.
    auto thumbnail = std::make_shared<Thumbnails::Thumbnail>();
    // The buffer is tied to the texture that owns the pixels, so the values stay valid after the
    // local texture pointer is gone.
    const Thumbnails::Thumbnail::Buffer values(texture, texture->data());
    thumbnail->assignData(values, static_cast<int>(texture->width()), static_cast<int>(texture->height()),
                          static_cast<int>(texture->channels()));
    // A level without a physical size is given 0 mm.
    thumbnail->setSizeMM(level->widthMM(0.0f, noLegacy), level->heightMM(0.0f, noLegacy));
    thumbnail->setColorMetaData(spec);
    thumbnail->setHasAlpha(colorAlpha);
    int origin = 0;
    // Only a stored origin of 1 gives 1. A missing origin or another value gives 0, since the
    // comparison is reached only when the lookup succeeds.
    thumbnail->setRightHanded(level->textureOrigin(origin, noLegacy) && origin == 1 ? 1 : 0);
    return thumbnail;
}

std::wstring lastComponent(const std::wstring& path)
{
    return Libraries::Basics::toFileSystemPath(path).filename().wstring();
}

// Compares the last four characters without regard to case, so "Oak.WVF" matches and "Oak.wvf.bak"
// does not.
bool endsWithWvf(const std::wstring& name)
{
    // Without this test the unsigned subtraction below would wrap for shorter names and substr
    // would throw.
    if (name.size() < 4)
        return false;
    std::wstring tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return tail == L".wvf";
}

} // namespace

void WvfMaterialHandler::setOpenObserverForTesting(OpenObserver observer) { g_openObserver.store(observer); }

// The checks run from cheap to costly: existence and write permission, then the gate, then the
// open itself, then the version. Each failure has its own exception code, so callers can tell a
// missing, protected, unchecked, outdated or invalid file apart. A constructed handler therefore
// has an open file.
WvfMaterialHandler::WvfMaterialHandler(const std::wstring& path, bool readOnly, bool allowObsoleteVersions)
    : m_path(path)
{
    namespace fs = boost::filesystem;
    // With an error code the status query reports a failure here instead of throwing Boost's own
    // exception, so that callers get FileNotFound.
    boost::system::error_code error;
    const fs::path fsPath = Libraries::Basics::toFileSystemPath(path);
    const fs::file_status status = fs::status(fsPath, error);
    if (error || !fs::exists(status))
        throw FilesystemException(FilesystemExceptionCode::FileNotFound, path);
    // Only the owner's write bit is looked at, and only when the file is to be edited. A file can
    // pass this and still refuse to open for writing, which the probe further down handles.
    if (!readOnly && (status.permissions() & fs::owner_write) == 0)
        throw FilesystemException(FilesystemExceptionCode::FileWriteProtected, path);

    // The file as the gate sees it now: reads on demand open it only while
    // it is still this file.
    m_stamp = stampOf(path);
    // A file the helper process could not read without crashing or stalling
    // is treated like any file that is no material file. One the helper
    // could not check this time is not opened either, but nothing is known
    // against it: it must not read as invalid.
    switch (MaterialFileGate::admission(path)) {
    case MaterialFileGate::Admission::Admitted:
        break;
    // No break is needed, since throwInvalid always leaves by an exception.
    case MaterialFileGate::Admission::Refused:
        throwInvalid();
    case MaterialFileGate::Admission::NotChecked:
        throw FilesystemException(FilesystemExceptionCode::FileNotChecked, path);
    }

    // The pointer is loaded once into a local, so that a reset on another thread between the test
    // and the call cannot turn it into a null call.
    if (const OpenObserver observer = g_openObserver.load())
        observer(path);
    m_file = std::make_shared<wvf::WvfFile>(path, false, readOnly, true);
    if (!m_file->isOpen()) {
        m_file.reset();
        // A failed open for editing has two possible causes. The file is opened a second time,
        // read-only: if that works, its content is fine and only writing is refused, so the caller
        // hears of write protection and not of an invalid file.
        if (!readOnly) {
            wvf::WvfFile probe(path, false, true, true);
            if (probe.isOpen())
                throw FilesystemException(FilesystemExceptionCode::FileWriteProtected, path);
        }
        throwInvalid();
    }
    if (!allowObsoleteVersions) {
        // This test must precede the next one, because every obsolete version is also an old one.
        // Version 0.5 ends here as not supported, version 0.8 ends below as not editable, and 1.0
        // passes both.
        if (isObsoleteVersion())
            throw WvfException(WvfExceptionCode::FormatNotSupported, path, L"", L"", L"");
        if (isOldVersion())
            throw WvfException(WvfExceptionCode::VersionNotEditable, path, L"", L"", fileVersion().text);
    }
    try {
        // An empty file is no error: no materials node is looked up, and the methods below treat a
        // missing node as a file without materials.
        if (!m_file->isEmpty())
            m_materialsNode = m_file->findMaterials();
    } catch (const std::exception&) {
        throwInvalid();
    }
}

WvfMaterialHandler::~WvfMaterialHandler() = default;

// The one exit for content that cannot be read. Methods with a return value end their catch blocks
// with this call, so it must never return normally.
void WvfMaterialHandler::throwInvalid() const
{
    throw WvfException(WvfExceptionCode::InvalidFile, m_path, L"", L"", L"");
}

// True for versions below 0.6. The major number has to be tested too, or 1.2 would count as
// obsolete because of its minor number.
bool WvfMaterialHandler::isObsoleteVersion() const
{
    return m_file && m_file->isOpen() && m_file->versionMajor() < 1 && m_file->versionMinor() < 6;
}

// True for every version below 1.0, the obsolete ones included.
bool WvfMaterialHandler::isOldVersion() const
{
    return m_file && m_file->isOpen() && m_file->versionMajor() < 1;
}

MaterialFileVersion WvfMaterialHandler::fileVersion() const
{
    if (!m_file || !m_file->isOpen())
        return MaterialFileVersion();
    return MaterialFileVersion(m_file->versionMajor(), m_file->versionMinor(), m_file->versionRevision());
}

// Asks the file system anew at each call. The result is in UTC with a resolution of whole seconds,
// coarser than the stamp, and a failure surfaces as Boost's exception, not as InvalidFile.
boost::posix_time::ptime WvfMaterialHandler::lastWriteTime() const
{
    const std::time_t seconds = boost::filesystem::last_write_time(Libraries::Basics::toFileSystemPath(m_path));
    return boost::posix_time::from_time_t(seconds);
}

int WvfMaterialHandler::materialCount() const
{
    try {
        return m_materialsNode ? m_materialsNode->childCount() : 0;
    } catch (const std::exception&) {
        throwInvalid();
    }
}

std::vector<std::string> WvfMaterialHandler::materialNames() const
{
    try {
        std::vector<std::string> names;
        if (m_materialsNode)
            m_materialsNode->childNamesOfType(names, std::string(), true);
        return names;
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// Prefers the name stored in the file and falls back to the first child. The stored name is
// returned as read; whether a material of that name exists shows only when it is selected. An
// empty result means that there are no materials or that the stored name is empty.
std::string WvfMaterialHandler::defaultItemName() const
{
    try {
        if (!m_materialsNode || m_materialsNode->childCount() == 0)
            return std::string();
        std::string name;
        if (m_materialsNode->hasDataset("DefaultItemName") && m_materialsNode->readNarrowString("DefaultItemName", name))
            return name;
        return m_materialsNode->childNameAt(0, false);
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// The caller must make sure that there is a materials node. A stored default name that is empty,
// or that leads to no material, falls back to the first child; the result is null if that is no
// material either.
wvf::WvfBaseNode* WvfMaterialHandler::defaultMaterialNode() const
{
    std::string name;
    if (m_materialsNode->hasDataset("DefaultItemName"))
        m_materialsNode->readNarrowString("DefaultItemName", name);
    if (!name.empty())
        if (auto* material = dynamic_cast<wvf::WvfMaterialNode*>(m_materialsNode->getChild(name)))
            return material;
    return dynamic_cast<wvf::WvfMaterialNode*>(m_materialsNode->firstChild(true));
}

// True when the default material is purely layered and every other material in the file serves it
// as a layer. With default A whose operands point into B and C, a file of A, B and C qualifies;
// one more material D that A does not use makes it an ordinary catalogue.
bool WvfMaterialHandler::isMultiLayeredFile() const
{
    try {
        if (!m_materialsNode || m_materialsNode->childCount() <= 1)
            return false;
        auto* defaultMaterial = dynamic_cast<wvf::WvfMaterialNode*>(defaultMaterialNode());
        if (!defaultMaterial || !defaultMaterial->hasOnlyLayeredRepresentations())
            return false;

        // The materials that own the default's operands. Being a set, it takes an owner once, even
        // if several representations or operands lead to it.
        std::set<const wvf::WvfBaseNode*> layers;
        const int representations = defaultMaterial->representationCount();
        for (int r = 0; r < representations; ++r) {
            wvf::WvfRepresentationNode* representation = defaultMaterial->representation(r);
            if (!isLayeredClass(representation))
                continue;
            wvf::WvfRepresentationEnumerationNode* operands = representation->operands();
            if (!operands)
                continue;
            // Operands are named by consecutive numbers from "0", so the first missing number ends
            // the list. An operand that is no lookup, or that does not resolve, is skipped without
            // ending it.
            for (int j = 0;; ++j) {
                wvf::WvfBaseNode* operand = operands->getChild(wvf::intToText(j));
                if (!operand)
                    break;
                auto* lookup = dynamic_cast<wvf::WvfRepresentationLookupNode*>(operand);
                if (!lookup)
                    continue;
                wvf::WvfRepresentationNode* target = lookup->resolve();
                if (!target)
                    continue;
                if (wvf::WvfMaterialNode* owner = target->parentMaterial())
                    layers.insert(owner);
            }
        }
        const std::vector<std::string> names = materialNames();
        for (const std::string& name : names) {
            wvf::WvfBaseNode* child = m_materialsNode->getChild(name);
            // Nodes are compared by address here and in the set, which relies on the file handing
            // out the same object for the same node.
            if (child == defaultMaterial)
                continue;
            if (!dynamic_cast<wvf::WvfMaterialNode*>(child) || layers.count(child) == 0)
                return false;
        }
        return true;
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// Sets the representation together with the two preview nodes that belong to it. Both are cleared
// first, so that a null representation cannot leave the previews of an earlier selection behind.
void WvfMaterialHandler::selectRepresentation(wvf::WvfRepresentationNode* representation)
{
    m_currentRepresentation = representation;
    m_previewImagesNode = nullptr;
    m_legacyPreviewImagesNode = nullptr;
    if (!representation)
        return;
    m_previewImagesNode = representation->previewImages(false);
    if (wvf::WvfRepresentationInfoNode* info = representation->representationInfo())
        m_legacyPreviewImagesNode = info->previewImages(false);
}

// Makes the named material current, or the first one if the name is empty. Success needs both a
// material and a representation. Without throwOnFailure a missing one gives false, but content
// that cannot be read throws in either case. The selection is shared state: each call replaces
// what the reading methods work on.
bool WvfMaterialHandler::selectMaterial(const std::string& nodeName, bool throwOnFailure)
{
    m_currentMaterial = nullptr;
    m_representationsNode = nullptr;
    try {
        if (m_materialsNode) {
            if (!nodeName.empty()) {
                m_currentMaterial = dynamic_cast<wvf::WvfMaterialNode*>(m_materialsNode->getChild(nodeName));
            } else {
                const std::vector<std::string> names = materialNames();
                if (!names.empty())
                    m_currentMaterial = dynamic_cast<wvf::WvfMaterialNode*>(m_materialsNode->getChild(names.front()));
            }
        }
        if (m_currentMaterial) {
            m_representationsNode = m_currentMaterial->findRepresentations();
            wvf::WvfRepresentationNode* preferred = m_currentMaterial->preferredRepresentation();
            // When the material names no preferred representation, the one numbered 0 stands in.
            if (!preferred && m_representationsNode)
                preferred = m_representationsNode->getChildAs<wvf::WvfRepresentationNode>("0");
            selectRepresentation(preferred);
        } else {
            selectRepresentation(nullptr);
        }
    } catch (const WvfException&) {
        throw;
    } catch (const std::exception&) {
        throwInvalid();
    }
    if (throwOnFailure) {
        if (!m_currentMaterial)
            throw WvfException(WvfExceptionCode::MaterialNotFound, m_path, wvf::decodeNodeName(nodeName), L"", L"");
        if (!m_currentRepresentation)
            throw WvfException(WvfExceptionCode::NoRepresentation, m_path, wvf::decodeNodeName(nodeName), L"", L"");
    }
    return m_currentMaterial && m_currentRepresentation;
}

bool WvfMaterialHandler::selectFirstMaterial()
{
    const std::vector<std::string> names = materialNames();
    if (names.empty())
        return false;
    return selectMaterial(names.front(), false);
}

ThumbnailListPtr WvfMaterialHandler::thumbnails(int minSize, int maxSize)
{
    try {
        return readThumbnails(minSize, maxSize);
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// Needs a preview node, which both callers test for. The entry "default" is followed to the newest
// node superseding it that this SDK version covers; if that gives no mip map, the first child is
// tried.
wvf::WvfMipMapNode* WvfMaterialHandler::previewMipMap() const
{
    wvf::WvfMipMapNode* mipMap = nullptr;
    if (wvf::WvfBaseNode* named = m_previewImagesNode->getChild("default"))
        mipMap = dynamic_cast<wvf::WvfMipMapNode*>(wvf::latestSupersedingNode(named, wvf::WvfVersion::sdkVersion));
    if (!mipMap)
        mipMap = dynamic_cast<wvf::WvfMipMapNode*>(m_previewImagesNode->firstChild(true));
    return mipMap;
}

// Fills indexes, if given, in step with the list, so that entry i of both speaks of the same
// level. Null means that there is no preview node or no mip map in it; an empty list means that
// previews exist but none was usable. The legacy images are consulted only when the current kind
// of preview node is absent.
ThumbnailListPtr WvfMaterialHandler::readThumbnails(int minSize, int maxSize, std::vector<int>* indexes)
{
    auto list = std::make_shared<ThumbnailList>();
    if (m_previewImagesNode) {
        wvf::WvfMipMapNode* mipMap = previewMipMap();
        if (!mipMap)
            return nullptr;
        ColorSpecMemo specs;
        const int levels = mipMap->childCount();
        // Levels within both bounds are taken, and a smaller one only while the list is empty, so
        // that a material with nothing but small previews still shows something. For bounds 64 to
        // 256, levels 512, 256, 128, 64 and 32 give 256, 128 and 64, while levels 32 and 16 give
        // just 32.
        for (int i = 0; i < levels; ++i) {
            wvf::WvfDataNode* level = mipMap->level(i);
            // The height is asked only when the width leaves the level a
            // candidate: each answer costs several looks into the file, and
            // the small levels of a mip map are passed over by width alone.
            const int w = level ? level->widthPixels(0, true) : 0;
            if (w > maxSize || (w < minSize && !list->empty()))
                continue;
            const int h = level ? level->heightPixels(0, true) : 0;
            if (h > maxSize)
                continue;
            if (!((w >= minSize && h >= minSize) || list->empty()))
                continue;
            if (Thumbnails::ThumbnailPtr thumbnail = thumbnailOf(level, true, specs)) {
                list->push_back(thumbnail);
                if (indexes)
                    indexes->push_back(i);
            }
        }
        return list;
    }
    if (m_legacyPreviewImagesNode) {
        ColorSpecMemo specs;
        const int count = m_legacyPreviewImagesNode->childCount();
        for (int i = 0; i < count; ++i) {
            auto* image = dynamic_cast<wvf::WvfImageNode*>(m_legacyPreviewImagesNode->getChild(wvf::intToText(i)));
            if (!image)
                continue;
            if (Thumbnails::ThumbnailPtr thumbnail = thumbnailOf(image, false, specs)) {
                list->push_back(thumbnail);
                if (indexes)
                    indexes->push_back(i);
                // One legacy image is enough: the first that yields a thumbnail ends the search,
                // and the size bounds play no part.
                break;
            }
        }
        return list;
    }
    return nullptr;
}

// If the file cannot be queried, the stamp keeps its default values.
WvfMaterialHandler::FileStamp WvfMaterialHandler::stampOf(const std::wstring& path)
{
    FileStamp stamp;
    struct stat status {};
    if (::stat(Libraries::Basics::toFileSystemPath(path).c_str(), &status) == 0) {
        stamp.size = static_cast<long long>(status.st_size);
        // Seconds and nanoseconds are joined in one number, so that two writes within the same
        // second can still differ: 5 s and 7 ns give 5000000007.
        stamp.modifiedNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    }
    return stamp;
}

// One preview level of one material, read again from its file.
class WvfMaterialHandler::PreviewSource : public Thumbnails::ThumbnailSource {
public:
    PreviewSource(const std::wstring& path, std::string nodeName, bool legacy, int level, FileStamp stamp)
        : m_path(path), m_nodeName(std::move(nodeName)), m_legacy(legacy), m_level(level), m_stamp(stamp)
    {
    }

    std::shared_ptr<const float[]> read(const Thumbnails::Thumbnail& thumbnail) const override
    {
        // Level numbers and node names hold only for the file as it was listed. If it has changed
        // since, they might point at another picture, so nothing is read.
        if (!(stampOf(m_path) == m_stamp))
            return nullptr;
        try {
            // Opened read-only and with obsolete versions allowed, so that a file which could be
            // listed is not turned away here for its version. The gate is asked again as part of
            // this.
            WvfMaterialHandler handler(m_path, true, true);
            if (!handler.selectMaterial(m_nodeName, false))
                return nullptr;
            ColorSpecMemo specs;
            Thumbnails::ThumbnailPtr again;
            // The level number counts legacy images or mip map levels, depending on the flag, so
            // it is used only if the file still offers the same kind of preview.
            if (m_legacy && !handler.m_previewImagesNode && handler.m_legacyPreviewImagesNode)
                again = thumbnailOf(dynamic_cast<wvf::WvfImageNode*>(
                                        handler.m_legacyPreviewImagesNode->getChild(wvf::intToText(m_level))),
                                    false, specs);
            else if (!m_legacy && handler.m_previewImagesNode)
                if (wvf::WvfMipMapNode* mipMap = handler.previewMipMap())
                    again = thumbnailOf(mipMap->level(m_level), true, specs);
            // Only the pixels the thumbnail describes.
            if (!again || again->width() != thumbnail.width() || again->height() != thumbnail.height() ||
                again->channelCount() != thumbnail.channelCount())
                return nullptr;
            return again->data();
        } catch (...) {
            // A file that cannot be read any more shows no thumbnail.
            return nullptr;
        }
    }

private:
    std::wstring m_path;
    std::string m_nodeName;
    bool m_legacy;
    int m_level;
    FileStamp m_stamp;
};

// One material's metadata document, read from its file when asked for.
class WvfMaterialHandler::MetaDataReader : public MetaDataSource {
public:
    MetaDataReader(const std::wstring& path, std::string nodeName, FileStamp stamp)
        : m_path(path), m_nodeName(std::move(nodeName)), m_stamp(stamp)
    {
    }

    std::shared_ptr<wvf::WvfDocument> read() const override
    {
        if (!(stampOf(m_path) == m_stamp))
            return nullptr;
        try {
            WvfMaterialHandler handler(m_path, true, true);
            // The result is ignored on purpose of the data: metadata needs only a material, so one
            // without a representation still gets its document. If the material is missing,
            // metaDataDocument returns null.
            handler.selectMaterial(m_nodeName, false);
            return handler.metaDataDocument();
        } catch (...) {
            return nullptr;
        }
    }

private:
    std::wstring m_path;
    std::string m_nodeName;
    FileStamp m_stamp;
};

// Without read-on-demand, or without a material, the pixels stay in memory. Otherwise each
// thumbnail is read once, which settles its size and channels, then given a source that can fetch
// the pixels again, and its buffer is released.
ThumbnailListPtr WvfMaterialHandler::listThumbnails(int minSize, int maxSize)
{
    if (!m_readOnDemand || !m_currentMaterial)
        return thumbnails(minSize, maxSize);
    std::vector<int> levels;
    ThumbnailListPtr list;
    std::string nodeName;
    try {
        list = readThumbnails(minSize, maxSize, &levels);
        nodeName = m_currentMaterial->name();
    } catch (const std::exception&) {
        throwInvalid();
    }
    if (!list)
        return list;
    // The same test that readThumbnails uses to choose between the two kinds, so the flag matches
    // the meaning of the level numbers.
    const bool legacy = !m_previewImagesNode;
    for (std::size_t i = 0; i < list->size() && i < levels.size(); ++i) {
        Thumbnails::Thumbnail& thumbnail = *(*list)[i];
        thumbnail.setSource(std::make_shared<PreviewSource>(m_path, nodeName, legacy, levels[i], m_stamp));
        thumbnail.releaseData();
    }
    return list;
}

void WvfMaterialHandler::setMetaData(SingleMaterialDescriptor& descriptor)
{
    if (!m_readOnDemand || !m_currentMaterial) {
        descriptor.setMetaDataDocument(metaDataDocument());
        return;
    }
    // Read once all the same, and let go: metadata that no document can
    // hold makes the material an error of the listing, as when it is kept.
    metaDataDocument();
    try {
        descriptor.setMetaDataSource(std::make_shared<MetaDataReader>(m_path, m_currentMaterial->name(), m_stamp));
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// Null means only that no material is selected. A document without a root entry is replaced by a
// newly built one, so a selected material gets a document or an exception.
std::shared_ptr<wvf::WvfDocument> WvfMaterialHandler::metaDataDocument()
{
    if (!m_currentMaterial)
        return nullptr;
    try {
        wvf::WvfDocLoadFilter filter;
        filter.readFully = [](wvf::WvfBaseNode*) { return false; };
        auto document = std::make_shared<wvf::WvfDocument>(m_currentMaterial->metaData(), &filter, false);
        if (!document->rootEntry())
            return std::make_shared<wvf::WvfDocument>(std::string(), std::string());
        return document;
    } catch (const std::exception&) {
        throwInvalid();
    }
}

// Combines the answers of all definition sets into one. No value is returned if no set defines the
// property or the material stores it nowhere. Otherwise the result is true only if every stored
// value is true: true and true give true, while true and false give false in either order.
std::optional<bool> WvfMaterialHandler::approvalState()
{
    MetaData::WvfMetaDataDefinitionSetsPtr sets;
    try {
        sets = MetaData::WvfMetaDataDefinitionSets::instance();
    } catch (const std::exception&) {
        // Definition files that cannot be loaded are reported once at
        // start-up; they make no material unreadable.
        return std::nullopt;
    }
    if (!sets || !m_currentMaterial)
        return std::nullopt;
    std::optional<bool> state;
    try {
        for (const auto& set : *sets) {
            const MetaData::WvfPropertyDefinitionPtr definition = set ? set->dedicatedProperty(kApprovedKey) : nullptr;
            if (!definition || definition->wvfNodePath().empty())
                continue;
            wvf::WvfBaseNode* node = m_currentMaterial->metaData();
            // Walks down from the material's metadata root, one encoded name per path element. A
            // missing child, or one that is no metadata node, makes the pointer null and ends the
            // walk, and the set is then skipped.
            for (const base::UString& element : definition->wvfNodePath()) {
                if (!node)
                    break;
                node = dynamic_cast<wvf::WvfMetaDataNode*>(node->getChild(wvf::encodeNodeName(element.toWString())));
            }
            if (!dynamic_cast<wvf::WvfMetaDataNode*>(node))
                continue;
            const std::string dataset = wvf::encodeNodeName(definition->wvfProperty().toWString());
            if (!node->hasDataset(dataset))
                continue;
            std::uint8_t byte = 0;
            // A dataset that does not hold exactly one element counts as a stored false, not as
            // absent.
            if (node->datasetElementCount(dataset) == 1)
                byte = node->readUInt8Or(dataset, 0);
            const bool value = byte != 0;
            if (!state)
                state = value;
            else if (*state != value)
                state = false;
        }
    } catch (const std::exception&) {
        throwInvalid();
    }
    return state;
}

void WvfMaterialHandler::setFileOrigin(WvfFileOrigin& origin) const
{
    origin.setFileVersion(fileVersion());
    origin.lastModified = lastWriteTime();
}

// Name, approval and origin are set even when there is no representation; the list of
// representations is filled only when there is one. It reads the current selection, so the right
// material must be selected beforehand.
void WvfMaterialHandler::fillMaterialDescriptor(SingleMaterialDescriptor& descriptor)
{
    try {
        descriptor.setDisplayName(m_currentMaterial ? wvf::decodeNodeName(m_currentMaterial->name()) : std::wstring());
    } catch (const std::exception&) {
        throwInvalid();
    }
    descriptor.setApproved(approvalState());
    auto origin = std::make_shared<WvfFileMaterialOrigin>(m_path, m_currentMaterial ? m_currentMaterial->name()
                                                                                      : std::string());
    setFileOrigin(*origin);
    descriptor.setOrigin(origin);
    if (!m_currentRepresentation || !m_representationsNode)
        return;
    try {
        std::vector<MaterialRepresentationInfo> infos;
        int preferred = 0;
        const int count = m_representationsNode->childCount();
        for (int i = 0; i < count; ++i) {
            auto* representation = m_representationsNode->getChildAs<wvf::WvfRepresentationNode>(wvf::intToText(i));
            if (!representation)
                continue;
            MaterialRepresentationInfo info;
            info.type = representationKind(representation->representationClass());
            const wvf::WvfVersion version = representation->effectiveVersion();
            info.version = MaterialFileVersion(version.major, version.minor, version.revision);
            info.description = representation->representationDescription();
            // The index refers to the list being built, not to the child number, because children
            // that are no representations are left out. If child 1 is skipped and child 2 is the
            // current one, the result is 1. It must be taken before the entry is added.
            if (wvf::isSameGroup(representation, m_currentRepresentation))
                preferred = static_cast<int>(infos.size());
            infos.push_back(std::move(info));
        }
        descriptor.setRepresentations(infos);
        descriptor.setPreferredRepresentation(preferred);
    } catch (const std::exception&) {
        throwInvalid();
    }
}

MaterialDescriptorPtr WvfMaterialHandler::newMaterialDescriptor()
{
    if (!m_currentMaterial || !m_currentRepresentation)
        return nullptr;
    std::shared_ptr<SingleMaterialDescriptor> descriptor;
    try {
        // The order decides for a material that meets both conditions: being layered throughout
        // wins over being used as a layer.
        if (m_currentMaterial->hasOnlyLayeredRepresentations())
            descriptor = std::make_shared<LayeredCombinedMaterialDescriptor>();
        else if (m_currentMaterial->hasRepresentationUsedByLayered())
            descriptor = std::make_shared<LayeredPartialMaterialDescriptor>();
        else
            descriptor = std::make_shared<SingleMaterialDescriptor>();
    } catch (const std::exception&) {
        throwInvalid();
    }
    fillMaterialDescriptor(*descriptor);
    descriptor->setThumbnails(listThumbnails());
    setMetaData(*descriptor);
    return descriptor;
}

MaterialDescriptorPtr WvfMaterialHandler::newMaterialDescriptorFor(const std::string& nodeName)
{
    if (!selectMaterial(nodeName, false))
        return nullptr;
    return newMaterialDescriptor();
}

// Describes the file as one layered material: first the default material, then each material that
// serves as a layer. The default's data must be complete before the loop, because selecting a
// layer replaces the current selection, and the last layer stays selected afterwards.
MaterialDescriptorPtr WvfMaterialHandler::createMaterialDescriptor()
{
    const std::string defaultName = defaultItemName();
    if (!selectMaterial(defaultName, false))
        return nullptr;
    auto descriptor = std::make_shared<MultiLayeredMaterialDescriptor>();
    fillMaterialDescriptor(*descriptor);
    descriptor->setThumbnails(listThumbnails());
    setMetaData(*descriptor);
    // The name and origin set by fillMaterialDescriptor are replaced here by those for the file as
    // a whole, so these calls must come after it.
    descriptor->setDisplayName(wvf::decodeNodeName(defaultName));
    auto origin = std::make_shared<WvfMultiLayeredFileOrigin>(m_path, defaultName);
    setFileOrigin(*origin);
    descriptor->setOrigin(origin);

    auto layers = std::make_shared<MaterialDescriptorList>();
    descriptor->setLayers(layers);
    for (const std::string& name : materialNames()) {
        bool isLayer = false;
        try {
            auto* material = dynamic_cast<wvf::WvfMaterialNode*>(m_materialsNode->getChild(name));
            isLayer = material && material->hasRepresentationUsedByLayered();
        } catch (const std::exception&) {
            throwInvalid();
        }
        if (!isLayer || !selectMaterial(name, false))
            continue;
        auto layer = std::make_shared<LayeredPartialMaterialDescriptor>();
        fillMaterialDescriptor(*layer);
        // With equal bounds only a level of exactly this size fits, or else the first usable one
        // that is not larger.
        layer->setThumbnails(listThumbnails(kLayerThumbnailSize, kLayerThumbnailSize));
        layer->setLayerOfMultiLayered(true);
        layers->push_back(layer);
    }
    return descriptor;
}

MaterialDescriptorPtr WvfMaterialHandler::createCatalogDescriptor()
{
    auto descriptor = std::make_shared<MaterialCatalogDescriptor>();
    descriptor->setDisplayName(Libraries::Basics::toFileSystemPath(m_path).stem().wstring());
    auto origin = std::make_shared<WvfCatalogFileOrigin>(m_path);
    setFileOrigin(*origin);
    descriptor->setOrigin(origin);
    descriptor->setMaterialCount(materialCount());
    // The catalogue borrows the thumbnails of its first material. Without a selectable one it
    // simply has none.
    if (selectFirstMaterial())
        descriptor->setThumbnails(listThumbnails());
    return descriptor;
}

MaterialDescriptorPtr WvfMaterialHandler::createFolderDescriptor(const std::wstring& folderPath, bool readOnDemand)
{
    namespace fs = boost::filesystem;
    auto descriptor = std::make_shared<FileSystemFolderDescriptor>();
    descriptor->setDisplayName(lastComponent(folderPath));
    descriptor->setOrigin(std::make_shared<FolderOrigin>(folderPath));
    try {
        // Name order, so that the folder shows the same thumbnail whatever
        // order the file system lists its entries in.
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(Libraries::Basics::toFileSystemPath(folderPath)))
            entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            const std::wstring entryPath = Libraries::Basics::fromFileSystemPath(entry);
            if (!fs::is_regular_file(entry) || !endsWithWvf(Libraries::Basics::fromFileSystemPath(entry.filename())))
                continue;
            // Obsolete versions are allowed in, so that the next test can skip them. Refusing them
            // in the constructor would throw, and an exception ends the whole search.
            WvfMaterialHandler handler(entryPath, true, true);
            if (handler.isObsoleteVersion())
                continue;
            // Must be set before the thumbnails are listed, since listThumbnails decides by it
            // whether to keep the pixels.
            handler.setReadOnDemand(readOnDemand);
            handler.selectFirstMaterial();
            descriptor->setThumbnails(handler.listThumbnails());
            // The first file that opens and is not obsolete settles the matter, even if it has no
            // thumbnail to offer.
            break;
        }
    } catch (...) {
        // The thumbnail is a convenience: an unreadable file leaves the
        // folder without one.
    }
    return descriptor;
}

} // namespace Libraries::Materials::Files
