#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/ViewModel/Base/ListControlHop.h>
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/System/Trace.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
// The list's meta-type is declared there: registered without that declaration
// in sight, the type's meta-type id would be defined twice in the program.
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <mutex>

namespace Vistrel::Viewer::ViewModel::Objects {

using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;

struct ObjectsViewModel::Hop : Base::ListControlHop<SceneObjectDescriptorListPtr> {};

ObjectsViewModel::ObjectsViewModel(Control::Objects::ObjectsControl* control)
    : m_control(control),
      m_objectList(std::make_shared<Libraries::Scenes::ObjectLists::SceneObjectList>()),
      m_hop(std::make_unique<Hop>())
{
    registerViewerViewModelMetaTypes();
    m_hop->attach(this, m_control, "onObjectsLoadedUI",
                  "Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr");
}

ObjectsViewModel::~ObjectsViewModel()
{
    m_hop->receiver->release();
}

std::wstring ObjectsViewModel::folder() const
{
    return m_folder.empty() ? Libraries::Basics::pathInExecutableDirectory(L"Data/Objects") : m_folder;
}

void ObjectsViewModel::load()
{
    if (m_control)
        m_control->load(folder());
}

void ObjectsViewModel::start()
{
    load();
}

void ObjectsViewModel::abort()
{
    if (m_control)
        m_control->controlThread().abort();
}

void ObjectsViewModel::activate(const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry)
{
    if (!entry || !entry->descriptor())
        return;
    emit loadObjectsRequested(QStringList{QString::fromStdWString(entry->descriptor()->filePath)}, 0, 1);
}

void ObjectsViewModel::onObjectsLoadedUI(SceneObjectDescriptorListPtr loadedObjects, bool continued)
{
    if (!continued)
        m_objectList->clear();
    if (!loadedObjects)
        return;
    if (!continued) {
        m_objectList->addObjects(loadedObjects, true);
        return;
    }
    // A later delivery brings thumbnails of files already listed (rendered
    // after the start), or further files.
    auto added = std::make_shared<Libraries::Scenes::Descriptor::SceneObjectDescriptorList>();
    for (const auto& descriptor : *loadedObjects)
        if (!m_objectList->replaceFileObject(descriptor))
            added->push_back(descriptor);
    m_objectList->addObjects(added, true);
}

void ObjectsViewModel::onLoadStatusChangedUI(LoadStatusPtr loadStatus)
{
    // The end of a load, for scripts that wait for the pane to be filled.
    if (loadStatus && loadStatus->state == Vistrel::Viewer::Control::Data::LoadStatus::Finished)
        Libraries::Basics::trace("objects status 2");
    emit loadStatusChanged(loadStatus);
}

} // namespace Vistrel::Viewer::ViewModel::Objects
