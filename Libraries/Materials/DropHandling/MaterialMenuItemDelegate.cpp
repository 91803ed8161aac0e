/*
 * Paints and measures the rows of the drop menu from the shared item stored under Qt::UserRole.
 * Both paint and sizeHint branch on the item's kind and, for materials, on the descriptor type,
 * and they use the same margins, so a change to the layout of one needs the matching change in the
 * other. The size hints also decide how large the popup becomes, since the menu adds up the row
 * heights and takes its width from the column hint.
 */
#include <Libraries/Materials/DropHandling/MaterialMenuItemDelegate.h>

#include <Libraries/Materials/DropHandling/MaterialMenu.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace Libraries::Materials::DropHandling {

namespace {

MaterialMenuItemPtr menuItemOf(const QModelIndex& index)
{
    const QVariant data = index.data(Qt::UserRole);
    return data.canConvert<MaterialMenuItemPtr>() ? data.value<MaterialMenuItemPtr>() : nullptr;
}

// Selection and hover count alike, so the current row and the row under the pointer can be lit at
// the same time.
bool highlighted(const QStyleOptionViewItem& option)
{
    return (option.state & QStyle::State_Selected) || (option.state & QStyle::State_MouseOver);
}

} // namespace

MaterialMenuItemDelegate::MaterialMenuItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_layeredSuffix(QStringLiteral(" (") + tr("Layered") + QStringLiteral(")")),
      m_allText(tr("All")),
      m_cancelText(tr("Cancel")),
      m_catalogOverlay(QStringLiteral(":/Libraries/Materials/MaterialListViews/Images/Catalog.png")),
      m_scrollBarWidth(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent))
{
}

void MaterialMenuItemDelegate::drawPixmap(QPainter* painter, const QPixmap* pixmap, const QRect& rect)
{
    // A null pixmap has width 0 and gets the grey square too, so a material without a thumbnail
    // still fills its place.
    if (pixmap && pixmap->width() > 0) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(rect, *pixmap);
    } else {
        painter->fillRect(rect, QColor(64, 64, 64));
    }
}

