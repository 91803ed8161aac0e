// What the objects and environments load controllers do alike, for both:
// what a folder lists, the statuses and the delivery of a run, files that
// cannot be read, a folder with nothing to list, the thumbnail cache (written once, read afterwards,
// rendered again when older than its file, damaged, oversized or of another
// file under the same name), side files (also oversized ones), caches that cannot be
// written, Abort from the first error, a listed file gone before it is read,
// and a later load of the control replacing the first. Thumbnails are rendered with the engine's hidden context (Mesa's
// llvmpipe); ImageMagick's identify checks the PNGs.

#include "FolderLoadFixture.h"

#include <DeclaredPng.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Images/Bitmap.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Libraries::Basics::Images::Bitmap;
using listcontroltest::identifyInt;
using listcontroltest::wide;
namespace fs = std::filesystem;

template <typename Kind>
class FolderKinds : public folderloadtest::FolderLoad<Kind> {};

struct KindNames {
    template <typename Kind>
    static std::string GetName(int)
    {
        return std::is_same_v<Kind, folderloadtest::Objects> ? "Objects" : "Environments";
    }
};

using Kinds = ::testing::Types<folderloadtest::Objects, folderloadtest::Environments>;
TYPED_TEST_SUITE(FolderKinds, Kinds, KindNames);

// What one run that renders one thumbnail may add to the process at its
// peak: the hidden context's rendering with llvmpipe (120 to 170 MB in the
// g++ build), with a wide margin for the sanitizer builds; a third of the
// 3.4 GB that an image sized from a header of 30,000 x 30,000 pixels takes.
constexpr std::size_t kRunPeakLimitMB = 1024;

std::string kindFile(const std::string& stem, const char* extension)
{
    return stem + extension;
}

TYPED_TEST(FolderKinds, AFolderListsItsFilesOnly)
{
    // Any case; not a longer name, nor a folder, nor what a folder holds.
    const std::string first = TypeParam::kListedFiles[0];
    const std::string second = TypeParam::kListedFiles[1];
    TypeParam::write(this->m_folder + "/" + first);
    TypeParam::write(this->m_folder + "/" + second);
    TypeParam::write(this->m_folder + "/" + kindFile("c", TypeParam::kExtension) + ".bak");
    const std::string folderNamedLikeAFile = this->m_folder + "/" + kindFile("d", TypeParam::kExtension);
    fs::create_directories(folderNamedLikeAFile);
    TypeParam::write(folderNamedLikeAFile + "/" + kindFile("inner", TypeParam::kExtension));

    const auto r = this->run(this->m_folder);

    ASSERT_EQ(r->shown.size(), 2u);
    for (const std::string& file : {first, second}) {
        const auto* d = r->named(fs::path(file).stem().wstring());
        ASSERT_TRUE(d) << file;
        EXPECT_EQ(TypeParam::pathOf(*d), wide(this->m_folder + "/" + file));
        TypeParam::expectListed(*d);
        ASSERT_TRUE(d->thumbnail) << file;
        EXPECT_EQ(d->thumbnail->width(), TypeParam::kThumbnailWidth);
        EXPECT_EQ(d->thumbnail->height(), TypeParam::kThumbnailHeight);
    }
    EXPECT_TRUE(r->errors.empty());
    EXPECT_EQ(this->m_log.renders, 2);
    TypeParam::expectRendered(this->m_log, {fs::path(first).stem().wstring(), fs::path(second).stem().wstring()});

    const std::vector<std::pair<int, std::wstring>> statuses{{0, L""},
                                                             {1, wide(this->m_folder)},
                                                             {1, wide(this->m_folder + "/" + first)},
                                                             {1, wide(this->m_folder + "/" + second)},
                                                             {2, L""}};
    EXPECT_EQ(r->statuses, statuses);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
}

