#pragma once
// The ordered, observable list of materials behind every material thumbnail
// list, with the selection its view reports. Every change of the entries is
// announced by one "about to" signal and its completion signal per entry, so
// an item model can follow row by row; only clear resets.
//
// GUI thread only.

#include <Libraries/Materials/MaterialLists/MaterialListEntry.h>

#include <QObject>

#include <vector>

namespace Libraries::Materials::MaterialLists {

class MaterialList : public QObject {
    Q_OBJECT

public:
    MaterialList();
    ~MaterialList() override;

    void addMaterial(const Descriptor::MaterialDescriptorPtr& descriptor, bool sorted, bool skipExisting);
    void addMaterials(const Descriptor::MaterialDescriptorListPtr& descriptors, bool sorted, bool skipExisting);
    void clear();
    void clearSelection();
    // Removes the first entry equal to each descriptor; the selection is left
    // alone.
    void removeMaterials(const Descriptor::MaterialDescriptorListPtr& descriptors);
    // Replaces the entries of `previous` by those of `updated` (null removes),
    // moving them to their sorted place when asked.
    void updateMaterials(const Descriptor::MaterialDescriptorListPtr& previous,
                         const Descriptor::MaterialDescriptorListPtr& updated, bool sorted);
    // The first entry that is this one or whose descriptor this entry's
    // descriptor calls equal; -1 when none.
    int indexOf(const MaterialListEntryPtr& entry) const;
    // After every entry the candidate does not sort before.
    int sortedInsertIndex(const MaterialListEntryPtr& entry) const;
    // Asks the view to select; the view reports back through setSelection.
    void selectMaterials(const std::vector<int>& indexes, bool clearPreviousSelection);
    // The entries at the rows inside the list, in the given order; always
    // announced.
    void setSelection(const std::vector<int>& rows);

    int count() const noexcept { return static_cast<int>(m_entries.size()); }
    const MaterialListEntryPtr& at(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }
    // The adapter reads and, for a rearranging drop, edits the entries; the
    // list then no longer knows whether they are in order.
    std::vector<MaterialListEntryPtr>& entries() noexcept
    {
        m_order = Order::Unknown;
        return m_entries;
    }
    const std::vector<MaterialListEntryPtr>& entries() const noexcept { return m_entries; }
    const std::vector<MaterialListEntryPtr>& selection() const noexcept { return m_selection; }

signals:
    void materialListAboutToBeChanged();
    void materialListChanged();
    void materialUpdated(Libraries::Materials::MaterialLists::MaterialListEntryPtr material, int index);
    void materialsAboutToBeAdded(int firstIndex, int lastIndex);
    void materialsAdded();
    void materialsAboutToBeMoved(int firstSourceIndex, int lastSourceIndex, int destinationIndex);
    void materialsMoved();
    void materialsAboutToBeRemoved(int firstIndex, int lastIndex);
    void materialsRemoved();
    void materialCountChanged();
    void sortOrderChanged();
    void selectMaterialsRequested(std::vector<int> indexes, bool clearPreviousSelection);
    void selectedMaterialsChanged();

private:
    // Index of the first entry whose descriptor is this one or equal to it.
    int indexOfDescriptor(const Descriptor::MaterialDescriptorPtr& descriptor) const;

    // After an entry was put at `position` by the list itself: whether the
    // entries are still in list order.
    void noteInserted(std::size_t position);

    // The sorted add of a whole batch to a list in order, with the signals
    // and intermediate states of adding one by one; answers how many of the
    // descriptors it added (the rest go one by one, as when the entries are
    // not in order or a receiver changed them meanwhile).
    std::size_t addSortedBatch(const Descriptor::MaterialDescriptorList& descriptors);

    // Whether the entries are in list order, so that the insert position of
    // a sorted add can be found by bisection; Unknown after the entries were
    // handed out for editing, until the next sorted add looks.
    enum class Order { Sorted, Unsorted, Unknown };

    std::vector<MaterialListEntryPtr> m_entries;
    std::vector<MaterialListEntryPtr> m_selection;
    mutable Order m_order = Order::Sorted;
    // Counts the changes of the entries, so that a batch add notices those
    // its receivers make.
    unsigned long long m_revision = 0;
};

} // namespace Libraries::Materials::MaterialLists

Q_DECLARE_METATYPE(Libraries::Materials::MaterialLists::MaterialListEntryPtr)
Q_DECLARE_METATYPE(Libraries::Materials::MaterialLists::MaterialListEntry*)
