/*
 * Implements how library entries are copied, compared and asked for thumbnails, metadata and
 * representations. An integer type, fixed at construction, tells the kinds apart; copies pass
 * through constructors that take this type as an argument, and clone() rests on them. Equality
 * starts from type and origin in the base class; subclasses add a test to that or, for slots,
 * replace it. Two free functions at the end map descriptor types and representation classes to
 * small numbers.
 */
#include "MaterialDescriptor.h"

#include <Libraries/Basics/FileSystem/Paths.h>

#include <boost/filesystem/path.hpp>

#include <limits>

namespace Libraries::Materials::Descriptor {

// The type is an argument because a copy may change its kind: makeCombinedDescriptor() gets a type
// 4 out of a type 3 this way.
MaterialDescriptor::MaterialDescriptor(int descriptorType, const MaterialDescriptor& other)
    : m_descriptorType(descriptorType),
      m_displayName(other.m_displayName),
      m_thumbnails(other.m_thumbnails),
      m_origin(other.m_origin ? other.m_origin->clone() : nullptr),
      m_syncParameters(other.m_syncParameters ? std::make_shared<MaterialSyncParameters>(*other.m_syncParameters)
                                              : nullptr),
      m_isLayerOfMultiLayered(other.m_isLayerOfMultiLayered)
{
}

bool MaterialDescriptor::isEqual(const MaterialDescriptor* other) const
{
    // A descriptor without an origin equals nothing under this rule, not even itself.
    if (!other || other->m_descriptorType != m_descriptorType || !m_origin || !other->m_origin)
        return false;
    return m_origin->isEqual(other->m_origin);
}

bool MaterialDescriptor::isFromFile(const std::wstring& path) const
{
    // The cast also gives null when there is no origin, so such a descriptor belongs to no file.
    const auto* file = dynamic_cast<const FileOrigin*>(m_origin.get());
    if (!file)
        return false;
    // Same rule as origin equality: the exact path, element by element.
    return Libraries::Basics::comparePaths(file->path(), path);
}

void MaterialDescriptor::setThumbnail(const Thumbnails::ThumbnailPtr& thumbnail)
{
    m_thumbnails = thumbnail ? std::make_shared<ThumbnailList>(1, thumbnail) : nullptr;
}

Thumbnails::ThumbnailPtr MaterialDescriptor::bestThumbnail(int width, int height) const
{
    if (!m_thumbnails)
        return nullptr;
    double bestCost = std::numeric_limits<double>::max();
    Thumbnails::ThumbnailPtr best;
    for (const auto& thumbnail : *m_thumbnails) {
        if (!thumbnail)
            continue;
        const double dw = static_cast<double>(thumbnail->width()) - width;
        const double dh = static_cast<double>(thumbnail->height()) - height;
        // The cost is the squared distance in pixels. For a wanted 128 x 128, a 256 x 256 image
        // costs 32768, while a 64 x 64 one costs 8192 plus the surcharge below, 108192, so the
        // larger wins. The preference has a limit: a 512 x 512 image costs 294912 and loses to the
        // small one.
        double cost = dw * dw + dh * dh;
        // A smaller image has to be scaled up and looks blurred.
        if (thumbnail->width() < width || thumbnail->height() < height)
            cost += 100000.0;
        // The strict comparison keeps the earlier thumbnail when two cost the same. A list without
        // usable entries leaves the result null.
        if (cost < bestCost) {
            bestCost = cost;
            best = thumbnail;
        }
    }
    return best;
}

// The representations and the preferred index are copied together, so the index means the same
// entry in the copy.
SingleMaterialDescriptor::SingleMaterialDescriptor(int descriptorType, const SingleMaterialDescriptor& other)
    : MaterialDescriptor(descriptorType, other),
      m_metaDataDocument(other.m_metaDataDocument),
      m_metaDataSource(other.m_metaDataSource),
      m_representations(other.m_representations),
      m_preferredRepresentation(other.m_preferredRepresentation),
      m_material(other.m_material),
      m_approved(other.m_approved)
{
}

bool SingleMaterialDescriptor::isEqual(const MaterialDescriptor* other) const
{
    if (!MaterialDescriptor::isEqual(other))
        return false;
    // This 7 is an origin type, unrelated to descriptor type 7, which is a folder. Engine
    // materials are compared by pointer, so two scene descriptors match only when they share the
    // same object or both have none.
    if (hasOriginType(7)) {
        // All scene origins are equal; the engine material tells them apart.
        if (const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(other))
            return single->m_material == m_material;
    }
    return true;
}

std::shared_ptr<wvf::WvfDocument> SingleMaterialDescriptor::readMetaDataDocument() const
{
    // One return serves two cases: the document held, or null when there is neither a document nor
    // a source. A document read through the source is not stored, so each such call reads again.
    if (m_metaDataDocument || !m_metaDataSource)
        return m_metaDataDocument;
    return m_metaDataSource->read();
}

void SingleMaterialDescriptor::setPreferredRepresentation(int index)
{
    // The index is checked against the current list, so set the representations first: with three
    // of them 2 is kept and 3 becomes 0, while with an empty list any index becomes 0.
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < m_representations.size();
    m_preferredRepresentation = inRange ? index : 0;
}

MaterialRepresentationInfo SingleMaterialDescriptor::preferredRepresentationInfo() const
{
    // Checked again because setRepresentations() leaves the index alone: with index 2 stored and
    // the list then cut to one entry, the result is a default info of type 0.
    if (m_preferredRepresentation < 0 || static_cast<std::size_t>(m_preferredRepresentation) >= m_representations.size())
        return MaterialRepresentationInfo();
    return m_representations[static_cast<std::size_t>(m_preferredRepresentation)];
}

MaterialDescriptorPtr MultiLayeredMaterialDescriptor::makeCombinedDescriptor() const
{
    // The result has type 4 and does not carry the layer list.
    auto combined = std::make_shared<LayeredCombinedMaterialDescriptor>(static_cast<const SingleMaterialDescriptor&>(*this));
    // ReloadController::reread() expects a WvfFileMaterialOrigin for type 4, so the multi-layered
    // origin is replaced by one with the same path and node name. An origin of another class stays
    // as cloned.
    if (const auto* multi = dynamic_cast<const WvfMultiLayeredFileOrigin*>(origin().get()))
        combined->setOrigin(std::make_shared<WvfFileMaterialOrigin>(multi->path(), multi->nodeName()));
    return combined;
}

UnsupportedMaterialDescriptor::UnsupportedMaterialDescriptor(const std::wstring& path) : MaterialDescriptor(1)
{
    // Only the last extension is dropped: steel.v2.wvf is shown as steel.v2.
    setDisplayName(boost::filesystem::path(path).stem().wstring());
    setOrigin(std::make_shared<UnsupportedFileOrigin>(path));
}

bool UnsupportedMaterialDescriptor::isEqual(const MaterialDescriptor* other) const
{
    const auto* unsupported = dynamic_cast<const UnsupportedMaterialDescriptor*>(other);
    return unsupported && unsupported->m_notChecked == m_notChecked && MaterialDescriptor::isEqual(other);
}

bool MaterialSlotDescriptor::isEqual(const MaterialDescriptor* other) const
{
    if (!other || other->descriptorType() != descriptorType())
        return false;
    // The base comparison is not used, so slots need no origin to be equal. What counts is the
    // pointer to the slot material; the colour is ignored, and two slots without a material match.
    const auto* slot = dynamic_cast<const MaterialSlotDescriptor*>(other);
    return !slot || slot->m_slotMaterial == m_slotMaterial;
}

// Each concrete class needs its own clone(). If the multi-layered class inherited the one of its
// base, its clones would turn into type 4 and lose their layers.
MaterialDescriptorPtr SingleMaterialDescriptor::clone() const { return std::make_shared<SingleMaterialDescriptor>(*this); }
MaterialDescriptorPtr LayeredCombinedMaterialDescriptor::clone() const
{
    return std::make_shared<LayeredCombinedMaterialDescriptor>(*this);
}
MaterialDescriptorPtr MultiLayeredMaterialDescriptor::clone() const
{
    return std::make_shared<MultiLayeredMaterialDescriptor>(*this);
}
MaterialDescriptorPtr LayeredPartialMaterialDescriptor::clone() const
{
    return std::make_shared<LayeredPartialMaterialDescriptor>(*this);
}
MaterialDescriptorPtr UnsupportedMaterialDescriptor::clone() const
{
    return std::make_shared<UnsupportedMaterialDescriptor>(*this);
}
MaterialDescriptorPtr MaterialCatalogDescriptor::clone() const { return std::make_shared<MaterialCatalogDescriptor>(*this); }
MaterialDescriptorPtr MaterialSlotDescriptor::clone() const { return std::make_shared<MaterialSlotDescriptor>(*this); }
MaterialDescriptorPtr FileSystemFolderDescriptor::clone() const
{
    return std::make_shared<FileSystemFolderDescriptor>(*this);
}

int descriptorSortGroup(int descriptorType)
{
    // Types 0, 1, 5 and 6 all fall into group 5, so the group alone does not order them among each
    // other.
    switch (descriptorType) {
    case 7: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 5;
    }
}

int representationKind(const wvf::ERepresentationClass& representationClass)
{
    // Built once: the known classes in the order of their kinds.
    static const std::vector<wvf::ERepresentationClass> known = [] {
        std::vector<wvf::ERepresentationClass> classes;
        // Kinds are index plus one, so index 0 gives kind 1 and index 4 gives kind 5. A sixth
        // entry here would get 6, the number that already stands for an unknown class.
        for (int i = 0; i < 5; ++i)
            classes.push_back(wvf::ERepresentationClass::fromIndex(i));
        return classes;
    }();
    for (std::size_t i = 0; i < known.size(); ++i) {
        // An index that yields a none class is passed over; otherwise a none argument could match
        // it and be given the number of a known kind.
        if (!known[i].isNone() && known[i] == representationClass)
            return static_cast<int>(i) + 1;
    }
    return 6;
}

} // namespace Libraries::Materials::Descriptor
