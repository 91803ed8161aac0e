// The viewer's error route over its four real controls: every control's
// error goes out on the viewer control's one signal until it stops; reports
// of two controls that fail together are shown one after the other, each
// control thread waiting for its own answer; Abort ends only the scan that
// asked; and a stop made while a dialog is open ends every control thread
// without waiting for the user, dropping the reports still to come. The
// failing files fail before anything is rendered, so no GL is needed.

#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/Control/ViewerControl.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include "TestSupport.h"
#include <TestPatience.h>

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Vistrel::Viewer::Control::ViewerControl;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::ViewModel::ViewerViewModel;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string whatOf(const ErrorMessagePtr& message) { return message->exception()->what(); }

bool names(const ErrorMessagePtr& message, const std::string& file)
{
    return whatOf(message).find(file) != std::string::npos;
}

class ViewerRoute : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The user's folders (settings, thumbnail cache) in a scratch folder
        // for the whole run; the application lives to the end of the process.
        static lxtest::TempDir home;
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = home.file(name);
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            setenv(name, folder.c_str(), 1);
        }
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ViewerViewModel_tests";
            static char* argv[] = {name, nullptr};
            static QGuiApplication* application = new QGuiApplication(argc, argv);
            static_cast<void>(application);
        }
    }

    std::string folder(const std::string& name)
    {
        const std::string path = m_dir.file(name);
        std::filesystem::create_directories(path);
        return path;
    }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        ASSERT_TRUE(lxtest::writeFileBytes(path, bytes)) << path;
    }

    // A file with a thumbnail side file beside it: listed without being read.
    static void writeWithSideFile(const std::string& path)
    {
        writeFile(path, "never read: the side file is the thumbnail");
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(path + ".png"), "PNG"));
    }

    // Counts the panes' finished loads (status 2) as the GUI thread sees them.
    void countFinishedLoads(ViewerViewModel& viewModel)
    {
        QObject::connect(viewModel.objectsViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel::loadStatusChanged,
                         [this](const LoadStatusPtr& status) { objectsFinished += status->state == 2 ? 1 : 0; });
        QObject::connect(viewModel.environmentsViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel::loadStatusChanged,
                         [this](const LoadStatusPtr& status) { environmentsFinished += status->state == 2 ? 1 : 0; });
    }

    lxtest::TempDir m_dir;
    int objectsFinished = 0;
    int environmentsFinished = 0;
};

TEST_F(ViewerRoute, EveryControlsErrorGoesOutOnTheViewerControlsSignalUntilItStops)
{
    ViewerControl control;
    std::vector<std::string> received;
    control.errorOccurred().connect([&](const ErrorMessagePtr& message) { received.push_back(whatOf(message)); });
    using Emit = std::function<void(const ErrorMessagePtr&)>;
    const std::vector<std::pair<std::string, Emit>> sources = {
        {"scenes", [&](const ErrorMessagePtr& m) { control.scenesControl()->errorOccurred()(m); }},
        {"materials", [&](const ErrorMessagePtr& m) { control.materialsControl()->errorOccurred()(m); }},
        {"objects", [&](const ErrorMessagePtr& m) { control.objectsControl()->errorOccurred()(m); }},
        {"environments", [&](const ErrorMessagePtr& m) { control.environmentsControl()->errorOccurred()(m); }},
    };
    for (const auto& source : sources) {
        const auto message = std::make_shared<ErrorMessage>(std::runtime_error(source.first), true, false);
        source.second(message);
        ASSERT_FALSE(received.empty()) << source.first;
        EXPECT_EQ(received.back(), source.first);
        EXPECT_FALSE(message->isAborted()) << "passed on unchanged";
    }
    EXPECT_EQ(received.size(), sources.size());

    EXPECT_TRUE(control.stop()) << "every control thread ended";
    for (const auto& source : sources)
        source.second(std::make_shared<ErrorMessage>(std::runtime_error("after the stop"), true, false));
    EXPECT_EQ(received.size(), sources.size()) << "nothing is forwarded after the stop";
    EXPECT_TRUE(control.stop()) << "a second stop finds every thread ended";
}

