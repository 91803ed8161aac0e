/*
 * Starts each folder load of the objects pane in a new controller that replaces earlier ones.
 */
#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Viewer/Control/Objects/LoadObjectsController.h>

namespace Vistrel::Viewer::Control::Objects {

ObjectsControl::ObjectsControl() = default;
ObjectsControl::~ObjectsControl() = default;

void ObjectsControl::load(const std::wstring& folder)
{
    // The empty renderer selects the controller's default, renderObjectThumbnail; it is spelled
    // out to reach the gate parameter.
    replaceWith(std::make_shared<LoadObjectsController>(folder, listSignals(), &std::chrono::steady_clock::now,
                                                        LoadObjectsController::ThumbnailRenderer(), thumbnailGate()));
}

} // namespace Vistrel::Viewer::Control::Objects
