// The scene page on a real X display with the editing view model and the
// edit view: exposure on first start and its scale, progress texts of loads,
// saves and preparations, Save As proposals for scenes of the program's
// folder, screenshots by extension (the error box, the displayed image, a
// locked scene), full screen on and off, and the page grabbed as PNG. Modal
// dialogs are answered by a timer.
#include <GL/glew.h>

#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "GlApplication.h"
#include "PreparationGate.h"

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneOrigin.h>
#include <Libraries/View/Dialogs/SaveFileDialog.h>
#include <Libraries/View/Helpers/ScreenHelper.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingMainView.h>
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ColorMetaData.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <TestPatience.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

using namespace Libraries::ViewerLibrary::View::Scene;
using Libraries::ViewerLibrary::Control::Data::SceneStatus;
using Libraries::ViewerLibrary::Control::Data::SceneStatusPtr;
using Libraries::ViewerLibrary::View::Rendering::PreparationStatus;
using Libraries::ViewerLibrary::View::Rendering::SceneRenderingBaseView;
using Libraries::ViewerLibrary::View::Rendering::SceneRenderingEditView;
using Libraries::ViewerLibrary::View::Rendering::SceneRenderingNavigationView;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingSettings;
namespace mview = LUMERIX::mview;

namespace {

const char* const kGroup = "SceneRenderingMainViewTest";

// The application's page as it derives from the scene page.
class TestPage : public SceneRenderingMainView {
public:
    explicit TestPage(SceneRenderingEditViewModel* viewModel) : SceneRenderingMainView(viewModel)
    {
        auto* bar = new SceneRenderingToolBar();
        view = new SceneRenderingEditView(viewModel);
        layout()->addWidget(bar, 0, 0);
        layout()->addWidget(view, 1, 0);
        layout()->setRowStretch(1, 1);
        setToolBar(bar);
        setRenderingView(view);
        connect(bar, &SceneRenderingToolBar::exposureChanged, this, &SceneRenderingMainView::onExposureChanged);
        connect(view, &SceneRenderingBaseView::preparationStatusChanged, this,
                &SceneRenderingMainView::onPreparationStatusChanged);
        connect(view, &SceneRenderingNavigationView::fullScreenModeTriggered, this,
                &SceneRenderingMainView::onFullScreenModeTriggered);
    }

    SceneRenderingEditView* view;
};

// Answers the modal windows that open while it lives: save dialogs get
// `fileName` typed and accepted (rejected when it is empty), message boxes
// are closed. It records what each showed.
class ModalAnswerer {
public:
    explicit ModalAnswerer(QString fileName) : m_fileName(std::move(fileName))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start();
    }

    QStringList proposals;
    QStringList captions;
    QStringList messages;
    QStringList messageTitles;

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            proposals << dialog->selectedFiles().value(0);
            captions << dialog->windowTitle();
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (m_fileName.isEmpty() || !edit) {
                dialog->reject();
                return;
            }
            edit->setText(m_fileName);
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the save dialog did not take " << m_fileName.toStdString();
                dialog->reject();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            messageTitles << box->windowTitle();
            box->done(QMessageBox::Ok);
        }
    }

    QString m_fileName;
    QTimer m_poll;
};

} // namespace

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QString qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

