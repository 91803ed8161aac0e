/*
 * Keeps the environments pane's entries in display order and announces each change through
 * signals. Loaded batches come in through applyLoadedEnvironments: a first batch rebuilds the list
 * around a point light entry, and a continued one refreshes entries with a known path and inserts
 * the rest in order. The selection holds entries rather than row numbers, so inserting a row does
 * not shift it.
 */
#include <Viewer/ViewModel/Environments/EnvironmentList.h>

#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

namespace Vistrel::Viewer::ViewModel::Environments {

using Control::Environments::EnvironmentDescriptor;
using Control::Environments::EnvironmentDescriptorListPtr;
using Control::Environments::EnvironmentDescriptorPtr;

namespace {

// Only A-Z are folded; every other code unit compares by its value.
wchar_t folded(wchar_t c) noexcept
{
    // For example L'E' is 4 past L'A' and becomes L'e'; the result does not depend on the locale.
    return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

bool nameLess(const std::wstring& a, const std::wstring& b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = folded(a[i]);
        const wchar_t y = folded(b[i]);
        if (x != y)
            return x < y;
    }
    // With equal beginnings the shorter name comes first: "Sky" and "sky2" agree over three
    // characters, and 3 < 4 puts "Sky" before "sky2".
    return a.size() < b.size();
}

bool isPointLight(const EnvironmentListEntryPtr& entry)
{
    return entry && entry->descriptor() && entry->descriptor()->pointLight;
}

const std::wstring& nameOf(const EnvironmentListEntryPtr& entry)
{
    // Static because the function returns a reference, which must stay valid when there is no
    // descriptor to refer to.
    static const std::wstring none;
    return entry && entry->descriptor() ? entry->descriptor()->name : none;
}

// Maps before the point light; within a kind, by folded name.
bool sortsBefore(const EnvironmentListEntryPtr& a, const EnvironmentListEntryPtr& b)
{
    const bool aLight = isPointLight(a);
    const bool bLight = isPointLight(b);
    if (aLight != bLight)
        return !aLight;
    return nameLess(nameOf(a), nameOf(b));
}

} // namespace

EnvironmentList::EnvironmentList()
{
    // Queued and spied signals carry entries and row lists.
    registerViewerViewModelMetaTypes();
    // The count signal follows the three signals that can change the number of rows;
    // environmentUpdated is left out because it replaces a descriptor in place.
    connect(this, &EnvironmentList::environmentListChanged, this, &EnvironmentList::environmentCountChanged);
    connect(this, &EnvironmentList::environmentsAdded, this, &EnvironmentList::environmentCountChanged);
    connect(this, &EnvironmentList::environmentsRemoved, this, &EnvironmentList::environmentCountChanged);
}

EnvironmentList::~EnvironmentList() = default;

void EnvironmentList::clear()
{
    if (!m_entries.empty()) {
        emit environmentListAboutToBeChanged();
        m_entries.clear();
        emit environmentListChanged();
    }
    // Checked apart from the entries, so that an already empty list or selection emits nothing.
    if (!m_selection.empty()) {
        m_selection.clear();
        emit selectedEnvironmentsChanged();
    }
}

void EnvironmentList::addEnvironment(const EnvironmentDescriptorPtr& descriptor)
{
    insert(count(), std::make_shared<EnvironmentListEntry>(descriptor));
}

void EnvironmentList::addEnvironments(const EnvironmentDescriptorListPtr& descriptors)
{
    if (!descriptors)
        return;
    for (const EnvironmentDescriptorPtr& descriptor : *descriptors) {
        auto entry = std::make_shared<EnvironmentListEntry>(descriptor);
        const int index = sortedInsertIndex(entry);
        insert(index, std::move(entry));
    }
}

bool EnvironmentList::updateEnvironment(const EnvironmentDescriptorPtr& descriptor)
{
    if (!descriptor || descriptor->pointLight)
        return false;
    for (int i = 0; i < count(); ++i) {
        const EnvironmentListEntryPtr& entry = m_entries[std::size_t(i)];
        if (!isPointLight(entry) && entry->descriptor() && entry->descriptor()->path == descriptor->path) {
            // The entry object and its row stay the same, so a selection that holds it stays
            // valid.
            entry->setDescriptor(descriptor);
            emit environmentUpdated(entry, i);
            return true;
        }
    }
    return false;
}

int EnvironmentList::sortedInsertIndex(const EnvironmentListEntryPtr& entry) const
{
    // Searches from the end for the last entry the new one does not precede, so equal names keep
    // their order of arrival. With "Alps", "Moor" and the point light, "moor" goes before the
    // light but not before "Moor" at row 1, and gets row 2.
    for (int i = count() - 1; i >= 0; --i) {
        if (!sortsBefore(entry, m_entries[std::size_t(i)]))
            return i + 1;
    }
    return 0;
}

void EnvironmentList::setSelection(const std::vector<int>& indexes)
{
    m_selection.clear();
    for (int index : indexes) {
        if (index >= 0 && index < count())
            m_selection.push_back(m_entries[std::size_t(index)]);
    }
    emit selectedEnvironmentsChanged();
}

void EnvironmentList::insert(int index, EnvironmentListEntryPtr entry)
{
    emit environmentsAboutToBeAdded(index, index);
    m_entries.insert(m_entries.begin() + index, std::move(entry));
    emit environmentsAdded();
}

void applyLoadedEnvironments(EnvironmentList& list, const EnvironmentDescriptorListPtr& loadedEnvironments,
                             bool continued)
{
    if (!continued) {
        list.clear();
        auto pointLight = std::make_shared<EnvironmentDescriptor>();
        pointLight->pointLight = true;
        list.addEnvironment(pointLight);
    }
    // A null list ends here as well, since addEnvironments ignores it; a first batch then leaves
    // just the point light.
    if (!continued || !loadedEnvironments) {
        list.addEnvironments(loadedEnvironments);
        return;
    }
    auto added = std::make_shared<Control::Environments::EnvironmentDescriptorList>();
    // With "sky" and the point light listed, a continued batch of "sky" and "dawn" updates "sky"
    // by its path and inserts "dawn" at row 0.
    for (const EnvironmentDescriptorPtr& descriptor : *loadedEnvironments) {
        if (!list.updateEnvironment(descriptor))
            added->push_back(descriptor);
    }
    list.addEnvironments(added);
}

} // namespace Vistrel::Viewer::ViewModel::Environments
