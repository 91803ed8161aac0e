// The objects pane on the program's objects folder: our sphere, cube and
// plane written at build time (and Debian's mug when installed), loaded by
// the objects control with thumbnails rendered on the engine's hidden
// context into the suite's scratch cache, shown on the real X display and
// grabbed into Tests/renders; and the OBJ writer those files come from, read
// back by the engine's OBJ reader and written the same under a comma locale.

#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>
#include <Viewer/View/Objects/ObjectsListView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/View/Widgets/ElideLabel.h>

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <MeshBuilders.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Objects::LoadObjectsController;
using Vistrel::Viewer::Control::Objects::ObjectsControl;
using Vistrel::Viewer::View::Objects::ObjectsView;
using Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel;
namespace fs = std::filesystem;

struct ProgramObject {
    std::wstring name;
    std::size_t triangles;
};

TEST(ObjectsFolderView, TheProgramsObjectsAreListedWithRenderedThumbnails)
{
    const fs::path folder = fs::path(lxtest::binaryDir()) / "Data" / "Objects";
    std::vector<ProgramObject> expected{{L"Cube", 12}, {L"Plane", 2}, {L"Sphere", 64 * 32 * 2}};
    if (fs::exists(folder / "Mug.obj"))
        expected.insert(expected.begin() + 1, {L"Mug", 24544});
    for (const ProgramObject& o : expected) {
        SCOPED_TRACE(fs::path(o.name).string());
        // What the engine reads of each: the triangles, with texture
        // coordinates.
        LUMERIX::mview::TriangleMeshObject mesh;
        mesh.loadOBJ((folder / (o.name + L".obj")).wstring(), true);
        EXPECT_EQ(mesh.mesh().vertexIndices.size(), o.triangles);
        EXPECT_EQ(mesh.mesh().texCoordIndices.size(), o.triangles);
        EXPECT_FALSE(mesh.mesh().texCoords.empty());
    }

    ObjectsControl control;
    ObjectsViewModel viewModel(&control);
    viewModel.setFolder(folder.wstring());
    int finished = 0;
    QObject::connect(&viewModel, &ObjectsViewModel::loadStatusChanged, [&](const LoadStatusPtr& status) {
        if (status->state == 2)
            ++finished;
    });
    ObjectsView view(&viewModel, nullptr);
    view.setGeometry(40, 40, 560, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, lxtest::kPatienceMs));
    viewModel.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 120000));

    const auto& list = *viewModel.objectList();
    ASSERT_EQ(list.count(), int(expected.size()));
    for (int i = 0; i < list.count(); ++i) {
        const auto& d = list.entry(i)->descriptor();
        EXPECT_EQ(d->name, expected[std::size_t(i)].name);
        ASSERT_TRUE(d->thumbnail);
        EXPECT_EQ(d->thumbnail->width(), 256);
        EXPECT_EQ(d->thumbnail->height(), 256);
        // Transparent in a corner, covered at the centre.
        EXPECT_EQ(d->thumbnail->pixelColor(0, 0).alpha, 0);
        EXPECT_EQ(d->thumbnail->pixelColor(128, 128).alpha, 255);
        EXPECT_TRUE(fs::exists(LoadObjectsController::cacheFilePath(d->filePath)));
    }
    EXPECT_EQ(view.listView()->toolBar()->countLabel()->text(),
              QString("%1 objects").arg(int(expected.size())));

    QTest::qWait(50);
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    const std::string grab = (renders / "ObjectsPane.png").string();
    ASSERT_TRUE(view.grab().save(QString::fromStdString(grab)));
    control.stop();
}

TEST(ObjectsFolderView, TheObjWriterIsLocaleFreeAndReadBackWhole)
{
    lxtest::TempDir dir;
    const std::string plain = dir.file("plain.obj");
    const std::string comma = dir.file("comma.obj");
    const auto mesh = meshbuilders::sphereMesh(12, 6);
    meshbuilders::writeOBJ(mesh, plain, "sphere");
    {
        // A locale whose decimal separator is a comma, for C and C++ alike.
        std::locale old;
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
        } catch (const std::exception&) {
            GTEST_SKIP() << "no de_DE.UTF-8 locale";
        }
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        meshbuilders::writeOBJ(mesh, comma, "sphere");
        std::locale::global(old);
        std::setlocale(LC_ALL, "C");
    }
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(read(plain), read(comma));
    EXPECT_EQ(read(plain).find(','), std::string::npos);

    LUMERIX::mview::TriangleMeshObject back;
    back.loadOBJ(fs::path(plain).wstring(), false);
    ASSERT_EQ(back.mesh().vertexIndices.size(), mesh.vertexIndices.size());
    ASSERT_EQ(back.mesh().positions.size(), mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.mesh().positions[i][k], mesh.positions[i][k], 1e-6) << i;
}

} // namespace
