/*
 * Keeps entries in display order and wraps changes in Qt signals, so that a model's rows match the
 * list between the two signals. Adding works out a row, announces it, passes through insertEntry
 * and then reports completion; removal does the same around an erase. The selection is a second
 * vector sharing the entries' pointers, so it does not depend on row numbers and can outlive a
 * removal. The two silent methods skip the signals, including objectCountChanged, and leave the
 * announcing to their caller.
 */
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <algorithm>
#include <cwctype>

namespace Libraries::Scenes::ObjectLists {

namespace {

// Whether `a` sorts before `b`, character by character without regard to case.
bool sortsBefore(const std::wstring& a, const std::wstring& b)
{
    // A name that is a prefix of another sorts first, and names differing only in case sort
    // neither way, which sortedPosition relies on for ties.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<std::wint_t>(x)) < std::towlower(static_cast<std::wint_t>(y));
    });
}

} // namespace

SceneObjectList::SceneObjectList()
{
    // Queued and spied signals carry entries and row lists.
    Descriptor::registerSceneDescriptionMetaTypes();
    // reset() reaches this on an empty list too, so objectCountChanged may arrive with the count
    // still the same.
    connect(this, &SceneObjectList::objectListChanged, this, &SceneObjectList::objectCountChanged);
    connect(this, &SceneObjectList::objectsAdded, this, &SceneObjectList::objectCountChanged);
    connect(this, &SceneObjectList::objectsRemoved, this, &SceneObjectList::objectCountChanged);
}

SceneObjectList::~SceneObjectList() = default;

// Assumes the rows are already in name order. With "a", "B", "c" and a new "b", the scan passes
// "c" and the equal "B", stops at "a" and returns 1, ahead of "B".
int SceneObjectList::sortedPosition(const std::wstring& name) const
{
    // From the end: the new entry goes right after the last one that sorts
    // before it, so among equal names the newest comes first.
    for (int i = count() - 1; i >= 0; --i) {
        const auto& d = m_entries[static_cast<std::size_t>(i)]->descriptor();
        if (sortsBefore(d->name, name))
            return i + 1;
    }
    return 0;
}

void SceneObjectList::insertEntry(int position, const Descriptor::SceneObjectDescriptorPtr& descriptor)
{
    m_entries.insert(m_entries.begin() + position, std::make_shared<SceneObjectListEntry>(descriptor));
}

void SceneObjectList::addObjects(const Descriptor::SceneObjectDescriptorListPtr& list, bool sorted)
{
    if (!list)
        return;
    for (const auto& descriptor : *list) {
        if (!descriptor)
            continue;
        // Worked out afresh for each descriptor, because the entries inserted before it in this
        // loop have shifted the rows.
        const int position = sorted ? sortedPosition(descriptor->name) : count();
        emit objectsAboutToBeAdded(position, position);
        insertEntry(position, descriptor);
        emit objectsAdded();
    }
}

void SceneObjectList::appendObject(const Descriptor::SceneObjectDescriptorPtr& descriptor)
{
    if (!descriptor)
        return;
    const int position = count();
    emit objectsAboutToBeAdded(position, position);
    insertEntry(position, descriptor);
    emit objectsAdded();
}

std::vector<int> SceneObjectList::insertObjects(const Descriptor::SceneObjectDescriptorListPtr& list, int position)
{
    std::vector<int> indexes;
    if (!list)
        return indexes;
    // The null ones go first, so that the announced block is exactly the rows
    // that arrive.
    Descriptor::SceneObjectDescriptorList accepted;
    std::copy_if(list->begin(), list->end(), std::back_inserter(accepted),
                 [](const Descriptor::SceneObjectDescriptorPtr& d) { return d != nullptr; });
    if (accepted.empty())
        return indexes;
    // With 5 entries, position 9 and 3 accepted descriptors, first becomes 5 and rows 5 to 7 are
    // announced.
    const int first = std::clamp(position, 0, count());
    const int k = static_cast<int>(accepted.size());
    emit objectsAboutToBeAdded(first, first + k - 1);
    for (int i = 0; i < k; ++i) {
        insertEntry(first + i, accepted[static_cast<std::size_t>(i)]);
        indexes.push_back(first + i);
    }
    emit objectsAdded();
    return indexes;
}

