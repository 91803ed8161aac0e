#pragma once
// Draws and sizes the rows of the property tree view and hosts the per-type
// editors. Every text comes from the tree's entries and their converters, not
// from the model's roles: column 0 the name (groups bold, required read-only
// properties italic), column 1 the value. Hidden entries take no space.

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace Libraries::Materials::PropertyTreeView {

class WvfPropertyTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    WvfPropertyTreeItemDelegate(QObject* parent, bool editingEnabled);
    ~WvfPropertyTreeItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The text painted and measured for an index.
    QString itemText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The font a row is painted with.
    QFont itemFont(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    static constexpr int minimumValueColumnWidth = 200;
    static constexpr int maximumValueColumnWidth = 1000;

public slots:
    // Commits the editor whose radio button was clicked or whose entry was
    // chosen (the composite editor when the sender sits in one).
    void onInputCompleted();

private:
    // The width of a text in the option's font; shaping text is what sizing
    // the rows costs, and the view asks for every row's size several times
    // per layout.
    int textWidth(const QStyleOptionViewItem& option, const QString& text) const;

    bool m_editingEnabled;
    mutable QHash<QString, int> m_textWidths;
    mutable QFont m_textWidthsFont;
};

} // namespace Libraries::Materials::PropertyTreeView
