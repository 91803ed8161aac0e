#include "MaterialList.h"

#include <algorithm>
#include <cwchar>

namespace Libraries::Materials::MaterialLists {

using Descriptor::MaterialDescriptorListPtr;
using Descriptor::MaterialDescriptorPtr;

namespace {

const int kEntryPtrType = qRegisterMetaType<MaterialListEntryPtr>("MaterialListEntryPtr");
const int kEntryType = qRegisterMetaType<MaterialListEntry*>("MaterialListEntry*");
const int kIndexesType = qRegisterMetaType<std::vector<int>>("std::vector<int>");

// Whether `candidate` goes before `listed`: by sort group, then by name
// without regard to case (the C runtime's comparison, not a collation).
bool sortsBefore(const MaterialListEntry& candidate, const MaterialListEntry& listed)
{
    const auto& a = candidate.descriptor();
    const auto& b = listed.descriptor();
    const int groupA = a ? Descriptor::descriptorSortGroup(a->descriptorType()) : 5;
    const int groupB = b ? Descriptor::descriptorSortGroup(b->descriptorType()) : 5;
    if (groupA != groupB)
        return groupA < groupB;
    const std::wstring empty;
    const std::wstring& nameA = a ? a->displayName() : empty;
    const std::wstring& nameB = b ? b->displayName() : empty;
    return wcscasecmp(nameA.c_str(), nameB.c_str()) < 0;
}

} // namespace

MaterialList::MaterialList()
{
    (void)kEntryPtrType;
    (void)kEntryType;
    (void)kIndexesType;
    connect(this, &MaterialList::materialListChanged, this, &MaterialList::materialCountChanged);
    connect(this, &MaterialList::materialsAdded, this, &MaterialList::materialCountChanged);
    connect(this, &MaterialList::materialsRemoved, this, &MaterialList::materialCountChanged);
}

MaterialList::~MaterialList() = default;

void MaterialList::addMaterial(const MaterialDescriptorPtr& descriptor, bool sorted, bool skipExisting)
{
    auto entry = std::make_shared<MaterialListEntry>(descriptor);
    const int position = sorted ? sortedInsertIndex(entry) : count();
    if (skipExisting && indexOf(entry) != -1)
        return;
    emit materialsAboutToBeAdded(position, position);
    m_entries.insert(m_entries.begin() + position, std::move(entry));
    noteInserted(static_cast<std::size_t>(position));
    emit materialsAdded();
}

void MaterialList::addMaterials(const MaterialDescriptorListPtr& descriptors, bool sorted, bool skipExisting)
{
    if (!descriptors)
        return;
    m_entries.reserve(m_entries.size() + descriptors->size());
    for (const auto& descriptor : *descriptors)
        addMaterial(descriptor, sorted, skipExisting);
}

void MaterialList::clear()
{
    if (!m_entries.empty()) {
        emit materialListAboutToBeChanged();
        m_entries.clear();
        m_order = Order::Sorted;
        emit materialListChanged();
    }
    clearSelection();
}

void MaterialList::clearSelection()
{
    if (m_selection.empty())
        return;
    m_selection.clear();
    emit selectedMaterialsChanged();
}

int MaterialList::indexOfDescriptor(const MaterialDescriptorPtr& descriptor) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& listed = m_entries[i]->descriptor();
        if (listed == descriptor || (descriptor && descriptor->isEqual(listed)))
            return static_cast<int>(i);
    }
    return -1;
}

void MaterialList::removeMaterials(const MaterialDescriptorListPtr& descriptors)
{
    if (!descriptors)
        return;
    for (const auto& descriptor : *descriptors) {
        const int i = indexOfDescriptor(descriptor);
        if (i < 0)
            continue;
        emit materialsAboutToBeRemoved(i, i);
        m_entries.erase(m_entries.begin() + i);
        if (m_order == Order::Unsorted)
            m_order = Order::Unknown;
        emit materialsRemoved();
    }
}

