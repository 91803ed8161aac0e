// The environment list view on the program's environment folder: loaded by
// the environments control (thumbnails rendered on the engine's hidden
// context, the cache in the suite's scratch folder), shown on the real X
// display and grabbed; the grab is checked with ImageMagick's identify and
// kept in Tests/renders.

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>
#include <Viewer/View/Environments/EnvironmentListView.h>

#include <Libraries/Basics/Images/Bitmap.h>

#include <IdentifyPixel.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentsControl;
using Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;
using Vistrel::Viewer::View::Environments::EnvironmentListItemDelegate;
using Vistrel::Viewer::View::Environments::EnvironmentListView;
using Vistrel::Viewer::View::Environments::EnvironmentsListToolBar;
using Vistrel::Viewer::ViewModel::Environments::applyLoadedEnvironments;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;

std::vector<int> pixelOf(const std::string& png, const QPoint& p)
{
    return lxtest::identifyRgb(png, p.x(), p.y());
}

TEST(EnvironmentFolderView, TheProgramsEnvironmentsAreShownWithThePointLightLast)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("identify"), "ImageMagick identify");
    const std::filesystem::path folder = std::filesystem::path(lxtest::binaryDir()) / "Data" / "Environments";
    ASSERT_TRUE(std::filesystem::exists(folder / "courtyard.exr"));

    // As the pane's view model does: reports cross to the GUI thread by
    // queued calls, where the first delivery of a load resets the list.
    EnvironmentList list;
    QObject receiver;
    std::atomic<bool> finished{false};
    EnvironmentsControl control;
    control.environmentsLoaded().connect([&](const EnvironmentDescriptorListPtr& loaded, bool continued) {
        QMetaObject::invokeMethod(
            &receiver, [&list, loaded, continued] { applyLoadedEnvironments(list, loaded, continued); },
            Qt::QueuedConnection);
    });
    control.loadStatusChanged().connect([&](const LoadStatusPtr& status) {
        if (status->state == 2)
            QMetaObject::invokeMethod(&receiver, [&finished] { finished = true; }, Qt::QueuedConnection);
    });
    control.load(folder.wstring());
    QTRY_VERIFY_WITH_TIMEOUT(finished, lxtest::kPatienceMs);
    control.stop();

    std::vector<std::wstring> names;
    for (const auto& e : list.entries())
        names.push_back(e->descriptor()->pointLight ? L"*" : e->descriptor()->name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"courtyard", L"Gradient", L"Sky", L"*"}));
    EXPECT_EQ(EnvironmentsListToolBar::countText(list.count()), QStringLiteral("4 environments"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.entry(i)->descriptor()->thumbnail) << i;
        EXPECT_EQ(list.entry(i)->descriptor()->thumbnail->width(), 800);
    }
    // The first load wrote the cache files, named after the maps' file names.
    const std::string courtyard =
        std::filesystem::path(LoadEnvironmentsController::cacheFilePath((folder / "courtyard.exr").wstring())).string();
    EXPECT_EQ(std::filesystem::path(courtyard).filename(), "courtyard.exr.png");
    // In the per-user data folder (below XDG_DATA_HOME, named after the
    // application).
    const std::string cacheFolder = std::filesystem::path(courtyard).parent_path().string();
    EXPECT_EQ(cacheFolder.rfind(std::getenv("XDG_DATA_HOME"), 0), 0u) << cacheFolder;
    const std::string tail = "/Cache/Thumbnails/Environments";
    ASSERT_GE(cacheFolder.size(), tail.size());
    EXPECT_EQ(cacheFolder.substr(cacheFolder.size() - tail.size()), tail);
    EXPECT_EQ(lxtest::identify("%w x %h", courtyard), "800 x 450");

    EnvironmentListView view(&list);
    view.setThumbnailSize(160, true);
    view.setGeometry(40, 40, 820, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, lxtest::kPatienceMs));
    const QImage image = view.viewport()->grab().toImage();
    const std::filesystem::path renders = std::filesystem::path(lxtest::binaryDir()) / "Tests" / "renders";
    std::filesystem::create_directories(renders);
    const std::string png = (renders / "EnvironmentListView.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    EXPECT_GT(std::stod(lxtest::identify("%[fx:standard_deviation]", png)), 0.05) << "not one colour all over";

    // The point-light cell comes after the others and shows its image on
    // dark grey.
    const QRect last = view.visualRect(view.adapter()->index(3));
    for (int i = 0; i < 3; ++i) {
        const QRect other = view.visualRect(view.adapter()->index(i));
        EXPECT_TRUE(other.top() < last.top() || (other.top() == last.top() && other.left() < last.left())) << i;
    }
    auto* delegate = dynamic_cast<EnvironmentListItemDelegate*>(view.itemDelegate());
    ASSERT_TRUE(delegate);
    const int m = delegate->margin();
    EXPECT_EQ(pixelOf(png, last.topLeft() + QPoint(m + 1, m + 1)), (std::vector<int>{64, 64, 64}));
    // The gradient's thumbnail is brighter at its top than at its bottom.
    const QRect gradient = view.visualRect(view.adapter()->index(1));
    const auto top = pixelOf(png, gradient.topLeft() + QPoint(m + 80, m + 8));
    const auto bottom = pixelOf(png, gradient.topLeft() + QPoint(m + 80, m + 82));
    EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2] + 60);
}

} // namespace
