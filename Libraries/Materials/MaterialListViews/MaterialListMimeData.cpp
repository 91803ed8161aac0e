/*
 * Keeps the dragged entries and their source rows in two lists that grow together, and answers
 * questions about them for a drop target; the queries all go through hasMaterials first.
 */
#include "MaterialListMimeData.h"

namespace Libraries::Materials::MaterialListViews {

QString MaterialListMimeData::mimeFormat()
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"MaterialListEntryPtr\"");
}

MaterialListMimeData::MaterialListMimeData(const MaterialListAdapter* sourceAdapter) : m_sourceAdapter(sourceAdapter)
{
    // The empty value still registers the format, which is what hasFormat looks for; without it
    // hasMaterials would stay false however many entries were appended.
    setData(mimeFormat(), QByteArray());
}

MaterialListMimeData::~MaterialListMimeData() = default;

void MaterialListMimeData::append(const MaterialLists::MaterialListEntry& entry, int row)
{
    m_entries.push_back(std::make_shared<MaterialLists::MaterialListEntry>(entry));
    m_rows.push_back(row);
}

bool MaterialListMimeData::hasMaterials() const
{
    return hasFormat(mimeFormat()) && !m_entries.empty();
}

bool MaterialListMimeData::hasSingleMaterial() const
{
    return hasMaterials() && m_entries.size() == 1;
}

bool MaterialListMimeData::containsDescriptorType(int descriptorType) const
{
    if (!hasMaterials())
        return false;
    for (const auto& entry : m_entries) {
        // An entry may have no descriptor; it then matches no type.
        if (entry->descriptor() && entry->descriptor()->descriptorType() == descriptorType)
            return true;
    }
    return false;
}

bool MaterialListMimeData::containsOriginType(int originType) const
{
    if (!hasMaterials())
        return false;
    for (const auto& entry : m_entries) {
        if (entry->descriptor() && entry->descriptor()->hasOriginType(originType))
            return true;
    }
    return false;
}

bool MaterialListMimeData::hasSingleMaterialOfType(int descriptorType) const
{
    // With exactly one entry, a match anywhere is that entry's own; two entries of the type give
    // false.
    return containsDescriptorType(descriptorType) && m_entries.size() == 1;
}

} // namespace Libraries::Materials::MaterialListViews
