#pragma once
// Paints one entry of the environment list: the thumbnail fitted into a
// 16:9 area (the point-light entry as its image on dark grey, a map whose
// thumbnail is still being made as a mid-grey placeholder), the name
// elided below it, and a frame around the thumbnail when the item is
// selected or under the mouse. No background, no focus frame.

#include <QPixmap>
#include <QStyledItemDelegate>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentListItemDelegate : public QStyledItemDelegate {
public:
    explicit EnvironmentListItemDelegate(QObject* parent = nullptr);
    ~EnvironmentListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Thumbnail width x width / (16:9), truncated; margin 5 % of the width,
    // between 7 and 12. `final` changes nothing here.
    void setThumbnailSize(int width, bool final);
    QSize thumbnailSize() const noexcept { return m_thumbnailSize; }
    int margin() const noexcept { return m_margin; }

    // Where an image of that size lands in `area`: as wide as the area, or as
    // high when it would not fit, centred; empty for an image without size.
    static QRect fittedRect(const QSize& image, const QRect& area);

private:
    QSize m_thumbnailSize;
    int m_margin = 0;
    QPixmap m_pointLightImage;
};

} // namespace Vistrel::Viewer::View::Environments