void SceneObjectList::clear()
{
    if (!m_entries.empty()) {
        emit objectListAboutToBeChanged();
        m_entries.clear();
        emit objectListChanged();
    }
    // Runs for an empty list as well, since removed entries can still be selected. Slots of
    // objectListChanged still see the old selection here, unlike in reset().
    clearSelection();
}

void SceneObjectList::reset()
{
    emit objectListAboutToBeChanged();
    m_entries.clear();
    m_selection.clear();
    emit objectListChanged();
}

void SceneObjectList::removeSelectedObjects()
{
    // A copy: a slot may select anew while the removals are announced.
    const std::vector<SceneObjectListEntryPtr> selected = m_selection;
    // Entries are found by pointer, and the index is looked up each time because earlier removals
    // shift the rows. An entry selected twice, or already gone from the list, is skipped.
    for (const auto& entry : selected) {
        const auto found = std::find(m_entries.begin(), m_entries.end(), entry);
        if (found == m_entries.end())
            continue;
        const int index = static_cast<int>(found - m_entries.begin());
        emit objectsAboutToBeRemoved(index, index);
        m_entries.erase(m_entries.begin() + index);
        emit objectsRemoved();
    }
}

void SceneObjectList::updateObject(const Descriptor::SceneObjectDescriptorPtr& descriptor)
{
    const int index = indexOf(descriptor);
    if (index >= 0)
        emit objectUpdated(m_entries[static_cast<std::size_t>(index)], index);
}

bool SceneObjectList::replaceFileObject(const Descriptor::SceneObjectDescriptorPtr& descriptor)
{
    if (!descriptor || descriptor->filePath.empty() || !descriptor->thumbnail)
        return false;
    for (int i = 0; i < count(); ++i) {
        const SceneObjectListEntryPtr& entry = m_entries[static_cast<std::size_t>(i)];
        const auto& listed = entry->descriptor();
        // Once filled, an entry has a thumbnail and no longer matches, so if the same file is
        // listed twice, a second call fills the next entry.
        if (!listed->sceneObject && !listed->thumbnail && listed->filePath == descriptor->filePath) {
            entry->setDescriptor(descriptor);
            emit objectUpdated(entry, i);
            return true;
        }
    }
    return false;
}

int SceneObjectList::indexOf(const Descriptor::SceneObjectDescriptorPtr& descriptor) const
{
    if (!descriptor)
        return -1;
    for (int i = 0; i < count(); ++i) {
        const auto& d = m_entries[static_cast<std::size_t>(i)]->descriptor();
        if (d == descriptor || d->isSameSceneObject(*descriptor))
            return i;
    }
    return -1;
}

void SceneObjectList::selectObjects(const std::vector<int>& indexes, bool clearPreviousSelection,
                                    bool selectObjectsInScene)
{
    if (m_viewAttached) {
        emit selectObjectsRequested(indexes, clearPreviousSelection, selectObjectsInScene);
        return;
    }
    // clearPreviousSelection matters only to an attached view; without one the old selection is
    // always dropped.
    setSelection(indexes, selectObjectsInScene);
}

void SceneObjectList::setSelection(const std::vector<int>& indexes, bool selectObjectsInScene)
{
    // Emptied before the indexes are read, so an empty or wholly out-of-range list deselects
    // everything, and the signal is sent even then. Repeated indexes are kept as repeated entries.
    m_selection.clear();
    for (int index : indexes) {
        if (index >= 0 && index < count())
            m_selection.push_back(m_entries[static_cast<std::size_t>(index)]);
    }
    emit selectedObjectsChanged(selectObjectsInScene);
}

SceneObjectListEntryPtr SceneObjectList::takeEntrySilently(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // The copied pointer keeps the entry alive through the erase. The selection is untouched, so
    // an entry that is moved stays selected.
    SceneObjectListEntryPtr entry = m_entries[static_cast<std::size_t>(index)];
    m_entries.erase(m_entries.begin() + index);
    return entry;
}

void SceneObjectList::insertEntrySilently(int index, const SceneObjectListEntryPtr& entry)
{
    if (!entry || !entry->descriptor())
        return;
    // The index counts rows as they are now, so after takeEntrySilently it refers to the list
    // without the taken entry; count() itself appends.
    m_entries.insert(m_entries.begin() + std::clamp(index, 0, count()), entry);
}

void SceneObjectList::clearSelection()
{
    if (m_selection.empty())
        return;
    m_selection.clear();
    emit selectedObjectsChanged(true);
}

} // namespace Libraries::Scenes::ObjectLists
