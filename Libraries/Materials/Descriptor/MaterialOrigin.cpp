/*
 * Gives the concrete origins their copying and equality. Each clone runs its own class's copy
 * constructor, so the copy keeps its concrete type. File origins are equal by type and path, plus
 * the node name for the two node classes; scene origins by type alone; memory origins by the item
 * they share.
 */
#include "MaterialOrigin.h"

#include <Libraries/Basics/FileSystem/Paths.h>

#include <Wvf/resource/WvfItem.h>

namespace Libraries::Materials::Descriptor {

// File version and modification time stay out of the comparison, so a file read again after a
// change still equals its earlier origin.
bool FileOrigin::isEqual(const MaterialOrigin* other) const
{
    // A folder (4) and a catalog (0) with the same path are unequal.
    if (!other || other->originType() != originType())
        return false;
    const auto* file = dynamic_cast<const FileOrigin*>(other);
    return file && Libraries::Basics::comparePaths(m_path, file->m_path);
}

MaterialOriginPtr UnsupportedFileOrigin::clone() const { return std::make_shared<UnsupportedFileOrigin>(*this); }
MaterialOriginPtr FolderOrigin::clone() const { return std::make_shared<FolderOrigin>(*this); }
MaterialOriginPtr WvfCatalogFileOrigin::clone() const { return std::make_shared<WvfCatalogFileOrigin>(*this); }
MaterialOriginPtr WvfFileMaterialOrigin::clone() const { return std::make_shared<WvfFileMaterialOrigin>(*this); }
MaterialOriginPtr WvfMultiLayeredFileOrigin::clone() const
{
    return std::make_shared<WvfMultiLayeredFileOrigin>(*this);
}
MaterialOriginPtr SceneFileOrigin::clone() const { return std::make_shared<SceneFileOrigin>(*this); }
MaterialOriginPtr MemoryOrigin::clone() const { return std::make_shared<MemoryOrigin>(*this); }

bool WvfFileMaterialOrigin::isEqual(const MaterialOrigin* other) const
{
    const auto* node = dynamic_cast<const WvfFileMaterialOrigin*>(other);
    // The qualified call is needed: a virtual one would come back here and recurse without end.
    return node && node->m_nodeName == m_nodeName && FileOrigin::isEqual(other);
}

bool WvfMultiLayeredFileOrigin::isEqual(const MaterialOrigin* other) const
{
    const auto* node = dynamic_cast<const WvfMultiLayeredFileOrigin*>(other);
    return node && node->m_nodeName == m_nodeName && FileOrigin::isEqual(other);
}

bool MemoryOrigin::isEqual(const MaterialOrigin* other) const
{
    if (other == this)
        return true;
    const auto* memory = dynamic_cast<const MemoryOrigin*>(other);
    // Two origins without an item differ unless they are one object, so even a clone of an empty
    // origin is unequal to it.
    return memory && m_material && memory->m_material == m_material;
}

std::vector<const wvf::resource::WvfRepresentationItem*> MemoryOrigin::representationItems() const
{
    if (!m_material)
        return {};
    return {m_material->representations.begin(), m_material->representations.end()};
}

bool SceneFileOrigin::isEqual(const MaterialOrigin* other) const
{
    return other && other->originType() == originType();
}

} // namespace Libraries::Materials::Descriptor
