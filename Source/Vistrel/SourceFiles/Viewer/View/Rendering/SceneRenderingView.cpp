// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include <Viewer/View/Rendering/SceneRenderingView.h>

#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/View/Rendering/NavigationBar.h>
#include <Viewer/View/ViewerViewMetaTypes.h>
#include <Viewer/ViewModel/PathMetaType.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListMimeData.h>
#include <Libraries/Basics/System/Trace.h>
#include <Libraries/View/Helpers/PathConversions.h>

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <string>

namespace Vistrel::Viewer::View::Rendering {

using Libraries::Materials::MaterialListViews::MaterialListMimeData;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Libraries::Scenes::ObjectListViews::SceneObjectListMimeData;
using Libraries::ViewerLibrary::View::Basics::NavigationModeType;
using Libraries::ViewerLibrary::View::Basics::TargetModeType;
using Libraries::ViewerLibrary::View::Rendering::PreparationType;
using Libraries::ViewerLibrary::View::Rendering::SceneRenderingEditView;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr;
using Vistrel::Viewer::View::Environments::EnvironmentListMimeData;

namespace {

const char* const kObjectType = "Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr";
const char* const kEnvironmentType = "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr";
const char* const kPathType = "boost::filesystem::path";

// Descriptor type of a material catalog (a file of several materials).
constexpr int kCatalogType = 2;
// How long the notice of a refused drag stays once the drag has ended.
constexpr int kDropNoticeMilliseconds = 8000;
// The notice's distance from the view's lower edge and its greatest width.
constexpr int kDropNoticeMargin = 16;
constexpr int kDropNoticeMaximumWidth = 520;

// The lower-case extension with its dot.
std::wstring extensionOf(const boost::filesystem::path& path)
{
    return boost::algorithm::to_lower_copy(path.extension().wstring());
}

bool isEnvironmentMapExtension(const std::wstring& extension)
{
    return extension == L".exr" || extension == L".hdr";
}

bool isObjectExtension(const std::wstring& extension)
{
    return extension == L".obj";
}

// The one dropped file of a payload with exactly one URL.
bool singleFile(const QMimeData* data, boost::filesystem::path& path)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return false;
    path = Libraries::View::Helpers::toPath(urls.front().toLocalFile());
    return true;
}

} // namespace

SceneRenderingView::SceneRenderingView(ViewModel::Rendering::RenderingViewModel* viewModel, QWidget* parent)
    : SceneRenderingEditView(viewModel, parent), m_viewModel(viewModel)
{
    m_navigationBar = std::make_shared<NavigationBar>(this, this);
    setNavigationBar(m_navigationBar);
    setTargetMode(TargetModeType::Camera);
    setNavigationMode(NavigationModeType::Roll);
    connect(m_navigationBar.get(), &NavigationBar::fullScreenModeChanged, this,
            &SceneRenderingView::fullScreenModeTriggered);
    m_navigationBar->setPointLightModeEnabled(m_viewModel->pointLightMode());
    // The drops' queued requests carry these under the names below.
    registerViewerViewMetaTypes();
    connect(m_viewModel, &ViewModel::Rendering::RenderingViewModel::pointLightModeChanged, this,
            &SceneRenderingView::onPointLightModeChanged);
    m_dropNotice = new QLabel(this);
    m_dropNotice->setObjectName(QStringLiteral("dropNotice"));
    m_dropNotice->setWordWrap(true);
    m_dropNotice->setAlignment(Qt::AlignCenter);
    m_dropNotice->setMargin(10);
    m_dropNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropNotice->setStyleSheet(QStringLiteral("QLabel { background-color: rgb(40, 40, 40); color: white; "
                                               "border: 1px solid rgb(110, 110, 110); border-radius: 4px; }"));
    m_dropNotice->hide();
    m_dropNoticeTimer.setSingleShot(true);
    m_dropNoticeTimer.setInterval(kDropNoticeMilliseconds);
    connect(&m_dropNoticeTimer, &QTimer::timeout, m_dropNotice, &QWidget::hide);
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (m_firstFrame != FirstFrame::AwaitingSwap)
            return;
        m_firstFrame = FirstFrame::Traced;
        // The view's rectangle in its window, as a screenshot of the window
        // shows it.
        const QPoint at = mapTo(window(), QPoint(0, 0));
        // How much of the start went into filtering the environment: nothing
        // once its prefiltered levels are in the cache.
        Libraries::Basics::trace("environment filtering " +
                                 std::to_string(LUMERIX::mview::CubeMapTexture::filteringSeconds()) + " s");
        Libraries::Basics::trace("first frame " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                                 std::to_string(width()) + " " + std::to_string(height()));
        m_viewModel->firstFrameShown();
    });
}

