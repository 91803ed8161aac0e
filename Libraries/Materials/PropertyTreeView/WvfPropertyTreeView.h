#pragma once
// The metadata panel's tree: a property tree shown through its adapter and
// item delegate, two columns without a header, nothing selectable. With
// editing disabled (as the viewer builds it) a click changes neither a value
// nor the current index.

#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>

#include <QTreeView>

namespace Libraries::Materials::PropertyTreeView {

class WvfPropertyTreeView : public QTreeView {
    Q_OBJECT

public:
    // `tree` is a WvfPropertyTree, not owned.
    WvfPropertyTreeView(QObject* tree, bool editingEnabled);
    ~WvfPropertyTreeView() override;

    WvfPropertyTreeAdapter& adapter() noexcept { return m_adapter; }
    bool editingEnabled() const noexcept { return m_editingEnabled; }

    // Keeps the horizontal scroll position where it was.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void applyDefaultValuesAnswerRequested(ApplyDefaultValuesMessagePtr applyMessage);

public slots:
    // Expands the first level.
    void onPropertyTreeChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    WvfPropertyTreeAdapter m_adapter;
    QObject* m_tree;
    bool m_editingEnabled;
};

} // namespace Libraries::Materials::PropertyTreeView
