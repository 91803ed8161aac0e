/*
 * Queues a folder's load as a new controller that replaces the earlier ones and shares this
 * control's signals and thumbnail gate.
 */
#include <Viewer/Control/Environments/EnvironmentsControl.h>

#include <Viewer/Control/Environments/LoadEnvironmentsController.h>

namespace Vistrel::Viewer::Control::Environments {

EnvironmentsControl::EnvironmentsControl() = default;
EnvironmentsControl::~EnvironmentsControl() = default;

void EnvironmentsControl::load(const std::wstring& folder)
{
    // The empty renderer selects the controller's own. The gate is handed over at this point, so
    // holdThumbnails() has to come before load() to affect it.
    replaceWith(std::make_shared<LoadEnvironmentsController>(
        folder, listSignals(), &std::chrono::steady_clock::now, LoadEnvironmentsController::ThumbnailRenderer(),
        thumbnailGate()));
}

} // namespace Vistrel::Viewer::Control::Environments