SceneRenderingView::~SceneRenderingView() = default;

bool SceneRenderingView::canTakeDrops() const
{
    return m_viewModel->scene() && !m_viewModel->isSceneLocked();
}

bool SceneRenderingView::acceptsPayload(const QMimeData* data) const
{
    // Only our own lists' payloads are cast: a drag of another process
    // carrying the same format is a plain QMimeData.
    if (const auto* objects = qobject_cast<const SceneObjectListMimeData*>(data))
        return objects->entries().size() == 1;
    if (const auto* environments = qobject_cast<const EnvironmentListMimeData*>(data))
        return environments->entries().size() == 1;
    boost::filesystem::path path;
    if (!singleFile(data, path))
        return false;
    const std::wstring extension = extensionOf(path);
    return isObjectExtension(extension) || isEnvironmentMapExtension(extension);
}

QString SceneRenderingView::refusalNotice(const QMimeData* data) const
{
    // Refused by the material drop whatever the buttons: it puts one
    // material on an object, and a catalog is a file of several.
    const auto* materials = qobject_cast<const MaterialListMimeData*>(data);
    if (!canTakeDrops() || !materials || !materials->containsDescriptorType(kCatalogType))
        return QString();
    QString name;
    for (const auto& entry : materials->entries())
        if (entry && entry->descriptor() && entry->descriptor()->descriptorType() == kCatalogType) {
            name = QString::fromStdWString(entry->descriptor()->displayName());
            break;
        }
    return tr("\"%1\" is a material catalog: it holds several materials, and an object wears one. "
              "Open the catalog with a double-click in the materials list, then drag one of its "
              "materials onto the object.")
        .arg(name);
}

void SceneRenderingView::showDropNotice(const QString& text)
{
    m_dropNotice->setText(text);
    placeDropNotice();
    m_dropNotice->raise();
    m_dropNotice->show();
    m_dropNoticeTimer.start();
}

void SceneRenderingView::placeDropNotice()
{
    const int width = std::max(1, std::min(kDropNoticeMaximumWidth, this->width() - 2 * kDropNoticeMargin));
    const int height = m_dropNotice->heightForWidth(width);
    m_dropNotice->setGeometry((this->width() - width) / 2, this->height() - kDropNoticeMargin - height, width,
                              height);
}

void SceneRenderingView::endDragNotice()
{
    m_catalogDragRefused = false;
}

void SceneRenderingView::dragEnterEvent(QDragEnterEvent* event)
{
    const bool accept = canTakeDrops() && acceptsPayload(event->mimeData());
    if (accept)
        m_viewModel->clearObjectSelection();
    // The base marks the drag and takes material drags; it refuses every
    // other payload, so an accepted one is accepted again after it.
    SceneRenderingEditView::dragEnterEvent(event);
    if (accept) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    const QString notice = event->isAccepted() ? QString() : refusalNotice(event->mimeData());
    m_catalogDragRefused = !notice.isEmpty();
    if (m_catalogDragRefused) {
        forgetDrag();
        showDropNotice(notice);
    } else {
        m_dropNotice->hide();
    }
}

