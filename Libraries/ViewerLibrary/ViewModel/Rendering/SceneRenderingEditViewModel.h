#pragma once
// Everything that changes the content of the scene: loading objects (with
// the loader's size question) and environment maps, dropping materials onto
// objects and making their material data, keeping the engine scene's objects
// and materials in step with the user's lists, object properties, and
// reacting to material files that change on disk.
//
// Results of the scenes control are posted to the GUI thread at once; the
// forwarders never wait on the scene lock. Results that find the scene
// locked are kept and applied, in arrival order, when it is released.

#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/Messages/LoadObjectMessage.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <boost/filesystem/path.hpp>

#include <array>
#include <deque>
#include <functional>
#include <optional>

namespace LUMERIX::mview {
class Material;
class Texture;
} // namespace LUMERIX::mview

namespace Libraries::Monitoring {
struct FileSystemMonitoringReport;
using FileSystemMonitoringReportPtr = std::shared_ptr<FileSystemMonitoringReport>;
} // namespace Libraries::Monitoring

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

class SceneRenderingEditViewModel : public SceneRenderingBaseViewModel {
    Q_OBJECT
public:
    // The mark that names protected objects in the engine scene.
    static const wchar_t* const kProtectedPrefix;

    SceneRenderingEditViewModel(Control::ScenesControl* control, const SceneRenderingSettings& settings);
    ~SceneRenderingEditViewModel() override;

    // Object files into the scene at `insertIndex`. Needs scene data, not
    // locked.
    void loadObjects(const Control::Data::SceneRequest::PathListPtr& files, int insertIndex, bool skipThumbnails);
    void loadEnvironmentMap(const std::wstring& path);

    bool canDropMaterial(const Materials::Descriptor::MaterialDescriptorPtr& descriptor) const;
    // Known materials are added (and assigned to `target`) at once; Wvf file
    // materials the scene does not know are loaded first.
    void dropMaterials(const Materials::Descriptor::MaterialDescriptorList& descriptors, std::optional<int> position,
                       const std::shared_ptr<LUMERIX::mview::SceneObject>& target);
    // The descriptor the scene already uses that equals `descriptor`, or null.
    Materials::Descriptor::MaterialDescriptorPtr
    knownMaterialDescriptor(const Materials::Descriptor::MaterialDescriptorPtr& descriptor) const;
    // The scene's default material, made ("Default", grey) when missing.
    std::shared_ptr<LUMERIX::mview::Material> defaultMaterial();

    void setObjectName(const Scenes::Descriptor::SceneObjectDescriptorPtr& descriptor, const std::wstring& name);
    void setObjectOptions(const Scenes::Descriptor::SceneObjectDescriptorPtr& descriptor, bool textureFlipped,
                          bool doubleSided, bool fixedTexCoords, bool isProtected);
    void setObjectTextureUnitSize(const std::shared_ptr<LUMERIX::mview::SceneObject>& object, double size);
    void setObjectPosition(const std::shared_ptr<LUMERIX::mview::SceneObject>& object,
                           const base::Vector3f& position);
    void setObjectFrame(const std::shared_ptr<LUMERIX::mview::SceneObject>& object, const base::Vector3f& position,
                        const base::Matrix33f& rotation);
    // Rotation by angles in degrees (Rz · Ry · Rx) about the centre of the
    // object's bounding box, which stays in place.
    void setObjectRotation(const std::shared_ptr<LUMERIX::mview::SceneObject>& object,
                           const std::array<double, 3>& angles);
    static std::array<double, 3> objectRotationAngles(const std::shared_ptr<LUMERIX::mview::SceneObject>& object);
    static base::Matrix33f rotationFromAngles(const std::array<double, 3>& angles);

    void removeAllObjects();
    void removeSelectedObjects();
    void onObjectsRearranged();
    void synchronizeSceneObjects();
    void synchronizeSceneMaterials();
    // Hands the data monitor the folders of the scene's material files.
    void monitorSceneMaterialFiles();

    int directionIndicator() const noexcept { return m_directionIndicator; }
    const std::array<double, 3>& objectAngles() const noexcept { return m_objectAngles; }

signals:
    void environmentMapUpdated();
    void objectsAdded();
    void objectsRemoved();
    void objectUpdated(const LUMERIX::mview::SceneObject* object);
    void objectQuestionOccurred(Libraries::ViewerLibrary::Control::Messages::LoadObjectMessagePtr objectMessage);
    void materialsAdded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materials, bool assignedToObject,
                        bool clearPreviousSelection);
    void materialsRemoved();
    void materialsExternallyModified(Libraries::Materials::Descriptor::MaterialDescriptorListPtr modifiedMaterials);
    void materialsUpdated();
    void directionIndicatorChanged();

public slots:
    void onEnvironmentMapLoadedUI(std::shared_ptr<LUMERIX::mview::Texture> environmentMap,
                                  boost::filesystem::path path);
    virtual void onObjectsLoadedUI(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr loadedObjects,
                                   bool continued, bool completed,
                                   Libraries::ViewerLibrary::Control::Data::SceneRequestPtr loadRequest);
    void onObjectQuestionOccurredUI(Libraries::ViewerLibrary::Control::Messages::LoadObjectMessagePtr objectMessage);
    void onMaterialDataLoadedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr loadedMaterials,
                                int loadedMaterialsIndex,
                                Libraries::ViewerLibrary::Control::Data::SceneRequestPtr loadRequest);
    void onFileOrDirectoryChangedUI(Libraries::Monitoring::FileSystemMonitoringReportPtr report);
    // A material renamed in its file: the scene's equal descriptors take the
    // new display name (and node name), each with materialsUpdated.
    void onMaterialRenamedUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material,
                             std::wstring newMaterialDisplayName, std::string newMaterialNodeName);

protected:
    void applyPendingContent() override;
    // Runs `apply` now when the scene is free, later when it is locked; for
    // derived view models' handling of the control's results.
    void whenUnlocked(std::function<void()> apply);

private:
    void addLoadedMaterials(const Materials::Descriptor::MaterialDescriptorListPtr& loaded, int index,
                            const Control::Data::SceneRequestPtr& request);
    void replaceMaterials(const Materials::Descriptor::MaterialDescriptorListPtr& loaded,
                          const Control::Data::SceneRequestPtr& request);
    std::optional<int> addMaterialToScene(const Materials::Descriptor::MaterialDescriptorPtr& descriptor,
                                          std::optional<int> position, LUMERIX::mview::SceneObject* target);
    std::optional<int> insertListedMaterial(const Materials::Descriptor::MaterialDescriptorPtr& descriptor,
                                            std::optional<int> position);
    void assignMaterialToObject(const Materials::Descriptor::MaterialDescriptorPtr& descriptor,
                                LUMERIX::mview::SceneObject* target);
    std::shared_ptr<LUMERIX::mview::Material> createDefaultMaterial();
    void applyObjectName(const Scenes::Descriptor::SceneObjectDescriptorPtr& descriptor);
    void updateSceneObjectsFromList();
    void updateSceneMaterialsFromList();
    bool canEdit() const;

    int m_objectInsertIndex = 0;
    std::optional<int> m_materialInsertIndex = 0;
    int m_directionIndicator = 0;
    std::array<double, 3> m_objectAngles{{0.0, 0.0, 0.0}};
    std::deque<std::function<void()>> m_pendingContent;
    std::vector<boost::signals2::scoped_connection> m_editConnections;
};

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