int colourCount(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

class SceneRenderingMainViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under xvfb-run)";
        viewergl::application();
        // The engine's classes, which scene files name.
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("LumerixTests");
        // A settings file of the test's own: ctest runs the tests of the
        // suite in parallel processes.
        QCoreApplication::setApplicationName(QString("SceneRenderingMainViewTest.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The toolkit's own dialog, which the answerer can fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        QSettings().clear();
        control = std::make_unique<Libraries::ViewerLibrary::Control::ScenesControl>();
        // Worker errors, reported with a failing expectation.
        control->errorOccurred().connect([this](Libraries::Control::Messages::ErrorMessagePtr message) {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.push_back(message->exception()->what());
        });
        SceneRenderingSettings settings;
        settings.settingsGroup = kGroup;
        settings.sceneFileExtension = L".mvs";
        settings.templateScenePath = L"Data/Scenes/Default Scene.mvs";
        viewModel = std::make_unique<SceneRenderingEditViewModel>(control.get(), settings);
        page = std::make_unique<TestPage>(viewModel.get());
        page->resize(480, 360);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), lxtest::kPatienceMs));
        ASSERT_TRUE(page->view->glewReady());
    }

    void TearDown() override
    {
        if (!page)
            return;
        waitForPreparations();
        page->stopPreparation();
        SceneRenderingEditView* view = page->view;
        view->makeCurrent();
        if (viewModel->scene())
            viewModel->scene()->releaseGL();
        sceneData.reset();
        viewModel.reset();
        view->doneCurrent();
        page.reset();
        control.reset();
        QSettings().clear();
    }

    void waitForPreparations()
    {
        SceneRenderingEditView* view = page->view;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view->isPreparing() && !view->preparationPending() && !viewModel->isSceneLocked(); },
            viewergl::kWaitMs));
    }

    // A red cube in front of the camera, with the given name and file origin.
    void loadScene(const std::wstring& name, const std::wstring& originPath)
    {
        auto scene = std::make_shared<mview::Scene>();
        scene->setEnvironmentMap(scenetest::constantEnvironment(64, 32, 0.25f), L"constant.exr");
        scene->setEnvironmentLightColorSpec(scenetest::colorSpace("sRGB,E"));
        auto material = scenetest::diffuse(0.8f, 0.1f, 0.1f);
        scenetest::add(*scene, scenetest::meshObject(scenetest::boxMesh(base::Vector3f(-1, -1, -1),
                                                                        base::Vector3f(1, 1, 1)),
                                                     material, L"cube"));
        sceneData = std::make_shared<Libraries::Scenes::Descriptor::SceneDataDescriptor>();
        sceneData->scene = scene;
        sceneData->name = name;
        if (!originPath.empty())
            sceneData->origin =
                std::make_shared<Libraries::Scenes::Descriptor::FileSceneOrigin>(originPath, boost::posix_time::ptime());
        viewModel->onSceneDataLoadedUI(sceneData,
                                       std::make_shared<Libraries::Scenes::Descriptor::SceneObjectDescriptorList>(),
                                       std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>());
        ASSERT_EQ(viewModel->scene(), scene.get());
        waitForPreparations();
        ASSERT_FALSE(page->view->hasError()) << page->view->errorText().toStdString();
    }

    // The tool bar's text now, without waiting for its delay.
    QString progressText()
    {
        page->toolBar()->onDelayTimerTimeout();
        return page->toolBar()->progressLabel()->text();
    }

    QVariant setting(const char* key) const { return QSettings().value(QString(kGroup) + "/" + key); }

    std::unique_ptr<Libraries::ViewerLibrary::Control::ScenesControl> control;
    std::unique_ptr<SceneRenderingEditViewModel> viewModel;
    std::unique_ptr<TestPage> page;
    Libraries::Scenes::Descriptor::SceneDataDescriptorPtr sceneData;
    lxtest::TempDir dir;
    std::mutex errorsMutex;
    std::vector<std::string> errors;
};

} // namespace

TEST_F(SceneRenderingMainViewTest, FirstStartWritesTheExposureAndAppliesItsScale)
{
    // Before initialize: applied, not stored.
    page->toolBar()->setExposure(1.5);
    page->onExposureChanged();
    EXPECT_NEAR(viewModel->toneMappingSettings().scale, std::exp(2.0), 1e-4);
    EXPECT_FALSE(setting("Exposure").isValid());

    page->initialize();
    EXPECT_DOUBLE_EQ(page->toolBar()->exposure(), 0.8);
    EXPECT_TRUE(page->exposureRestored());
    EXPECT_DOUBLE_EQ(setting("Exposure").toDouble(), 0.8);
    EXPECT_NEAR(viewModel->toneMappingSettings().scale, 1.8221188, 1e-5);
    // The display part is the screen's.
    ASSERT_NE(page->window()->windowHandle(), nullptr);
    EXPECT_EQ(page->screen(), page->window()->windowHandle()->screen());
    const auto screenSettings = Libraries::View::Helpers::ScreenHelper::instance(page->screen())->toneMappingSettings();
    EXPECT_EQ(viewModel->toneMappingSettings().mode, screenSettings.mode);
    EXPECT_EQ(viewModel->toneMappingSettings().gamma, screenSettings.gamma);

    // The user's change: 0.5 is the factor 1, and it is stored.
    page->toolBar()->setExposure(0.5);
    emit page->toolBar()->exposureChanged();
    EXPECT_FLOAT_EQ(viewModel->toneMappingSettings().scale, 1.0f);
    EXPECT_DOUBLE_EQ(setting("Exposure").toDouble(), 0.5);

    // The next start finds it.
    page->toolBar()->setExposure(2.0);
    page->restoreExposure();
    EXPECT_DOUBLE_EQ(page->toolBar()->exposure(), 0.5);

    // A vanished screen: the primary screen's settings.
    page->onScreenChanged(nullptr);
    EXPECT_EQ(page->screen(), nullptr);
    EXPECT_FLOAT_EQ(viewModel->toneMappingSettings().scale, 1.0f);
}

