// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include <Viewer/View/Rendering/RenderingView.h>

#include <Viewer/View/Rendering/SceneMenu.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/View/Rendering/SceneToolBar.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/View/Widgets/ShrinkBox.h>

#include <LUMERIX/mview/SceneObject.h>

#include <QGridLayout>
#include <QPoint>
#include <QSettings>

#include <algorithm>

namespace Vistrel::Viewer::View::Rendering {

using Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr;
using Libraries::ViewerLibrary::Control::Data::SceneStatus;
using Libraries::ViewerLibrary::Control::Data::SceneStatusPtr;
using Libraries::ViewerLibrary::View::Scene::SceneRenderingMainView;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingBaseViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel;

namespace {

const QString antiAliasingKey = QStringLiteral("Rendering/AntiAliasing");
constexpr int kLoadProgressId = 1;
// In milliseconds, handed to the tool bar together with the id when a load starts.
constexpr int kLoadProgressDelayMs = 1000;
// Texture scales never reach 0: the texture would cover nothing.
constexpr double kMinimumTextureScale = 0.001;

} // namespace

// The tool bar, the menu and the 3-D view are built and wired first, then the stored option is
// applied, and the view model's signals are connected after that. The last call fills in the
// controls that would otherwise wait for the first signal.
RenderingView::RenderingView(ViewModel::Rendering::RenderingViewModel* renderingViewModel,
                             ViewModel::Materials::MaterialsViewModel* materialsViewModel)
    : SceneRenderingMainView(renderingViewModel),
      m_renderingViewModel(renderingViewModel),
      m_materialsViewModel(materialsViewModel),
      m_toolBar(new SceneToolBar),
      m_menu(std::make_unique<SceneMenu>())
{
    QGridLayout* grid = layout();
    grid->setContentsMargins(4, 6, 12, 12);
    // Row 1, the 3-D view, takes all spare height, so the tool bar's row keeps to its own.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    grid->addWidget(
        new Libraries::View::Widgets::ShrinkBox<SceneToolBar>(m_toolBar, QSizePolicy::Expanding, QSizePolicy::Minimum),
        0, 0);
    setToolBar(m_toolBar);
    m_sceneRenderingView = new SceneRenderingView(renderingViewModel, this);
    grid->addWidget(m_sceneRenderingView, 1, 0);
    setRenderingView(m_sceneRenderingView);

    connect(m_toolBar, &SceneToolBar::menuButtonClicked, this, &RenderingView::onMenuButtonClicked);
    connect(m_toolBar, &SceneToolBar::textureScaleChanged, this, &RenderingView::onTextureScaleChanged);
    connect(m_toolBar, &SceneToolBar::exposureChanged, this, &SceneRenderingMainView::onExposureChanged);
    connect(m_menu.get(), &SceneMenu::antiAliasingOptionChanged, this, &RenderingView::onAntiAliasingOptionChanged);
    connect(m_menu.get(), &SceneMenu::flipTextureCoordinatesActionTriggered, this,
            &RenderingView::onFlipTextureCoordinatesActionTriggered);
    connect(m_menu.get(), &SceneMenu::screenshotActionTriggered, this,
            &SceneRenderingMainView::onScreenshotActionTriggered);

    // Restoring blocks the action's signal, so onAntiAliasingOptionChanged does not run and the
    // view model has to be given the value by hand below. Saving at once writes the key even when
    // it was missing, with the default false.
    restoreAntiAliasing();
    m_menu->setSceneState(m_renderingViewModel->currentSceneData() != nullptr, m_renderingViewModel->isSceneLocked());
    m_renderingViewModel->setAntiAliasing(m_menu->isAntiAliasingChecked());
    saveAntiAliasing();