TYPED_TEST(FolderKinds, AFileThatCannotBeReadIsListedWithoutThumbnailAfterOneError)
{
    for (const folderloadtest::Unreadable& c : TypeParam::unreadableFiles()) {
        SCOPED_TRACE(c.file);
        const std::string folder = this->m_dir.file(std::string("one-") + c.file);
        fs::create_directories(folder);
        ASSERT_TRUE(lxtest::writeFileBytes(folder + "/" + c.file, c.bytes));
        const auto r = this->run(folder);
        ASSERT_EQ(r->shown.size(), 1u);
        EXPECT_EQ(r->shown[0]->name, c.name);
        EXPECT_FALSE(r->shown[0]->thumbnail);
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_TRUE(r->errors[0]->isAbortable());
        EXPECT_FALSE(fs::exists(this->cacheFile(folder + "/" + c.file)));
    }
    EXPECT_EQ(this->m_log.renders, 0);
}

TYPED_TEST(FolderKinds, NothingToListGivesOneEmptyFirstDeliveryWithoutError)
{
    const std::string single = this->m_folder + "/" + kindFile("single", TypeParam::kExtension);
    TypeParam::write(single);
    struct Case {
        std::string path;
        std::vector<int> states;
    };
    const Case cases[] = {
        {this->m_dir.file("empty"), {0, 1, 2}},
        {this->m_dir.file("missing"), {0, 2}},
        // A file given by itself: the panes load folders only.
        {single, {0, 2}},
    };
    fs::create_directories(this->m_dir.file("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = this->run(c.path);
        EXPECT_TRUE(r->errors.empty());
        ASSERT_EQ(r->deliveries.size(), 1u);
        EXPECT_FALSE(r->deliveries.front().continued);
        EXPECT_TRUE(r->deliveries.front().list->empty());
        std::vector<int> states;
        for (const auto& s : r->statuses)
            states.push_back(s.first);
        EXPECT_EQ(states, c.states);
    }
    EXPECT_EQ(this->m_log.renders, 0);
}

TYPED_TEST(FolderKinds, TheFirstLoadWritesTheCacheTheSecondRendersNothing)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string file = TypeParam::writeSubject(this->m_folder);
    const std::string cache = this->cacheFile(file);
    EXPECT_EQ(fs::path(cache).filename(), fs::path(file).filename().string() + ".png");
    EXPECT_EQ(cache.rfind(this->m_dir.file("data"), 0), 0u) << "in the per-user data location";
    EXPECT_EQ(fs::path(cache).parent_path().filename(), TypeParam::kCacheFolder);
    ASSERT_FALSE(fs::exists(cache));

    const auto first = this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(identifyInt("%w", cache), TypeParam::kThumbnailWidth);
    EXPECT_EQ(identifyInt("%h", cache), TypeParam::kThumbnailHeight);
    TypeParam::expectCacheImage(cache);
    // Kept as a test artefact.
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    fs::copy_file(cache, renders / TypeParam::kRenderName, fs::copy_options::overwrite_existing);

    this->m_log.renders = 0;
    const auto second = this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 0);
    ASSERT_EQ(second->shown.size(), 1u);
    ASSERT_TRUE(second->shown[0]->thumbnail);
    ASSERT_TRUE(first->shown[0]->thumbnail);
    // The cached thumbnail is the rendered one, in the same row order.
    for (const auto& [x, y] : TypeParam::comparedPixels()) {
        const auto a = first->shown[0]->thumbnail->pixelColor(x, y);
        const auto b = second->shown[0]->thumbnail->pixelColor(x, y);
        EXPECT_EQ(a.red, b.red) << x << "," << y;
        EXPECT_EQ(a.green, b.green) << x << "," << y;
        EXPECT_EQ(a.blue, b.blue) << x << "," << y;
        if (TypeParam::kComparesAlpha) {
            EXPECT_EQ(a.alpha, b.alpha) << x << "," << y;
        }
    }

    // Without the cache file the next load renders and writes it again.
    fs::remove(cache);
    this->m_log.renders = 0;
    this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 1);
    EXPECT_TRUE(fs::exists(cache));
}

