#pragma once
// Draws the rows of the material drop menu: thumbnail (card stacks for
// catalogs and multi-layered files) and name, "All" and "Cancel", and thin
// separator lines.

#include <QPixmap>
#include <QStyledItemDelegate>

namespace Libraries::Materials::DropHandling {

class MaterialMenuItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit MaterialMenuItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QRect drawCardStack(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect) const;
    static void drawPixmap(QPainter* painter, const QPixmap* pixmap, const QRect& rect);

    QString m_layeredSuffix;
    QString m_allText;
    QString m_cancelText;
    QPixmap m_catalogOverlay;
    int m_thumbnailSize = 48;
    int m_margin = 8;
    int m_spacing = 16;
    int m_textPadding = 8;
    int m_separatorHeight = 5;
    int m_scrollBarWidth;
};

} // namespace Libraries::Materials::DropHandling
