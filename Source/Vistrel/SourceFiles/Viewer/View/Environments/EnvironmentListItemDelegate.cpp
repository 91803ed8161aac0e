/*
 * Draws an entry from the pointer that the model gives as display data, using a thumbnail size and
 * margin shared by sizeHint and paint. Those two must agree on the geometry: what paint places
 * below and around the thumbnail has to fit in the room that sizeHint asks for. After
 * setThumbnailSize the view has to lay out its items again, as the delegate itself notifies no
 * one.
 */
#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>

#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

// The point-light image is compiled into this library; a static library's
// resources are registered by hand (outside any namespace, as Qt's macro asks).
static void initEnvironmentsImages()
{
    Q_INIT_RESOURCE(EnvironmentsImages);
}

namespace Vistrel::Viewer::View::Environments {

using ViewModel::Environments::EnvironmentListEntry;

namespace {

// The placeholder of a map whose thumbnail is still being made: a mid grey,
// lighter than the point light's background.
const QColor kPendingThumbnailColor(96, 96, 96, 255);

// Saves the painter's state and gives it back on every way out.
class PainterState {
public:
    explicit PainterState(QPainter* painter) : m_painter(painter) { m_painter->save(); }
    ~PainterState() { m_painter->restore(); }
    // A copy would restore the painter a second time and unbalance its state stack.
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* m_painter;
};

void drawFitted(QPainter* painter, const QPixmap& image, const QRect& area)
{
    const QRect target = EnvironmentListItemDelegate::fittedRect(image.size(), area);
    // Covers a null pixmap, whose size is zero.
    if (target.isEmpty())
        return;
    PainterState state(painter);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(target, image);
}

} // namespace

EnvironmentListItemDelegate::EnvironmentListItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // Must come before the pixmap is loaded, or the resource path would not be found.
    initEnvironmentsImages();
    m_pointLightImage = QPixmap(QStringLiteral(":/Viewer/Environments/Images/PointLight.png"));
    // Gives a usable size and margin before the first call from outside.
    setThumbnailSize(280, true);
}

EnvironmentListItemDelegate::~EnvironmentListItemDelegate() = default;

void EnvironmentListItemDelegate::setThumbnailSize(int width, bool final)
{
    (void)final;
    // For 280 the height is 157.5, cut to 157, and the margin 14, limited to 12.
    m_thumbnailSize = QSize(width, int(width / 1.7777777777777777));
    // std::lround rounds halves away from zero.
    m_margin = std::clamp(int(std::lround(width * 0.05)), 7, 12);
}

QRect EnvironmentListItemDelegate::fittedRect(const QSize& image, const QRect& area)
{
    if (image.width() <= 0 || image.height() <= 0)
        return QRect();
    int width = area.width();
    // Multiplies before dividing, since integer division first would lose the ratio. In an area of
    // 280 x 157, a 1000 x 1000 image would be 280 high, so it becomes 157 x 157, set 61 from the
    // left. A 2000 x 1000 image becomes 280 x 140, set 8 from the top. Small images are enlarged
    // in the same way.
    int height = image.height() * area.width() / image.width();
    if (height > area.height()) {
        height = area.height();
        width = image.width() * area.height() / image.height();
    }
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

QSize EnvironmentListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // At width 280 this is 303 wide and the font height plus 180 high. The text starts 177 down in
    // paint, which leaves it the font height plus 3.
    return QSize(m_thumbnailSize.width() + 2 * m_margin - 1,
                 option.fontMetrics.height() + m_thumbnailSize.height() + m_margin + 11);
}

void EnvironmentListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    auto* entry = index.data(Qt::DisplayRole).value<EnvironmentListEntry*>();
    if (!entry)
        return;
    const bool pointLight = entry->descriptor() && entry->descriptor()->pointLight;
    const int w = m_thumbnailSize.width();
    const int h = m_thumbnailSize.height();
    const QRect thumbnail(option.rect.left() + m_margin, option.rect.top() + m_margin, w, h);

    // The order decides: the point light ignores any thumbnail, and a finished thumbnail wins over
    // the pending flag. An entry with none of these leaves the area unpainted.
    if (pointLight) {
        painter->fillRect(thumbnail, QColor(64, 64, 64, 255));
        drawFitted(painter, m_pointLightImage, thumbnail);
    } else if (const std::shared_ptr<QPixmap> pixmap = entry->thumbnailPixmap()) {
        // The local shared pointer keeps the pixmap alive while it is drawn.
        drawFitted(painter, *pixmap, thumbnail);
    } else if (entry->descriptor() && entry->descriptor()->thumbnailPending) {
        // Stands in for the thumbnail that is still being made.
        painter->fillRect(thumbnail, kPendingThumbnailColor);
    }

    const QRect textRect(option.rect.left() + m_margin, option.rect.top() + m_margin + h + 8, w,
                         option.rect.height() - (m_margin + h + 8));
    // The class has no Q_OBJECT, so its tr() would use the base class's context; the same context
    // is named here.
    const QString name = pointLight ? QApplication::translate("QStyledItemDelegate", "Point Light")
                         : entry->descriptor() ? QString::fromStdWString(entry->descriptor()->name)
                                               : QString();
    const QString elided = option.fontMetrics.elidedText(name, Qt::ElideRight, w);
    QStyleOptionViewItem active(option);
    // Keeps the name in the active text colour when the window loses focus.
    active.palette.setCurrentColorGroup(QPalette::Active);
    {
        PainterState state(painter);
        painter->setPen(active.palette.color(QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, elided);
    }

    const bool selected = option.state & QStyle::State_Selected;
    if (selected || (option.state & QStyle::State_MouseOver)) {
        PainterState state(painter);
        const QColor highlight = option.palette.color(QPalette::Highlight);
        // Selection wins over hovering and gets the lighter colour.
        QPen pen(selected ? highlight.lighter(150) : highlight, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The frame lies 5 outside the thumbnail and its 2-wide pen reaches 6, which still fits
        // the smallest margin of 7, and the 6 that sizeHint leaves on the right.
        painter->drawRoundedRect(thumbnail.adjusted(-5, -5, 5, 5), 1, 1, Qt::AbsoluteSize);
    }
}

} // namespace Vistrel::Viewer::View::Environments
