/*
 * Builds the entry tree from a definition set and a document, and reports each change through
 * signals. Setting a document hands it to the shared mapper and rebuilds the tree; setting
 * definitions empties the tree until a document is set again. Building walks the groups
 * recursively and adds one group entry per list item found in the document, so the document must
 * be in the mapper before the build starts.
 */
#include "WvfPropertyTree.h"

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

#include <Wvf/document/WvfDocument.h>

namespace Libraries::Materials::PropertyTree {

using namespace Libraries::Materials::MetaData;

// One mapper serves the tree for its whole life and is shared by its items, so a new document is
// swapped inside it.
WvfPropertyTree::WvfPropertyTree() : m_mapper(std::make_shared<WvfMetaDataMapper>())
{
    // Queued and spied signals carry definition sets.
    Descriptor::registerMaterialMetaTypes();
}

WvfPropertyTree::~WvfPropertyTree() = default;

// Listeners of the definitions signal still see the old entries, since the tree is cleared after
// it. Those entries stay usable meanwhile because they share ownership of their definitions.
void WvfPropertyTree::setMetaDataDefinitions(WvfMetaDataDefinitionsPtr definitions)
{
    m_definitions = std::move(definitions);
    emit metaDataDefinitionsChanged(m_definitions);
    if (m_rootEntry)
        clear();
}

void WvfPropertyTree::setDocument(std::shared_ptr<wvf::WvfDocument> document)
{
    // Noted before the move, which leaves the parameter empty.
    const bool haveDocument = document != nullptr;
    m_mapper->setDocument(std::move(document));
    if (haveDocument) {
        rebuild();
        emit valuesChanged();
    } else if (m_rootEntry) {
        clear();
    }
}

// Replacing the root releases the old entries, so plain entry pointers must be dropped on
// treeChanging and fetched again after treeChanged.
void WvfPropertyTree::rebuild()
{
    if (!m_definitions)
        return;
    emit treeChanging();
    m_rootEntry = std::make_shared<WvfPropertyGroup>(m_definitions->rootGroup(), nullptr, 0);
    if (m_definitions->rootGroup())
        build(*m_definitions->rootGroup(), *m_rootEntry);
    emit treeChanged();
}

void WvfPropertyTree::clear()
{
    emit treeChanging();
    m_rootEntry.reset();
    emit treeChanged();
}

// The row is the size of the target vector before the push, so items and groups are each numbered
// from 0. Passing the entry's address as parent is sound because entries live on the heap behind
// shared pointers and do not move when a vector grows.
void WvfPropertyTree::build(const WvfGroupDefinition& definition, WvfPropertyGroup& entry)
{
    for (const WvfPropertyDefinitionPtr& property : definition.properties()) {
        const int row = static_cast<int>(entry.items().size());
        if (auto structure = std::dynamic_pointer_cast<WvfStructureDefinition>(property))
            entry.items().push_back(std::make_shared<WvfPropertyStructure>(structure, m_mapper, &entry, row));
        else
            entry.items().push_back(std::make_shared<WvfPropertyItem>(property, m_mapper, &entry, row));
    }
    for (const WvfGroupDefinitionPtr& group : definition.groups()) {
        auto child = std::make_shared<WvfPropertyGroup>(group, &entry, static_cast<int>(entry.groups().size()));
        entry.groups().push_back(child);
        if (group)
            build(*group, *child);
    }
    buildLists(definition, entry);
}

// List items join the groups vector and continue its numbering: after two groups, the first list
// item gets row 2. Lists without an item definition are skipped.
void WvfPropertyTree::buildLists(const WvfGroupDefinition& definition, WvfPropertyGroup& entry)
{
    for (const WvfListDefinitionPtr& list : definition.lists()) {
        if (!list || !list->listItem())
            continue;
        const WvfListItemDefinitionPtr& itemDefinition = list->listItem();
        for (const base::UString& name : m_mapper->listItemNames(list->wvfNodePath())) {
            auto listItem = std::make_shared<WvfPropertyListItem>(itemDefinition, name, &entry,
                                                                  static_cast<int>(entry.groups().size()));
            entry.groups().push_back(listItem);
            // Must come before the loop below, which rewrites the items created here.
            build(*itemDefinition, *listItem);
            // Each list item's properties live below its own node: their
            // definitions are cloned with the list's path and the item's name
            // in front, leaving the loaded definitions as they are.
            for (const WvfPropertyItemPtr& item : listItem->items()) {
                if (!item->definition())
                    continue;
                auto clone = std::dynamic_pointer_cast<WvfPropertyDefinition>(item->definition()->clone());
                // Joins list path, item name and own path: list path A/B, item name x and own path
                // C give A/B/x/C.
                WvfNodePath path = list->wvfNodePath();
                path.push_back(name);
                const WvfNodePath& own = item->definition()->wvfNodePath();
                path.insert(path.end(), own.begin(), own.end());
                clone->setWvfNodePath(path);
                item->setDefinition(clone);
            }
            // Compared by ID because the items now hold clones, whose pointers differ from the
            // default property's.
            if (const WvfPropertyDefinitionPtr& defaultProperty = itemDefinition->defaultProperty()) {
                for (const WvfPropertyItemPtr& item : listItem->items()) {
                    if (item->definition() && item->definition()->id() == defaultProperty->id()) {
                        listItem->setDefaultItem(item);
                        break;
                    }
                }
            }
        }
    }
}

namespace {

// Searches depth first: the group itself, its items, then its child groups in order. The first
// match wins, which matters for list items, as those of one list share a definition ID. Structure
// members are not searched. The group must not be null.
std::shared_ptr<WvfPropertyEntry> findIn(const WvfPropertyGroupPtr& group, const base::UString& id)
{
    if (group->definition() && group->definition()->id() == id)
        return group;
    for (const WvfPropertyItemPtr& item : group->items()) {
        if (item->definition() && item->definition()->id() == id)
            return item;
    }
    for (const WvfPropertyGroupPtr& child : group->groups()) {
        if (auto found = findIn(child, id))
            return found;
    }
    return nullptr;
}

} // namespace

// Gives null for an empty tree as well as for an unknown ID.
std::shared_ptr<WvfPropertyEntry> WvfPropertyTree::findEntry(const base::UString& id) const
{
    return m_rootEntry ? findIn(m_rootEntry, id) : nullptr;
}

// Signals only the change from unmodified to modified; setting true twice emits once, and going
// back to false is silent.
void WvfPropertyTree::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    if (modified)
        emit treeModified();
}

} // namespace Libraries::Materials::PropertyTree