void MaterialList::updateMaterials(const MaterialDescriptorListPtr& previous, const MaterialDescriptorListPtr& updated,
                                   bool sorted)
{
    if (!previous || !updated || previous->size() != updated->size() || previous->empty())
        return;
    bool selectionChanged = false;
    bool sortOrderChangedFlag = false;
    for (std::size_t k = 0; k < previous->size(); ++k) {
        const int s = indexOfDescriptor((*previous)[k]);
        if (s < 0)
            continue;
        int g = -1;
        for (std::size_t j = 0; j < m_selection.size(); ++j) {
            if (m_selection[j] == m_entries[static_cast<std::size_t>(s)]) {
                g = static_cast<int>(j);
                break;
            }
        }
        const auto& next = (*updated)[k];
        if (!next) {
            emit materialsAboutToBeRemoved(s, s);
            m_entries.erase(m_entries.begin() + s);
            if (m_order == Order::Unsorted)
                m_order = Order::Unknown;
            emit materialsRemoved();
            continue;
        }
        auto entry = std::make_shared<MaterialListEntry>(next);
        bool moved = false;
        if (sorted) {
            const int d = sortedInsertIndex(entry);
            if (d != s) {
                sortOrderChangedFlag = true;
                if (d != s + 1) {
                    emit materialsAboutToBeMoved(s, s, d);
                    m_entries.erase(m_entries.begin() + s);
                    if (m_order == Order::Unsorted)
                        m_order = Order::Unknown;
                    const int target = s < d ? d - 1 : d;
                    m_entries.insert(m_entries.begin() + target, entry);
                    noteInserted(static_cast<std::size_t>(target));
                    emit materialsMoved();
                    moved = true;
                }
            }
        }
        if (!moved) {
            m_entries[static_cast<std::size_t>(s)] = entry;
            if (m_order == Order::Unsorted)
                m_order = Order::Unknown;
            noteInserted(static_cast<std::size_t>(s));
            emit materialUpdated(entry, s);
        }
        if (g >= 0) {
            m_selection[static_cast<std::size_t>(g)] = entry;
            selectionChanged = true;
        }
    }
    if (selectionChanged)
        emit selectedMaterialsChanged();
    if (sortOrderChangedFlag)
        emit sortOrderChanged();
}

int MaterialList::indexOf(const MaterialListEntryPtr& entry) const
{
    if (!entry)
        return -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& listed = m_entries[i];
        if (listed == entry || (entry->descriptor() && entry->descriptor()->isEqual(listed->descriptor())))
            return static_cast<int>(i);
    }
    return -1;
}

void MaterialList::noteInserted(std::size_t position)
{
    if (m_order != Order::Sorted)
        return;
    const MaterialListEntry& entry = *m_entries[position];
    if ((position > 0 && sortsBefore(entry, *m_entries[position - 1])) ||
        (position + 1 < m_entries.size() && sortsBefore(*m_entries[position + 1], entry)))
        m_order = Order::Unsorted;
}

int MaterialList::sortedInsertIndex(const MaterialListEntryPtr& entry) const
{
    if (m_order == Order::Unknown) {
        const bool inOrder = std::is_sorted(m_entries.begin(), m_entries.end(),
                                            [](const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) {
                                                return sortsBefore(*a, *b);
                                            });
        m_order = inOrder ? Order::Sorted : Order::Unsorted;
    }
    if (m_order == Order::Sorted) {
        // In a list in order, "does the candidate sort before this entry" is
        // false up to some entry and true after it, so the scan from the end
        // stops where a bisection finds the first entry the candidate sorts
        // before: the same position in logarithmic time.
        const auto after = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                                            [](const MaterialListEntryPtr& candidate, const MaterialListEntryPtr& listed) {
                                                return sortsBefore(*candidate, *listed);
                                            });
        return static_cast<int>(after - m_entries.begin());
    }
    // Entries out of order (unsorted adds, rearranged rows): the scan from
    // the end.
    for (int i = count(); i > 0; --i) {
        if (!sortsBefore(*entry, *m_entries[static_cast<std::size_t>(i - 1)]))
            return i;
    }
    return 0;
}

void MaterialList::selectMaterials(const std::vector<int>& indexes, bool clearPreviousSelection)
{
    emit selectMaterialsRequested(indexes, clearPreviousSelection);
}

void MaterialList::setSelection(const std::vector<int>& rows)
{
    m_selection.clear();
    for (const int row : rows) {
        if (row >= 0 && row < count())
            m_selection.push_back(m_entries[static_cast<std::size_t>(row)]);
    }
    emit selectedMaterialsChanged();
}

} // namespace Libraries::Materials::MaterialLists