TEST_F(SceneRenderingMainViewTest, ProgressTextsOfLoadsSavesAndPreparations)
{
    auto status = [](int kind, int state, const std::wstring& path, int index = 0, int count = 0) {
        auto s = std::make_shared<SceneStatus>(kind, state, path);
        s->index = index;
        s->count = count;
        return s;
    };
    auto preparation = [](int state) {
        auto s = std::make_shared<PreparationStatus>();
        s->state = state;
        return s;
    };
    const std::wstring file = L"/scenes/Objects/box.obj";
    page->onLoadStatusChanged(status(SceneStatus::LoadObjects, SceneStatus::Started, file));
    EXPECT_TRUE(page->toolBar()->delayTimer().isActive());
    EXPECT_EQ(page->toolBar()->delayTimer().interval(), 1000);
    EXPECT_EQ(progressText(), "Loading /scenes/Objects/box.obj");
    page->onLoadStatusChanged(status(SceneStatus::LoadObjects, SceneStatus::Item, file, 3, 9));
    EXPECT_EQ(progressText(), "Loading /scenes/Objects/box.obj (4 of 9)");
    // Never more than the count.
    page->onLoadStatusChanged(status(SceneStatus::LoadObjects, SceneStatus::Item, file, 9, 9));
    EXPECT_EQ(progressText(), "Loading /scenes/Objects/box.obj (9 of 9)");
    // A preparation meanwhile does not replace the load's text.
    page->onPreparationStatusChanged(preparation(PreparationStatus::Preparing));
    EXPECT_EQ(progressText(), "Loading /scenes/Objects/box.obj (9 of 9)");
    // Save kinds are not the load's.
    page->onLoadStatusChanged(status(SceneStatus::WriteScene, SceneStatus::Finished, L""));
    EXPECT_EQ(progressText(), "Loading /scenes/Objects/box.obj (9 of 9)");
    page->onLoadStatusChanged(status(SceneStatus::LoadObjects, SceneStatus::Finished, L""));
    EXPECT_EQ(progressText(), "Preparing...");
    page->onPreparationStatusChanged(preparation(PreparationStatus::Prepared));
    EXPECT_EQ(progressText(), "");
    EXPECT_FALSE(page->toolBar()->delayTimer().isActive());

    page->onLoadStatusChanged(status(SceneStatus::LoadEnvironmentObjects, SceneStatus::Started, L"/booth.xml"));
    EXPECT_EQ(progressText(), "Loading environment objects...");
    page->onLoadStatusChanged(status(SceneStatus::LoadEnvironmentObjects, SceneStatus::Finished, L""));

    // Saves: scene files and screenshots; their items show nothing new.
    for (const int kind : {int(SceneStatus::WriteScene), int(SceneStatus::WriteScreenshot)}) {
        SCOPED_TRACE(kind);
        page->onSaveStatusChanged(status(kind, SceneStatus::Started, L"/out/a.mvs"));
        EXPECT_EQ(progressText(), "Saving /out/a.mvs");
        page->onSaveStatusChanged(status(kind, SceneStatus::Item, L"/out/b.mvs", 0, 1));
        EXPECT_EQ(progressText(), "Saving /out/a.mvs");
        page->onSaveStatusChanged(status(kind, SceneStatus::Finished, L""));
        EXPECT_EQ(progressText(), "");
    }
    // Loads do not reach the save texts.
    page->onSaveStatusChanged(status(SceneStatus::ReadScene, SceneStatus::Started, L"/in/a.mvs"));
    EXPECT_EQ(progressText(), "");

    // Through the view model's signal, to the page's (virtual) slot.
    emit viewModel->loadStatusChanged(status(SceneStatus::ReadScene, SceneStatus::Started, L"/in/a.mvs"));
    EXPECT_EQ(progressText(), "Loading /in/a.mvs");
    emit viewModel->loadStatusChanged(status(SceneStatus::ReadScene, SceneStatus::Finished, L""));
    EXPECT_EQ(progressText(), "");
}

// While a preparation runs, the engine's reports of what it is doing (the
// environment filtered or read back, level by level) become the progress
// text; a report the page does not know says "Preparing...".
TEST_F(SceneRenderingMainViewTest, ThePreparationsProgressSaysWhatIsBeingPrepared)
{
    const struct {
        const wchar_t* engine;
        const char* shown;
    } cases[] = {
        {L"Prefiltering environment (1/9)...", "Filtering the environment for the lighting (1 of 9)..."},
        {L"Prefiltering environment (10/10)...", "Filtering the environment for the lighting (10 of 10)..."},
        {L"Loading prefiltered environment (3/9)...", "Reading the filtered environment (3 of 9)..."},
        {L"Prefiltering environment with diffuse kernel...", "Filtering the environment for the lighting..."},
        {L"Prefiltering environment with GGX kernel...", "Filtering the environment for the lighting..."},
        {L"Reading material x", "Preparing..."},
        {L"Prefiltering environment (1/9)", "Preparing..."},
    };
    auto preparing = [](const std::wstring& message) {
        auto s = std::make_shared<PreparationStatus>();
        s->state = PreparationStatus::Preparing;
        s->message = message;
        return s;
    };
    page->onPreparationStatusChanged(preparing(L""));
    EXPECT_EQ(progressText(), "Preparing...");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(SceneRenderingMainView::preparationText(c.engine).toStdString(), c.shown);
        page->onPreparationStatusChanged(preparing(c.engine));
        EXPECT_EQ(progressText(), c.shown);
    }
    auto prepared = std::make_shared<PreparationStatus>();
    prepared->state = PreparationStatus::Prepared;
    page->onPreparationStatusChanged(prepared);
    EXPECT_EQ(progressText(), "");
}

