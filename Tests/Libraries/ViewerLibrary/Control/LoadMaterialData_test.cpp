// Material data through the scenes control, on files of the sample-material
// generator: engine materials for file descriptors, empty entries for
// missing, unreadable and foreign descriptors, and when thumbnails are kept
// or rendered anew.
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include "../../Control/ControlTestSupport.h"
#include "../ViewerLibraryTestSupport.h"

#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <WvfSample/SampleMaterial.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace Libraries::ViewerLibrary::Control;
using Data::SceneRequest;
using Data::SceneRequestPtr;
using Data::SceneStatusPtr;
using Libraries::Control::Messages::ErrorMessagePtr;
using namespace Libraries::Materials::Descriptor;
using viewerlibtest::wide;
namespace Ex = Libraries::Basics::Exceptions;

// The assertion needs a function that returns void, and on failure it leaves just this helper. The
// test goes on, so a failed write is followed by further failures in the caller. The small texel
// count keeps the generated file and its loading quick.
void writeSample(const std::string& path, const std::string& name)
{
    wvf::sample::SampleOptions options;
    options.texels = 8;
    options.materialName = name;
    std::string error;
    ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;
}

// Builds a descriptor as it looks before loading: it has an origin and a name but no material. The
// file is not opened here, so the path may name a file that does not exist, which the tests use
// for their missing entries.
std::shared_ptr<SingleMaterialDescriptor> fileDescriptor(const std::string& path, const std::string& node,
                                                         const std::wstring& displayName)
{
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(path), node));
    d->setDisplayName(displayName);
    return d;
}

class LoadMaterialDataTest : public ::testing::Test {
protected:
    // The listeners store everything under the mutex, while the tests read the vectors without it
    // once run() has returned. This relies on every result and error of a request being reported
    // before its finished status.
    void SetUp() override
    {
        control.materialDataLoaded().connect([this](MaterialDescriptorListPtr list, int index, SceneRequestPtr r) {
            std::lock_guard<std::mutex> lock(mutex);
            batches.push_back({list, index, r});
        });
        control.errorOccurred().connect([this](ErrorMessagePtr m) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(m);
        });
        control.loadStatusChanged().connect([this](SceneStatusPtr s) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                statuses.push_back(s);
            }
            // The status is stored before the log entry that wakes run(), so statuses.back() is
            // the finished status when run() returns. The inner block ends the lock first, so the
            // log is not called with the mutex held.
            if (s->state == Data::SceneStatus::Finished)
                log.add("finished " + std::to_string(++finished));
        });
    }

    // Posts a request and blocks until it has finished. The listener numbers the finished requests
    // and posted numbers the runs, so a second run waits for "finished 2" and is not satisfied by
    // the entry of the first.
    void run(const SceneRequestPtr& request)
    {
        control.loadMaterialData(request);
        log.waitFor("finished " + std::to_string(++posted));
    }

    static SceneRequestPtr request(int type, std::vector<MaterialDescriptorPtr> materials)
    {
        return std::make_shared<SceneRequest>(type, std::make_shared<MaterialDescriptorList>(std::move(materials)));
    }

    // The index is the position of the batch's first entry within the results of the whole
    // request, not the number of the batch.
    struct Batch {
        MaterialDescriptorListPtr list;
        int index;
        SceneRequestPtr request;
    };

    // The results of every batch in order. Batches leave every 500 ms, so a
    // slow machine may split one request's results; they must still follow
    // on from each other and all name the request.
    std::vector<MaterialDescriptorPtr> results(const SceneRequestPtr& r) const
    {
        std::vector<MaterialDescriptorPtr> all;
        // Three results split into two and one must carry the indices 0 and 2. Since counting
        // starts at 0, batches of an earlier request have to be cleared before the next run.
        for (const auto& b : batches) {
            EXPECT_EQ(b.index, static_cast<int>(all.size()));
            EXPECT_EQ(b.request, r);
            all.insert(all.end(), b.list->begin(), b.list->end());
        }
        return all;
    }

    controltest::EventLog log;
    std::mutex mutex;
    std::vector<Batch> batches;
    std::vector<ErrorMessagePtr> errors;
    std::vector<SceneStatusPtr> statuses;
    int finished = 0;
    int posted = 0;
    lxtest::TempDir dir;
    // Declared last, so it is destroyed first, while the log, the mutex and the vectors its
    // listeners write to still exist.
    ScenesControl control;
};

TEST_F(LoadMaterialDataTest, MissingFirstFileGivesAnEmptyEntryBeforeTheMadeMaterial)
{
    const std::string file = dir.file("sample.wvf");
    writeSample(file, "Blue");
    const auto present = fileDescriptor(file, "Blue", L"Shown blue");
    // The missing file comes first on purpose: the null entry has to hold its place so that the
    // made material still lands at index 1.
    const auto r = request(SceneRequest::CreateMaterialData,
                           {fileDescriptor(dir.file("gone.wvf"), "", L"Gone"), present});
    run(r);
    const auto got = results(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], nullptr);
    const auto made = std::dynamic_pointer_cast<SingleMaterialDescriptor>(got[1]);
    ASSERT_NE(made, nullptr);
    // The result is a new descriptor. The one in the request keeps its null material, so a caller
    // may use it for another request.
    EXPECT_NE(made, present);
    EXPECT_EQ(present->material(), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<LUMERIX::mview::WvfMaterial>(made->material()), nullptr);
    // The engine names the material after its node and representation.
    EXPECT_EQ(made->material()->getName().rfind(L"Blue", 0), 0u);
    EXPECT_EQ(made->displayName(), L"Shown blue");
    ASSERT_NE(made->thumbnails(), nullptr);
    // The descriptor in the request was given no thumbnail, so the one found here was added during
    // loading.
    EXPECT_EQ(made->thumbnails()->size(), 1u);

    ASSERT_EQ(errors.size(), 1u);
    const auto* missing = dynamic_cast<const Ex::FilesystemException*>(errors[0]->exception().get());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->code(), Ex::FilesystemExceptionCode::FileNotFound);
    EXPECT_EQ(missing->path(), wide(dir.file("gone.wvf")));

    // Started, one item status per file, finished; all of the request's type.
    ASSERT_EQ(statuses.size(), 4u);
    for (const auto& s : statuses)
        EXPECT_EQ(s->kind, 5);
    // Entry 0 opens the request, so entry 1 belongs to the first file and entry 2 to the second.
    // The missing file gets its item status as well, and the count is the length of the request's
    // list.
    EXPECT_EQ(statuses[1]->path, wide(dir.file("gone.wvf")));
    EXPECT_EQ(statuses[2]->index, 1);
    EXPECT_EQ(statuses[2]->count, 2);
}

