// The materials control and its load controller on sample folders: what a
// folder lists, the statuses and deliveries of a run, a load that replaces a
// running one, Abort from an error, batches of a large folder, and two
// controls scanning at the same time.

#include <Viewer/Control/Materials/LoadMaterialsController.h>
#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Libraries/Basics/Exceptions/WvfException.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>

#include "FilesTestSupport.h"

#include <BuildPaths.h>
#include <TestPatience.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>


namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Materials::LoadMaterialsController;
using Vistrel::Viewer::Control::Materials::MaterialsControl;
using filestest::wide;
namespace fs = boost::filesystem;

// What a control reported, in order, and the list a pane would show.
class Recorder {
public:
    struct Delivery {
        MaterialDescriptorListPtr list;
        bool continued;
    };

    template <typename Signals>
    void attach(Signals& listSignals)
    {
        listSignals.loaded.connect([this](const MaterialDescriptorListPtr& list, bool continued) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deliveries.push_back({list, continued});
            if (!continued)
                m_shown.clear();
            m_shown.insert(m_shown.end(), list->begin(), list->end());
        });
        listSignals.loadStatusChanged.connect([this](const LoadStatusPtr& status) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_statuses.push_back({status->state, status->text});
            }
            m_changed.notify_all();
            if (m_onStatus)
                m_onStatus(status);
        });
        listSignals.errorOccurred.connect([this](const ErrorMessagePtr& message) {
            message->setAborted(m_abortOnError);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_errors.push_back(message);
        });
    }

    // Waits until `runs` runs have ended (status 2), with the tests'
    // patience: a folder's files go through the file checker's helpers,
    // which under the thread sanitizer on a busy machine take a minute and
    // more for a few files.
    bool waitForFinished(int runs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] {
            return std::count_if(m_statuses.begin(), m_statuses.end(), [](const auto& s) { return s.first == 2; }) >=
                   runs;
        });
    }

    std::vector<std::pair<int, std::wstring>> statuses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    std::vector<Delivery> deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    MaterialDescriptorList shown()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }
    std::vector<ErrorMessagePtr> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

    bool m_abortOnError = false;
    std::function<void(const LoadStatusPtr&)> m_onStatus;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int, std::wstring>> m_statuses;
    std::vector<Delivery> m_deliveries;
    MaterialDescriptorList m_shown;
    std::vector<ErrorMessagePtr> m_errors;
};

std::map<std::wstring, const MaterialDescriptor*> byName(const MaterialDescriptorList& list)
{
    std::map<std::wstring, const MaterialDescriptor*> out;
    for (const auto& d : list)
        out[d->displayName()] = d.get();
    return out;
}

class MaterialsLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(lxbuild::materialProbeExe());
        // A good file takes milliseconds, but seconds under the sanitizers on
        // a busy machine, and a time-out would list it as unsupported: the
        // limit is the tests' patience (a crashing reader ends at once). So
        // is the start limit: a helper that starts late leaves its file not
        // checked.
        settings.timeLimitMs = lxtest::kPatienceMs;
        settings.startLimitMs = lxtest::kPatienceMs;
        MaterialFileGate::configure(settings);
    }
    void TearDown() override { MaterialFileGate::configure({}); }

    // Loads `path` with a control of its own and waits for the run's end.
    void load(const std::string& path)
    {
        MaterialsControl control;
        m_recorder.attach(*control.listSignals());
        control.load(wide(path));
        ASSERT_TRUE(m_recorder.waitForFinished(1));
        control.stop();
    }

    lxtest::TempDir m_dir;
    Recorder m_recorder;
};