TEST_F(SceneRenderingMainViewTest, SaveNeverOverwritesASceneOfTheProgramFolder)
{
    page->onSceneUpdated();
    EXPECT_EQ(page->toolBar()->sceneNameLabel()->text(), "No scene");
    // Without a scene, nothing to save.
    {
        ModalAnswerer answerer("");
        page->onSaveActionTriggered();
        page->onSaveAsActionTriggered();
        EXPECT_TRUE(answerer.proposals.isEmpty());
    }

    const std::wstring programScene =
        Libraries::Basics::pathInExecutableDirectory(L"Data/Scenes/Default Scene.mvs");
    // The suite's folder links the build's data: the program's default scene
    // may well be there, and must stay as it is.
    auto contents = [&] {
        QFile file(qs(programScene));
        return file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt;
    };
    const std::optional<QByteArray> before = contents();
    loadScene(L"Default Scene", programScene);
    EXPECT_EQ(page->toolBar()->sceneNameLabel()->text(), "Default Scene");
    const QString documents = qs(Libraries::Basics::documentsDirectory());
    QDir().mkpath(documents);
    const QString folder = QString::fromStdString(dir.path());
    QSignalSpy saves(viewModel.get(), &SceneRenderingEditViewModel::saveStatusChanged);

    // No scene folder stored: the documents folder with the scene's file name.
    {
        ModalAnswerer answerer("");
        page->onSaveActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], QDir(documents).filePath("Default Scene.mvs"));
        EXPECT_EQ(answerer.captions[0], "Save Scene As");
    }
    EXPECT_FALSE(setting("SceneDirectory").isValid());
    // A stored scene folder: that folder with the file name.
    QSettings().setValue(QString(kGroup) + "/SceneDirectory", folder);
    {
        ModalAnswerer answerer("");
        page->onSaveActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], QDir(folder).filePath("Default Scene.mvs"));
    }
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(contents(), before);

    // Accepted: saved there, the folder remembered.
    const QString other = QDir(folder).filePath("Other");
    QDir().mkpath(other);
    {
        ModalAnswerer answerer(QDir(other).filePath("Copy"));
        QSignalSpy saved(viewModel.get(), &SceneRenderingEditViewModel::sceneSaved);
        page->onSaveAsActionTriggered();
        ASSERT_TRUE(saved.wait(viewergl::kWaitMs)) << (errors.empty() ? std::string() : errors.front());
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("Copy.mvs")));
    EXPECT_EQ(setting("SceneDirectory").toString(), other);
    ASSERT_GE(saves.count(), 1);
    const auto started = saves.at(0).at(0).value<SceneStatusPtr>();
    EXPECT_EQ(started->kind, SceneStatus::WriteScene);
    EXPECT_EQ(qs(started->path), QDir(other).filePath("Copy.mvs"));
    waitForPreparations();
}

TEST_F(SceneRenderingMainViewTest, SavesOutsideTheProgramFolderGoToTheSceneFileAndNewScenesAreProposedByName)
{
    const QString folder = QString::fromStdString(dir.path());
    const QString own = QDir(folder).filePath("Mine.mvs");
    loadScene(L"Mine", own.toStdWString());
    {
        ModalAnswerer answerer("");
        QSignalSpy saved(viewModel.get(), &SceneRenderingEditViewModel::sceneSaved);
        page->onSaveActionTriggered();
        ASSERT_TRUE(saved.wait(viewergl::kWaitMs)) << (errors.empty() ? std::string() : errors.front());
        EXPECT_TRUE(answerer.proposals.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(own));
    // Save As proposes the scene's own file.
    {
        ModalAnswerer answerer("");
        page->onSaveAsActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], own);
    }
    waitForPreparations();

    // Open: cancelled changes nothing; chosen, the scene is loaded and its
    // folder remembered.
    QSettings().remove(QString(kGroup) + "/SceneDirectory");
    {
        ModalAnswerer answerer("");
        page->onOpenActionTriggered();
        ASSERT_EQ(answerer.captions.size(), 1);
        EXPECT_EQ(answerer.captions[0], "Open Scene");
    }
    EXPECT_FALSE(setting("SceneDirectory").isValid());
    page->view->makeCurrent();
    viewModel->scene()->releaseGL();
    page->view->doneCurrent();
    {
        ModalAnswerer answerer(own);
        QSignalSpy loaded(viewModel.get(), &SceneRenderingEditViewModel::sceneLoaded);
        page->onOpenActionTriggered();
        ASSERT_TRUE(loaded.wait(viewergl::kWaitMs)) << (errors.empty() ? std::string() : errors.front());
    }
    EXPECT_EQ(setting("SceneDirectory").toString(), folder);
    EXPECT_EQ(page->toolBar()->sceneNameLabel()->text(), "Mine");
    waitForPreparations();

    // A new scene without file: without a stored folder in the documents
    // folder, else in that folder.
    page->view->makeCurrent();
    viewModel->scene()->releaseGL();
    page->view->doneCurrent();
    loadScene(L"New Scene", L"");
    QSettings().remove(QString(kGroup) + "/SceneDirectory");
    const QString documents = qs(Libraries::Basics::documentsDirectory());
    QDir().mkpath(documents);
    {
        ModalAnswerer answerer("");
        page->onSaveAsActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], QDir(documents).filePath("New Scene.mvs"));
    }
    QSettings().setValue(QString(kGroup) + "/SceneDirectory", folder);
    {
        ModalAnswerer answerer("");
        page->onSaveAsActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], QDir(folder).filePath("New Scene.mvs"));
    }
    // Closing clears the scene and its name.
    page->onCloseActionTriggered();
    EXPECT_EQ(viewModel->currentSceneData(), nullptr);
    EXPECT_EQ(page->toolBar()->sceneNameLabel()->text(), "No scene");
}