void SceneRenderingView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_catalogDragRefused) {
        // Released over the view, the refused drag ends with neither drop
        // nor leave: the notice stays while the pointer moves here and for a
        // while after the last move.
        m_dropNoticeTimer.start();
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // The base accepts a move only over an object for a material; ours drop
    // anywhere on the view.
    if (canTakeDrops() && acceptsPayload(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    SceneRenderingEditView::dragMoveEvent(event);
}

void SceneRenderingView::dragLeaveEvent(QDragLeaveEvent* event)
{
    SceneRenderingEditView::dragLeaveEvent(event);
    endDragNotice();
}

void SceneRenderingView::resizeEvent(QResizeEvent* event)
{
    SceneRenderingEditView::resizeEvent(event);
    if (m_dropNotice->isVisible())
        placeDropNotice();
}

void SceneRenderingView::dropEvent(QDropEvent* event)
{
    endDragNotice();
    bool taken = false;
    if (canTakeDrops()) {
        const QMimeData* data = event->mimeData();
        const auto* objects = qobject_cast<const SceneObjectListMimeData*>(data);
        const auto* environments = qobject_cast<const EnvironmentListMimeData*>(data);
        boost::filesystem::path path;
        if (objects) {
            if (objects->entries().size() == 1 && objects->entries().front()->descriptor()) {
                const SceneObjectDescriptorPtr descriptor = objects->entries().front()->descriptor();
                taken = QMetaObject::invokeMethod(this, "onObjectDropped", Qt::QueuedConnection,
                                                  QArgument<SceneObjectDescriptorPtr>(kObjectType, descriptor));
            }
        } else if (environments) {
            if (environments->entries().size() == 1 && environments->entries().front()->descriptor()) {
                const EnvironmentDescriptorPtr descriptor = environments->entries().front()->descriptor();
                taken = QMetaObject::invokeMethod(this, "onEnvironmentDropped", Qt::QueuedConnection,
                                                  QArgument<EnvironmentDescriptorPtr>(kEnvironmentType, descriptor));
            }
        } else if (singleFile(data, path)) {
            taken = QMetaObject::invokeMethod(this, "onFileDropped", Qt::QueuedConnection,
                                              QArgument<boost::filesystem::path>(kPathType, path));
        }
    }
    // The base ends the drag and assigns a dropped material; it refuses
    // every other payload.
    SceneRenderingEditView::dropEvent(event);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void SceneRenderingView::loadObject(const std::wstring& path)
{
    auto files = std::make_shared<Libraries::ViewerLibrary::Control::Data::SceneRequest::PathList>();
    files->push_back(std::make_shared<boost::filesystem::path>(path));
    m_viewModel->loadObjects(files, 0, true);
}

void SceneRenderingView::onObjectDropped(SceneObjectDescriptorPtr object)
{
    if (object)
        loadObject(object->filePath);
}

void SceneRenderingView::onEnvironmentDropped(EnvironmentDescriptorPtr environment)
{
    if (!environment)
        return;
    if (environment->pointLight)
        m_viewModel->setPointLightMode(true);
    else
        m_viewModel->loadEnvironmentMap(environment->path);
}

void SceneRenderingView::onFileDropped(boost::filesystem::path path)
{
    const std::wstring extension = extensionOf(path);
    if (isObjectExtension(extension))
        loadObject(path.wstring());
    else if (isEnvironmentMapExtension(extension))
        m_viewModel->loadEnvironmentMap(path.wstring());
}

void SceneRenderingView::onPointLightModeChanged()
{
    m_navigationBar->setPointLightModeEnabled(m_viewModel->pointLightMode());
}

void SceneRenderingView::onPreparationCompleted(PreparationType preparationType, bool success,
                                                std::wstring errorMessage, bool warning)
{
    const PreparationType passed =
        preparationType == PreparationType::ObjectsAdded ? PreparationType::SceneLoaded : preparationType;
    // The base draws the prepared scene at once: that frame is the first.
    const bool firstScene =
        success && preparationType == PreparationType::SceneLoaded && m_firstFrame == FirstFrame::AwaitingScene;
    if (firstScene)
        m_firstFrame = FirstFrame::AwaitingDraw;
    SceneRenderingEditView::onPreparationCompleted(passed, success, std::move(errorMessage), warning);
    if (firstScene) {
        // Drawn later when the base could not draw it now (hidden, or the
        // scene locked again by a preparation that was waiting).
        if (m_firstFrame == FirstFrame::AwaitingDraw)
            update();
    } else if (!success && preparationType == PreparationType::SceneLoaded &&
               m_firstFrame == FirstFrame::AwaitingScene) {
        // No first frame will come: what waits for it goes on now.
        m_viewModel->firstFrameShown();
    }
}

void SceneRenderingView::draw()
{
    SceneRenderingEditView::draw();
    if (m_firstFrame == FirstFrame::AwaitingDraw && !m_viewModel->isSceneLocked())
        m_firstFrame = FirstFrame::AwaitingSwap;
}

void SceneRenderingView::resetView()
{
    if (!m_viewModel->isSceneLocked()) {
        const base::Matrix33f identity = base::Matrix33f::identity();
        const base::Vector3f origin(0.0f, 0.0f, 0.0f);
        // A copy: setting a frame announces the object, and a listener may
        // change the list.
        const auto entries = m_viewModel->objectList().entries();
        for (const auto& entry : entries) {
            if (entry && entry->descriptor() && entry->descriptor()->sceneObject)
                m_viewModel->setObjectFrame(entry->descriptor()->sceneObject, origin, identity);
        }
    }
    SceneRenderingEditView::resetView();
}

} // namespace Vistrel::Viewer::View::Rendering
