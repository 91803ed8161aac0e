#include "WvfPropertyTreeAdapter.h"

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;

namespace {

bool isEnumeration(const WvfPropertyItem* item)
{
    return item->definition() && item->definition()->dataType() == static_cast<int>(WvfDataType::Enumeration);
}

void giveDefinition(WvfPropertyEntry* target, const WvfBaseDefinitionPtr& definition)
{
    if (definition->dependencyOverride()) {
        // Only what the override specifies changes; the rest stays as the
        // target's definition has it.
        if (const WvfBaseDefinitionPtr current = entryDefinition(target)) {
            WvfBaseDefinitionPtr clone = current->clone();
            clone->applyOverride(*definition);
            setEntryDefinition(target, clone);
        }
    } else {
        setEntryDefinition(target, definition);
    }
}

} // namespace

WvfPropertyTreeAdapter::WvfPropertyTreeAdapter(QObject* tree, bool editingEnabled)
    : m_tree(qobject_cast<WvfPropertyTree*>(tree)), m_editingEnabled(editingEnabled)
{
    // The default-value questions travel in old-style connections.
    Descriptor::registerMaterialMetaTypes();
    if (!m_tree)
        return;
    connect(m_tree, SIGNAL(treeChanging()), this, SLOT(onTreeChanging()));
    connect(m_tree, SIGNAL(treeChanged()), this, SLOT(onTreeChanged()));
    connect(m_tree, SIGNAL(valuesChanged()), this, SLOT(onValuesChanged()));
}

WvfPropertyTreeAdapter::~WvfPropertyTreeAdapter() = default;

WvfPropertyEntry* WvfPropertyTreeAdapter::entryFor(const QModelIndex& index)
{
    return index.isValid() ? static_cast<WvfPropertyEntry*>(index.internalPointer()) : nullptr;
}

WvfPropertyGroup* WvfPropertyTreeAdapter::groupEntryFor(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_tree ? m_tree->rootEntry().get() : nullptr;
    return dynamic_cast<WvfPropertyGroup*>(entryFor(index));
}

QModelIndex WvfPropertyTreeAdapter::index(int row, int column, const QModelIndex& parent) const
{
    const WvfPropertyGroup* group = groupEntryFor(parent);
    if (!group || row < 0)
        return QModelIndex();
    const int itemCount = static_cast<int>(group->items().size());
    if (row < itemCount)
        return createIndex(row, column, group->items()[static_cast<std::size_t>(row)].get());
    const int groupRow = row - itemCount;
    if (groupRow < static_cast<int>(group->groups().size()))
        return createIndex(row, column, group->groups()[static_cast<std::size_t>(groupRow)].get());
    return QModelIndex();
}

QModelIndex WvfPropertyTreeAdapter::parent(const QModelIndex& index) const
{
    const WvfPropertyEntry* entry = entryFor(index);
    WvfPropertyEntry* parentEntry = entry ? entry->parent() : nullptr;
    if (!parentEntry || !parentEntry->parent())
        return QModelIndex();
    const auto* grandParent = dynamic_cast<const WvfPropertyGroup*>(parentEntry->parent());
    const int itemCount = grandParent ? static_cast<int>(grandParent->items().size()) : 0;
    return createIndex(itemCount + parentEntry->row(), 0, parentEntry);
}

int WvfPropertyTreeAdapter::rowCount(const QModelIndex& parent) const
{
    // Only the name column has children, as the views of Qt expect.
    if (parent.column() > 0)
        return 0;
    const WvfPropertyGroup* group = groupEntryFor(parent);
    return group ? static_cast<int>(group->items().size() + group->groups().size()) : 0;
}

int WvfPropertyTreeAdapter::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant WvfPropertyTreeAdapter::data(const QModelIndex& index, int role) const
{
    if (role != Qt::ToolTipRole)
        return QVariant();
    const auto* item = dynamic_cast<const WvfPropertyItem*>(entryFor(index));
    if (item && item->hasDocument() && item->definition())
        return WvfPropertyConverter::toQString(item->definition()->description());
    return QString();
}

Qt::ItemFlags WvfPropertyTreeAdapter::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const auto* item = dynamic_cast<const WvfPropertyItem*>(entryFor(index));
    if (m_editingEnabled && index.column() == 1 && item && item->hasDocument() && item->definition() &&
        item->definition()->editable().value_or(true) && item->definition()->visible().value_or(true))
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled;
}

bool WvfPropertyTreeAdapter::setData(const QModelIndex& index, const QVariant&, int)
{
    if (m_tree)
        m_tree->setModified(true);
    if (!m_editingEnabled)
        return true;
    emit layoutAboutToBeChanged();
    applyDependencies(dynamic_cast<WvfPropertyItem*>(entryFor(index)), true, std::nullopt);
    if (m_tree && m_tree->rootEntry())
        updateVisibility(m_tree->rootEntry().get(), true);
    emit layoutChanged();
    return true;
}

