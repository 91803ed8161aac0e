/*
 * Connects a scene page's tool bar and file dialogs with the scene view model and the 3D view.
 * User actions turn into view model calls (new, load, save, clear, screenshot), and the status
 * signals coming back drive the progress and the scene name shown in the tool bar. Exposure and
 * the current screen's tone mapping are combined into one settings record that is handed to the
 * view model on every change of either. The tool bar has to exist before initialize() or the first
 * signal. A full-screen switch asked for during a preparation waits until the view hands the
 * preparation back.
 */
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingMainView.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/System/Trace.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneOrigin.h>
#include <Libraries/View/Dialogs/SaveFileDialog.h>
#include <Libraries/View/Helpers/ScreenHelper.h>
#include <Libraries/View/Helpers/WindowHelpers.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingBaseView.h>
#include <Libraries/ViewerLibrary/View/Rendering/ViewMetaTypes.h>
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <LUMERIX/utils/Texture.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Libraries::ViewerLibrary::View::Scene {

using Control::Data::SceneStatus;
using Control::Data::SceneStatusPtr;
using Rendering::PreparationStatus;
using Rendering::PreparationStatusPtr;
namespace Paths = Libraries::Basics;

namespace {

QString toQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

QString nativePath(const std::wstring& path)
{
    return QDir::toNativeSeparators(toQString(path));
}

// The folder of a chosen file, as stored in the settings.
QString folderOf(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

// The file name's extension from its last dot, with the dot; empty without
// one.
QString extensionOf(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot);
}

// The path with its extension replaced (a missing one added).
std::wstring withExtension(const std::wstring& path, const std::wstring& extension)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::size_t dot = path.find_last_of(L'.');
    // A dot counts only behind the last separator. In "C:\v1.2\scene" the last dot is at 5 and the
    // last separator at 7, so the name has no extension and one is appended instead of cutting the
    // path at the folder.
    const bool hasDot = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    std::wstring result = hasDot ? path.substr(0, dot) : path;
    // Accepts the extension with or without its dot: "abc" and ".abc" give the same result. An
    // empty one just strips the old extension.
    if (!extension.empty() && extension.front() != L'.')
        result += L'.';
    return result + extension;
}

std::wstring fileNameOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The path of the scene's file origin; empty without one.
std::wstring originPath(const Scenes::Descriptor::SceneDataDescriptor& scene)
{
    // The cast gives null both for a scene without an origin and for an origin that is not a file,
    // so callers see an empty path in either case.
    const auto* origin = dynamic_cast<const Scenes::Descriptor::FileSceneOrigin*>(scene.origin.get());
    return origin ? origin->path() : std::wstring();
}

} // namespace

SceneRenderingMainView::SceneRenderingMainView(ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel)
    : m_viewModel(viewModel)
{
    Rendering::registerViewMetaTypes();
    using VM = ViewModel::Rendering::SceneRenderingBaseViewModel;
    // Loading, saving and clearing share one slot, which asks the view model for its current scene
    // instead of relying on which signal came.
    connect(viewModel, &VM::sceneLoaded, this, &SceneRenderingMainView::onSceneUpdated);
    connect(viewModel, &VM::sceneSaved, this, &SceneRenderingMainView::onSceneUpdated);
    connect(viewModel, &VM::sceneCleared, this, &SceneRenderingMainView::onSceneUpdated);
    // Through the virtual call, so that a derived page's override receives it.
    connect(viewModel, &VM::loadStatusChanged, this,
            [this](SceneStatusPtr status) { onLoadStatusChanged(std::move(status)); });
    connect(viewModel, &VM::saveStatusChanged, this, &SceneRenderingMainView::onSaveStatusChanged);
}

SceneRenderingMainView::~SceneRenderingMainView()
{
    m_screen.clear();
}

// Every stored value goes under the view model's settings group, as in "<group>/Exposure", so
// pages with different groups keep separate exposures and folders.
QString SceneRenderingMainView::settingsKey(const char* key) const
{
    return m_viewModel->settings().settingsGroup + "/" + QString::fromLatin1(key);
}

