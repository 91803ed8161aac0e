/*
 * Lays out and draws each item from two values, the thumbnail size and the margin derived from it.
 * sizeHint and paint calculate from the same values independently, so a change to the spacing in
 * one has to be made in the other. The entry comes from the model's display role as a raw pointer
 * and is used only during the paint call.
 */
#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace Libraries::Scenes::ObjectListViews {

using ObjectLists::SceneObjectListEntry;

SceneObjectListItemDelegate::SceneObjectListItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    setThumbnailSize(178, 178, true);
}

SceneObjectListItemDelegate::~SceneObjectListItemDelegate() = default;

void SceneObjectListItemDelegate::setThumbnailSize(int width, int height, bool)
{
    m_thumbnailSize = QSize(width, height);
    // A width of 178 gives 8.9, rounded to 9; 100 gives 5, raised to 7; 400 gives 20, lowered to
    // 12.
    m_margin = std::clamp(static_cast<int>(std::lround(0.05 * width)), 7, 12);
}

QSize SceneObjectListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // With 178 x 178 and margin 9 this is 195 wide and 198 plus the font height high. The 11
    // covers the gap of 8 that paint leaves above the name and 3 pixels below it.
    return QSize(m_thumbnailSize.width() + 2 * m_margin - 1,
                 option.fontMetrics.height() + m_thumbnailSize.height() + m_margin + 11);
}

void SceneObjectListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    auto* entry = index.data(Qt::DisplayRole).value<SceneObjectListEntry*>();
    if (!entry)
        return;
    // The painter is shared with the other items, so pen, font and hints are put back at the end.
    painter->save();
    const QColor highlight = option.palette.color(QPalette::Highlight);
    const QRect thumbnail(option.rect.topLeft() + QPoint(m_margin, m_margin), m_thumbnailSize);

    // The cell's frame, drawn on every item.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(highlight, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    // The pen is 3 wide and centred on the line, so moving the line in by 1.5 keeps the whole
    // frame inside the thumbnail cell.
    painter->drawRect(QRectF(thumbnail).adjusted(1.5, 1.5, -1.5, -1.5));

    const auto pixmap = entry->pixmap();
    // Without a usable pixmap only the frame and the name are drawn; the height check also
    // prevents a division by zero below.
    if (pixmap && pixmap->width() > 0 && pixmap->height() > 0) {
        // Starts just inside the 3-pixel frame; a 178-pixel cell leaves 172.
        const QRect inner = thumbnail.adjusted(3, 3, -3, -3);
        QRect target = inner;
        const double pixmapAspect = double(pixmap->width()) / pixmap->height();
        const double innerAspect = double(inner.width()) / std::max(inner.height(), 1);
        // In a 172 x 172 area a 100 x 200 pixmap becomes 86 x 172, moved right by 43. One of 200 x
        // 50 takes the other branch and becomes 172 x 43, moved down by 64.
        if (pixmapAspect < innerAspect) {
            // Relatively narrower: the height fills the cell.
            const int width = std::min(
                static_cast<int>(std::lround(double(inner.height()) / pixmap->height() * pixmap->width())), inner.width());
            target.setWidth(width);
            target.moveLeft(inner.left() + (inner.width() - width) / 2);
        } else {
            const int height = std::min(
                static_cast<int>(std::lround(double(inner.width()) / pixmap->width() * pixmap->height())), inner.height());
            target.setHeight(height);
            target.moveTop(inner.top() + (inner.height() - height) / 2);
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(target, *pixmap);
    }

    const QRect nameRect(option.rect.left() + m_margin, option.rect.top() + m_margin + m_thumbnailSize.height() + 8,
                         m_thumbnailSize.width(), option.fontMetrics.height());
    const QString name = entry->descriptor() ? QString::fromStdWString(entry->descriptor()->name) : QString();
    painter->setPen(option.palette.color(QPalette::Active, QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop,
                      option.fontMetrics.elidedText(name, Qt::ElideMiddle, m_thumbnailSize.width()));

    const bool selected = option.state & QStyle::State_Selected;
    if (selected || (option.state & QStyle::State_MouseOver)) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(selected ? highlight.lighter(150) : highlight, 2));
        // The frame reaches 6 pixels beyond the thumbnail, 5 plus half the pen, which fits the
        // smallest margin of 7 and stays clear of the name 8 pixels below. The brush is still
        // empty, so the thumbnail is not covered.
        painter->drawRoundedRect(thumbnail.adjusted(-5, -5, 5, 5), 1, 1);
    }
    painter->restore();
}

} // namespace Libraries::Scenes::ObjectListViews
