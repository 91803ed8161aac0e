#pragma once
// The item model over a property tree: every group entry (groups and list
// items) has its item entries as rows, then its group entries; items have no
// rows (structure members are shown by the structure's converter). Two
// columns, name and value, both painted by the item delegate from the
// entries themselves, so the model answers only tool tips.
//
// The adapter also applies the definitions' dependencies whenever values are
// loaded or edited, and recomputes which entries are shown. GUI thread only.

#include <Libraries/Materials/PropertyTreeView/ApplyDefaultValuesMessage.h>

#include <QAbstractItemModel>

#include <optional>
#include <vector>

namespace Libraries::Materials::PropertyTree {
class WvfPropertyTree;
class WvfPropertyEntry;
class WvfPropertyGroup;
class WvfPropertyItem;
} // namespace Libraries::Materials::PropertyTree

namespace Libraries::Materials::PropertyTreeView {

class WvfPropertyTreeAdapter : public QAbstractItemModel {
    Q_OBJECT

public:
    // `tree` is a WvfPropertyTree, not owned.
    WvfPropertyTreeAdapter(QObject* tree, bool editingEnabled);
    ~WvfPropertyTreeAdapter() override;

    // The group entry of a valid index (null for items); the root entry for
    // the invalid index (null while there is no tree).
    PropertyTree::WvfPropertyGroup* groupEntryFor(const QModelIndex& index) const;
    static PropertyTree::WvfPropertyEntry* entryFor(const QModelIndex& index);
    PropertyTree::WvfPropertyTree* tree() const noexcept { return m_tree; }
    bool editingEnabled() const noexcept { return m_editingEnabled; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Called by the delegate after the item's converter took the edited value:
    // marks the tree modified and applies the item's dependencies.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Gives the entries the source's dependencies name the definitions for the
    // source's current value, optionally applies their default values (asking
    // through applyDefaultValuesAnswerRequested unless `answer` is known), and
    // continues with each target that is a source itself. A source met again
    // in the same chain (dependencies that lead back to it) is skipped.
    void applyDependencies(PropertyTree::WvfPropertyItem* source, bool applyDefaults, std::optional<bool> answer);
    void applyDependencyDefault(PropertyTree::WvfPropertyItem* source, PropertyTree::WvfPropertyItem* target,
                                std::optional<bool>& answer);
    // Loads the values of the items below the parent from the document (a
    // group's rows, then their rows), then applies their dependencies without
    // questions, each source once, with the outcome of applying each item's
    // dependencies and their cascades in that order.
    void refreshValues(const QModelIndex& parent);
    // Recomputes `shown` below the group; a group whose children are all
    // hidden is hidden itself.
    void updateVisibility(PropertyTree::WvfPropertyGroup* group, bool parentShown);

signals:
    void applyDefaultValuesAnswerRequested(ApplyDefaultValuesMessagePtr applyMessage);

public slots:
    void onTreeChanging();
    void onTreeChanged();
    void onValuesChanged();

private:
    void collectItems(const QModelIndex& parent, std::vector<PropertyTree::WvfPropertyItem*>& items) const;
    void applyLoadedDependencies(const std::vector<PropertyTree::WvfPropertyItem*>& sources);
    void applyDependencies(PropertyTree::WvfPropertyItem* source, bool applyDefaults, std::optional<bool> answer,
                           std::vector<const PropertyTree::WvfPropertyItem*>& chain);

    PropertyTree::WvfPropertyTree* m_tree;
    bool m_editingEnabled;
};

} // namespace Libraries::Materials::PropertyTreeView