void SceneRenderingMainView::initialize()
{
    // The order matters: onExposureChanged() at the end reads the exposure from the tool bar and
    // the tone mapping from m_screen, so both have to be in place by then.
    restoreExposure();
    if (QWindow* window = Libraries::View::Helpers::windowHandle(mainWindowWidget())) {
        m_screen = window->screen();
        // A unique connection, so that a second initialize() on the same window does not make the
        // slot run twice per change.
        connect(window, &QWindow::screenChanged, this, &SceneRenderingMainView::onScreenChanged,
                Qt::UniqueConnection);
    }
    onExposureChanged();
}

QWidget* SceneRenderingMainView::mainWindowWidget() const
{
    QWidget* main = Libraries::View::Helpers::mainWindow();
    return main ? main : window();
}

void SceneRenderingMainView::restoreExposure()
{
    const double exposure = QSettings().value(settingsKey("Exposure"), 0.8).toDouble();
    m_toolBar->setExposure(exposure);
    // Set only after the stored value has reached the tool bar. Until then saveExposure() writes
    // nothing, so an exposure change arriving early cannot replace the stored value with the tool
    // bar's initial one.
    m_exposureRestored = true;
}

void SceneRenderingMainView::saveExposure()
{
    if (m_exposureRestored)
        QSettings().setValue(settingsKey("Exposure"), m_toolBar->exposure());
}

bool SceneRenderingMainView::stopPreparation()
{
    // True also when there is no view, since nothing is left to stop; false only when the thread's
    // stop() reports that it did not end.
    if (!m_renderingView || m_renderingView->preparationThread().stop())
        return true;
    // For the trace of a run that ends without its static destructors, as
    // the control threads' stops report theirs.
    Libraries::Basics::trace("stop gave up waiting for the 3-D view's preparation");
    return false;
}

// A missing scene and a scene with an empty name both show the "No scene" text.
void SceneRenderingMainView::onSceneUpdated()
{
    const Scenes::Descriptor::SceneDataDescriptorPtr scene = m_viewModel->currentSceneData();
    QString name;
    if (scene)
        name = toQString(scene->name);
    m_toolBar->setSceneName(name.isEmpty() ? tr("No scene") : name);
}

void SceneRenderingMainView::onLoadStatusChanged(SceneStatusPtr loadStatus)
{
    // The write kinds belong to onSaveStatusChanged(). Both slots drive the same progress entry,
    // so this test keeps one status from being handled twice.
    if (!loadStatus || loadStatus->kind == SceneStatus::WriteScene || loadStatus->kind == SceneStatus::WriteScreenshot)
        return;
    switch (loadStatus->state) {
    case SceneStatus::Started:
        // The delay is handed to the tool bar along with the id; the text is set right away and
        // replaced by each following item.
        m_toolBar->startProgress(kSceneProgressId, kProgressDelayMilliseconds);
        m_toolBar->setProgressText(kSceneProgressId, loadStatus->kind == SceneStatus::LoadEnvironmentObjects
                                                         ? tr("Loading environment objects...")
                                                         : tr("Loading %1").arg(nativePath(loadStatus->path)));
        break;
    case SceneStatus::Item:
        // The index counts from 0 and is shown from 1: index 0 of 4 reads "1 of 4". The minimum
        // keeps a closing index of 4 at "4 of 4".
        m_toolBar->setProgressText(kSceneProgressId, tr("Loading %1 (%2 of %3)")
                                                         .arg(nativePath(loadStatus->path))
                                                         .arg(std::min(loadStatus->index + 1, loadStatus->count))
                                                         .arg(loadStatus->count));
        break;
    case SceneStatus::Finished:
        m_toolBar->stopProgress(kSceneProgressId);
        break;
    default:
        break;
    }
}

// The counterpart of onLoadStatusChanged() for the two write kinds. Only start and finish matter
// here; other states leave the progress as it is.
void SceneRenderingMainView::onSaveStatusChanged(SceneStatusPtr saveStatus)
{
    if (!saveStatus ||
        (saveStatus->kind != SceneStatus::WriteScene && saveStatus->kind != SceneStatus::WriteScreenshot))
        return;
    if (saveStatus->state == SceneStatus::Started) {
        m_toolBar->startProgress(kSceneProgressId, kProgressDelayMilliseconds);
        m_toolBar->setProgressText(kSceneProgressId, tr("Saving %1").arg(nativePath(saveStatus->path)));
    } else if (saveStatus->state == SceneStatus::Finished) {
        m_toolBar->stopProgress(kSceneProgressId);
    }
}

