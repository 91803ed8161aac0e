/*
 * Creates the gate on the first hold and opens it on release; a release without an earlier hold
 * does nothing.
 */
#include <Viewer/Control/Base/ThumbnailHold.h>

#include <Viewer/Control/Base/StartGate.h>

namespace Vistrel::Viewer::Control::Base {

ThumbnailHold::ThumbnailHold() = default;
ThumbnailHold::~ThumbnailHold() = default;

void ThumbnailHold::holdThumbnails()
{
    // A repeated hold keeps the same gate, so one already opened stays open.
    if (!m_thumbnailGate)
        m_thumbnailGate = std::make_shared<StartGate>();
}

void ThumbnailHold::releaseThumbnails()
{
    if (m_thumbnailGate)
        m_thumbnailGate->open();
}

} // namespace Vistrel::Viewer::Control::Base