void WvfPropertyTreeAdapter::applyDependencies(WvfPropertyItem* source, bool applyDefaults,
                                               std::optional<bool> answer)
{
    std::vector<const WvfPropertyItem*> chain;
    applyDependencies(source, applyDefaults, answer, chain);
}

void WvfPropertyTreeAdapter::applyDependencies(WvfPropertyItem* source, bool applyDefaults,
                                               std::optional<bool> answer,
                                               std::vector<const WvfPropertyItem*>& chain)
{
    if (!source || !source->definition() || !m_tree || !m_tree->metaDataDefinitions())
        return;
    WvfDependencyDefinition* dependency = m_tree->metaDataDefinitions()->dependencyFor(source->definition()->id());
    WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(source);
    if (!dependency || !converter)
        return;
    // Definition files may let dependencies lead back to their source; each
    // source is applied once per chain, so such a file ends instead of
    // recursing without bound.
    if (std::find(chain.begin(), chain.end(), source) != chain.end())
        return;
    chain.push_back(source);

    const WvfDefinitionList list = dependency->definitionsFor(converter->value(source));
    std::vector<std::shared_ptr<WvfPropertyEntry>> targets;
    for (const WvfBaseDefinitionPtr& definition : *list) {
        if (!definition)
            continue;
        std::shared_ptr<WvfPropertyEntry> target = m_tree->findEntry(definition->id());
        if (!target)
            continue;
        giveDefinition(target.get(), definition);
        auto* targetItem = dynamic_cast<WvfPropertyItem*>(target.get());
        if (applyDefaults && dependency->applyDefaultValues() && targetItem)
            applyDependencyDefault(source, targetItem, answer);
        targets.push_back(std::move(target));
    }
    for (const auto& target : targets) {
        if (auto* targetItem = dynamic_cast<WvfPropertyItem*>(target.get()))
            applyDependencies(targetItem, applyDefaults, answer, chain);
    }
    chain.pop_back();
}

void WvfPropertyTreeAdapter::applyDependencyDefault(WvfPropertyItem* source, WvfPropertyItem* target,
                                                    std::optional<bool>& answer)
{
    WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(target);
    if (!converter)
        return;
    const bool enumeration = isEnumeration(target);
    if (!answer && !enumeration && converter->applyDefaultValue(target, false)) {
        auto message = std::make_shared<ApplyDefaultValuesMessage>();
        message->propertyName = source->displayName();
        message->valueText = WvfPropertyConverter::converterFor(source)->valueText(source);
        emit applyDefaultValuesAnswerRequested(message);
        answer = message->apply;
    }
    if (answer.value_or(false) || enumeration)
        converter->applyDefaultValue(target, true);
}

void WvfPropertyTreeAdapter::refreshValues(const QModelIndex& parent)
{
    std::vector<WvfPropertyItem*> items;
    collectItems(parent, items);
    for (WvfPropertyItem* item : items)
        WvfPropertyConverter::converterFor(item)->loadValue(item);
    applyLoadedDependencies(items);
}

void WvfPropertyTreeAdapter::collectItems(const QModelIndex& parent, std::vector<WvfPropertyItem*>& items) const
{
    // A group's own items first, then what lies below each of its rows.
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        auto* item = dynamic_cast<WvfPropertyItem*>(entryFor(index(row, 0, parent)));
        if (item && WvfPropertyConverter::converterFor(item))
            items.push_back(item);
    }
    for (int row = 0; row < rows; ++row)
        collectItems(index(row, 0, parent), items);
}

namespace {

// One source of the dependencies applied by a refresh: the definitions its
// value selects with their target entries, and the targets that are items.
struct DependencySource {
    std::vector<std::pair<WvfBaseDefinitionPtr, std::shared_ptr<WvfPropertyEntry>>> targets;
    std::vector<WvfPropertyItem*> next;
    std::vector<DependencySource*> children;
    bool claimed = false;
};

struct IdHash {
    std::size_t operator()(const base::UString& id) const noexcept { return std::hash<std::u16string>()(id.utf16()); }
};

// The entries by the ID of their definition. Looked up only, so hashed: a
// tree ordered by ID compares IDs along a path that grows with the entries,
// touching nodes spread over the heap, on every lookup.
using EntryIndex = std::unordered_map<base::UString, std::shared_ptr<WvfPropertyEntry>, IdHash>;

void indexEntries(const WvfPropertyGroupPtr& group, EntryIndex& index)
{
    // The entry findEntry gives for an ID is the first in this order.
    if (group->definition())
        index.emplace(group->definition()->id(), group);
    for (const WvfPropertyItemPtr& item : group->items()) {
        if (item->definition())
            index.emplace(item->definition()->id(), item);
    }
    for (const WvfPropertyGroupPtr& child : group->groups())
        indexEntries(child, index);
}

} // namespace