TYPED_TEST(FolderKinds, ASideFileIsUsedAsItIsTheFileIsNotReadAndNoCacheWritten)
{
    // The file is no mesh or map at all: reading it would be an error.
    const std::string file = this->m_folder + "/" + kindFile("Chair", TypeParam::kExtension);
    ASSERT_TRUE(lxtest::writeFileBytes(file, "neither a mesh nor a map"));
    Bitmap side;
    side.allocate(40, 30);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y)
            side.setPixelColor(x, y, {y < 15 ? 200 : 20, 0, 0, 255}); // row 0 is the bottom of the file
    side.save(file + ".png");

    const auto r = this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 0);
    EXPECT_TRUE(r->errors.empty());
    ASSERT_EQ(r->shown.size(), 1u);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), 40);
    EXPECT_EQ(r->shown[0]->thumbnail->height(), 30);
    // Turned into the rendered thumbnails' row order: row 0 the top.
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 0).red, 20);
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 29).red, 200);
    EXPECT_FALSE(fs::exists(this->cacheFile(file)));
}

TYPED_TEST(FolderKinds, ACacheFileOlderThanItsFileIsRenderedAgainAndReplaced)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string name = kindFile("Box", TypeParam::kExtension);
    const std::string file = this->m_folder + "/" + name;
    TypeParam::write(file);
    const std::string cache = this->cacheFile(file);
    fs::create_directories(fs::path(cache).parent_path());
    Bitmap old;
    old.allocate(16, 9);
    old.save(cache);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(cache, now - std::chrono::hours(2));
    fs::last_write_time(file, now - std::chrono::hours(1));

    const auto r = this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), TypeParam::kThumbnailWidth);
    EXPECT_EQ(identifyInt("%w", cache), TypeParam::kThumbnailWidth);
    EXPECT_EQ(identifyInt("%h", cache), TypeParam::kThumbnailHeight);
    // Only the cache file itself is left in its folder.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path()))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{name + ".png"});

    // A cache file newer than its file is used.
    this->m_log.renders = 0;
    this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 0);
}

// Only the cache file itself is left in its folder, at the thumbnail's size.
template <typename Kind>
void expectOneFreshCacheFile(const std::string& cache, const std::string& name)
{
    EXPECT_EQ(identifyInt("%w", cache), Kind::kThumbnailWidth);
    EXPECT_EQ(identifyInt("%h", cache), Kind::kThumbnailHeight);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path()))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{name + ".png"});
}

// A cache file left damaged (a crash or a full disk while it was written, a
// restore) is no thumbnail: it is rendered again and replaced, without an
// error, also when it is newer than its file; then the next load uses it.
TYPED_TEST(FolderKinds, ADamagedCacheFileIsRenderedAgainAndReplacedWithoutAnError)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string name = kindFile("Box", TypeParam::kExtension);
    const std::string file = this->m_folder + "/" + name;
    TypeParam::write(file);
    const std::string cache = this->cacheFile(file);
    this->run(this->m_folder);
    const std::string good = lxtest::readFileBytes(cache);
    ASSERT_GT(good.size(), 100u);

    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"the header alone", good.substr(0, 33)},
        {"text", "not an image at all"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(lxtest::writeFileBytes(cache, bytes));
        this->m_log.renders = 0;
        const auto r = this->run(this->m_folder);
        EXPECT_TRUE(r->errors.empty());
        EXPECT_EQ(this->m_log.renders, 1);
        ASSERT_EQ(r->shown.size(), 1u);
        ASSERT_TRUE(r->shown[0]->thumbnail);
        EXPECT_EQ(r->shown[0]->thumbnail->width(), TypeParam::kThumbnailWidth);
        expectOneFreshCacheFile<TypeParam>(cache, name);
        this->m_log.renders = 0;
        EXPECT_TRUE(this->run(this->m_folder)->errors.empty());
        EXPECT_EQ(this->m_log.renders, 0);
    }

    // With a start gate: the listing goes out without the thumbnail and
    // without an error, and the thumbnail follows once the gate opens.
    ASSERT_TRUE(lxtest::writeFileBytes(cache, ""));
    this->m_log.renders = 0;
    auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
    folderloadtest::GatedRun<TypeParam> run(this->m_folder, gate, this->m_log);
    ASSERT_TRUE(run.waitForDeliveries(1));
    gate->open();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_TRUE(run.recorder.errors.empty());
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_EQ(run.recorder.deliveries.size(), 2u);
    ASSERT_EQ(run.recorder.deliveries[1].list->size(), 1u);
    EXPECT_TRUE(run.recorder.deliveries[1].list->front()->thumbnail);
    expectOneFreshCacheFile<TypeParam>(cache, name);
}

