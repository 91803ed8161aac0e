#pragma once
// The environments pane's list: environment maps in case-insensitive name
// order, then the one point-light entry, with the entries the list view has
// selected. Every insertion is announced on its own, before and after, so
// item models follow it without a reset. GUI thread only.

#include <Viewer/Control/Environments/EnvironmentDescriptor.h>
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <QObject>

#include <vector>

namespace Vistrel::Viewer::ViewModel::Environments {

class EnvironmentList : public QObject {
    Q_OBJECT

public:
    EnvironmentList();
    ~EnvironmentList() override;

    int count() const noexcept { return int(m_entries.size()); }
    const EnvironmentListEntryPtr& entry(int index) const { return m_entries.at(std::size_t(index)); }
    const std::vector<EnvironmentListEntryPtr>& entries() const noexcept { return m_entries; }
    const std::vector<EnvironmentListEntryPtr>& selection() const noexcept { return m_selection; }

    // Removes every entry (announced when there were any), then empties the
    // selection (announced when there was one).
    void clear();
    // Appends one entry at the end.
    void addEnvironment(const Control::Environments::EnvironmentDescriptorPtr& descriptor);
    // Inserts each descriptor, in list order, where it keeps the order.
    void addEnvironments(const Control::Environments::EnvironmentDescriptorListPtr& descriptors);
    // The map entry of the descriptor's path shows the descriptor instead
    // (announced as environmentUpdated); false when there is none.
    bool updateEnvironment(const Control::Environments::EnvironmentDescriptorPtr& descriptor);
    // Where `entry` goes: after every entry it does not sort before, so equal
    // names keep their order of arrival and maps stay before the point light.
    int sortedInsertIndex(const EnvironmentListEntryPtr& entry) const;
    // The entries of the indexes in [0, count), in the given order; always
    // announced.
    void setSelection(const std::vector<int>& indexes);

signals:
    void environmentListAboutToBeChanged();
    void environmentListChanged();
    void environmentUpdated(Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntryPtr environment, int index);
    void environmentsAboutToBeAdded(int firstIndex, int lastIndex);
    void environmentsAdded();
    void environmentsAboutToBeRemoved(int firstIndex, int lastIndex);
    void environmentsRemoved();
    void environmentCountChanged();
    void selectEnvironmentsRequested(std::vector<int> indexes, bool clearPreviousSelection);
    void selectedEnvironmentsChanged();

private:
    void insert(int index, EnvironmentListEntryPtr entry);

    std::vector<EnvironmentListEntryPtr> m_entries;
    std::vector<EnvironmentListEntryPtr> m_selection;
};

// What the environments view model does with one delivery of the
// environments control: the first delivery of a load (continued false)
// clears the list and appends the point-light entry; every delivery's
// descriptors are inserted in order, except that a later delivery of a map
// already listed (its thumbnail, made after the listing) updates its entry.
void applyLoadedEnvironments(EnvironmentList& list,
                             const Control::Environments::EnvironmentDescriptorListPtr& loadedEnvironments,
                             bool continued);

} // namespace Vistrel::Viewer::ViewModel::Environments

Q_DECLARE_METATYPE(Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntryPtr)