TEST_F(SceneRenderingMainViewTest, ScreenshotsAreChosenByExtension)
{
    loadScene(L"Shot", L"");
    const QString folder = QString::fromStdString(dir.path());
    QSettings().setValue(QString(kGroup) + "/ScreenshotDirectory", folder);
    QSignalSpy saves(viewModel.get(), &SceneRenderingEditViewModel::saveStatusChanged);

    // An extension of no supported type: the error box, nothing written.
    {
        ModalAnswerer answerer(QDir(folder).filePath("shot.tif"));
        page->onScreenshotActionTriggered();
        ASSERT_EQ(answerer.proposals.size(), 1);
        EXPECT_EQ(answerer.proposals[0], QDir(folder).filePath("Screenshot.hdr"));
        EXPECT_EQ(answerer.captions[0], "Save Screenshot");
        EXPECT_EQ(answerer.messages, QStringList{"The file extension \".tif\" is not supported."});
        EXPECT_EQ(answerer.messageTitles, QStringList{"Error"});
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("shot.tif")));
    EXPECT_EQ(saves.count(), 0);

    // Upper-case PNG: the displayed image.
    const QString png = QDir(folder).filePath("shot.PNG");
    {
        ModalAnswerer answerer(png);
        page->onScreenshotActionTriggered();
        EXPECT_TRUE(answerer.messages.isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : saves) {
                const auto s = args.at(0).value<SceneStatusPtr>();
                if (s->kind == SceneStatus::WriteScreenshot && s->state == SceneStatus::Finished)
                    return true;
            }
            return false;
        },
        viewergl::kWaitMs));
    const QImage written(png, "PNG");
    ASSERT_FALSE(written.isNull());
    const QImage shown = page->view->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(written.size(), shown.size());
    const QImage writtenRgb = written.convertToFormat(QImage::Format_RGB888);
    int different = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            different += writtenRgb.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(different, 0);
    // The cube is in it.
    EXPECT_GT(colourCount(written), 2);
    viewergl::saveRender(written, "SceneRenderingMainView_screenshot.png");

    // OpenEXR: the scene before tone mapping, as large as the frame buffer.
    const QString exr = QDir(folder).filePath("shot.exr");
    saves.clear();
    {
        ModalAnswerer answerer(exr);
        page->onScreenshotActionTriggered();
        EXPECT_TRUE(answerer.messages.isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : saves)
                if (args.at(0).value<SceneStatusPtr>()->state == SceneStatus::Finished)
                    return true;
            return false;
        },
        viewergl::kWaitMs));
    ASSERT_TRUE(QFileInfo::exists(exr));
    if (lxtest::haveOracleProgram("exrheader")) {
        const lxtest::CommandResult header = lxtest::runCommand("exrheader '" + exr.toStdString() + "'");
        ASSERT_EQ(header.exitCode, 0) << header.output;
        const QSize size = page->view->frameBufferSize();
        const std::string window = "(0 0) - (" + std::to_string(size.width() - 1) + " " +
                                   std::to_string(size.height() - 1) + ")";
        EXPECT_NE(header.output.find("dataWindow (type box2i): " + window), std::string::npos) << header.output;
        EXPECT_NE(header.output.find("channels"), std::string::npos);
    }

    // While the scene is locked the grab is empty: nothing saved, no error.
    saves.clear();
    viewModel->setSceneLocked(true);
    {
        ModalAnswerer answerer(QDir(folder).filePath("locked.png"));
        page->onScreenshotActionTriggered();
        EXPECT_TRUE(answerer.messages.isEmpty());
        EXPECT_EQ(answerer.proposals.size(), 1);
    }
    QTest::qWait(50);
    viewModel->setSceneLocked(false);
    EXPECT_EQ(saves.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("locked.png")));
}