    using VM = SceneRenderingEditViewModel;
    connect(m_renderingViewModel, &VM::sceneLoaded, this, &RenderingView::onSceneUpdated);
    connect(m_renderingViewModel, &VM::sceneSaved, this, &RenderingView::onSceneUpdated);
    connect(m_renderingViewModel, &VM::sceneCleared, this, &RenderingView::onSceneUpdated);
    // The lock state is connected twice: to onSceneUpdated for the screenshot action, and further
    // down to onObjectsUpdated for the texture scale and the flip action.
    connect(m_renderingViewModel, &VM::sceneLockStateChanged, this, &RenderingView::onSceneUpdated);
    connect(m_renderingViewModel, &VM::objectsAdded, this, &RenderingView::onObjectsUpdated);
    connect(m_renderingViewModel, &VM::objectsRemoved, this, &RenderingView::onObjectsUpdated);
    connect(m_renderingViewModel, &VM::objectUpdated, this, &RenderingView::onObjectsUpdated);
    connect(m_renderingViewModel, &VM::sceneLockStateChanged, this, &RenderingView::onObjectsUpdated);
    connect(m_renderingViewModel, &VM::objectsSelectionChanged, this, &RenderingView::onObjectsSelectionChanged);
    // The materials pane is optional. Without its view model or its list this direction of the
    // link is not connected, and the rest of the page works as before.
    if (m_materialsViewModel && m_materialsViewModel->materialList())
        connect(m_materialsViewModel->materialList().get(),
                &Libraries::Materials::MaterialLists::MaterialList::selectedMaterialsChanged, this,
                &RenderingView::onMaterialsSelectionChanged);
    auto& objects = m_renderingViewModel->objectList();
    connect(&objects, &Libraries::Scenes::ObjectLists::SceneObjectList::selectedObjectsChanged, this,
            &RenderingView::onObjectsUpdated);
    connect(&objects, &Libraries::Scenes::ObjectLists::SceneObjectList::objectCountChanged, this,
            &RenderingView::onObjectsUpdated);
    connect(m_sceneRenderingView, &SceneRenderingView::preparationStatusChanged, this,
            &SceneRenderingMainView::onPreparationStatusChanged);
    connect(m_sceneRenderingView, &SceneRenderingView::fullScreenModeTriggered, this,
            &SceneRenderingMainView::onFullScreenModeTriggered);
    // No signal has reported the objects already in the list, so the scale and the enabled states
    // are set once here.
    onObjectsUpdated();
}

// Defined here, where SceneMenu is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
RenderingView::~RenderingView() = default;

void RenderingView::restoreAntiAliasing()
{
    m_menu->setAntiAliasingChecked(QSettings().value(antiAliasingKey, false).toBool());
}

void RenderingView::saveAntiAliasing()
{
    QSettings().setValue(antiAliasingKey, m_menu->isAntiAliasingChecked());
}

// Returns a copy, so a caller can loop over it while its own changes make the list or the
// selection change.
std::vector<SceneObjectListEntryPtr> RenderingView::selectedOrAllObjects() const
{
    const auto& objects = m_renderingViewModel->objectList();
    return objects.selection().empty() ? objects.entries() : objects.selection();
}

