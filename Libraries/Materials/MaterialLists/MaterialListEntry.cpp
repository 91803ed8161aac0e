#include "MaterialListEntry.h"

#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>

#include <QPixmap>

namespace Libraries::Materials::MaterialLists {

MaterialListEntry::MaterialListEntry(const MaterialListEntry& other)
    : m_descriptor(other.m_descriptor ? other.m_descriptor->clone() : nullptr),
      m_pixmap(other.m_pixmap),
      m_pixmapWidth(other.m_pixmapWidth),
      m_pixmapHeight(other.m_pixmapHeight),
      m_pixmapColorSpace(other.m_pixmapColorSpace)
{
}

QPixmap* MaterialListEntry::pixmap(int width, int height, const ColorSpacePtr& colorSpace)
{
    if (!m_pixmap || colorSpace != m_pixmapColorSpace || width != m_pixmapWidth || height != m_pixmapHeight) {
        if (!m_descriptor)
            return nullptr;
        m_pixmap = Thumbnails::createPixmap(m_descriptor->bestThumbnail(width, height), colorSpace);
        m_pixmapWidth = width;
        m_pixmapHeight = height;
        m_pixmapColorSpace = colorSpace;
    }
    return m_pixmap.get();
}

} // namespace Libraries::Materials::MaterialLists