// 74 bytes that declare 30,000 x 30,000 pixels under a thumbnail's name are
// refused from their header (a thumbnail has far fewer pixels), rendered
// again and replaced, without an error. Whole, the image would take 3.4 GB:
// the run holds hardly more at its peak than the one rendering takes.
TYPED_TEST(FolderKinds, ACacheFileDeclaringAHugeImageIsRenderedAgainWithoutAnError)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string name = kindFile("Box", TypeParam::kExtension);
    const std::string file = this->m_folder + "/" + name;
    TypeParam::write(file);
    const std::string cache = this->cacheFile(file);
    fs::create_directories(fs::path(cache).parent_path());
    const std::string huge = lxtest::declaredPng(30000, 30000);
    ASSERT_EQ(huge.size(), 74u);
    ASSERT_TRUE(lxtest::writeFileBytes(cache, huge));

    decltype(this->run(this->m_folder)) r;
    const std::size_t peak = lxtest::peakResidentGrowth([&] { r = this->run(this->m_folder); });
    EXPECT_LT(peak, std::size_t(kRunPeakLimitMB) << 20);
    EXPECT_TRUE(r->errors.empty());
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_EQ(r->shown.size(), 1u);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), TypeParam::kThumbnailWidth);
    expectOneFreshCacheFile<TypeParam>(cache, name);
}

// A file replaced by another under the same name shows the other's
// thumbnail, also when the replacement is older than the cache file (a copy
// that keeps its time, a restore from a backup) or older than the first.
TYPED_TEST(FolderKinds, AFileReplacedByAnOlderOneIsRenderedAgain)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string name = kindFile("Sphere", TypeParam::kExtension);
    const std::string file = this->m_folder + "/" + name;
    TypeParam::write(file);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(file, now - std::chrono::hours(1));
    const std::string cache = this->cacheFile(file);
    const auto first = this->run(this->m_folder);
    ASSERT_EQ(this->m_log.renders, 1);
    ASSERT_TRUE(first->shown.at(0)->thumbnail);
    const std::string firstCache = lxtest::readFileBytes(cache);

    TypeParam::writeOther(file);
    fs::last_write_time(file, now - std::chrono::hours(48));
    this->m_log.renders = 0;
    const auto second = this->run(this->m_folder);
    EXPECT_TRUE(second->errors.empty());
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_EQ(second->shown.size(), 1u);
    ASSERT_TRUE(second->shown[0]->thumbnail);
    EXPECT_NE(lxtest::readFileBytes(cache), firstCache) << "the cache file holds the other file's thumbnail";
    expectOneFreshCacheFile<TypeParam>(cache, name);

    // Once rendered, the other file's thumbnail is used as it is.
    this->m_log.renders = 0;
    this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 0);
}

// A side file made by hand that declares 30,000 x 30,000 pixels is refused
// from its header: one error that names it as too large to open (not one for
// the listing and another once the gate opens), nothing rendered in its
// place, no cache file.
TYPED_TEST(FolderKinds, AnOversizedSideFileIsReportedOnceByName)
{
    const std::string file = this->m_folder + "/" + kindFile("Chair", TypeParam::kExtension);
    TypeParam::write(file);
    ASSERT_TRUE(lxtest::writeFileBytes(file + ".png", lxtest::declaredPng(30000, 30000)));
    auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
    folderloadtest::GatedRun<TypeParam> run(this->m_folder, gate, this->m_log);
    ASSERT_TRUE(run.waitForDeliveries(1));
    gate->open();
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.recorder.errors.size(), 1u);
    EXPECT_TRUE(run.recorder.errors[0]->isAbortable());
    const auto* error = dynamic_cast<const Libraries::Basics::Exceptions::FilesystemException*>(
        run.recorder.errors[0]->exception().get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), wide(file + ".png"));
    EXPECT_NE(std::string(error->what()).find("is too large to open"), std::string::npos) << error->what();
    EXPECT_EQ(this->m_log.renders, 0);
    ASSERT_EQ(run.recorder.deliveries.size(), 1u) << "nothing follows the listing";
    ASSERT_EQ(run.recorder.deliveries[0].list->size(), 1u);
    EXPECT_FALSE(run.recorder.deliveries[0].list->front()->thumbnail);
    EXPECT_FALSE(fs::exists(this->cacheFile(file)));
}