TEST_F(SceneRenderingMainViewTest, FullScreenOnAndOffReturnsTheViewAndItStillRenders)
{
    loadScene(L"Full", L"");
    SceneRenderingEditView* view = page->view;
    const int index = page->layout()->indexOf(view);
    ASSERT_GE(index, 0);

    emit view->fullScreenModeTriggered(true);
    EXPECT_TRUE(view->isWindow());
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Full screen and then one pixel taller, which leaves the full-screen
    // state; Xvfb has no window manager to place it.
    EXPECT_EQ(view->windowHandle()->screen(), page->window()->windowHandle()->screen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, lxtest::kPatienceMs));
    waitForPreparations();

    emit view->fullScreenModeTriggered(false);
    EXPECT_FALSE(view->isWindow());
    EXPECT_EQ(view->parentWidget(), page.get());
    EXPECT_EQ(page->layout()->indexOf(view), index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, viewergl::kWaitMs));
    waitForPreparations();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage shot = view->grabFramebuffer();
    viewergl::saveRender(shot, "SceneRenderingMainView_afterFullScreen.png");
    // The cube (red) in the middle, the background around it.
    const QColor middle(shot.pixel(shot.width() / 2, shot.height() / 2));
    EXPECT_GT(middle.red(), middle.green() + 20);
    EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() / 2), shot.pixel(2, 2));
}

// Full screen re-creates the view's context, which Qt makes current on the
// GUI thread: while a preparation holds it (no shared contexts asked for,
// as here) the switch comes when the preparation hands it back.
TEST_F(SceneRenderingMainViewTest, FullScreenDuringAPreparationComesAtTheHandBackAndRendersAfterIt)
{
    ASSERT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    loadScene(L"Held", L"");
    SceneRenderingEditView* view = page->view;
    viewergl::Gate gate;
    gate.close();
    auto held = std::make_shared<viewergl::GatedObject>(gate);
    held->mesh() = scenetest::sphereMesh(8, 4);
    held->updateDerivedData();
    held->material = scenetest::diffuse(0.8f, 0.1f, 0.1f);
    held->setName(L"held");
    viewModel->scene()->addMaterial(held->material);
    viewModel->scene()->addObject(held);
    view->startPreparation(Libraries::ViewerLibrary::View::Rendering::ObjectsAdded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isPreparing(); }, viewergl::kWaitMs));
    ASSERT_TRUE(viewModel->isSceneLocked());

    // Opened while the switch is asked for: the preparation may hand the
    // context back before or after, and the switch comes once it has.
    std::thread opener([&gate] { gate.open(); });
    emit view->fullScreenModeTriggered(true);
    opener.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isWindow(); }, viewergl::kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, lxtest::kPatienceMs));
    waitForPreparations();

    gate.close();
    view->startPreparation(Libraries::ViewerLibrary::View::Rendering::MaterialsUpdated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isPreparing(); }, viewergl::kWaitMs));
    std::thread closer([&gate] { gate.open(); });
    emit view->fullScreenModeTriggered(false);
    closer.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isWindow(); }, viewergl::kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, viewergl::kWaitMs));
    waitForPreparations();
    view->grabFramebuffer();   // draws a frame
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage shot = view->grabFramebuffer();
    const QColor middle(shot.pixel(shot.width() / 2, shot.height() / 2));
    EXPECT_GT(middle.red(), middle.green() + 20) << "the red cube drawn in the new context";
}

namespace {

// Lets one preparation of its object through per ticket (or all once open)
// and counts the preparations waiting at it.
class TicketGate {
public:
    void allow(int tickets)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tickets += tickets;
        }
        m_changed.notify_all();
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.wait(lock, [this] { return m_open || m_tickets > 0; });
        if (!m_open)
            --m_tickets;
        --m_waiting;
        m_changed.notify_all();
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    // Opens the gate for good unless finish() comes first (within `seconds`):
    // a window operation that waits for the held preparation would otherwise
    // wait for ever. True when it had to open it.
    void armRescue(int seconds)
    {
        m_rescue = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                m_rescued = true;
                m_open = true;
                m_changed.notify_all();
            }
        });
    }
    bool finishRescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
        m_rescue.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = false;
        return std::exchange(m_rescued, false);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_tickets = 0;
    int m_waiting = 0;
    bool m_open = false;
    bool m_finished = false;
    bool m_rescued = false;
    std::thread m_rescue;
};

class TicketedObject : public mview::TriangleMeshObject {
public:
    explicit TicketedObject(TicketGate& gate) : m_gate(gate) {}
    void prepare(const mview::RenderSettings& settings, mview::Scene& scene,
                 LUMERIX::utils::ProgressListener* progress) override
    {
        m_gate.pass();
        mview::TriangleMeshObject::prepare(settings, scene, progress);
    }

private:
    TicketGate& m_gate;
};

