#include <Viewer/Control/Environments/EnvironmentsControl.h>

#include <Viewer/Control/Base/StartGate.h>

#include <Viewer/Control/Environments/LoadEnvironmentsController.h>

namespace Vistrel::Viewer::Control::Environments {

EnvironmentsControl::EnvironmentsControl() = default;
EnvironmentsControl::~EnvironmentsControl() = default;

void EnvironmentsControl::load(const std::wstring& folder)
{
    replaceWith(std::make_shared<LoadEnvironmentsController>(
        folder, listSignals(), &std::chrono::steady_clock::now, LoadEnvironmentsController::ThumbnailRenderer(),
        m_thumbnailGate));
}

void EnvironmentsControl::holdThumbnails()
{
    if (!m_thumbnailGate)
        m_thumbnailGate = std::make_shared<Base::StartGate>();
}

void EnvironmentsControl::releaseThumbnails()
{
    if (m_thumbnailGate)
        m_thumbnailGate->open();
}

} // namespace Vistrel::Viewer::Control::Environments
