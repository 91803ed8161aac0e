#pragma once
// An ordered list of object descriptions with a selection, announcing every
// change through Qt signals so that a list model can follow it (each change
// comes as an "about to" signal, the change, and a "done" signal).
//
// The list and its signals belong to the GUI thread. It never holds a null
// descriptor.

#include <Libraries/Scenes/ObjectLists/SceneObjectListEntry.h>

#include <QObject>

#include <vector>

namespace Libraries::Scenes::ObjectLists {

class SceneObjectList : public QObject {
    Q_OBJECT

public:
    // Empty; every change of the count is also announced as
    // objectCountChanged.
    SceneObjectList();
    ~SceneObjectList() override;

    // One entry per descriptor, in list order: sorted, each at its name's
    // place (names compared without regard to case; among equal names the
    // newest first); else appended. One add announcement per entry.
    void addObjects(const Descriptor::SceneObjectDescriptorListPtr& list, bool sorted);
    // Appends one entry.
    void appendObject(const Descriptor::SceneObjectDescriptorPtr& descriptor);
    // Inserts the list's non-null descriptors, in order, from `position`
    // (clamped into 0..count) on, announced as one block of exactly those
    // rows; returns their indexes. Nothing is announced when no descriptor is
    // left.
    std::vector<int> insertObjects(const Descriptor::SceneObjectDescriptorListPtr& list, int position);
    // Removes every entry (announced when there were any), then clears the
    // selection.
    void clear();
    // Empties entries and selection, always announced as a list change; no
    // selection signal.
    void reset();
    // Removes each selected entry still in the list, in selection order, one
    // announcement each. The selection itself stays until the next
    // setSelection.
    void removeSelectedObjects();
    // Announces a change of the descriptor's entry, when it has one.
    void updateObject(const Descriptor::SceneObjectDescriptorPtr& descriptor);
    // A descriptor that brings the thumbnail of a file listed without one:
    // the first entry of that file (same file path, no engine object, no
    // thumbnail) takes it, announced as an update. False when there is none,
    // or the descriptor has no path or no thumbnail.
    bool replaceFileObject(const Descriptor::SceneObjectDescriptorPtr& descriptor);
    // The first entry whose descriptor is this one or describes the same
    // engine object; -1 when none or for null.
    int indexOf(const Descriptor::SceneObjectDescriptorPtr& descriptor) const;
    // With a view attached, asks the view (selectObjectsRequested) and
    // changes nothing; otherwise replaces the selection (setSelection).
    void selectObjects(const std::vector<int>& indexes, bool clearPreviousSelection, bool selectObjectsInScene);
    // The entries at the indexes inside the list, in the given order.
    void setSelection(const std::vector<int>& indexes, bool selectObjectsInScene);
    // Empties a non-empty selection.
    void clearSelection();

    int count() const noexcept { return static_cast<int>(m_entries.size()); }
    const SceneObjectListEntryPtr& entry(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }
    const std::vector<SceneObjectListEntryPtr>& entries() const noexcept { return m_entries; }
    const std::vector<SceneObjectListEntryPtr>& selection() const noexcept { return m_selection; }

    // Without any announcement, for a view that moves entries within the list
    // and announces the move to its own model: removes the entry at the index
    // (null outside the list), or inserts one at the index (clamped).
    SceneObjectListEntryPtr takeEntrySilently(int index);
    void insertEntrySilently(int index, const SceneObjectListEntryPtr& entry);

    bool isViewAttached() const noexcept { return m_viewAttached; }
    // Set by the view that shows the list: selection requests then go
    // through it.
    void setViewAttached(bool attached) noexcept { m_viewAttached = attached; }

signals:
    void objectListAboutToBeChanged();
    void objectListChanged();
    void objectUpdated(Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr object, int index);
    void objectsAboutToBeAdded(int firstIndex, int lastIndex);
    void objectsAdded();
    void objectsAboutToBeRemoved(int firstIndex, int lastIndex);
    void objectsRemoved();
    void objectCountChanged();
    void selectObjectsRequested(std::vector<int> indexes, bool clearPreviousSelection, bool selectObjectsInScene);
    // Whether the new selection is to be applied to the objects in the scene
    // as well (false when it mirrors a selection made there).
    void selectedObjectsChanged(bool selectObjectsInScene = true);

private:
    int sortedPosition(const std::wstring& name) const;
    void insertEntry(int position, const Descriptor::SceneObjectDescriptorPtr& descriptor);

    std::vector<SceneObjectListEntryPtr> m_entries;
    std::vector<SceneObjectListEntryPtr> m_selection;
    bool m_viewAttached = false;
};

} // namespace Libraries::Scenes::ObjectLists