// Turns the engine's English status into a translated text. Anything not recognised, including an
// empty message, becomes the general "Preparing..." text, so an engine wording unknown here never
// reaches the user.
QString SceneRenderingMainView::preparationText(const std::wstring& engineStatus)
{
    // "<start>(<step>/<steps>)...", the engine's form of a numbered step.
    const QString status = QString::fromStdWString(engineStatus);
    // "Prefiltering environment (2/6)..." yields the start "Prefiltering environment" and the
    // numbers 2 and 6, shown as "2 of 6". The pattern is anchored at both ends, so text after the
    // dots prevents a match.
    const QRegularExpression numbered(QStringLiteral("^(.*) \\((\\d+)/(\\d+)\\)\\.\\.\\.$"));
    const QRegularExpressionMatch match = numbered.match(status);
    if (match.hasMatch()) {
        const QString start = match.captured(1);
        if (start == QLatin1String("Prefiltering environment"))
            return tr("Filtering the environment for the lighting (%1 of %2)...")
                .arg(match.captured(2), match.captured(3));
        if (start == QLatin1String("Loading prefiltered environment"))
            return tr("Reading the filtered environment (%1 of %2)...").arg(match.captured(2), match.captured(3));
    }
    // The unnumbered form carries further details after "with", hence a test of the beginning
    // only.
    if (status.startsWith(QLatin1String("Prefiltering environment with ")))
        return tr("Filtering the environment for the lighting...");
    return tr("Preparing...");
}

void SceneRenderingMainView::onPreparationStatusChanged(PreparationStatusPtr preparationStatus)
{
    // A null status and every state other than Preparing end the progress, so a preparation that
    // stops for whatever reason does not leave it standing.
    if (preparationStatus && preparationStatus->state == PreparationStatus::Preparing) {
        // The first report of a preparation starts the progress; later ones
        // say what it is doing now.
        if (preparationStatus->message.empty())
            m_toolBar->startProgress(kPreparationProgressId, kProgressDelayMilliseconds);
        m_toolBar->setProgressText(kPreparationProgressId, preparationText(preparationStatus->message));
    } else {
        m_toolBar->stopProgress(kPreparationProgressId);
    }
}

ViewModel::Basics::ToneMappingSettings SceneRenderingMainView::screenToneMappingSettings() const
{
    // A vanished screen (null) gives the primary screen's helper.
    const std::shared_ptr<Libraries::View::Helpers::ScreenHelper> helper =
        Libraries::View::Helpers::ScreenHelper::instance(m_screen.data());
    // Without a helper for the screen the default record is used; the exposure is still applied to
    // it by onExposureChanged().
    return helper ? helper->toneMappingSettings() : ViewModel::Basics::ToneMappingSettings();
}

// Also called when no exposure changed, by initialize() and onScreenChanged(), because the whole
// record has to be rebuilt for another screen.
void SceneRenderingMainView::onExposureChanged()
{
    const double exposure = m_toolBar->exposure();
    ViewModel::Basics::ToneMappingSettings settings = screenToneMappingSettings();
    // The scale is e^(2x - 1), so equal steps of the control multiply the brightness by equal
    // factors. 0.5 is neutral with a scale of 1, the default 0.8 gives e^0.6, about 1.82, and 0
    // gives about 0.37. This replaces whatever scale the screen's record held.
    settings.scale = std::exp(2.0f * float(exposure) - 1.0f);
    m_viewModel->setToneMappingSettings(settings);
    saveExposure();
}

void SceneRenderingMainView::onNewActionTriggered()
{
    const std::wstring path = Paths::pathInExecutableDirectory(m_viewModel->settings().templateScenePath);
    m_viewModel->newScene(path, tr("New Scene").toStdWString());
}

void SceneRenderingMainView::onOpenActionTriggered()
{
    const QString folder = QSettings().value(settingsKey("SceneDirectory"), QString()).toString();
    const QString extension = toQString(m_viewModel->settings().sceneFileExtension);
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Open Scene"), folder, tr("Scene Files (*%1);;All Files (*.*)").arg(extension));
    // A cancelled dialog returns a null string; leaving here keeps the stored folder as it was.
    if (file.isNull())
        return;
    QSettings().setValue(settingsKey("SceneDirectory"), folderOf(file));
    m_viewModel->loadScene(file.toStdWString());
}