TEST_F(MaterialsLoad, AFolderListsItsMaterialFilesCatalogsMultiLayeredFilesAndPlainSubFolders)
{
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder + "/.hidden");
    fs::create_directories(folder + "/plain");
    filestest::writeMaterials(folder + "/a.wvf", {"A"});
    filestest::writeMaterials(folder + "/b.WVF", {"B"});
    filestest::writeMaterials(folder + "/c.wvf.bak", {"C"});
    ASSERT_TRUE(lxtest::writeFileBytes(folder + "/x.wvf", "not a material file"));
    filestest::writeMaterials(folder + "/catalog.wvf", {"One", "Two", "Three"});
    filestest::writeLayeredFile(folder + "/layered.wvf");

    load(folder);

    const auto shown = byName(m_recorder.shown());
    ASSERT_EQ(shown.size(), 6u);
    const std::map<std::wstring, int> types = {{L"A", 0},       {L"B", 0},       {L"plain", 7},
                                               {L"x", 1},       {L"catalog", 2}, {L"Stack", 3}};
    for (const auto& [name, type] : types) {
        ASSERT_EQ(shown.count(name), 1u) << std::string(name.begin(), name.end());
        EXPECT_EQ(shown.at(name)->descriptorType(), type);
    }
    EXPECT_EQ(dynamic_cast<const MaterialCatalogDescriptor*>(shown.at(L"catalog"))->materialCount(), 3);
    EXPECT_EQ(dynamic_cast<const MultiLayeredMaterialDescriptor*>(shown.at(L"Stack"))->layers()->size(), 2u);
    EXPECT_TRUE(m_recorder.errors().empty()) << "an unreadable file is listed without an error";

    const auto statuses = m_recorder.statuses();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses.front().first, 0);
    EXPECT_EQ(statuses.back().first, 2);
    EXPECT_EQ(statuses[1], std::make_pair(1, wide(folder)));
    std::vector<std::wstring> files;
    for (std::size_t i = 2; i + 1 < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i].first, 1);
        files.push_back(fs::path(statuses[i].second).filename().wstring());
    }
    EXPECT_EQ(files, (std::vector<std::wstring>{L"a.wvf", L"b.WVF", L"catalog.wvf", L"layered.wvf", L"x.wvf"}))
        << "files in name order, each once";
    const auto deliveries = m_recorder.deliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_FALSE(deliveries.front().continued);
}

// The file checker reads a folder's files ahead, several at once: files that
// crash their reader among good ones are listed as unsupported in their
// place, the others as their materials, in name order as one by one.
TEST_F(MaterialsLoad, FilesThatCrashTheCheckerAmongGoodOnesAreListedAsUnsupportedInTheirPlace)
{
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder);
    const fs::path crashing =
        fs::path(lxtest::sourceDir()) / "Tests/fuzz/regressions/materialhandler/type-attribute-heap-segv.wvf";
    std::vector<std::wstring> expected;
    // Good files before, between and after the two that crash.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "m" + std::to_string(i);
        if (i % 3 == 1) {
            fs::copy_file(crashing, folder + "/" + name + ".wvf");
            expected.push_back(L"unsupported " + wide(name));
        } else {
            filestest::writeMaterials(folder + "/" + name + ".wvf", {"Material " + name});
            expected.push_back(L"material Material " + wide(name));
        }
    }
    MaterialFileGateTesting::forgetVerdicts();

    load(folder);

    std::vector<std::wstring> listed;
    for (const auto& entry : m_recorder.shown())
        listed.push_back((entry->descriptorType() == 1 ? L"unsupported " : L"material ") + entry->displayName());
    EXPECT_EQ(listed, expected);
}

// A listed entry keeps its thumbnails' sizes and colour facts, and neither
// their pixels nor its metadata: both are read from the file when shown.
TEST_F(MaterialsLoad, ListedEntriesHoldNoPreviewPixelsOrMetadataAndReadThemWhenShown)
{
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder + "/plain");
    filestest::writeMaterials(folder + "/plain/inner.wvf", {"Inner"});
    filestest::writeMaterials(folder + "/a.wvf", {"A"});
    filestest::writeMaterials(folder + "/catalog.wvf", {"One", "Two"});
    filestest::writeLayeredFile(folder + "/layered.wvf");

    load(folder);

    const auto shown = m_recorder.shown();
    ASSERT_EQ(shown.size(), 4u);
    int thumbnails = 0;
    for (const auto& d : shown) {
        SCOPED_TRACE(std::string(d->displayName().begin(), d->displayName().end()));
        MaterialDescriptorList withLayers = {d};
        if (const auto* multi = dynamic_cast<const MultiLayeredMaterialDescriptor*>(d.get()))
            withLayers.insert(withLayers.end(), multi->layers()->begin(), multi->layers()->end());
        for (const auto& each : withLayers) {
            ASSERT_TRUE(each->thumbnails());
            ASSERT_FALSE(each->thumbnails()->empty());
            for (const auto& t : *each->thumbnails()) {
                ++thumbnails;
                EXPECT_EQ(t->data(), nullptr);
                EXPECT_NE(t->pixels(), nullptr);
            }
        }
        if (const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(d.get())) {
            EXPECT_EQ(single->metaDataDocument(), nullptr);
            EXPECT_NE(single->readMetaDataDocument(), nullptr);
        }
    }
    EXPECT_GE(thumbnails, 6);
}

TEST_F(MaterialsLoad, NamesEndingInWvfWithoutADotAreTakenToo)
{
    const std::string folder = m_dir.file("names");
    fs::create_directories(folder);
    ASSERT_TRUE(lxtest::writeFileBytes(folder + "/notes_wvf", "text"));
    ASSERT_TRUE(lxtest::writeFileBytes(folder + "/notes.wvf.txt", "text"));
    load(folder);
    const auto shown = m_recorder.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front()->displayName(), L"notes_wvf");
    EXPECT_EQ(shown.front()->descriptorType(), 1);
}

