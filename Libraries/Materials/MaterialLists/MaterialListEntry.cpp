/*
 * Makes thumbnail pixmaps on demand and bounds the memory they take through one process-wide
 * queue, linked through the entries themselves. A request reuses or rebuilds the cached pixmap,
 * then moves the entry to the newest end and makes entries at the oldest end drop theirs until the
 * byte total fits the budget. Destruction unlinks the entry, so the queue keeps no pointer to a
 * dead one. The queue has no lock, so all of this must stay on one thread.
 */
#include "MaterialListEntry.h"

#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>

#include <QPixmap>

namespace Libraries::Materials::MaterialLists {

namespace {

// The queue of entries that hold a pixmap, oldest use first.
struct PixmapQueue {
    MaterialListEntry* oldest = nullptr;
    MaterialListEntry* newest = nullptr;
    int count = 0;
    long long bytes = 0;
    // A few screens of the largest thumbnails (256 pixels square, 256 KiB
    // each), over a thousand of the smallest.
    long long budget = 64LL * 1024 * 1024;
};

PixmapQueue& pixmapQueue()
{
    static PixmapQueue queue;
    return queue;
}

} // namespace

// The links, the queued flag and the byte count keep their defaults: the copy joins the queue, and
// is counted, only once its own pixmap() is called.
MaterialListEntry::MaterialListEntry(const MaterialListEntry& other)
    : m_descriptor(other.m_descriptor ? other.m_descriptor->clone() : nullptr),
      m_pixmap(other.m_pixmap),
      m_pixmapWidth(other.m_pixmapWidth),
      m_pixmapHeight(other.m_pixmapHeight),
      m_pixmapColorSpace(other.m_pixmapColorSpace)
{
}

MaterialListEntry::~MaterialListEntry() { unlink(); }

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
    touch();
    return m_pixmap.get();
}

void MaterialListEntry::touch()
{
    PixmapQueue& queue = pixmapQueue();
    // The depth in bits is rounded up to whole bytes: 256 x 256 at depth 32 gives 256 * 256 * 4 =
    // 262144.
    const long long bytes =
        static_cast<long long>(m_pixmap->width()) * m_pixmap->height() * ((m_pixmap->depth() + 7) / 8);
    if (m_queued && queue.newest == this && bytes == m_pixmapBytes)
        return;
    // Must come before the new size is stored, because unlink subtracts the old m_pixmapBytes from
    // the total.
    unlink();
    m_pixmapBytes = bytes;
    m_older = queue.newest;
    m_newer = nullptr;
    if (queue.newest)
        queue.newest->m_newer = this;
    else
        queue.oldest = this;
    queue.newest = this;
    m_queued = true;
    ++queue.count;
    queue.bytes += m_pixmapBytes;
    // This entry is the newest; the pointer handed out stays valid.
    while (queue.bytes > queue.budget && queue.oldest && queue.oldest != this)
        queue.oldest->releasePixmap();
}

void MaterialListEntry::unlink() noexcept
{
    if (!m_queued)
        return;
    PixmapQueue& queue = pixmapQueue();
    if (m_older)
        m_older->m_newer = m_newer;
    else
        queue.oldest = m_newer;
    if (m_newer)
        m_newer->m_older = m_older;
    else
        queue.newest = m_older;
    m_older = m_newer = nullptr;
    m_queued = false;
    --queue.count;
    queue.bytes -= m_pixmapBytes;
    m_pixmapBytes = 0;
}

void MaterialListEntry::releasePixmap() noexcept
{
    unlink();
    m_pixmap.reset();
    m_pixmapWidth = -1;
    m_pixmapHeight = -1;
    m_pixmapColorSpace.reset();
}

void MaterialListEntry::setPixmapBudget(long long bytes)
{
    PixmapQueue& queue = pixmapQueue();
    queue.budget = bytes;
    // Stops at the newest entry, so the pixmap handed out last survives even a budget of 0.
    while (queue.bytes > queue.budget && queue.oldest && queue.oldest != queue.newest)
        queue.oldest->releasePixmap();
}

long long MaterialListEntry::pixmapBudget() { return pixmapQueue().budget; }
long long MaterialListEntry::heldPixmapBytes() { return pixmapQueue().bytes; }
int MaterialListEntry::heldPixmapCount() { return pixmapQueue().count; }

} // namespace Libraries::Materials::MaterialLists