void SceneRenderingMainView::onSaveActionTriggered()
{
    const Scenes::Descriptor::SceneDataDescriptorPtr scene = m_viewModel->currentSceneData();
    if (!scene)
        return;
    const std::wstring path = originPath(*scene);
    // Overwrites without asking only when the scene came from a file outside the program's folder.
    // A scene without a file origin has an empty path and goes on to the dialog.
    if (!path.empty() && Paths::isOutsideExecutableDirectory(path)) {
        m_viewModel->saveScene(path);
        return;
    }
    // A scene of the program's folder (template, default scenes) is never
    // overwritten.
    onSaveAsActionTriggered();
}

void SceneRenderingMainView::onSaveAsActionTriggered()
{
    const Scenes::Descriptor::SceneDataDescriptorPtr scene = m_viewModel->currentSceneData();
    if (!scene)
        return;
    const std::wstring extension = m_viewModel->settings().sceneFileExtension;
    const std::wstring stored = QSettings().value(settingsKey("SceneDirectory"), QString()).toString().toStdWString();
    // The stored folder is the starting point. A scene file of the user's proposes its own path;
    // one from the program's folder keeps only its file name, moved into the stored folder if
    // there is one; a scene without a file uses its name.
    std::wstring proposal = stored;
    const std::wstring path = originPath(*scene);
    if (!path.empty()) {
        if (Paths::isOutsideExecutableDirectory(path))
            proposal = path;
        else if (!stored.empty())
            proposal = Paths::joinPath(stored, fileNameOf(path));
        else
            proposal = path;
    } else if (!scene->name.empty()) {
        // The extension is added here although withExtension() follows. For a scene named "Car
        // 1.2" that later call then replaces just the added extension; without it, ".2" would be
        // taken for one and the proposal would become "Car 1".
        proposal = Paths::joinPath(proposal, scene->name) + extension;
    }
    proposal = Paths::pathInDocumentsLocation(proposal);
    // A bare name (no scene folder stored yet) would be taken relative to
    // the working folder, which may be the program's: the documents folder.
    if (QDir::isRelativePath(toQString(proposal)))
        proposal = Paths::joinPath(Paths::documentsDirectory(), fileNameOf(proposal));
    // Last, so that a scene opened from a file with another extension is also proposed with the
    // one being saved.
    proposal = withExtension(proposal, extension);
    const QString file = Libraries::View::Dialogs::SaveFileDialog::getSaveFileName(
        Libraries::View::Helpers::topLevelWidget(this), tr("Save Scene As"), nativePath(proposal),
        tr("Scene Files (*%1)").arg(toQString(extension)));
    if (file.isEmpty())
        return;
    QSettings().setValue(settingsKey("SceneDirectory"), folderOf(file));
    m_viewModel->saveScene(file.toStdWString());
}

void SceneRenderingMainView::onScreenshotActionTriggered()
{
    const QString folder =
        QSettings().value(settingsKey("ScreenshotDirectory"), toQString(Paths::documentsDirectory())).toString();
    const QString proposal = QDir(folder).filePath(tr("Screenshot.hdr"));
    const QString file = Libraries::View::Dialogs::SaveFileDialog::getSaveFileName(
        Libraries::View::Helpers::topLevelWidget(this), tr("Save Screenshot"), proposal,
        tr("High Dynamic Range Images (*.hdr);;OpenEXR Images (*.exr);;PNG Images (*.png);;JPEG Images "
           "(*.jpg);;Bitmap Images (*.bmp)"));
    if (file.isEmpty())
        return;
    QSettings().setValue(settingsKey("ScreenshotDirectory"), folderOf(file));
    const QString extension = extensionOf(file);
    // Compared in lower case, so "shot.PNG" is accepted, while the message below shows the
    // extension as typed. A name without a dot has an empty extension and is refused too.
    const QString lower = extension.toLower();
    if (lower != ".hdr" && lower != ".exr" && lower != ".png" && lower != ".jpg" && lower != ".bmp") {
        QMessageBox::critical(this, tr("Error"), tr("The file extension \"%1\" is not supported.").arg(extension),
                              QMessageBox::Ok);
        return;
    }
    std::shared_ptr<LUMERIX::utils::TextureBase> image;
    // The two high dynamic range formats take the view's HDR grab, the other three its ordinary
    // picture.
    if (lower == ".hdr" || lower == ".exr")
        image = m_renderingView->grabHdrImage();
    else
        image = m_renderingView->grabImage();
    // While the scene is locked the view has no picture to give.
    if (!image || image->width() == 0 || image->height() == 0)
        return;
    m_viewModel->saveScreenshot(image, file.toStdWString());
}