TEST_F(MaterialsLoad, ACatalogLoadedByItselfListsEachMaterial)
{
    const std::string catalog = filestest::writeMaterials(m_dir.file("catalog.wvf"), {"One", "Two", "Three"});
    load(catalog);
    const auto shown = m_recorder.shown();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& d : shown)
        EXPECT_EQ(d->descriptorType(), 0);
    EXPECT_EQ(shown[0]->displayName(), L"One");
    EXPECT_EQ(m_recorder.statuses(),
              (std::vector<std::pair<int, std::wstring>>{{0, L""}, {1, wide(catalog)}, {2, L""}}));
}

TEST_F(MaterialsLoad, EmptyAndMissingFoldersGiveOneEmptyDelivery)
{
    struct Case {
        std::string path;
        bool exists;
    };
    for (const Case& c : {Case{m_dir.file("empty"), true}, Case{m_dir.file("missing"), false}}) {
        SCOPED_TRACE(c.path);
        if (c.exists)
            fs::create_directories(c.path);
        Recorder recorder;
        MaterialsControl control;
        recorder.attach(*control.listSignals());
        control.load(wide(c.path));
        ASSERT_TRUE(recorder.waitForFinished(1));
        control.stop();
        const auto deliveries = recorder.deliveries();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_FALSE(deliveries[0].continued);
        EXPECT_TRUE(deliveries[0].list->empty());
        std::vector<std::pair<int, std::wstring>> expected = {{0, L""}};
        if (c.exists)
            expected.push_back({1, wide(c.path)});
        expected.push_back({2, L""});
        EXPECT_EQ(recorder.statuses(), expected);
        EXPECT_TRUE(recorder.errors().empty());
    }
}

TEST_F(MaterialsLoad, ASecondLoadMidScanLeavesOnlyItsOwnEntries)
{
    const std::string first = m_dir.file("first"), second = m_dir.file("second");
    fs::create_directories(first);
    fs::create_directories(second);
    // Two files: the scan is held at the first, and must never reach the second.
    for (const char* name : {"f1", "f2"})
        filestest::writeMaterials(first + "/" + name + ".wvf", {name});
    filestest::writeMaterials(second + "/s1.wvf", {"s1"});

    MaterialsControl control;
    // The first scan waits at its first file until the second load is queued.
    std::mutex mutex;
    std::condition_variable cv;
    bool atFirstFile = false, secondQueued = false;
    // Whether each run's last status says it listed everything.
    std::vector<bool> complete;
    m_recorder.m_onStatus = [&](const LoadStatusPtr& status) {
        if (status->state == 2) {
            std::lock_guard<std::mutex> lock(mutex);
            complete.push_back(status->complete);
        }
        if (status->state != 1 || fs::path(status->text).filename() != "f1.wvf")
            return;
        std::unique_lock<std::mutex> lock(mutex);
        atFirstFile = true;
        cv.notify_all();
        cv.wait(lock, [&] { return secondQueued; });
    };
    m_recorder.attach(*control.listSignals());
    control.load(wide(first));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return atFirstFile; }));
    }
    control.load(wide(second));
    {
        std::lock_guard<std::mutex> lock(mutex);
        secondQueued = true;
    }
    cv.notify_all();
    ASSERT_TRUE(m_recorder.waitForFinished(2));
    control.stop();

    const auto shown = m_recorder.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front()->displayName(), L"s1");
    // The first run ended at its next entry: f2 was never worked on.
    for (const auto& status : m_recorder.statuses())
        EXPECT_NE(fs::path(status.second).filename(), "f2.wvf");
    const auto deliveries = m_recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 2u) << "each run delivers once, the aborted one an empty list";
    EXPECT_TRUE(deliveries[0].list->empty());
    EXPECT_FALSE(deliveries[0].continued);
    EXPECT_FALSE(deliveries[1].continued);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(complete, (std::vector<bool>{false, true})) << "only the second run listed everything";
}