// Draws two overlapping cards, the back one first, and returns the area inside the front one for
// the thumbnail. For a 48 by 48 rect at (0, 0) the back card is 43 by 43 at (5, 0), the front one
// lies at (0, 5), and the returned area is 33 by 33 at (5, 10).
QRect MaterialMenuItemDelegate::drawCardStack(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QRect& rect) const
{
    const bool lit = highlighted(option);
    const QColor highlight = option.palette.color(QPalette::Highlight);
    const QColor window = option.palette.color(QPalette::Window);
    const QColor front = highlight.lighter(lit ? 150 : 125);
    // A factor below 100 makes lighter() darken, so the back card recedes behind the front one.
    const QColor back = front.lighter(85);
    // The gap takes the row's own background colour, lit or not, so that the cards look separate.
    const QColor gap = lit ? highlight : window;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPen frontPen(front, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const QPen backPen(back, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const QPen gapPen(gap, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const int cards = 2;
    QRect card = rect.adjusted(5, 0, 0, -(5 * cards - 5));
    for (int i = 0; i < cards; ++i) {
        const bool last = i == cards - 1;
        painter->setPen(last ? frontPen : backPen);
        // The pen is 2 pixels wide and centred on the outline; the inset of 1 keeps the stroke
        // within the card.
        painter->drawRect(card.adjusted(1, 1, -1, -1));
        painter->setPen(gapPen);
        painter->drawRect(card.adjusted(3, 3, -4, -4));
        // Only the front card is filled, which hides the part of the back card that lies behind
        // it.
        if (!last)
            card.translate(-5, 5);
        else
            painter->fillRect(card.adjusted(3, 3, -4, -4), gap);
    }
    painter->restore();
    return card.adjusted(5, 5, -5, -5);
}

void MaterialMenuItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const MaterialMenuItemPtr item = menuItemOf(index);
    if (!item)
        return;
    const QRect r = option.rect;
    if (highlighted(option) && item->kind != MaterialMenuItem::Separator)
        painter->fillRect(r, option.palette.color(QPalette::Highlight));

    if (item->kind == MaterialMenuItem::Material && item->descriptor) {
        const QRect thumbnail(r.left() + m_margin, r.top() + m_margin, m_thumbnailSize, m_thumbnailSize);
        const std::shared_ptr<QPixmap> pixmap = item->pixmap(m_thumbnailSize, m_thumbnailSize);
        const int type = item->descriptor->descriptorType();
        // Type 2 gets the card stack, a translucent veil and the catalog image; type 3 gets the
        // stack alone; other types get a plain thumbnail. The suffix below follows another split:
        // types 3 and 4 have it, although 4 shows no stack.
        if (type == 2) {
            const QRect inner = drawCardStack(painter, option, thumbnail);
            drawPixmap(painter, pixmap.get(), inner);
            painter->fillRect(inner, QColor(80, 80, 80, 80));
            // Set again here because drawPixmap turns smoothing on only when it has a pixmap to
            // draw, not for the grey square.
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawPixmap(inner, m_catalogOverlay);
        } else if (type == 3) {
            drawPixmap(painter, pixmap.get(), drawCardStack(painter, option, thumbnail));
        } else {
            drawPixmap(painter, pixmap.get(), thumbnail);
        }
        QString text = QString::fromStdWString(item->descriptor->displayName());
        if (type == 3 || type == 4)
            text += m_layeredSuffix;
        // The text starts 8 + 16 + 48 = 72 pixels in and stops 15 before the right edge. Eliding
        // in the middle, after the suffix was added, shortens a long name while keeping its start
        // and its end.
        const QRect textRect = r.adjusted(m_margin + m_spacing + m_thumbnailSize, 0, -(m_spacing - 1), 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideMiddle, textRect.width()));
    } else if (item->kind == MaterialMenuItem::All || item->kind == MaterialMenuItem::Cancel) {
        painter->drawText(r.adjusted(m_margin + m_spacing + m_thumbnailSize, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          item->kind == MaterialMenuItem::All ? m_allText : m_cancelText);
    } else if (item->kind == MaterialMenuItem::Separator) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Dark));
        // With a height of 5 the line falls on offset 2, the middle one of the rows 0 to 4.
        const int y = r.top() + m_separatorHeight / 2;
        painter->drawLine(r.left(), y, r.right(), y);
        painter->restore();
    }
}

QSize MaterialMenuItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MaterialMenuItemPtr item = menuItemOf(index);
    if (!item)
        return QSize();
    if (item->kind == MaterialMenuItem::Material && item->descriptor) {
        int textWidth = option.fontMetrics.horizontalAdvance(QString::fromStdWString(item->descriptor->displayName()));
        const int type = item->descriptor->descriptorType();
        if (type == 3 || type == 4)
            textWidth += option.fontMetrics.horizontalAdvance(m_layeredSuffix);
        // Reserves room for a vertical scroll bar, so that its appearance does not elide the
        // longest name. With a bar of 16 and a text of 100 the hint is 16 + 32 + 48 + 8 + 100 =
        // 204; a row left with 188 gives the text 188 - 72 - 15 = 101 pixels.
        return QSize(m_scrollBarWidth + 2 * m_spacing + m_thumbnailSize + m_margin + textWidth,
                     m_thumbnailSize + 2 * m_margin);
    }
    if (item->kind == MaterialMenuItem::All || item->kind == MaterialMenuItem::Cancel) {
        const QString& text = item->kind == MaterialMenuItem::All ? m_allText : m_cancelText;
        return QSize(option.fontMetrics.horizontalAdvance(text) + 2 * m_spacing + m_scrollBarWidth + m_margin +
                         m_thumbnailSize,
                     option.fontMetrics.height() + 2 * m_textPadding);
    }
    // A width of 1 keeps separators from widening the column.
    if (item->kind == MaterialMenuItem::Separator)
        return QSize(1, m_separatorHeight);
    // Reached by a material row without descriptor, among others: the size is invalid, and the
    // menu's height sum counts a negative row hint as 0.
    return QSize();
}

} // namespace Libraries::Materials::DropHandling