TEST_F(LoadMaterialDataTest, ForeignAndUnreadableDescriptorsAreItemErrors)
{
    const std::string garbage = dir.file("garbage.wvf");
    ASSERT_TRUE(lxtest::writeFileBytes(garbage, "not a material file"));
    const std::string file = dir.file("sample.wvf");
    writeSample(file, "Red");
    // A descriptor of the supported class but without an origin names no file to load. It must be
    // treated like the foreign class beside it.
    auto noOrigin = std::make_shared<SingleMaterialDescriptor>();
    // The order matters below: entries 0 and 1 are refused for their type, entries 2 and 3 for
    // their file. The last one names a readable file and a node that is not in it.
    const auto r = request(SceneRequest::CreateMaterialData,
                           {std::make_shared<UnsupportedMaterialDescriptor>(wide(file)), noOrigin,
                            fileDescriptor(garbage, "", L"Garbage"), fileDescriptor(file, "NoSuchNode", L"Missing node")});
    run(r);
    const auto got = results(r);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& entry : got)
        EXPECT_EQ(entry, nullptr);
    ASSERT_EQ(errors.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        const auto* internal = dynamic_cast<const Ex::InternalException*>(errors[std::size_t(i)]->exception().get());
        ASSERT_NE(internal, nullptr);
        EXPECT_NE(std::string(internal->what()).find("Invalid material type"), std::string::npos);
    }
    for (int i = 2; i < 4; ++i) {
        const auto* wvf = dynamic_cast<const Ex::WvfException*>(errors[std::size_t(i)]->exception().get());
        ASSERT_NE(wvf, nullptr);
        EXPECT_EQ(wvf->code(), Ex::WvfExceptionCode::InvalidFile);
        // An unknown node is reported with the same code as garbage, and the path names the file
        // that was asked for the node.
        EXPECT_EQ(wvf->filePath(), wide(i == 2 ? garbage : file));
    }
    // Foreign descriptors get no item status.
    ASSERT_EQ(statuses.size(), 4u);
    // The indices are positions in the request's list, so the two skipped entries still count and
    // the first item status carries 2, not 0.
    EXPECT_EQ(statuses[1]->index, 2);
    EXPECT_EQ(statuses[2]->index, 3);
}

TEST_F(LoadMaterialDataTest, ThumbnailsAreKeptForTypeFiveAndRenderedForTypeSix)
{
    const std::string file = dir.file("sample.wvf");
    writeSample(file, "Green");
    // An empty thumbnail is enough, because the checks compare pointers: the same pointer means
    // kept, another one means rendered anew.
    const auto own = std::make_shared<Libraries::Materials::Thumbnails::Thumbnail>();
    for (const int type : {5, 6}) {
        SCOPED_TRACE(type);
        auto d = fileDescriptor(file, "", L"Green");
        d->setThumbnail(own);
        // results() expects the first batch at index 0, so the batches of the previous type must
        // go. The statuses are kept, which is why the check below looks at the last one.
        batches.clear();
        const auto r = request(type, {d});
        run(r);
        const auto got = results(r);
        ASSERT_EQ(got.size(), 1u);
        const auto& made = got[0];
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->thumbnails(), nullptr);
        ASSERT_EQ(made->thumbnails()->size(), 1u);
        if (type == 5)
            EXPECT_EQ(made->thumbnails()->front(), own);
        else
            EXPECT_NE(made->thumbnails()->front(), own);
        // For both types the descriptor in the request keeps its own thumbnail. Rendering anew
        // concerns just the made descriptor.
        EXPECT_EQ(d->thumbnails()->front(), own);
        EXPECT_EQ(statuses.back()->kind, type);
    }
}

TEST_F(LoadMaterialDataTest, AbortThroughAnErrorStopsBeforeTheNextDescriptor)
{
    const std::string file = dir.file("sample.wvf");
    writeSample(file, "Grey");
    // This listener is added to the one of the fixture, so the error is still recorded. Setting
    // the flag on the shared message is how a listener tells the control to stop.
    control.errorOccurred().connect([](ErrorMessagePtr m) { m->setAborted(true); });
    const auto r = request(SceneRequest::CreateMaterialData,
                           {fileDescriptor(file, "", L"Grey"), fileDescriptor(dir.file("gone.wvf"), "", L"Gone"),
                            fileDescriptor(file, "", L"Never")});
    run(r);
    const auto got = results(r);
    // The first file gives a material and the missing one a null entry. The third names the good
    // file again and would have given another material, so a size of 2 shows that it was not
    // reached.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