TEST_F(ViewerRoute, TwoControlsFailingTogetherShowTwoDialogsOneAfterTheOther)
{
    const std::string objects = folder("objects"), environments = folder("environments");
    writeFile(objects + "/a.robj", "o 1\n");
    writeFile(environments + "/a.exr", "not an image");

    ViewerViewModel viewModel;
    countFinishedLoads(viewModel);
    std::vector<ErrorMessagePtr> shown;
    int open = 0, mostOpen = 0;
    QObject::connect(&viewModel, &ViewerViewModel::errorOccurred, [&](const ErrorMessagePtr& message) {
        mostOpen = std::max(mostOpen, ++open);
        shown.push_back(message);
        const bool objectsFirst = names(shown.front(), "a.robj");
        int& firstFinished = objectsFirst ? objectsFinished : environmentsFinished;
        int& secondFinished = objectsFirst ? environmentsFinished : objectsFinished;
        if (shown.size() == 1) {
            // The dialog's event loop runs: the other control's report
            // arrives meanwhile and waits behind this dialog.
            EXPECT_TRUE(QTest::qWaitFor([&] { return viewModel.waitingErrorCount() == 1; }, lxtest::kPatienceMs));
            EXPECT_EQ(objectsFinished + environmentsFinished, 0) << "both scans wait for an answer";
        } else {
            EXPECT_EQ(viewModel.waitingErrorCount(), 0u);
            // The first scan goes on after its answer; the second still
            // waits for its own.
            EXPECT_TRUE(QTest::qWaitFor([&] { return firstFinished == 1; }, lxtest::kPatienceMs));
            EXPECT_EQ(secondFinished, 0);
        }
        --open;
    });
    viewModel.control()->objectsControl()->load(wide(objects));
    viewModel.control()->environmentsControl()->load(wide(environments));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return objectsFinished == 1 && environmentsFinished == 1; }, lxtest::kPatienceMs));

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(mostOpen, 1) << "never a dialog inside another";
    EXPECT_NE(names(shown[0], "a.robj"), names(shown[1], "a.robj")) << whatOf(shown[0]) << " / " << whatOf(shown[1]);
    EXPECT_NE(names(shown[0], "a.exr"), names(shown[1], "a.exr"));
    for (const auto& message : shown)
        EXPECT_TRUE(message->isAbortable());
    EXPECT_TRUE(viewModel.stop());
}

TEST_F(ViewerRoute, AbortInOneDialogEndsOnlyThatScan)
{
    const std::string objects = folder("objects"), environments = folder("environments");
    writeFile(objects + "/a.robj", "o 1\n");
    writeWithSideFile(objects + "/b.obj");
    writeWithSideFile(objects + "/c.obj");
    writeFile(environments + "/a.exr", "not an image");
    writeWithSideFile(environments + "/b.hdr");

    ViewerViewModel viewModel;
    countFinishedLoads(viewModel);
    bool abortObjects = true;
    int objectErrors = 0, environmentErrors = 0;
    QObject::connect(&viewModel, &ViewerViewModel::errorOccurred, [&](const ErrorMessagePtr& message) {
        if (names(message, "a.robj")) {
            ++objectErrors;
            message->setAborted(abortObjects);
        } else {
            ++environmentErrors;
        }
    });
    viewModel.control()->objectsControl()->load(wide(objects));
    viewModel.control()->environmentsControl()->load(wide(environments));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return objectsFinished == 1 && environmentsFinished == 1; }, lxtest::kPatienceMs));

    EXPECT_EQ(objectErrors, 1);
    EXPECT_EQ(environmentErrors, 1);
    EXPECT_EQ(viewModel.objectsViewModel()->objectList()->count(), 0) << "the aborted scan listed nothing more";
    std::vector<std::wstring> maps;
    for (const auto& entry : viewModel.environmentsViewModel()->environmentList()->entries())
        if (entry->descriptor() && !entry->descriptor()->pointLight)
            maps.push_back(entry->descriptor()->name);
    EXPECT_EQ(maps, (std::vector<std::wstring>{L"a", L"b"})) << "the other scan went on to its end";

    // The control itself goes on: the next load of the folder lists it.
    abortObjects = false;
    viewModel.control()->objectsControl()->load(wide(objects));
    ASSERT_TRUE(QTest::qWaitFor([&] { return objectsFinished == 2; }, lxtest::kPatienceMs));
    EXPECT_EQ(objectErrors, 2);
    EXPECT_EQ(viewModel.objectsViewModel()->objectList()->count(), 2);
    EXPECT_TRUE(viewModel.stop());
}

