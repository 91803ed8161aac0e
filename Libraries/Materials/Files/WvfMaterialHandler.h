#pragma once
// Turns one Wvf material file, or one folder, into material descriptors.
//
// A handler lives on the stack of one worker thread for the duration of one
// file: it opens the file (lazily, so only the nodes it visits are read),
// answers what the file holds, selects a material and builds descriptors
// from it. It never writes. Every failure of the layers below while reading
// becomes a WvfException code 0 that names the file.
//
// Before a file is opened for the first time in the run (path, size and
// modification time), MaterialFileGate has a helper process read it: a file
// that crashes or stalls the HDF5 library there is refused here with
// WvfException code 0 and never opened in this process.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvf {
class WvfFile;
class WvfBaseNode;
class WvfMaterialNode;
class WvfRepresentationNode;
class WvfDocument;
class WvfMipMapNode;
} // namespace wvf

namespace Libraries::Materials::Files {

class WvfMaterialHandler {
public:
    // Size bounds of the thumbnails of materials and catalogs, and of layers.
    static constexpr int kMinThumbnailSize = 100;
    static constexpr int kMaxThumbnailSize = 256;
    static constexpr int kLayerThumbnailSize = 48;

    // Opens the file. Throws FilesystemException code 1 for a missing path,
    // code 4 for a write-protected file opened for writing, code 13
    // (FileNotChecked) for a file the gate could not check this time,
    // WvfException code 0 for a file that is no Wvf file (or that the gate
    // refuses), and, when obsolete versions are refused, code 2 (0.0 to 0.5)
    // or code 3 (below 1.0, with the version text).
    WvfMaterialHandler(const std::wstring& path, bool readOnly, bool allowObsoleteVersions);
    ~WvfMaterialHandler();
    WvfMaterialHandler(const WvfMaterialHandler&) = delete;
    WvfMaterialHandler& operator=(const WvfMaterialHandler&) = delete;

    const std::wstring& path() const noexcept { return m_path; }

    // Versions 0.0 to 0.5.
    bool isObsoleteVersion() const;
    // Versions below 1.0.
    bool isOldVersion() const;
    Descriptor::MaterialFileVersion fileVersion() const;
    // The file's modification time in whole seconds; throws the file-system
    // library's error when it cannot be read.
    boost::posix_time::ptime lastWriteTime() const;

    // The children of the materials collection (any class).
    int materialCount() const;
    // Their node names, in creation order where the file records it.
    std::vector<std::string> materialNames() const;
    // "DefaultItemName", else the first child in name order; empty without materials.
    std::string defaultItemName() const;
    // Whether the file is one layered material with its layers and nothing else.
    bool isMultiLayeredFile() const;

    // Selects the material of that name (the first when empty) and its
    // preferred representation. With throwOnFailure: WvfException code 4
    // without material, code 5 without representation.
    bool selectMaterial(const std::string& nodeName, bool throwOnFailure);
    bool selectFirstMaterial();

    Descriptor::MaterialDescriptorPtr newMaterialDescriptor();
    Descriptor::MaterialDescriptorPtr newMaterialDescriptorFor(const std::string& nodeName);
    // The multi-layered file as one descriptor with its layers.
    Descriptor::MaterialDescriptorPtr createMaterialDescriptor();
    Descriptor::MaterialDescriptorPtr createCatalogDescriptor();
    // The folder with the thumbnails of its first readable material file in
    // name order (none when that file cannot be read); read on demand as
    // setReadOnDemand says.
    static Descriptor::MaterialDescriptorPtr createFolderDescriptor(const std::wstring& folderPath,
                                                                    bool readOnDemand = false);

    // Descriptors made from here on keep only what a list of many materials
    // needs: their thumbnails let the pixels go and read them again from the
    // file when a pixmap is made, and the metadata document is read again
    // when it is asked for (readMetaDataDocument), not kept. Either
    // read opens the file only while it has the size and modification time
    // it had here, so a file changed since (which the gate has not seen) is
    // never opened by the thread that shows it; it then reads nothing.
    void setReadOnDemand(bool onDemand) { m_readOnDemand = onDemand; }

    // The selected representation's preview levels within the size bounds;
    // null when it has no previews at all.
    Descriptor::ThumbnailListPtr thumbnails(int minSize = kMinThumbnailSize, int maxSize = kMaxThumbnailSize);
    // The selected material's metadata (bounded load); null without selection.
    std::shared_ptr<wvf::WvfDocument> metaDataDocument();
    void fillMaterialDescriptor(Descriptor::SingleMaterialDescriptor& descriptor);
    // Approval as the definition sets map it; unset when no set gives a value
    // or the definitions cannot be loaded.
    std::optional<bool> approvalState();

    // For tests: called with the path before every open of a file in this
    // process (after the gate admitted it). Null removes the observer.
    using OpenObserver = void (*)(const std::wstring& path);
    static void setOpenObserverForTesting(OpenObserver observer);

private:
    class PreviewSource;
    class MetaDataReader;
    struct FileStamp {
        long long size = -1;
        long long modifiedNs = -1;
        bool operator==(const FileStamp& other) const { return size == other.size && modifiedNs == other.modifiedNs; }
    };
    static FileStamp stampOf(const std::wstring& path);

    [[noreturn]] void throwInvalid() const;
    void selectRepresentation(wvf::WvfRepresentationNode* representation);
    wvf::WvfBaseNode* defaultMaterialNode() const;
    void setFileOrigin(Descriptor::WvfFileOrigin& origin) const;
    // With `indexes`, the index of each thumbnail's level or legacy image.
    Descriptor::ThumbnailListPtr readThumbnails(int minSize, int maxSize, std::vector<int>* indexes = nullptr);
    wvf::WvfMipMapNode* previewMipMap() const;
    // thumbnails(), with sources that read them again when on demand.
    Descriptor::ThumbnailListPtr listThumbnails(int minSize = kMinThumbnailSize, int maxSize = kMaxThumbnailSize);
    // The metadata document, or when on demand its reader.
    void setMetaData(Descriptor::SingleMaterialDescriptor& descriptor);

    std::shared_ptr<wvf::WvfFile> m_file;
    std::wstring m_path;
    wvf::WvfBaseNode* m_materialsNode = nullptr;
    wvf::WvfMaterialNode* m_currentMaterial = nullptr;
    wvf::WvfBaseNode* m_representationsNode = nullptr;
    wvf::WvfRepresentationNode* m_currentRepresentation = nullptr;
    wvf::WvfBaseNode* m_previewImagesNode = nullptr;
    wvf::WvfBaseNode* m_legacyPreviewImagesNode = nullptr;
    bool m_readOnDemand = false;
    FileStamp m_stamp;
};

} // namespace Libraries::Materials::Files