// The part of the window on its screen as the X server shows it (what the
// user sees), read from the screen: the full-screen window is a pixel taller
// than the screen, which the server cannot read from the window itself.
QImage onScreen(QWidget* window)
{
    QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect onIt = QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) & screen->geometry();
    return screen->grabWindow(0, onIt.x(), onIt.y(), onIt.width(), onIt.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The red cube (and the red sphere behind it) in the middle of the region,
// which is not one flat colour.
bool showsTheScene(const QImage& shot, const QRect& region)
{
    if (shot.isNull() || !shot.rect().contains(region))
        return false;
    const QImage part = shot.copy(region);
    const QColor middle(part.pixel(part.width() / 2, part.height() / 2));
    return middle.red() > middle.green() + 20 && colourCount(part) > 2;
}

// The tool bar's strip carries text and controls.
bool showsTheToolBar(const QImage& shot, const QRect& region)
{
    return !shot.isNull() && shot.rect().contains(region) && colourCount(shot.copy(region)) > 4;
}

// How long a window may take to show its content before a test fails; only
// a failing test waits that long.
constexpr int kPaintWaitMs = lxtest::kPatienceMs;

} // namespace

// Full screen and Escape while a preparation holds the view's context: the
// window goes on painting (the switch comes at the hand-back), and while the
// new context's preparation runs, the full-screen view shows the last
// picture, never an empty frame. The frames are read from the X server.
TEST_F(SceneRenderingMainViewTest, FullScreenAndBackDuringPreparationsNeverShowABlankWindow)
{
    loadScene(L"Painted", L"");
    SceneRenderingEditView* view = page->view;
    QWidget* window = page->window();
    const auto viewRegion = [&] { return QRect(view->mapTo(window, QPoint(0, 0)), view->size()); };
    const auto toolBarRegion = [&] {
        return QRect(page->toolBar()->mapTo(window, QPoint(0, 0)), page->toolBar()->size());
    };
    const auto pagePainted = [&] {
        const QImage shot = onScreen(window);
        return showsTheScene(shot, viewRegion()) && showsTheToolBar(shot, toolBarRegion());
    };
    // Several frames, each painted: the first once the window has flushed
    // what it was asked to show, the others after more turns of the loop.
    const auto expectFramesPainted = [&](const std::function<bool()>& painted, const char* what) {
        ASSERT_TRUE(QTest::qWaitFor(painted, kPaintWaitMs)) << what << " blank";
        for (int frame = 0; frame < 4; ++frame) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_TRUE(painted()) << what << " blank in frame " << frame;
        }
    };
    expectFramesPainted(pagePainted, "the page");

    TicketGate gate;
    auto held = std::make_shared<TicketedObject>(gate);
    held->mesh() = scenetest::sphereMesh(8, 4);
    held->mesh().translate(base::Vector3f(0.0f, 0.0f, -3.0f));
    held->updateDerivedData();
    held->material = scenetest::diffuse(0.8f, 0.1f, 0.1f);
    held->setName(L"held");
    viewModel->scene()->addMaterial(held->material);
    viewModel->scene()->addObject(held);
    view->startPreparation(Libraries::ViewerLibrary::View::Rendering::ObjectsAdded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isPreparing() && gate.waiting() == 1; }, viewergl::kWaitMs));

    // Full screen, Escape and full screen again while it is held: none waits.
    for (const bool fullScreen : {true, false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "Escape");
        gate.armRescue(lxtest::kPatienceMs / 1000);
        emit view->fullScreenModeTriggered(fullScreen);
        ASSERT_FALSE(gate.finishRescue()) << "the window waited for the preparation";
        EXPECT_FALSE(view->isWindow());
        expectFramesPainted(pagePainted, "the page");
    }

    // At the hand-back the view goes full screen with a new context, whose
    // preparation is held in turn: the last picture fills the screen.
    gate.allow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isWindow() && view->isPreparing() && gate.waiting() == 1; },
                                viewergl::kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, lxtest::kPatienceMs));
    const auto fullScreenPainted = [&] {
        const QImage shot = onScreen(view);
        return showsTheScene(shot, shot.rect());
    };
    expectFramesPainted(fullScreenPainted, "the full-screen view");
    EXPECT_TRUE(view->showsLastPicture());

    // Escape while that preparation is held: the full-screen view stays
    // painted, and so does the page behind it.
    gate.armRescue(lxtest::kPatienceMs / 1000);
    emit view->fullScreenModeTriggered(false);
    ASSERT_FALSE(gate.finishRescue()) << "the window waited for the preparation";
    expectFramesPainted(fullScreenPainted, "the full-screen view");
    expectFramesPainted([&] { return showsTheToolBar(onScreen(window), toolBarRegion()); }, "the tool bar");

    // Back in the page once the preparations pass; the scene drawn anew.
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isWindow(); }, viewergl::kWaitMs));
    waitForPreparations();
    expectFramesPainted(pagePainted, "the page");
    EXPECT_FALSE(view->showsLastPicture());
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
}

namespace {

// The width over the height of the box around the red pixels (the cube).
double redAspect(const QImage& shot)
{
    int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.red() > 2 * c.green() + 20 && c.red() > 2 * c.blue() + 20) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    return right < left ? 0.0 : double(right - left + 1) / double(bottom - top + 1);
}

} // namespace