// Entries without a descriptor or a scene object are neither summed nor counted: scales 1.0 and
// 3.0 beside an empty entry give 4.0 / 2 = 2.0. With nothing counted the result is 0.0 instead of
// a division by zero.
double RenderingView::meanTextureScale(const std::vector<SceneObjectListEntryPtr>& entries)
{
    double sum = 0.0;
    int count = 0;
    for (const auto& entry : entries) {
        if (entry && entry->descriptor() && entry->descriptor()->sceneObject) {
            sum += entry->descriptor()->sceneObject->getTextureScale();
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

void RenderingView::onSceneUpdated()
{
    m_menu->setSceneState(m_renderingViewModel->currentSceneData() != nullptr, m_renderingViewModel->isSceneLocked());
}

// Several objects show their mean in the tool bar. With no objects at all the last number stays
// there, but the field is disabled.
void RenderingView::onObjectsUpdated()
{
    const auto objects = selectedOrAllObjects();
    if (!objects.empty())
        m_toolBar->setTextureScale(meanTextureScale(objects));
    m_toolBar->setTextureScaleEnabled(!objects.empty());
    m_menu->setFlipEnabled(!objects.empty());
}

// The tool bar holds a mean, so the edit is applied as a shift and not as a value for each object.
// With scales 1.0 and 3.0 the mean is 2.0; entering 2.5 gives a shift of 0.5 and scales of 1.5 and
// 3.5.
void RenderingView::onTextureScaleChanged()
{
    const auto objects = selectedOrAllObjects();
    if (objects.empty())
        return;
    // Every object moves by the same amount, so that their differences stay.
    const double shift = m_toolBar->textureScale() - meanTextureScale(objects);
    // The shift is fixed before the loop, because each object that is set changes the mean. The
    // lower limit can shrink the differences: entering 0.5 for scales 1.0 and 3.0 shifts by -1.5,
    // which gives 0.001 instead of -0.5, and 1.5.
    for (const auto& entry : objects) {
        if (!entry || !entry->descriptor() || !entry->descriptor()->sceneObject)
            continue;
        const auto& object = entry->descriptor()->sceneObject;
        m_renderingViewModel->setObjectTextureUnitSize(
            object, std::max(double(object->getTextureScale()) + shift, kMinimumTextureScale));
    }
}

// Each object inverts its own state, so a mixed selection stays mixed: flipped and unflipped
// become unflipped and flipped. The double-sided option is passed back as it was, since the call
// sets both.
void RenderingView::onFlipTextureCoordinatesActionTriggered()
{
    for (const auto& entry : selectedOrAllObjects()) {
        if (!entry || !entry->descriptor() || !entry->descriptor()->sceneObject)
            continue;
        const auto& object = entry->descriptor()->sceneObject;
        m_renderingViewModel->setObjectOptions(entry->descriptor(), !object->isTextureFlipped(),
                                               object->isDoubleSided(), false, false);
    }
}

void RenderingView::onAntiAliasingOptionChanged()
{
    m_renderingViewModel->setAntiAliasing(m_menu->isAntiAliasingChecked());
    saveAntiAliasing();
}

void RenderingView::onMenuButtonClicked(QRect menuButtonRect)
{
    // The rectangle is in the tool bar's coordinates. QRect's bottom is top + height - 1, so a
    // button at (10, 5) of size 20 x 20 has its bottom left at (10, 24), and the menu opens at
    // (10, 28) before mapping.
    m_menu->popup(this, m_toolBar->mapToGlobal(menuButtonRect.bottomLeft() + QPoint(0, 4)));
}

void RenderingView::onLoadStatusChanged(SceneStatusPtr loadStatus)
{
    // Saves have their own display; item names and counts are not shown.
    if (!loadStatus || loadStatus->kind == SceneStatus::WriteScene)
        return;
    // Start, text and stop must use the same id, or the progress shown would not be the one that
    // ends. States other than these two leave it as it is.
    if (loadStatus->state == SceneStatus::Started) {
        m_toolBar->startProgress(kLoadProgressId, kLoadProgressDelayMs);
        m_toolBar->setProgressText(kLoadProgressId, tr("Loading..."));
    } else if (loadStatus->state == SceneStatus::Finished) {
        m_toolBar->stopProgress(kLoadProgressId);
    }
}

// Objects that share a selected material are selected together. The tool bar still follows,
// because onObjectsUpdated does not look at m_syncing.
void RenderingView::onMaterialsSelectionChanged()
{
    if (m_syncing || !m_materialsViewModel || !m_materialsViewModel->materialList())
        return;
    Libraries::Materials::Descriptor::MaterialDescriptorList materials;
    for (const auto& entry : m_materialsViewModel->materialList()->selection())
        if (entry && entry->descriptor())
            materials.push_back(entry->descriptor());
    std::vector<std::shared_ptr<LUMERIX::mview::SceneObject>> objects;
    for (const auto& descriptor : m_renderingViewModel->findObjectsWithMaterials(materials))
        if (descriptor && descriptor->sceneObject)
            objects.push_back(descriptor->sceneObject);
    // Selecting objects can report back to onObjectsSelectionChanged while the call runs. Without
    // the flag that would select all materials of these objects and replace the user's pick.
    m_syncing = true;
    m_renderingViewModel->selectObjects(objects);
    m_syncing = false;
    rememberLinkedObjects();
}

// The opposite direction to onMaterialsSelectionChanged. Changes during a drag over the view are
// not passed on, so the materials pane keeps its selection meanwhile.
void RenderingView::onObjectsSelectionChanged()
{
    if (m_syncing || !m_materialsViewModel || m_sceneRenderingView->isDragging())
        return;
    // Loading a scene clears its selection even when nothing was selected:
    // taken as a selection of no objects it would drop the pane's pick, and
    // with it the current item the arrow keys go on from.
    if (objectsAsLinked())
        return;
    const auto materials = m_renderingViewModel->findMaterialsOfObjects(m_renderingViewModel->objectList().selection());
    m_syncing = true;
    m_materialsViewModel->selectMaterials(materials);
    m_syncing = false;
    rememberLinkedObjects();
}

// Compares by identity and order: objects A, B linked and B, A selected count as different. Two
// empty selections count as the same.
bool RenderingView::objectsAsLinked() const
{
    const auto& selection = m_renderingViewModel->objectList().selection();
    if (selection.size() != m_linkedObjects.size())
        return false;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        // The nullptr branch makes the whole expression a temporary shared_ptr, which the const
        // reference keeps alive for this pass.
        const auto& object = selection[i] && selection[i]->descriptor() ? selection[i]->descriptor()->sceneObject
                                                                        : nullptr;
        // A linked object that has been destroyed locks to null and matches nothing, so a new
        // object at the same address is not taken for it.
        if (!object || object != m_linkedObjects[i].lock())
            return false;
    }
    return true;
}

// Called after either direction has made its selection, and reads back what is selected now
// instead of what was asked for. An entry without an object is stored as an empty pointer, which
// keeps sizes and positions in step with the selection.
void RenderingView::rememberLinkedObjects()
{
    m_linkedObjects.clear();
    for (const auto& entry : m_renderingViewModel->objectList().selection())
        m_linkedObjects.push_back(entry && entry->descriptor() ? entry->descriptor()->sceneObject : nullptr);
}

} // namespace Vistrel::Viewer::View::Rendering
