#include "WvfPropertyTreeAdapter.h"

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <algorithm>

namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;

namespace {

const int kMessageTypeId = qRegisterMetaType<ApplyDefaultValuesMessagePtr>("ApplyDefaultValuesMessagePtr");

bool isEnumeration(const WvfPropertyItem* item)
{
    return item->definition() && item->definition()->dataType() == static_cast<int>(WvfDataType::Enumeration);
}

} // namespace

WvfPropertyTreeAdapter::WvfPropertyTreeAdapter(QObject* tree, bool editingEnabled)
    : m_tree(qobject_cast<WvfPropertyTree*>(tree)), m_editingEnabled(editingEnabled)
{
    (void)kMessageTypeId;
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
        if (definition->dependencyOverride()) {
            // Only what the override specifies changes; the rest stays as the
            // target's definition has it.
            const WvfBaseDefinitionPtr current = entryDefinition(target.get());
            if (current) {
                WvfBaseDefinitionPtr clone = current->clone();
                clone->applyOverride(*definition);
                setEntryDefinition(target.get(), clone);
            }
        } else {
            setEntryDefinition(target.get(), definition);
        }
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
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        auto* item = dynamic_cast<WvfPropertyItem*>(entryFor(index(row, 0, parent)));
        if (!item)
            continue;
        if (WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(item)) {
            converter->loadValue(item);
            applyDependencies(item, false, std::nullopt);
        }
    }
    for (int row = 0; row < rows; ++row)
        refreshValues(index(row, 0, parent));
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
