#pragma once
// Paints one item of a scene object list view: a frame around the thumbnail
// cell, the thumbnail scaled into it keeping its aspect ratio, the name
// elided in the middle below it, and a rounded frame around selected and
// hovered items. It also fixes the item size from the thumbnail size.
//
// GUI thread only.

#include <QSize>
#include <QStyledItemDelegate>

namespace Libraries::Scenes::ObjectListViews {

class SceneObjectListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Thumbnails of 178 x 178.
    explicit SceneObjectListItemDelegate(QObject* parent = nullptr);
    ~SceneObjectListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The margin follows the width: 5 % of it, between 7 and 12 pixels.
    // `final` is not used.
    void setThumbnailSize(int width, int height, bool final);
    QSize thumbnailSize() const noexcept { return m_thumbnailSize; }
    int margin() const noexcept { return m_margin; }

private:
    QSize m_thumbnailSize{178, 178};
    int m_margin = 9;
};

} // namespace Libraries::Scenes::ObjectListViews
