#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Viewer/ViewModel/Base/CheckerBack.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/SceneObject.h>

#include <utility>
#include <vector>

namespace Vistrel::Viewer::ViewModel::Rendering {

namespace ViewModels = Libraries::ViewerLibrary::ViewModel::Rendering;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Libraries::ViewerLibrary::Control::Data::SceneRequestPtr;

namespace {

ViewModels::SceneRenderingSettings renderingSettings()
{
    ViewModels::SceneRenderingSettings settings;
    // Relative: joined to the executable's folder where it is read, so the
    // map is found whatever the working directory.
    settings.environment.defaultEnvironmentMap = L"Data/Scenes/Default Environment.exr";
    settings.environment.saveEnvironmentMap = true;
    settings.environment.renderPreview = false;
    settings.environment.updatePreview = false;
    settings.settingsGroup = QStringLiteral("Rendering");
    settings.sceneFileExtension = L".mvs";
    settings.templateScenePath = L"Data/Scenes/Default Scene.mvs";
    settings.environmentObjectsFile.clear();
    return settings;
}

std::wstring defaultScenePath()
{
    return Libraries::Basics::pathInExecutableDirectory(L"Data/Scenes/Default Scene.mvs");
}

// Whether the error is the refusal of the scene file `path` as not checked
// (LoadSceneDataController names the scene file).
bool refusesAsNotChecked(const Libraries::Control::Messages::ErrorMessagePtr& message, const std::wstring& path)
{
    using Libraries::Basics::Exceptions::FilesystemException;
    const auto* refusal = message ? dynamic_cast<const FilesystemException*>(message->exception().get()) : nullptr;
    return refusal && refusal->code() == Libraries::Basics::Exceptions::FilesystemExceptionCode::FileNotChecked &&
           refusal->path() == path;
}

} // namespace

void RenderingViewModel::setFirstFrameHandler(std::function<void()> handler)
{
    m_firstFrameHandler = std::move(handler);
    if (m_firstFrameShown && m_firstFrameHandler)
        std::exchange(m_firstFrameHandler, nullptr)();
}

void RenderingViewModel::firstFrameShown()
{
    m_firstFrameShown = true;
    if (m_firstFrameHandler)
        std::exchange(m_firstFrameHandler, nullptr)();
}

RenderingViewModel::RenderingViewModel(Libraries::ViewerLibrary::Control::ScenesControl* scenesControl)
    : SceneRenderingEditViewModel(scenesControl, renderingSettings())
{
    // Written at every start, so that the settings file always shows the
    // options the viewer renders with.
    setEnvironmentBrightnessNormalization(true);
    setEnvironmentChromaticAdaptation(false);

    // Requests run in order: a scene asked for after the default one (loaded
    // or made by the user) settles it, and the next scene that arrives while
    // it is loading is it.
    connect(this, &SceneRenderingBaseViewModel::sceneAboutToBeLoaded, this, [this] {
        m_defaultScene = m_loadingDefaultScene ? DefaultScene::Loading : DefaultScene::Settled;
        m_checkerBackMeanwhile = false;
    });
    connect(this, &SceneRenderingBaseViewModel::sceneLoaded, this, [this] { m_defaultScene = DefaultScene::Settled; });
    if (scenesControl) {
        // On the control's thread: only the poster's call touches this
        // object, on its own thread.
        m_notChecked = scenesControl->errorOccurred().connect(
            [this, post = guiPoster(), path = defaultScenePath()](
                const Libraries::Control::Messages::ErrorMessagePtr& message) {
                if (refusesAsNotChecked(message, path))
                    post([this] { onDefaultSceneNotChecked(); });
            });
    }
    // Which files the gate hands over does not matter: the scene's own may
    // be among them or not.
    m_checkerBack =
        Base::whenCheckerBack(guiReceiver(), [this](const std::vector<std::wstring>&) { onCheckerBack(); });
}

RenderingViewModel::~RenderingViewModel()
{
    m_checkerBack.reset();
    m_notChecked.disconnect();
}

void RenderingViewModel::loadDefaultScene()
{
    m_loadingDefaultScene = true;
    loadScene(defaultScenePath());
    m_loadingDefaultScene = false;
}

void RenderingViewModel::readDefaultSceneAhead()
{
    readSceneAhead(defaultScenePath());
}

void RenderingViewModel::onDefaultSceneNotChecked()
{
    if (m_defaultScene != DefaultScene::Loading)
        return;
    m_defaultScene = DefaultScene::NotChecked;
    if (std::exchange(m_checkerBackMeanwhile, false))
        loadDefaultScene();
}

void RenderingViewModel::onCheckerBack()
{
    if (m_defaultScene == DefaultScene::Loading)
        m_checkerBackMeanwhile = true;
    else if (m_defaultScene == DefaultScene::NotChecked)
        loadDefaultScene();
}

void RenderingViewModel::onObjectsLoadedUI(SceneObjectDescriptorListPtr loadedObjects, bool continued,
                                           bool completed, SceneRequestPtr /*request*/)
{
    // A batch that finds the scene locked (a preparation or a save holds it)
    // waits for its release instead of being lost.
    whenUnlocked([this, loadedObjects = std::move(loadedObjects), continued, completed] {
        if (!hasSceneData() || isSceneLocked())
            return;
        if (!continued)
            m_replaced = false;
        // Files that gave nothing (missing, broken) must not cost the user
        // the objects shown: only objects that arrived replace them.
        if (!loadedObjects || loadedObjects->empty()) {
            if (completed && m_replaced) {
                synchronizeSceneObjects();
                emit objectsAdded();
            }
            return;
        }
        std::vector<std::shared_ptr<LUMERIX::mview::Material>> materials;
        for (const auto& entry : objectList().entries()) {
            const auto& descriptor = entry->descriptor();
            if (descriptor && descriptor->sceneObject && descriptor->sceneObject->material)
                materials.push_back(descriptor->sceneObject->material);
        }
        if (materials.empty()) {
            if (auto fallback = defaultMaterial())
                materials.push_back(std::move(fallback));
        }
        if (!materials.empty()) {
            std::size_t next = 0;
            for (const auto& descriptor : *loadedObjects) {
                if (!descriptor || !descriptor->sceneObject || descriptor->sceneObject->material)
                    continue;
                descriptor->sceneObject->material = materials[next];
                descriptor->sceneObject->notifyMaterialChanged();
                next = (next + 1) % materials.size();
            }
        }
        if (!m_replaced)
            objectList().reset();
        m_replaced = true;
        objectList().insertObjects(loadedObjects, 0);
        if (completed) {
            synchronizeSceneObjects();
            emit objectsAdded();
        }
    });
}

} // namespace Vistrel::Viewer::ViewModel::Rendering
