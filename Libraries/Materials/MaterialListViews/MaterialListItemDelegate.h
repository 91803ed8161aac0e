#pragma once
// Paints one item of a material list view: the thumbnail scaled into a square
// cell, the icons or stacked frames that tell folders, catalogs, layered files,
// unsupported files and device materials apart (a file the checker could not
// check this time shows as an entry still waiting for its thumbnail), the
// representation label, the approval badge, the name elided in the middle,
// and the frame of selected and hovered items. It also fixes the item size
// from the thumbnail size.
//
// GUI thread only.

#include <Libraries/Materials/MaterialListViews/BackgroundType.h>

#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>

namespace LUMERIX::utils {
class ColorSpaceNonlinear;
}

namespace Libraries::Materials::MaterialListViews {

class MaterialListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using ColorSpacePtr = std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>;

    explicit MaterialListItemDelegate(QObject* parent = nullptr);
    ~MaterialListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The cell follows at once; the pixmaps asked of the entries change only
    // with the final size, so dragging a size slider does not remake them.
    void setThumbnailSize(int width, int height, bool final);
    int thumbnailWidth() const noexcept { return m_thumbnailWidth; }
    int thumbnailHeight() const noexcept { return m_thumbnailHeight; }
    int pixmapWidth() const noexcept { return m_pixmapWidth; }
    int pixmapHeight() const noexcept { return m_pixmapHeight; }
    int margin() const noexcept { return m_margin; }

    void setDisplayColorSpace(const ColorSpacePtr& colorSpace) { m_displayColorSpace = colorSpace; }
    const ColorSpacePtr& displayColorSpace() const noexcept { return m_displayColorSpace; }
    void setBackgroundImage(int backgroundImage) { m_backgroundImage = backgroundImage; }
    int backgroundImage() const noexcept { return m_backgroundImage; }

private:
    ColorSpacePtr m_displayColorSpace;
    int m_thumbnailWidth = 178;
    int m_thumbnailHeight = 178;
    int m_pixmapWidth = 178;
    int m_pixmapHeight = 178;
    int m_margin = 9;
    int m_backgroundImage = NoBackgroundImage;
    QPixmap m_folderIcon;
    QPixmap m_catalogIcon;
    QPixmap m_unsupportedIcon;
    QPixmap m_deviceIcon;
    QPixmap m_checkerboard;
    QPixmap m_approvedIcon;
    QPixmap m_notApprovedIcon;
};

} // namespace Libraries::Materials::MaterialListViews
