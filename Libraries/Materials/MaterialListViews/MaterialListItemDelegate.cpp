#include "MaterialListItemDelegate.h"

#include <Libraries/Materials/MaterialListViews/MaterialRepresentationTypeText.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

// The icons are compiled into this library; a static library's resources are
// registered by hand (outside any namespace, as Qt's macro asks).
static void initMaterialListViewImages()
{
    Q_INIT_RESOURCE(MaterialListViewImages);
}

namespace Libraries::Materials::MaterialListViews {

using Descriptor::MaterialDescriptor;
using Descriptor::SingleMaterialDescriptor;
using Descriptor::UnsupportedMaterialDescriptor;
using MaterialLists::MaterialListEntry;

namespace {

const char* const kImages = ":/Libraries/Materials/MaterialListViews/Images/";

QPixmap icon(const char* name)
{
    return QPixmap(QString::fromLatin1(kImages) + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Saves the painter's state and gives it back on every way out.
class PainterState {
public:
    explicit PainterState(QPainter* painter) : m_painter(painter) { m_painter->save(); }
    ~PainterState() { m_painter->restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* m_painter;
};

bool windowDarkerThanHighlight(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::Highlight).lightness();
}

// Two frames stacked behind each other, as a pile of cards; gives the inner
// rectangle of the front frame.
QRect paintStackedFrames(QPainter* painter, const QPalette& palette, const QRect& d)
{
    constexpr int count = 2;
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor window = palette.color(QPalette::Window);
    QColor front, back, inner;
    if (windowDarkerThanHighlight(palette)) {
        front = highlight.lighter(125);
        back = front.lighter(85);
        inner = window.lighter(110);
    } else {
        front = highlight.darker(125);
        back = front.darker(85);
        inner = window.darker(110);
    }
    const QPen frontPen(QBrush(front), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const QPen backPen(QBrush(back), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const QPen innerPen(QBrush(inner), 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);

    QRectF r(d);
    {
        PainterState state(painter);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        r.setLeft(r.left() + 7 * (count - 1));
        r.setBottom(r.bottom() - 7 * (count - 1));
        for (int i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            painter->setPen(last ? frontPen : backPen);
            painter->drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
            painter->setPen(innerPen);
            painter->drawRect(r.adjusted(5, 5, -5, -5));
            if (!last)
                r.translate(-7, 7);
            else
                painter->fillRect(r.adjusted(5, 5, -5, -5), inner);
        }
    }
    return r.adjusted(7, 7, -7, -7).toRect();
}

// The pixmap fitted into the rectangle with its aspect ratio kept, or a dark
// grey box while there is none.
void paintThumbnail(QPainter* painter, const QPixmap* pixmap, const QRect& t)
{
    if (!pixmap || pixmap->width() <= 0 || pixmap->height() <= 0) {
        painter->fillRect(t, QColor::fromRgba(0xff404040));
        return;
    }
    QRect target = t;
    const double pw = pixmap->width();
    const double ph = pixmap->height();
    if (pw / ph < double(t.width()) / double(t.height())) {
        const int width = std::min(t.width(), int(std::lround(t.height() / ph * pw)));
        target = QRect(t.left() + (t.width() - width) / 2, t.top(), width, t.height());
    } else {
        const int height = std::min(t.height(), int(std::lround(t.width() / pw * ph)));
        target = QRect(t.left(), t.top() + (t.height() - height) / 2, t.width(), height);
    }
    PainterState state(painter);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(target, *pixmap);
}

// A grey veil over the rectangle with the icon scaled onto it.
void paintIconOverlay(QPainter* painter, const QPixmap& overlay, const QRect& t)
{
    painter->fillRect(t, QColor(80, 80, 80, 80));
    PainterState state(painter);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(t, overlay);
}

void paintFrame(QPainter* painter, const QStyleOptionViewItem& option, const QRect& t)
{
    PainterState state(painter);
    const QColor highlight = option.palette.color(QPalette::Highlight);
    QColor color = highlight;
    if (option.state & QStyle::State_Selected)
        color = windowDarkerThanHighlight(option.palette) ? highlight.lighter(150) : highlight.darker(150);
    painter->setPen(QPen(QBrush(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawRoundedRect(t, 1, 1, Qt::AbsoluteSize);
}

// The short name of the selected representation in the bottom-right corner.
// The label stays inside the thumbnail it labels: a name that does not fit
// (German "Mehrschichtig" on the smallest thumbnails or a multi-layered
// file's front card) is elided, as the item's name is, rather than reaching
// over the card frames onto the neighbouring item. A name that fits is drawn
// whole.
void paintRepresentationLabel(QPainter* painter, const MaterialDescriptor& descriptor, const QRect& t)
{
    const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(&descriptor);
    if (!single)
        return;
    int kind = single->preferredRepresentationInfo().type;
    if (kind == 0)
        return;
    // A kind this program cannot name is shown as such; painting never throws.
    if (kind < 0 || kind > 6)
        kind = 6;
    constexpr int padding = 8;
    const QString text = painter->fontMetrics().elidedText(Descriptor::MaterialRepresentationTypeText::text(kind),
                                                           Qt::ElideRight, t.width() - padding);
    QRect label = painter->boundingRect(t, Qt::AlignLeft | Qt::AlignTop, text);
    // The layout's bounds may round a pixel beyond the metrics' advance.
    label.setWidth(std::min(label.width() + padding, t.width()));
    label.setHeight(label.height() + 1);
    label.translate(t.width() - label.width(), t.height() - label.height() - 1);
    PainterState state(painter);
    painter->fillRect(label.adjusted(0, 0, 0, 1), QColor(240, 240, 240, 160));
    painter->setPen(QColor(20, 20, 20, 255));
    painter->drawText(label, Qt::AlignCenter, text);
}

} // namespace

MaterialListItemDelegate::MaterialListItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    setThumbnailSize(178, 178, true);
    initMaterialListViewImages();
    m_folderIcon = icon("Folder");
    m_catalogIcon = icon("Catalog");
    m_unsupportedIcon = icon("Unsupported");
    m_deviceIcon = icon("Device");
    m_checkerboard = icon("Checkerboard");
    m_approvedIcon = icon("Approved");
    m_notApprovedIcon = icon("NotApproved");
}

MaterialListItemDelegate::~MaterialListItemDelegate() = default;

void MaterialListItemDelegate::setThumbnailSize(int width, int height, bool final)
{
    m_thumbnailWidth = width;
    m_thumbnailHeight = height;
    if (final) {
        m_pixmapWidth = width;
        m_pixmapHeight = height;
    }
    m_margin = std::clamp(int(std::lround(width * 0.05)), 7, 12);
}

QSize MaterialListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(m_thumbnailWidth + 2 * m_margin - 1,
                 QFontMetrics(option.font).height() + m_thumbnailHeight + m_margin + 11);
}

void MaterialListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    auto* entry = index.data(Qt::DisplayRole).value<MaterialListEntry*>();
    if (!entry || !entry->descriptor())
        return;
    const MaterialDescriptor& descriptor = *entry->descriptor();
    // Nothing thrown while one item is painted may end the whole paint event:
    // the item is then left as far as it got.
    try {
        PainterState state(painter);
        const QRect cell(option.rect.left() + m_margin, option.rect.top() + m_margin, m_thumbnailWidth,
                         m_thumbnailHeight);
        const QPixmap* pixmap = entry->pixmap(m_pixmapWidth, m_pixmapHeight, m_displayColorSpace);

        const auto badge = [&](const QRect& t) {
            const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(&descriptor);
            if (!single || !single->approved())
                return;
            const QPixmap& mark = *single->approved() ? m_approvedIcon : m_notApprovedIcon;
            painter->drawPixmap(t.right() - mark.width() + 1, t.top(), mark);
        };
        switch (descriptor.descriptorType()) {
        case 7:
        case 2: {
            const QRect inner = paintStackedFrames(painter, option.palette, cell);
            paintThumbnail(painter, pixmap, inner);
            paintIconOverlay(painter, descriptor.descriptorType() == 7 ? m_folderIcon : m_catalogIcon, inner);
            break;
        }
        case 3: {
            const QRect inner = paintStackedFrames(painter, option.palette, cell);
            paintThumbnail(painter, pixmap, inner);
            paintRepresentationLabel(painter, descriptor, inner);
            badge(inner);
            break;
        }
        case 1:
            // A file the checker could not check this time has nothing known
            // against it: it looks like an entry whose thumbnail has not come
            // yet, never like a file that cannot be read.
            if (const auto* unsupported = dynamic_cast<const UnsupportedMaterialDescriptor*>(&descriptor);
                unsupported && unsupported->notChecked()) {
                paintThumbnail(painter, nullptr, cell);
                break;
            }
            paintThumbnail(painter, pixmap, cell);
            paintIconOverlay(painter, m_unsupportedIcon, cell);
            break;
        default:
            if (descriptor.hasOriginType(8)) {
                paintThumbnail(painter, pixmap, cell);
                paintIconOverlay(painter, m_deviceIcon, cell);
                break;
            }
            if (m_backgroundImage == CheckerboardBackgroundImage) {
                PainterState background(painter);
                painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter->drawPixmap(cell, m_checkerboard);
            }
            paintThumbnail(painter, pixmap, cell);
            paintRepresentationLabel(painter, descriptor, cell);
            badge(cell);
            break;
        }

        const QRect textRect(option.rect.left() + m_margin, option.rect.top() + m_margin + m_thumbnailHeight + 8,
                             m_thumbnailWidth, option.fontMetrics.height());
        const QString name = option.fontMetrics.elidedText(QString::fromStdWString(descriptor.displayName()),
                                                           Qt::ElideMiddle, m_thumbnailWidth);
        QPalette palette = option.palette;
        palette.setCurrentColorGroup(QPalette::Active);
        painter->setPen(palette.color(QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, name);

        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            paintFrame(painter, option, cell.adjusted(-5, -5, 5, 5));
    } catch (...) {
    }
}

} // namespace Libraries::Materials::MaterialListViews
