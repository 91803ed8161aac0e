#pragma once
// The entries of a property tree: one per group, list item, property and
// structure member of a definition set, each holding the definition it is
// shown with (a clone where a list item or a dependency changes it) and, for
// properties, the value the converters show and edit.
//
// Parents own their children through shared pointers; `parent` is a plain
// back pointer. GUI thread only.

#include <Libraries/Materials/MetaData/WvfDefinitions.h>

#include <Wvf/document/WvfVariantType.h>

#include <base/UString.h>

#include <memory>
#include <optional>
#include <vector>

namespace Libraries::Materials::MetaData {
class WvfMetaDataMapper;
}

namespace Libraries::Materials::PropertyTree {

class WvfPropertyGroup;
class WvfPropertyItem;
using WvfPropertyGroupPtr = std::shared_ptr<WvfPropertyGroup>;
using WvfPropertyItemPtr = std::shared_ptr<WvfPropertyItem>;
using WvfPropertyValue = std::optional<wvf::WvfVariantType>;

class WvfPropertyEntry {
public:
    WvfPropertyEntry(WvfPropertyEntry* parent, int row) : m_parent(parent), m_row(row) {}
    virtual ~WvfPropertyEntry();
    WvfPropertyEntry(const WvfPropertyEntry&) = delete;
    WvfPropertyEntry& operator=(const WvfPropertyEntry&) = delete;

    virtual bool isGroup() const = 0;
    virtual base::UString displayName() const = 0;

    WvfPropertyEntry* parent() const noexcept { return m_parent; }
    // The position among the parent's children of the same kind (items,
    // groups or structure members).
    int row() const noexcept { return m_row; }
    bool shown() const noexcept { return m_shown; }
    void setShown(bool shown) noexcept { m_shown = shown; }

private:
    WvfPropertyEntry* m_parent;
    int m_row;
    bool m_shown = true;
};

class WvfPropertyGroup : public WvfPropertyEntry {
public:
    WvfPropertyGroup(MetaData::WvfGroupDefinitionPtr definition, WvfPropertyEntry* parent, int row)
        : WvfPropertyEntry(parent, row), m_definition(std::move(definition))
    {
    }
    ~WvfPropertyGroup() override;

    bool isGroup() const override { return true; }
    base::UString displayName() const override;

    const MetaData::WvfGroupDefinitionPtr& definition() const noexcept { return m_definition; }
    void setDefinition(MetaData::WvfGroupDefinitionPtr definition) { m_definition = std::move(definition); }
    // Group entries, then list item entries.
    std::vector<WvfPropertyGroupPtr>& groups() noexcept { return m_groups; }
    const std::vector<WvfPropertyGroupPtr>& groups() const noexcept { return m_groups; }
    // Item and structure entries.
    std::vector<WvfPropertyItemPtr>& items() noexcept { return m_items; }
    const std::vector<WvfPropertyItemPtr>& items() const noexcept { return m_items; }

private:
    MetaData::WvfGroupDefinitionPtr m_definition;
    std::vector<WvfPropertyGroupPtr> m_groups;
    std::vector<WvfPropertyItemPtr> m_items;
};

// One item of a list: a child node of the list's node, shown with the list
// item definition under the node's name.
class WvfPropertyListItem : public WvfPropertyGroup {
public:
    WvfPropertyListItem(MetaData::WvfListItemDefinitionPtr definition, const base::UString& name,
                        WvfPropertyEntry* parent, int row)
        : WvfPropertyGroup(std::move(definition), parent, row), m_name(name)
    {
    }
    ~WvfPropertyListItem() override;

    base::UString displayName() const override { return m_name; }
    const base::UString& name() const noexcept { return m_name; }
    // The item of the list item definition's default property; may be null.
    const WvfPropertyItemPtr& defaultItem() const noexcept { return m_defaultItem; }
    void setDefaultItem(WvfPropertyItemPtr item) { m_defaultItem = std::move(item); }

private:
    base::UString m_name;
    WvfPropertyItemPtr m_defaultItem;
};

class WvfPropertyItem : public WvfPropertyEntry {
public:
    WvfPropertyItem(MetaData::WvfPropertyDefinitionPtr definition,
                    std::shared_ptr<MetaData::WvfMetaDataMapper> mapper, WvfPropertyEntry* parent, int row);
    ~WvfPropertyItem() override;

    bool isGroup() const override { return false; }
    base::UString displayName() const override;

    const MetaData::WvfPropertyDefinitionPtr& definition() const noexcept { return m_definition; }
    void setDefinition(MetaData::WvfPropertyDefinitionPtr definition) { m_definition = std::move(definition); }
    const std::shared_ptr<MetaData::WvfMetaDataMapper>& mapper() const noexcept { return m_mapper; }

    const WvfPropertyValue& currentValue() const noexcept { return m_currentValue; }
    // Replaces the value (an absent value clears it).
    void setCurrentValue(const WvfPropertyValue& value) { m_currentValue = value; }

    // Whether the mapper holds a document.
    bool hasDocument() const;
    // The value the document holds for the definition; absent without
    // definition or document.
    WvfPropertyValue documentValue() const;
    // Writes the value into the document, overwriting what is there; nothing
    // without definition or document.
    void setDocumentValue(const WvfPropertyValue& value);

private:
    MetaData::WvfPropertyDefinitionPtr m_definition;
    std::shared_ptr<MetaData::WvfMetaDataMapper> m_mapper;
    WvfPropertyValue m_currentValue;
};

// A property made of member properties; the members hold the values.
class WvfPropertyStructure : public WvfPropertyItem {
public:
    WvfPropertyStructure(std::shared_ptr<MetaData::WvfStructureDefinition> definition,
                         std::shared_ptr<MetaData::WvfMetaDataMapper> mapper, WvfPropertyEntry* parent, int row);
    ~WvfPropertyStructure() override;

    const std::shared_ptr<MetaData::WvfStructureDefinition>& structureDefinition() const noexcept
    {
        return m_structureDefinition;
    }
    const std::vector<WvfPropertyItemPtr>& members() const noexcept { return m_members; }
    // The member whose ID is the structure's unit ID; may be null.
    const WvfPropertyItemPtr& unitItem() const noexcept { return m_unitItem; }

private:
    std::shared_ptr<MetaData::WvfStructureDefinition> m_structureDefinition;
    std::vector<WvfPropertyItemPtr> m_members;
    WvfPropertyItemPtr m_unitItem;
};

// The definition of an item or group entry; null for other entries.
MetaData::WvfBaseDefinitionPtr entryDefinition(const WvfPropertyEntry* entry);
// Replaces the definition of an item or group entry (a group entry given a
// definition that is no group definition gets none).
void setEntryDefinition(WvfPropertyEntry* entry, const MetaData::WvfBaseDefinitionPtr& definition);

} // namespace Libraries::Materials::PropertyTree