TEST_F(ViewerRoute, AStopWithADialogOpenEndsEveryThreadAndDropsTheReportsToCome)
{
    // Two scans of 5,000 files each, every file an error: without the stop
    // they would ask the user 10,000 times.
    const std::string objects = folder("objects"), environments = folder("environments");
    char name[32];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "/%04d.robj", i);
        writeFile(objects + name, "o 1\n");
        std::snprintf(name, sizeof name, "/%04d.exr", i);
        writeFile(environments + name, "not an image");
    }

    ViewerViewModel viewModel;
    int shown = 0;
    bool ended = false;
    QObject::connect(&viewModel, &ViewerViewModel::errorOccurred, [&](const ErrorMessagePtr&) {
        ++shown;
        // Both scans stand still: one in this dialog, one behind it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel.waitingErrorCount() == 1; }, lxtest::kPatienceMs));
        // The window closes while the dialog is open, as its event loop
        // lets it: the stop returns before the dialog does.
        ended = viewModel.stop();
        EXPECT_EQ(viewModel.waitingErrorCount(), 0u);
    });
    viewModel.control()->objectsControl()->load(wide(objects));
    viewModel.control()->environmentsControl()->load(wide(environments));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown > 0; }, lxtest::kPatienceMs));

    EXPECT_TRUE(ended) << "every control thread ended within its limit";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1) << "reports after the stop are dropped";
    EXPECT_TRUE(viewModel.stop()) << "a second stop finds every thread ended";
}

TEST_F(ViewerRoute, AnErrorOfTheGuiThreadIsShownAtOnceOrAfterTheOpenDialog)
{
    ViewerViewModel viewModel;
    std::vector<std::string> shown;
    QObject::connect(&viewModel, &ViewerViewModel::errorOccurred, [&](const ErrorMessagePtr& message) {
        shown.push_back(whatOf(message));
        if (shown.size() == 1) {
            // Raised while this dialog is open: it waits behind it.
            viewModel.showError(std::make_shared<ErrorMessage>(std::runtime_error("second"), false, false));
            EXPECT_EQ(shown.size(), 1u);
            EXPECT_EQ(viewModel.waitingErrorCount(), 1u);
        }
        message->setAborted(true);
    });
    const auto first = std::make_shared<ErrorMessage>(std::runtime_error("first"), true, false);
    viewModel.showError(first);
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(first->isAborted()) << "the answer is written into the message";

    // A control's signal emitted on the GUI thread itself never waits for
    // the GUI thread: shown at once, the answer in the message.
    const auto own = std::make_shared<ErrorMessage>(std::runtime_error("own"), true, false);
    viewModel.control()->errorOccurred()(own);
    EXPECT_EQ(shown.back(), "own");
    EXPECT_TRUE(own->isAborted());

    EXPECT_TRUE(viewModel.stop());
    viewModel.showError(std::make_shared<ErrorMessage>(std::runtime_error("after the stop"), false, false));
    const auto late = std::make_shared<ErrorMessage>(std::runtime_error("late"), true, false);
    viewModel.control()->errorOccurred()(late);
    EXPECT_EQ(shown.size(), 3u) << "nothing is shown after the stop";
}

} // namespace
