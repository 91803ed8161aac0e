#pragma once
// The environment list shown as a wrapping grid of 16:9 thumbnails with
// names: several entries can be selected, one double-clicked, and the
// selection dragged out as EnvironmentListMimeData. The selection is
// reported back to the list; drags that carry files are refused.
//
// GUI thread only. The view does not own the list and must not outlive it.

#include <Libraries/View/Widgets/ThumbnailListView.h>
#include <Viewer/View/Environments/EnvironmentListAdapter.h>

#include <vector>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentListMimeData;

class EnvironmentListView : public Libraries::View::Widgets::ThumbnailListView {
    Q_OBJECT

public:
    explicit EnvironmentListView(ViewModel::Environments::EnvironmentList* environmentList);
    ~EnvironmentListView() override;

    QSize sizeHint() const override;

    // The delegate's thumbnail width; the layout is announced as changed
    // around it.
    void setThumbnailSize(int size, bool final);

    EnvironmentListAdapter* adapter() noexcept { return &m_adapter; }

signals:
    void environmentDoubleClicked(const Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry* entry);
    void environmentsReselected();
    void environmentsAboutToBeDropped(const Vistrel::Viewer::View::Environments::EnvironmentListMimeData* mimeData,
                                      const Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry* entry,
                                      bool& accept, bool& move);
    void filesAboutToBeDropped(const QMimeData* mimeData, bool& accept);
    void environmentsDropped(const Vistrel::Viewer::View::Environments::EnvironmentListMimeData* mimeData, int position,
                             const Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry* entry);
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onDoubleClicked(const QModelIndex& index);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onSelectEnvironmentsRequested(std::vector<int> indexes, bool clearPreviousSelection);

protected:
    void itemsReselected() override;
    bool answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move) override;

private:
    void reportSelection();

    ViewModel::Environments::EnvironmentList* m_environmentList;
    EnvironmentListAdapter m_adapter;
};

} // namespace Vistrel::Viewer::View::Environments
