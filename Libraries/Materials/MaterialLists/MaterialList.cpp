#include "MaterialList.h"

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>

#include <algorithm>
#include <cwchar>

namespace Libraries::Materials::MaterialLists {

using Descriptor::MaterialDescriptorListPtr;
using Descriptor::MaterialDescriptorPtr;

namespace {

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
    // Queued and spied signals carry entries and row lists.
    Descriptor::registerMaterialMetaTypes();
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
    // A receiver of the announcement may have emptied the list meanwhile.
    const int at = std::min(position, count());
    m_entries.insert(m_entries.begin() + at, std::move(entry));
    ++m_revision;
    noteInserted(static_cast<std::size_t>(at));
    emit materialsAdded();
}

void MaterialList::addMaterials(const MaterialDescriptorListPtr& descriptors, bool sorted, bool skipExisting)
{
    if (!descriptors)
        return;
    m_entries.reserve(m_entries.size() + descriptors->size());
    std::size_t next = 0;
    if (sorted && !skipExisting && descriptors->size() > 1)
        next = addSortedBatch(*descriptors);
    for (; next < descriptors->size(); ++next)
        addMaterial((*descriptors)[next], sorted, skipExisting);
}

std::size_t MaterialList::addSortedBatch(const Descriptor::MaterialDescriptorList& descriptors)
{
    // Settle whether the entries are in order, as the first sorted add would.
    if (m_order == Order::Unknown)
        m_order = std::is_sorted(m_entries.begin(), m_entries.end(),
                                 [](const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) {
                                     return sortsBefore(*a, *b);
                                 })
                      ? Order::Sorted
                      : Order::Unsorted;
    if (m_order != Order::Sorted)
        return 0;

    // Adding one by one to a list in order puts each new entry after every
    // listed entry it does not sort before. So its position is the number of
    // listed entries not above it plus the number of earlier new entries not
    // above it; sorting the batch once (stably, so that equal names keep
    // their arrival order) and merging it with the listed entries gives the
    // same positions as a search per entry, with far fewer comparisons of
    // entries spread over the heap.
    const std::size_t n = descriptors.size();
    std::vector<MaterialListEntryPtr> batch;
    batch.reserve(n);
    for (const auto& descriptor : descriptors)
        batch.push_back(std::make_shared<MaterialListEntry>(descriptor));
    std::vector<std::size_t> byOrder(n);
    for (std::size_t i = 0; i < n; ++i)
        byOrder[i] = i;
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [&batch](std::size_t a, std::size_t b) { return sortsBefore(*batch[a], *batch[b]); });
    std::vector<std::size_t> rank(n);
    std::vector<int> listedBefore(n);
    std::size_t listed = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const MaterialListEntry& entry = *batch[byOrder[r]];
        while (listed < m_entries.size() && !sortsBefore(entry, *m_entries[listed]))
            ++listed;
        rank[byOrder[r]] = r;
        listedBefore[r] = static_cast<int>(listed);
    }

    // Counts, by rank, the new entries already added (a Fenwick tree).
    std::vector<int> added(n + 1, 0);
    const auto addedBelow = [&added](std::size_t r) {
        int total = 0;
        for (; r > 0; r &= r - 1)
            total += added[r];
        return total;
    };

    const auto revision = m_revision;
    for (std::size_t k = 0; k < n; ++k) {
        // A receiver of the signals below changed the entries: the positions
        // worked out above no longer hold, the rest go one by one.
        if (m_revision != revision || m_order != Order::Sorted)
            return k;
        const std::size_t r = rank[k];
        const int position = listedBefore[r] + addedBelow(r);
        emit materialsAboutToBeAdded(position, position);
        m_entries.insert(m_entries.begin() + std::min(position, count()), std::move(batch[k]));
        for (std::size_t i = r + 1; i <= n; i += i & (~i + 1))
            ++added[i];
        emit materialsAdded();
    }
    return n;
}

void MaterialList::clear()
{
    if (!m_entries.empty()) {
        emit materialListAboutToBeChanged();
        m_entries.clear();
        ++m_revision;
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
        ++m_revision;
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
            ++m_revision;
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
                    ++m_revision;
                    noteInserted(static_cast<std::size_t>(target));
                    emit materialsMoved();
                    moved = true;
                }
            }
        }
        if (!moved) {
            m_entries[static_cast<std::size_t>(s)] = entry;
            ++m_revision;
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
