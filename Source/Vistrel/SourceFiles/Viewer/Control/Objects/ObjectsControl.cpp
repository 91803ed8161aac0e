#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Viewer/Control/Objects/LoadObjectsController.h>

namespace Vistrel::Viewer::Control::Objects {

ObjectsControl::ObjectsControl() = default;
ObjectsControl::~ObjectsControl() = default;

void ObjectsControl::load(const std::wstring& folder)
{
    replaceWith(std::make_shared<LoadObjectsController>(folder, listSignals()));
}

} // namespace Vistrel::Viewer::Control::Objects
