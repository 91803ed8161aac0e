#pragma once
// The objects pane's model: the list of the OBJ files offered in the
// program's objects folder, filled by the objects control, and the request
// to put one of them into the rendering scene.
//
// GUI thread; the control's batches and statuses arrive through queued calls.

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Viewer/Control/Data/LoadStatus.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

namespace Libraries::Scenes::ObjectLists {
class SceneObjectList;
class SceneObjectListEntry;
} // namespace Libraries::Scenes::ObjectLists

namespace Vistrel::Viewer::Control::Objects {
class ObjectsControl;
}

namespace Vistrel::Viewer::ViewModel::Objects {

class ObjectsViewModel : public QObject {
    Q_OBJECT

public:
    // The control is not owned and must outlive the view model.
    explicit ObjectsViewModel(Control::Objects::ObjectsControl* control);
    ~ObjectsViewModel() override;

    // Loads the objects folder: "Data/Objects" beside the executable, or the
    // folder set with setFolder.
    void load();
    // The start-up load.
    void start();
    // Empties the control's queue and tells the running load to abort.
    void abort();
    // Asks for the entry's object to be put into the scene in place of the
    // objects shown so far: loadObjectsRequested with its path, insertion
    // index 0 and thumbnails on. Nothing for null.
    void activate(const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry);

    const std::shared_ptr<Libraries::Scenes::ObjectLists::SceneObjectList>& objectList() const noexcept
    {
        return m_objectList;
    }
    std::wstring folder() const;
    // Another folder than the program's (tests, benchmarks); empty restores
    // the program's folder.
    void setFolder(const std::wstring& folder) { m_folder = folder; }

signals:
    void loadStatusChanged(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);
    // For the rendering view model's loadObjects, which the viewer's main
    // view connects: the files to load, where they go in the scene's object
    // list, and 1 to make their thumbnails.
    void loadObjectsRequested(QStringList paths, int insertionIndex, int thumbnails);

public slots:
    void onObjectsLoadedUI(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr loadedObjects, bool continued);
    void onLoadStatusChangedUI(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);

private:
    // The worker's side: its connections to the control, and the receiver
    // its slots post through, which the destructor detaches first, so that a
    // report on its way never reaches a destroyed view model.
    struct Hop;

    Control::Objects::ObjectsControl* m_control;
    std::shared_ptr<Libraries::Scenes::ObjectLists::SceneObjectList> m_objectList;
    std::wstring m_folder;
    std::unique_ptr<Hop> m_hop;
};

} // namespace Vistrel::Viewer::ViewModel::Objects