void SceneRenderingMainView::onCloseActionTriggered()
{
    m_viewModel->clearScene();
}

// The screen decides the tone mapping, so moving the window to another one sends a new record with
// the exposure unchanged. A null screen is allowed.
void SceneRenderingMainView::onScreenChanged(QScreen* screen)
{
    m_screen = screen;
    onExposureChanged();
}

void SceneRenderingMainView::setRenderingView(Rendering::SceneRenderingBaseView* renderingView)
{
    // The null slot drops every connection of this signal to this page, so a replaced view can no
    // longer trigger a switch on its successor.
    if (m_renderingView)
        disconnect(m_renderingView, &Rendering::SceneRenderingBaseView::preparationHandedBack, this, nullptr);
    m_renderingView = renderingView;
    // A waiting switch was meant for the previous view and must not be applied to the new one.
    m_deferredFullScreen.reset();
    if (m_renderingView)
        connect(m_renderingView, &Rendering::SceneRenderingBaseView::preparationHandedBack, this,
                &SceneRenderingMainView::onPreparationHandedBack);
}

void SceneRenderingMainView::onFullScreenModeTriggered(bool fullScreenMode)
{
    if (!m_renderingView)
        return;
    // Meanwhile the view shows its last picture where it is, and the window
    // goes on painting.
    if (m_renderingView->isPreparing()) {
        // Only the latest request is kept: on, then off during one preparation leaves just off, to
        // be applied in onPreparationHandedBack().
        m_deferredFullScreen = fullScreenMode;
        return;
    }
    // A switch applied at once overrides an older one still waiting, which would otherwise undo it
    // later.
    m_deferredFullScreen.reset();
    applyFullScreenMode(fullScreenMode);
}

void SceneRenderingMainView::onPreparationHandedBack()
{
    // The request is emptied before it is applied, so it is carried out once even if the switch
    // leads back here. A waiting request implies a view: it is set only with one, and
    // setRenderingView() clears it.
    if (const std::optional<bool> mode = std::exchange(m_deferredFullScreen, std::nullopt))
        applyFullScreenMode(*mode);
}

void SceneRenderingMainView::applyFullScreenMode(bool fullScreenMode)
{
    // A switch and its reverse both asked for during one preparation.
    if (m_renderingView->isWindow() == fullScreenMode)
        return;
    if (fullScreenMode) {
        // Taken from the main window, so that the picture fills the screen the program is on.
        QScreen* target = Libraries::View::Helpers::screenOf(mainWindowWidget());
        m_renderingView->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        if (target) {
            // Asking for the id forces the native window into being; before that windowHandle()
            // may be null and the screen could not be set.
            m_renderingView->winId();
            if (QWindow* handle = m_renderingView->windowHandle())
                handle->setScreen(target);
            // Moved before it is shown, so that full screen is entered on the target screen and
            // not on the one at the old position.
            m_renderingView->move(target->geometry().topLeft());
        }
        m_renderingView->showFullScreen();
        // One pixel more than the screen, so that the compositor does not
        // take the window for an exclusive full-screen surface.
        const QSize size = target ? target->geometry().size() : m_renderingView->size();
        // After showFullScreen(), which sets the size itself. A screen of 1920 by 1080 gives a
        // window of 1920 by 1081.
        m_renderingView->resize(size.width(), size.height() + 1);
    } else {
        // Makes the view a child of its parent again. Changing the flags hides a widget, so it has
        // to be shown explicitly afterwards.
        m_renderingView->setWindowFlags(Qt::Widget);
        m_renderingView->showNormal();
    }
}

} // namespace Libraries::ViewerLibrary::View::Scene