TYPED_TEST(FolderKinds, AnUnwritableCacheIsAnErrorAndTheThumbnailIsNotKept)
{
    const std::string file = this->m_folder + "/" + kindFile("Teapot", TypeParam::kExtension);
    TypeParam::write(file);
    // A file where the cache folder should be.
    const fs::path folder = fs::path(this->cacheFile(file)).parent_path();
    fs::create_directories(folder.parent_path());
    ASSERT_TRUE(lxtest::writeFileBytes(folder.string(), "in the way"));

    const auto r = this->run(this->m_folder);
    EXPECT_EQ(this->m_log.renders, 1);
    ASSERT_EQ(r->shown.size(), 1u);
    EXPECT_EQ(r->shown[0]->name, L"Teapot");
    EXPECT_FALSE(r->shown[0]->thumbnail);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_TRUE(r->errors[0]->isAbortable());
}

TYPED_TEST(FolderKinds, AbortInTheFirstErrorLeavesOnlyAnEmptyDelivery)
{
    ASSERT_TRUE(
        lxtest::writeFileBytes(this->m_folder + "/" + kindFile("a-broken", TypeParam::kExtension), TypeParam::kBroken));
    TypeParam::write(this->m_folder + "/" + kindFile("b-good", TypeParam::kExtension));
    const auto r = this->run(this->m_folder, true);
    ASSERT_EQ(r->errors.size(), 1u);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
    EXPECT_TRUE(r->deliveries.front().list->empty());
    EXPECT_EQ(this->m_log.renders, 0) << "nothing is read after the Abort";
    EXPECT_EQ(r->statuses.back().first, 2);
}

// Calls loadFile as the folder scan does, for a file listed but gone since.
template <typename Controller>
class VanishingFileController : public Controller {
public:
    using Controller::Controller;
    void loadListed(const std::wstring& path) { this->loadFile(path, false); }
};

TYPED_TEST(FolderKinds, AFileThatVanishedBeforeItWasReadIsAnAbortableNotFoundError)
{
    typename TestFixture::Recorder r;
    auto listSignals = std::make_shared<typename TypeParam::Controller::Signals>();
    r.attach(*listSignals);
    VanishingFileController<typename TypeParam::Controller> controller(wide(this->m_folder), listSignals);
    const std::string name = kindFile("gone", TypeParam::kExtension);
    const std::wstring gone = wide(this->m_folder + "/" + name);
    controller.loadListed(gone);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0]->isAbortable());
    const auto* error =
        dynamic_cast<const Libraries::Basics::Exceptions::FilesystemException*>(r.errors[0]->exception().get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Libraries::Basics::Exceptions::FilesystemExceptionCode::FileNotFound);
    EXPECT_NE(std::string(error->what()).find(name), std::string::npos) << error->what();
    EXPECT_EQ(r.statuses, (std::vector<std::pair<int, std::wstring>>{{1, gone}}));
    EXPECT_EQ(this->m_log.renders, 0);
}

TYPED_TEST(FolderKinds, TheControlLoadsOnItsThreadAndALaterLoadReplacesTheFirst)
{
    TypeParam::write(this->m_folder + "/" + kindFile("one", TypeParam::kExtension));
    const std::string other = this->m_dir.file("other");
    fs::create_directories(other);
    TypeParam::write(other + "/" + kindFile("two", TypeParam::kOtherExtension));

    typename TypeParam::Control control;
    typename TestFixture::Recorder r;
    r.attach(*control.listSignals());
    control.load(wide(this->m_folder));
    control.load(wide(other));
    // The second run ends last; the pane then shows its files only.
    ASSERT_TRUE(r.waitForRunOf(wide(other)));
    control.stop();
    EXPECT_EQ(r.names(), std::vector<std::wstring>{L"two"});
    EXPECT_EQ(r.statuses.back().first, 2);
}

} // namespace
