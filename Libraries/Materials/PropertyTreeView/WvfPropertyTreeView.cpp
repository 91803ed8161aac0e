#include "WvfPropertyTreeView.h"

#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeItemDelegate.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>

namespace Libraries::Materials::PropertyTreeView {

WvfPropertyTreeView::WvfPropertyTreeView(QObject* tree, bool editingEnabled)
    : m_adapter(tree, editingEnabled), m_tree(tree), m_editingEnabled(editingEnabled)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalScrollBar()->setSingleStep(20);
    setFocusPolicy(Qt::NoFocus);
    setAutoScroll(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHeaderHidden(true);
    setMinimumHeight(200);
    setIndentation(14);
    setItemDelegate(new WvfPropertyTreeItemDelegate(this, editingEnabled));
    setModel(&m_adapter);
    if (tree)
        connect(tree, SIGNAL(treeChanged()), this, SLOT(onPropertyTreeChanged()));
    connect(&m_adapter, SIGNAL(applyDefaultValuesAnswerRequested(ApplyDefaultValuesMessagePtr)), this,
            SIGNAL(applyDefaultValuesAnswerRequested(ApplyDefaultValuesMessagePtr)));
}

WvfPropertyTreeView::~WvfPropertyTreeView()
{
    // The adapter is a member and goes before the view's base: the view lets
    // go of it first.
    setModel(nullptr);
}

void WvfPropertyTreeView::onPropertyTreeChanged()
{
    expandToDepth(0);
}

void WvfPropertyTreeView::mousePressEvent(QMouseEvent* event)
{
    if (m_editingEnabled) {
        // Ends an open editor before the press goes to the row under it.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        QTreeView::mousePressEvent(event);
        return;
    }
    // Read-only rows never become current: the press still expands and
    // collapses, but the current index is kept as it was, without signals.
    const QPersistentModelIndex current = currentIndex();
    const QSignalBlocker blocker(selectionModel());
    QTreeView::mousePressEvent(event);
    if (currentIndex() != current)
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void WvfPropertyTreeView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int horizontal = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(horizontal);
}

} // namespace Libraries::Materials::PropertyTreeView