TEST_F(MaterialsLoad, AbortInAnErrorStopsTheScan)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string folder = m_dir.file("errors");
    fs::create_directories(folder);
    for (const char* name : {"m1", "m2", "m3", "m4"})
        filestest::writeMaterials(folder + "/" + name + ".wvf", {name});
    // m2's metadata holds an opaque value, which no metadata document reads.
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() +
                                      " -c \"import h5py, numpy; f = h5py.File('" + folder +
                                      "/m2.wvf', 'r+'); f['com.orvex.Materials/m2/com.orvex.MetaData/General']"
                                      ".create_dataset('Blob', data=numpy.void(b'abcd')); f.close()\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // Run here with a clock that never reaches the next batch, or one that
    // is due at every descriptor, so that what was delivered before the
    // error does not depend on the machine's speed.
    struct Case {
        bool abort;
        bool everyDescriptorDue;
        std::vector<std::wstring> shown;
        std::size_t deliveries;
        bool m3WorkedOn;
    };
    const Case cases[] = {{false, false, {L"m1", L"m3", L"m4"}, 1, true},
                          // Abort before any delivery: one empty delivery empties the pane.
                          {true, false, {}, 1, false},
                          // Abort after m1 was delivered: m1 stays.
                          {true, true, {L"m1"}, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.abort ? "abort" : "ok") + (c.everyDescriptorDue ? ", every descriptor due" : ""));
        Recorder recorder;
        recorder.m_abortOnError = c.abort;
        auto listSignals = std::make_shared<MaterialsControl::Signals>();
        recorder.attach(*listSignals);
        auto now = std::chrono::steady_clock::time_point();
        const bool due = c.everyDescriptorDue;
        LoadMaterialsController controller(wide(folder), listSignals, [&now, due] {
            return due ? now += std::chrono::seconds(1) : now;
        });
        controller.run();
        EXPECT_EQ(controller.isAborted(), c.abort);
        const auto errors = recorder.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0]->isAbortable());
        const auto* wvfError =
            dynamic_cast<const Libraries::Basics::Exceptions::WvfException*>(errors[0]->exception().get());
        ASSERT_TRUE(wvfError);
        EXPECT_EQ(fs::path(wvfError->filePath()).filename(), "m2.wvf");
        std::vector<std::wstring> names;
        for (const auto& d : recorder.shown())
            names.push_back(d->displayName());
        EXPECT_EQ(names, c.shown);
        const auto deliveries = recorder.deliveries();
        ASSERT_EQ(deliveries.size(), c.deliveries);
        EXPECT_FALSE(deliveries.front().continued);
        bool sawM3 = false;
        for (const auto& status : recorder.statuses())
            sawM3 = sawM3 || fs::path(status.second).filename() == "m3.wvf";
        EXPECT_EQ(sawM3, c.m3WorkedOn);
        EXPECT_EQ(recorder.statuses().back().first, 2);
    }
}

TEST_F(MaterialsLoad, ALargeFolderArrivesInSeveralBatches)
{
    // Files that are no material files are quick to refuse; the files are
    // read here, and the clock advances 10 ms at each reading: a batch is due
    // every 50 files, as it would be every 500 files taking 1 ms each (a
    // refused file takes tens of milliseconds under the sanitizers, so the
    // folder is kept to a few batches' worth).
    MaterialFileGate::Settings settings;
    settings.enabled = false;
    MaterialFileGate::configure(settings);
    constexpr int kFiles = 200;
    const std::string folder = m_dir.file("large");
    fs::create_directories(folder);
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "/%04d.wvf", i);
        ASSERT_TRUE(lxtest::writeFileBytes(folder + name, "text"));
    }
    auto now = std::chrono::steady_clock::time_point();
    auto listSignals = std::make_shared<MaterialsControl::Signals>();
    m_recorder.attach(*listSignals);
    LoadMaterialsController controller(wide(folder), listSignals, [&now] { return now += std::chrono::milliseconds(10); });
    controller.run();

    const auto deliveries = m_recorder.deliveries();
    ASSERT_GE(deliveries.size(), 3u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        EXPECT_EQ(deliveries[i].continued, i > 0) << i;
        total += deliveries[i].list->size();
    }
    EXPECT_EQ(total, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(m_recorder.shown().size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(m_recorder.shown().front()->displayName(), L"0000");
}

TEST_F(MaterialsLoad, TwoControlsScanAtTheSameTime)
{
    // Both read in this process, so that the two threads meet in the file layer.
    MaterialFileGate::Settings settings;
    settings.enabled = false;
    MaterialFileGate::configure(settings);
    const std::string one = m_dir.file("one"), two = m_dir.file("two");
    for (const std::string& folder : {one, two}) {
        fs::create_directories(folder + "/sub");
        for (int i = 0; i < 6; ++i)
            filestest::writeMaterials(folder + "/m" + std::to_string(i) + ".wvf", {"M" + std::to_string(i)});
        filestest::writeMaterials(folder + "/catalog.wvf", {"One", "Two"});
    }
    Recorder first, second;
    MaterialsControl a, b;
    first.attach(*a.listSignals());
    second.attach(*b.listSignals());
    a.load(wide(one));
    b.load(wide(two));
    ASSERT_TRUE(first.waitForFinished(1));
    ASSERT_TRUE(second.waitForFinished(1));
    a.stop();
    b.stop();
    for (Recorder* r : {&first, &second}) {
        EXPECT_EQ(r->shown().size(), 8u);
        EXPECT_TRUE(r->errors().empty());
    }
}

} // namespace
