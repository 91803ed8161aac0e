/*
 * Wraps each requested path in a fresh controller on the control's shared signals, which then
 * takes the place of earlier loads.
 */
#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Viewer/Control/Materials/LoadMaterialsController.h>

namespace Vistrel::Viewer::Control::Materials {

MaterialsControl::MaterialsControl() = default;
MaterialsControl::~MaterialsControl() = default;

void MaterialsControl::load(const std::wstring& path)
{
    replaceWith(std::make_shared<LoadMaterialsController>(path, listSignals()));
}

void MaterialsControl::listAgain(const std::wstring& path)
{
    auto controller = std::make_shared<LoadMaterialsController>(path, listSignals());
    // Set before the hand-over, since the control thread may start the run once it is queued.
    controller->setQuiet(true);
    replaceWith(std::move(controller));
}

} // namespace Vistrel::Viewer::Control::Materials
