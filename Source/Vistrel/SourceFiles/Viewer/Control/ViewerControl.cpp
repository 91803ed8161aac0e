#include <Viewer/Control/ViewerControl.h>

#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <LUMERIX/mview/materials/WvfMaterial.h>

namespace Vistrel::Viewer::Control {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Control::Messages::ErrorMessagePtr;

namespace {

template <typename Signal>
void forward(Signal& source, const std::shared_ptr<ViewerControl::ErrorSignal>& target)
{
    source.connect([target](const ErrorMessagePtr& message) { (*target)(message); });
}

// The engine asks before it loads a material file, whether for a drop or
// for a material carried in a scene file: the file checker's helper makes
// the load's reads first, so that a file that crashes the library there is
// refused here unread. A stop of the load (the window closing) ends the
// helper's reads too: they may take the helper's whole time limit. A file
// the helper could not check this time is not read either, but it is not
// to be called damaged: that refusal leaves the engine's load as its own
// exception, for the load's caller to name the file it was asked for.
bool checkMaterialLoad(const std::wstring& path, const std::string& name, int index, bool useGaussianHighGloss,
                       LUMERIX::utils::ProgressListener* progress)
{
    using Libraries::Materials::Files::MaterialFileGate;
    switch (MaterialFileGate::loadAdmission(path, name, index, useGaussianHighGloss, progress)) {
    case MaterialFileGate::Admission::Admitted:
        return true;
    case MaterialFileGate::Admission::Refused:
        return false;
    case MaterialFileGate::Admission::NotChecked:
        break;
    }
    throw FilesystemException(FilesystemExceptionCode::FileNotChecked, path);
}

} // namespace

ViewerControl::ViewerControl()
    : m_errorOccurred(std::make_shared<ErrorSignal>()),
      m_scenesControl(std::make_shared<Libraries::ViewerLibrary::Control::ScenesControl>()),
      m_materialsControl(std::make_shared<Materials::MaterialsControl>()),
      m_objectsControl(std::make_shared<Objects::ObjectsControl>()),
      m_environmentsControl(std::make_shared<Environments::EnvironmentsControl>())
{
    LUMERIX::mview::WvfMaterial::setFileCheck(&checkMaterialLoad);
    forward(m_scenesControl->errorOccurred(), m_errorOccurred);
    forward(m_materialsControl->errorOccurred(), m_errorOccurred);
    forward(m_objectsControl->errorOccurred(), m_errorOccurred);
    forward(m_environmentsControl->errorOccurred(), m_errorOccurred);
}

ViewerControl::~ViewerControl() = default;

bool ViewerControl::stop()
{
    m_errorOccurred->disconnect_all_slots();
    bool ended = m_scenesControl->stop();
    ended = m_materialsControl->stop() && ended;
    ended = m_objectsControl->stop() && ended;
    ended = m_environmentsControl->stop() && ended;
    return ended;
}

} // namespace Vistrel::Viewer::Control
