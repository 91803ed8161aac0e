#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Viewer/Control/Base/StartGate.h>
#include <Viewer/Control/Objects/LoadObjectsController.h>

namespace Vistrel::Viewer::Control::Objects {

ObjectsControl::ObjectsControl() = default;
ObjectsControl::~ObjectsControl() = default;

void ObjectsControl::load(const std::wstring& folder)
{
    replaceWith(std::make_shared<LoadObjectsController>(folder, listSignals(), &std::chrono::steady_clock::now,
                                                        LoadObjectsController::ThumbnailRenderer(), m_thumbnailGate));
}

void ObjectsControl::holdThumbnails()
{
    if (!m_thumbnailGate)
        m_thumbnailGate = std::make_shared<Base::StartGate>();
}

void ObjectsControl::releaseThumbnails()
{
    if (m_thumbnailGate)
        m_thumbnailGate->open();
}

} // namespace Vistrel::Viewer::Control::Objects