void WvfPropertyTreeAdapter::applyLoadedDependencies(const std::vector<WvfPropertyItem*>& sources)
{
    if (!m_tree || !m_tree->metaDataDefinitions() || !m_tree->rootEntry())
        return;
    // Loading used to apply each item's dependencies and follow every chain
    // of targets from it, one path at a time: where chains meet again (A sets
    // B and C, both set D) the work doubled with every such level. The values
    // do not change while they are refreshed, so the source whose last
    // application along those paths came latest set what a target kept. Here
    // each source is applied once, in the order of those last applications:
    // a source belongs to the last item of the loading order that reaches it,
    // and within that item's chains to the lexicographically greatest path,
    // which a search that takes the targets from the last to the first finds
    // first; the sources are then applied in the order of those paths.
    EntryIndex entries;
    // The loaded items are nearly all entries: sized once instead of rehashed
    // as it fills.
    entries.reserve(sources.size() + 1);
    indexEntries(m_tree->rootEntry(), entries);
    std::unordered_map<const WvfPropertyItem*, DependencySource> known;
    const auto sourceFor = [&](WvfPropertyItem* item) -> DependencySource* {
        if (!item || !item->definition())
            return nullptr;
        auto found = known.find(item);
        if (found != known.end())
            return &found->second;
        WvfDependencyDefinition* dependency = m_tree->metaDataDefinitions()->dependencyFor(item->definition()->id());
        WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(item);
        if (!dependency || !converter)
            return nullptr;
        DependencySource& source = known[item];
        for (const WvfBaseDefinitionPtr& definition : *dependency->definitionsFor(converter->value(item))) {
            if (!definition)
                continue;
            const auto target = entries.find(definition->id());
            if (target == entries.end())
                continue;
            source.targets.emplace_back(definition, target->second);
            if (auto* targetItem = dynamic_cast<WvfPropertyItem*>(target->second.get()))
                source.next.push_back(targetItem);
        }
        return &source;
    };

    std::vector<DependencySource*> roots;
    std::vector<std::pair<DependencySource*, std::size_t>> pending;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        DependencySource* root = sourceFor(*it);
        if (!root || root->claimed)
            continue;
        root->claimed = true;
        roots.push_back(root);
        pending.emplace_back(root, root->next.size());
        while (!pending.empty()) {
            auto& [source, remaining] = pending.back();
            if (remaining == 0) {
                // Found from the last target to the first: applied from the first.
                std::reverse(source->children.begin(), source->children.end());
                pending.pop_back();
                continue;
            }
            DependencySource* child = sourceFor(source->next[--remaining]);
            if (!child || child->claimed)
                continue;
            child->claimed = true;
            source->children.push_back(child);
            pending.emplace_back(child, child->next.size());
        }
    }

    // The roots were found from the last item to the first: the stack's top
    // is the first item's.
    std::vector<DependencySource*> order = roots;
    while (!order.empty()) {
        DependencySource* source = order.back();
        order.pop_back();
        for (const auto& [definition, target] : source->targets)
            giveDefinition(target.get(), definition);
        order.insert(order.end(), source->children.rbegin(), source->children.rend());
    }
}

void WvfPropertyTreeAdapter::updateVisibility(WvfPropertyGroup* group, bool parentShown)
{
    if (!group)
        return;
    if (parentShown && group->definition() && group->definition()->visible().value_or(true)) {
        for (const auto& item : group->items()) {
            if (item->definition())
                item->setShown(item->definition()->visible().value_or(true));
        }
        for (const auto& child : group->groups()) {
            if (!child->definition() || !child->definition()->visible().value_or(true)) {
                child->setShown(false);
                updateVisibility(child.get(), false);
                continue;
            }
            updateVisibility(child.get(), true);
            const bool anyShown =
                std::any_of(child->items().begin(), child->items().end(), [](const auto& e) { return e->shown(); }) ||
                std::any_of(child->groups().begin(), child->groups().end(), [](const auto& e) { return e->shown(); });
            child->setShown(anyShown);
        }
        return;
    }
    for (const auto& item : group->items())
        item->setShown(false);
    for (const auto& child : group->groups()) {
        child->setShown(false);
        updateVisibility(child.get(), false);
    }
}

void WvfPropertyTreeAdapter::onTreeChanging()
{
    beginResetModel();
}

void WvfPropertyTreeAdapter::onTreeChanged()
{
    endResetModel();
}

void WvfPropertyTreeAdapter::onValuesChanged()
{
    emit layoutAboutToBeChanged();
    refreshValues(QModelIndex());
    if (m_tree && m_tree->rootEntry())
        updateVisibility(m_tree->rootEntry().get(), true);
    emit layoutChanged();
}

} // namespace Libraries::Materials::PropertyTreeView