// Full screen with no preparation running: while the new context's
// preparation is held, the last picture fills the screen at its own aspect,
// so the cube keeps its shape (a wide, low page and a squarer screen would
// stretch it by more than two).
TEST_F(SceneRenderingMainViewTest, TheLastPictureKeepsItsAspectWhileTheNewContextPrepares)
{
    page->resize(900, 300);
    loadScene(L"Aspect", L"");
    SceneRenderingEditView* view = page->view;
    QWidget* window = page->window();
    const auto viewShot = [&] {
        return onScreen(window).copy(QRect(view->mapTo(window, QPoint(0, 0)), view->size()));
    };
    double before = 0.0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (before = redAspect(viewShot())) > 0.0; }, kPaintWaitMs));

    // An object whose preparation waits at the gate: the new context's.
    TicketGate gate;
    auto held = std::make_shared<TicketedObject>(gate);
    held->mesh() = scenetest::sphereMesh(8, 4);
    held->mesh().translate(base::Vector3f(0.0f, 0.0f, -30.0f));
    held->updateDerivedData();
    held->material = scenetest::diffuse(0.1f, 0.1f, 0.8f);
    held->setName(L"held");
    viewModel->scene()->addMaterial(held->material);
    viewModel->scene()->addObject(held);
    ASSERT_FALSE(view->isPreparing());

    emit view->fullScreenModeTriggered(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isWindow() && view->isPreparing() && gate.waiting() == 1; },
                                viewergl::kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, lxtest::kPatienceMs));
    ASSERT_TRUE(view->showsLastPicture());
    const QRect screen = view->windowHandle()->screen()->geometry();
    const double viewAspect = double(page->view->lastPicture().width()) / page->view->lastPicture().height();
    ASSERT_GT(viewAspect / (double(screen.width()) / screen.height()), 1.5) << "the shapes differ enough";
    double during = 0.0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (during = redAspect(onScreen(view))) > 0.0; }, kPaintWaitMs));
    EXPECT_NEAR(during / before, 1.0, 0.1) << "before " << before << ", while preparing " << during;

    gate.open();
    waitForPreparations();
    emit view->fullScreenModeTriggered(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isWindow(); }, viewergl::kWaitMs));
    waitForPreparations();
}

TEST_F(SceneRenderingMainViewTest, ThePageGrabbedAsPngShowsToolBarSceneAndNavigationBar)
{
    page->initialize();
    // The application's navigation bar over the view.
    auto bar = std::make_shared<Libraries::ViewerLibrary::View::Basics::ScrollableNavigationBar>(page->view);
    QPushButton* home = bar->createPushButton("home", "Home");
    home->setText("H");
    bar->addWidget(home);
    bar->updateButtonSizes();
    page->view->setNavigationBar(bar);
    home->show();
    loadScene(L"Grabbed", L"");
    const QImage grabbed = page->grab().toImage();
    viewergl::saveRender(grabbed, "SceneRenderingMainView_page.png");
    const QString file = QString::fromStdString(dir.file("page.png"));
    ASSERT_TRUE(grabbed.save(file, "PNG"));
    const QImage reread(file, "PNG");
    ASSERT_EQ(reread.size(), page->size() * page->devicePixelRatioF());
    // The tool bar's strip carries text and controls; the view the scene.
    const QRect toolBar = page->toolBar()->geometry();
    const QRect view = page->view->geometry();
    EXPECT_GT(colourCount(reread.copy(toolBar)), 4);
    EXPECT_GT(colourCount(reread.copy(view)), 4);
    const QColor middle(reread.pixel(view.center()));
    EXPECT_GT(middle.red(), middle.green() + 20);
    // The button over the view's corner, drawn over the scene.
    const QRect button = home->geometry().translated(view.topLeft());
    EXPECT_EQ(button.topLeft(), view.topLeft() + QPoint(20, 20));
    EXPECT_GT(colourCount(reread.copy(button)), 2);
}

TEST_F(SceneRenderingMainViewTest, NewScenesComeFromTheTemplateBesideTheProgram)
{
    QSignalSpy statuses(viewModel.get(), &SceneRenderingEditViewModel::loadStatusChanged);
    page->onNewActionTriggered();
    const QString templatePath =
        qs(Libraries::Basics::pathInExecutableDirectory(L"Data/Scenes/Default Scene.mvs"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : statuses)
                if (args.at(0).value<SceneStatusPtr>()->state == SceneStatus::Finished)
                    return true;
            return false;
        },
        viewergl::kWaitMs));
    const auto started = statuses.at(0).at(0).value<SceneStatusPtr>();
    EXPECT_EQ(started->kind, SceneStatus::ReadScene);
    EXPECT_EQ(started->state, SceneStatus::Started);
    EXPECT_EQ(QDir::cleanPath(qs(started->path)), QDir::cleanPath(templatePath));
    // The suite's folder has no template: the load fails and the progress ends.
    EXPECT_EQ(progressText(), "");
}
