/*
 * Implements the tree entries' access to definitions and document values. Property items go
 * through a shared mapper to reach the document, and a structure creates one child item per member
 * definition with that same mapper. Two free functions get and replace an entry's definition
 * without the caller knowing its kind.
 */
#include "WvfPropertyEntry.h"

#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>

namespace Libraries::Materials::PropertyTree {

WvfPropertyEntry::~WvfPropertyEntry() = default;
WvfPropertyGroup::~WvfPropertyGroup() = default;
WvfPropertyListItem::~WvfPropertyListItem() = default;

base::UString WvfPropertyGroup::displayName() const
{
    return m_definition ? m_definition->displayName() : base::UString();
}

WvfPropertyItem::WvfPropertyItem(MetaData::WvfPropertyDefinitionPtr definition,
                                 std::shared_ptr<MetaData::WvfMetaDataMapper> mapper, WvfPropertyEntry* parent,
                                 int row)
    : WvfPropertyEntry(parent, row), m_definition(std::move(definition)), m_mapper(std::move(mapper))
{
}

WvfPropertyItem::~WvfPropertyItem() = default;

base::UString WvfPropertyItem::displayName() const
{
    return m_definition ? m_definition->displayName() : base::UString();
}

bool WvfPropertyItem::hasDocument() const
{
    return m_mapper && m_mapper->document();
}

// Asks the mapper on each call and leaves the stored current value alone; the two can differ until
// a caller brings them together.
WvfPropertyValue WvfPropertyItem::documentValue() const
{
    if (!m_definition || !hasDocument())
        return std::nullopt;
    return m_mapper->value(m_definition.get());
}

void WvfPropertyItem::setDocumentValue(const WvfPropertyValue& value)
{
    if (!m_definition || !hasDocument())
        return;
    m_mapper->setValue(m_definition.get(), value, true);
}

// The definition is copied to the base and then to the member, not moved, because both keep it. A
// null definition gives a structure without members.
WvfPropertyStructure::WvfPropertyStructure(std::shared_ptr<MetaData::WvfStructureDefinition> definition,
                                           std::shared_ptr<MetaData::WvfMetaDataMapper> mapper,
                                           WvfPropertyEntry* parent, int row)
    : WvfPropertyItem(definition, mapper, parent, row), m_structureDefinition(definition)
{
    if (!m_structureDefinition)
        return;
    const auto& unitId = m_structureDefinition->unitId();
    for (const auto& memberDefinition : m_structureDefinition->members()) {
        auto member = std::make_shared<WvfPropertyItem>(memberDefinition, mapper, this,
                                                        static_cast<int>(m_members.size()));
        // The first member with the unit ID wins. A null member definition still gets an entry, so
        // rows match the positions in the definition, but it is never the unit.
        if (unitId && memberDefinition && memberDefinition->id() == *unitId && !m_unitItem)
            m_unitItem = member;
        // Moved only after the possible copy into the unit item, as the move leaves the local
        // pointer empty.
        m_members.push_back(std::move(member));
    }
}

WvfPropertyStructure::~WvfPropertyStructure() = default;

// Structures are found by the item cast and list items by the group cast. A null entry fails both
// casts and gives null.
MetaData::WvfBaseDefinitionPtr entryDefinition(const WvfPropertyEntry* entry)
{
    if (const auto* item = dynamic_cast<const WvfPropertyItem*>(entry))
        return item->definition();
    if (const auto* group = dynamic_cast<const WvfPropertyGroup*>(entry))
        return group->definition();
    return nullptr;
}

// A definition of the wrong kind becomes null in the cast, so the entry ends up without one.
void setEntryDefinition(WvfPropertyEntry* entry, const MetaData::WvfBaseDefinitionPtr& definition)
{
    if (auto* item = dynamic_cast<WvfPropertyItem*>(entry))
        item->setDefinition(std::dynamic_pointer_cast<MetaData::WvfPropertyDefinition>(definition));
    else if (auto* group = dynamic_cast<WvfPropertyGroup*>(entry))
        group->setDefinition(std::dynamic_pointer_cast<MetaData::WvfGroupDefinition>(definition));
}

} // namespace Libraries::Materials::PropertyTree
