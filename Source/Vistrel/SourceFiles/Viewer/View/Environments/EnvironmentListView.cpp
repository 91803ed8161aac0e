#include <Viewer/View/Environments/EnvironmentListView.h>

#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>
#include <Viewer/View/Environments/EnvironmentListMimeData.h>

#include <QMimeData>

namespace Vistrel::Viewer::View::Environments {

using ViewModel::Environments::EnvironmentList;
using ViewModel::Environments::EnvironmentListEntry;

EnvironmentListView::EnvironmentListView(EnvironmentList* environmentList)
    : ThumbnailListView(nullptr), m_environmentList(environmentList), m_adapter(environmentList)
{
    setItemDelegate(new EnvironmentListItemDelegate(this));
    setModel(&m_adapter);
    // An answered drop only sets the action; whether the view takes the drag
    // stays the view's own call.
    setDropAnswerSettles(false);

    connect(this, &QAbstractItemView::doubleClicked, this, &EnvironmentListView::onDoubleClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &EnvironmentListView::onSelectionChanged);
    connect(environmentList, &EnvironmentList::selectEnvironmentsRequested, this,
            &EnvironmentListView::onSelectEnvironmentsRequested);
    connect(&m_adapter, &EnvironmentListAdapter::environmentsDropped, this, &EnvironmentListView::environmentsDropped);
    connect(&m_adapter, &EnvironmentListAdapter::filesDropped, this, &EnvironmentListView::filesDropped);
}

EnvironmentListView::~EnvironmentListView()
{
    // The adapter is a member and goes before the base class: detach it first,
    // so the base never asks a destroyed model.
    setModel(nullptr);
}

QSize EnvironmentListView::sizeHint() const
{
    return QSize(QAbstractScrollArea::sizeHint().width(), 0);
}

void EnvironmentListView::setThumbnailSize(int size, bool final)
{
    // The delegate has no meta-object of its own, so the C++ cast asks.
    auto* delegate = dynamic_cast<EnvironmentListItemDelegate*>(itemDelegate());
    if (!delegate)
        return;
    // Item sizes change with the thumbnail: views and proxies hear of it as a
    // layout change, announced before the size changes as the model contract
    // asks.
    emit m_adapter.layoutAboutToBeChanged();
    delegate->setThumbnailSize(size, final);
    emit m_adapter.layoutChanged();
}

void EnvironmentListView::itemsReselected()
{
    emit environmentsReselected();
}

bool EnvironmentListView::answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move)
{
    const auto* environments = qobject_cast<const EnvironmentListMimeData*>(data);
    if (!environments)
        return false;
    emit environmentsAboutToBeDropped(environments, target.data(Qt::DisplayRole).value<EnvironmentListEntry*>(),
                                      accept, move);
    return true;
}

void EnvironmentListView::reportSelection()
{
    m_environmentList->setSelection(selectedRows());
}

void EnvironmentListView::onDoubleClicked(const QModelIndex& index)
{
    emit environmentDoubleClicked(index.data(Qt::DisplayRole).value<EnvironmentListEntry*>());
}

void EnvironmentListView::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    reportSelection();
}

void EnvironmentListView::onSelectEnvironmentsRequested(std::vector<int> indexes, bool clearPreviousSelection)
{
    const bool blocked = selectionModel()->blockSignals(true);
    selectRows(indexes, clearPreviousSelection);
    selectionModel()->blockSignals(blocked);
    viewport()->update();
    // The blocked selection model sent no selectionChanged.
    reportSelection();
}

} // namespace Vistrel::Viewer::View::Environments
