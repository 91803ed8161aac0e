// The monitored material list on real folders watched with inotify by a
// monitor of its own: renamed, removed and rewritten files; reports meant for
// others; reloads that fail; materials renamed, converted and deleted
// elsewhere in the program.

#include <Libraries/View/Helpers/GuiCall.h>
#include <Libraries/Materials/Control/ReloadControl.h>
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>
#include <Libraries/Monitoring/DataMonitor.h>

#include "ControlTestSupport.h"
#include "TestPatience.h"

#include <Wvf/WvfString.h>

#include <QSignalSpy>
#include <QTest>

#include <base/Logging.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::ReloadControl;
using Libraries::Materials::Control::ReloadStatusPtr;
using Libraries::Materials::MaterialLists::MonitoredMaterialList;
using Libraries::Monitoring::DataMonitor;
using Libraries::Monitoring::FileSystemMonitoringReport;
using controltest::kWaitMs;
using controltest::writeNamed;
using filestest::wide;
namespace fs = boost::filesystem;

MaterialDescriptorListPtr listOf(std::initializer_list<MaterialDescriptorPtr> descriptors)
{
    return std::make_shared<MaterialDescriptorList>(descriptors);
}

std::vector<std::wstring> listedNames(const MonitoredMaterialList& list)
{
    std::vector<std::wstring> names;
    for (const auto& entry : list.list().entries())
        names.push_back(entry->descriptor() ? entry->descriptor()->displayName() : L"<null>");
    return names;
}

class MonitoredList : public controltest::ApplicationTest {
protected:
    void SetUp() override
    {
        controltest::ApplicationTest::SetUp();
        m_monitor = std::make_shared<DataMonitor>();
        m_reloadControl = std::make_unique<ReloadControl>();
        m_list = std::make_unique<MonitoredMaterialList>(m_reloadControl.get(), m_monitor, true);
    }
    void TearDown() override
    {
        m_list.reset();
        m_reloadControl.reset();
        m_monitor->shutdown();
        controltest::ApplicationTest::TearDown();
    }

    // Lists the files' descriptors and waits until the monitor watches their
    // folder (a change made now is reported).
    void listAndWatch(const MaterialDescriptorListPtr& descriptors, const std::string& folder)
    {
        m_list->addLoadedMaterials(descriptors, true, false);
        // Probe materials listed from files of their own in the same folder,
        // each file removed once its entry is listed: once an entry leaves
        // the list, the folder is watched. The monitor reports a removal
        // 200 ms after it at the earliest, and later on a busy machine: any
        // probe counts, however late its report comes, and a new one follows
        // every 400 ms (the folder may not have been watched yet when the
        // earlier ones were removed).
        std::vector<MaterialDescriptorPtr> probes;
        const auto listed = [&](const MaterialDescriptorPtr& probe) {
            const auto& entries = m_list->list().entries();
            return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->descriptor() == probe; });
        };
        const auto anyProbeLeft = [&] {
            return std::any_of(probes.begin(), probes.end(), [&](const auto& probe) { return !listed(probe); });
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
        while (!anyProbeLeft() && std::chrono::steady_clock::now() < giveUp) {
            const std::string marker = folder + "/probe" + std::to_string(probes.size()) + ".wvf";
            probes.push_back(controltest::materialOf(writeNamed(marker, {"Probe"}), "Probe"));
            m_list->addLoadedMaterials(listOf({probes.back()}), false, false);
            fs::remove(marker);
            if (QTest::qWaitFor(anyProbeLeft, 400))
                break;
        }
        ASSERT_TRUE(anyProbeLeft()) << "the folder is not watched";
        // The probes removed before the folder was watched stay listed (their
        // removal is never reported): taken out as by a deletion elsewhere in
        // the program, before the test watches the list's signals.
        auto stale = std::make_shared<MaterialDescriptorList>();
        for (const auto& probe : probes)
            if (listed(probe))
                stale->push_back(probe);
        if (!stale->empty())
            m_list->onMaterialsDeletedUI(stale);
        for (const auto& probe : probes)
            ASSERT_FALSE(listed(probe)) << "a probe stayed listed";
    }

    std::shared_ptr<DataMonitor> m_monitor;
    std::unique_ptr<ReloadControl> m_reloadControl;
    std::unique_ptr<MonitoredMaterialList> m_list;
};

TEST_F(MonitoredList, RenamingACatalogFileRenamesItsEntryAndKeepsTheListInOrder)
{
    struct Case {
        const char* to;
        std::vector<std::wstring> order;
    };
    int n = 0;
    for (const Case& c : {Case{"b.wvf", {L"b", L"c"}}, Case{"d.wvf", {L"c", L"d"}}}) {
        SCOPED_TRACE(c.to);
        // A folder per case, so that nothing of the previous case is reported.
        const std::string folder = file("case" + std::to_string(n++));
        fs::create_directory(folder);
        const auto a = controltest::catalogOf(writeNamed(folder + "/a.wvf", {"A1", "A2"}));
        const auto cat = controltest::catalogOf(writeNamed(folder + "/c.wvf", {"C1", "C2"}));
        listAndWatch(listOf({a, cat}), folder);
        ASSERT_EQ(listedNames(*m_list), (std::vector<std::wstring>{L"a", L"c"}));

        QSignalSpy renamed(m_list.get(), &MonitoredMaterialList::materialsRenamed);
        fs::rename(folder + "/a.wvf", folder + "/" + c.to);
        ASSERT_TRUE(renamed.wait(kWaitMs));
        EXPECT_EQ(listedNames(*m_list), c.order);
        const auto previous = renamed.front().at(0).value<MaterialDescriptorListPtr>();
        const auto now = renamed.front().at(1).value<MaterialDescriptorListPtr>();
        ASSERT_EQ(previous->size(), 1u);
        ASSERT_EQ(now->size(), 1u);
        EXPECT_EQ(previous->front(), a);
        EXPECT_TRUE(now->front()->isFromFile(wide(folder + "/" + c.to)));
        EXPECT_EQ(now->front()->descriptorType(), 2);
        // The renamed entry carries the new descriptor.
        const auto& entries = m_list->list().entries();
        EXPECT_TRUE(std::any_of(
            entries.begin(), entries.end(), [&](const auto& e) { return e->descriptor() == now->front(); }));
    }
}

TEST_F(MonitoredList, DeletingAFileRemovesItsEntries)
{
    const std::string path = writeNamed(file("two.wvf"), {"Red", "Green"});
    const auto red = controltest::materialOf(path, "Red");
    const auto green = controltest::materialOf(path, "Green");
    const auto other = controltest::materialOf(writeNamed(file("other.wvf"), {"Blue"}), "Blue");
    listAndWatch(listOf({red, green, other}), m_folder);

    QSignalSpy removed(m_list.get(), &MonitoredMaterialList::materialsRemoved);
    fs::remove(path);
    ASSERT_TRUE(removed.wait(kWaitMs));
    const auto gone = removed.front().at(0).value<MaterialDescriptorListPtr>();
    EXPECT_EQ(controltest::namesOf(*gone), (std::vector<std::wstring>{L"Green", L"Red"}));
    EXPECT_EQ(listedNames(*m_list), (std::vector<std::wstring>{L"Blue"}));
}

TEST_F(MonitoredList, RewritingAFileReloadsItsEntry)
{
    const std::string path = writeNamed(file("cat.wvf"), {"A", "B"});
    listAndWatch(listOf({controltest::catalogOf(path)}), m_folder);

    QSignalSpy reloaded(m_list.get(), &MonitoredMaterialList::materialsReloaded);
    writeNamed(path, {"A", "B", "C"}, 5);
    // The writer saves safely: a file beside the old one, renamed over it.
    // The file may be reported more than once; the list ends with what the
    // file holds.
    const auto catalogCount = [&] {
        for (const auto& entry : m_list->list().entries()) {
            if (entry->descriptor()->isFromFile(wide(path)) && entry->descriptor()->descriptorType() == 2)
                return static_cast<const MaterialCatalogDescriptor&>(*entry->descriptor()).materialCount();
        }
        return -1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return catalogCount() == 3; }, kWaitMs));
    // Among the reloads, that of the catalog as the file now holds it.
    bool announced = false;
    for (const auto& arguments : reloaded) {
        const auto fresh = arguments.at(0).value<MaterialDescriptorListPtr>();
        for (const auto& d : *fresh)
            announced = announced || (d && d->isFromFile(wide(path)) && d->displayName() == L"cat" &&
                                      static_cast<const MaterialCatalogDescriptor&>(*d).materialCount() == 3);
    }
    EXPECT_TRUE(announced);
    EXPECT_EQ(m_list->list().count(), 1);
}

TEST_F(MonitoredList, ReportsForOtherRequestersOrOtherFilesChangeNothing)
{
    const std::string path = writeNamed(file("a.wvf"), {"Red"});
    const auto red = controltest::materialOf(path, "Red");
    m_list->addLoadedMaterials(listOf({red}), true, false);
    std::atomic<int> reloadsStarted{0};
    m_reloadControl->statusChanged().connect([&](const ReloadStatusPtr& s) {
        if (s->state == 0)
            ++reloadsStarted;
    });

    struct Case {
        int kind;
        bool forThisList;
        std::wstring path;
    };
    const int stranger = 0;
    const Case cases[] = {
        {FileSystemMonitoringReport::Removed, false, wide(path)},
        {FileSystemMonitoringReport::Renamed, false, wide(path)},
        {FileSystemMonitoringReport::Modified, false, wide(path)},
        {FileSystemMonitoringReport::Modified, true, wide(file("b.wvf"))},
        {FileSystemMonitoringReport::Removed, true, wide(file("b.wvf"))},
        {FileSystemMonitoringReport::Added, true, wide(path)},
    };
    QSignalSpy removed(m_list.get(), &MonitoredMaterialList::materialsRemoved);
    QSignalSpy renamed(m_list.get(), &MonitoredMaterialList::materialsRenamed);
    for (const Case& c : cases) {
        auto report = Libraries::Monitoring::makeReport(c.path, c.kind);
        report->newPath = wide(file("z.wvf"));
        report->requesters.insert(c.forThisList ? static_cast<const void*>(m_list.get()) : &stranger);
        m_list->onFileOrDirectoryChangedUI(report);
    }
    // A reload would have been queued at once; a short round trip through
    // the control's thread shows none was.
    QSignalSpy done(m_list.get(), &MonitoredMaterialList::materialsReloaded);
    m_reloadControl->reload(m_list.get(), listOf({red}), false);
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(reloadsStarted.load(), 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(renamed.isEmpty());
    EXPECT_EQ(listedNames(*m_list), (std::vector<std::wstring>{L"Red"}));
}

TEST_F(MonitoredList, AReloadThatFailsRemovesTheEntryAndReportsTheNull)
{
    MaterialDescriptorList listed;
    for (const char* name : {"a", "b", "c"})
        listed.push_back(controltest::materialOf(writeNamed(file(std::string(name) + ".wvf"), {name}), name));
    fs::remove(file("b.wvf"));
    // 0: every material sent on its own, as a loaded machine may send them
    // with the default interval.
    for (const int intervalMs : {500, 0}) {
        SCOPED_TRACE(intervalMs);
        m_reloadControl->setBatchInterval(std::chrono::milliseconds(intervalMs));
        // No monitor: only the reload's own result counts here.
        MonitoredMaterialList list(m_reloadControl.get(), nullptr, true);
        list.addLoadedMaterials(std::make_shared<MaterialDescriptorList>(listed), true, false);

        QSignalSpy reloaded(&list, &MonitoredMaterialList::materialsReloaded);
        m_reloadControl->reload(&list, std::make_shared<MaterialDescriptorList>(listed), false);
        // Each delivery is one batch of the reload: the result is all of
        // them, in order.
        MaterialDescriptorList fresh;
        const auto allDelivered = [&] {
            fresh.clear();
            for (const auto& arguments : reloaded) {
                const auto batch = arguments.at(0).value<MaterialDescriptorListPtr>();
                fresh.insert(fresh.end(), batch->begin(), batch->end());
            }
            return fresh.size() >= listed.size();
        };
        ASSERT_TRUE(QTest::qWaitFor(allDelivered, kWaitMs));
        EXPECT_EQ(controltest::namesOf(fresh), (std::vector<std::wstring>{L"a", L"<null>", L"c"}));
        EXPECT_EQ(listedNames(list), (std::vector<std::wstring>{L"a", L"c"}));
    }
    // Results for another list are not this list's.
    EXPECT_TRUE(m_list->list().entries().empty());
}

TEST_F(MonitoredList, MaterialsRenamedElsewhereAreRenamedByTheirFileAndNodeName)
{
    const std::wstring path = wide(file("layers.wvf"));
    auto stack = std::make_shared<MultiLayeredMaterialDescriptor>();
    stack->setDisplayName(L"Stack");
    stack->setOrigin(std::make_shared<WvfMultiLayeredFileOrigin>(path, "Stack"));
    auto top = std::make_shared<SingleMaterialDescriptor>();
    top->setDisplayName(L"Top");
    top->setOrigin(std::make_shared<WvfFileMaterialOrigin>(path, "Top"));
    m_list->addLoadedMaterials(listOf({stack, top}), true, false);

    struct Case {
        const char* what;
        MaterialDescriptorPtr material; // as the renaming part knows it
        std::wstring renamedEntry;      // empty: no entry matches
    };
    auto stackAsMaterial = std::make_shared<SingleMaterialDescriptor>();
    stackAsMaterial->setOrigin(std::make_shared<WvfFileMaterialOrigin>(path, "Stack"));
    auto topInOtherFile = std::make_shared<SingleMaterialDescriptor>();
    topInOtherFile->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(file("other.wvf")), "Top"));
    const Case cases[] = {
        {"the multi-layered file by its material", stackAsMaterial, L"Stack"},
        {"an equal material", top->clone(), L"Top"},
        {"a material of another file", topInOtherFile, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy renamed(m_list.get(), &MonitoredMaterialList::materialsRenamed);
        m_list->onMaterialRenamedUI(c.material, L"Renamed", "Renamed");
        if (c.renamedEntry.empty()) {
            EXPECT_TRUE(renamed.isEmpty());
            continue;
        }
        ASSERT_EQ(renamed.size(), 1);
        const auto previous = renamed.front().at(0).value<MaterialDescriptorListPtr>();
        const auto now = renamed.front().at(1).value<MaterialDescriptorListPtr>();
        ASSERT_EQ(now->size(), 1u);
        EXPECT_EQ(previous->front()->displayName(), c.renamedEntry);
        EXPECT_EQ(now->front()->displayName(), L"Renamed");
        const auto* material = dynamic_cast<const WvfFileMaterialOrigin*>(now->front()->origin().get());
        const auto* layered = dynamic_cast<const WvfMultiLayeredFileOrigin*>(now->front()->origin().get());
        EXPECT_EQ(material ? material->nodeName() : layered ? layered->nodeName() : "", "Renamed");
        // Renamed back, so the next case finds the entries as they were.
        m_list->onMaterialRenamedUI(now->front(), c.renamedEntry, wvf::encodeNodeName(c.renamedEntry));
    }
}

TEST_F(MonitoredList, MaterialsDeletedOrConvertedElsewhereLeaveOrReloadTheirEntries)
{
    const std::string single = writeNamed(file("single.wvf"), {"Red"});
    const auto red = controltest::materialOf(single, "Red");
    const auto blue = controltest::materialOf(writeNamed(file("blue.wvf"), {"Blue"}), "Blue");
    // No monitor: the rewrite below is announced only as a conversion.
    MonitoredMaterialList list(m_reloadControl.get(), nullptr, true);
    list.addLoadedMaterials(listOf({red, blue}), true, false);

    // Converted: the single material's file now holds three materials, and
    // its entry becomes the catalog.
    writeNamed(single, {"Red", "Green", "Yellow"});
    QSignalSpy reloaded(&list, &MonitoredMaterialList::materialsReloaded);
    list.onMaterialConvertedUI(red->clone());
    ASSERT_TRUE(reloaded.wait(kWaitMs));
    EXPECT_EQ(listedNames(list), (std::vector<std::wstring>{L"single", L"Blue"}));

    QSignalSpy removed(&list, &MonitoredMaterialList::materialsRemoved);
    list.onMaterialsDeletedUI(listOf({blue->clone()}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(controltest::namesOf(*removed.front().at(0).value<MaterialDescriptorListPtr>()),
              (std::vector<std::wstring>{L"Blue"}));
    EXPECT_EQ(listedNames(list), (std::vector<std::wstring>{L"single"}));
}

TEST_F(MonitoredList, AMaterialRenamedOnAnotherThreadReachesTheListThroughAQueuedCall)
{
    const auto red = controltest::materialOf(writeNamed(file("a.wvf"), {"Red"}), "Red");
    m_list->addLoadedMaterials(listOf({red}), true, false);
    QSignalSpy renamed(m_list.get(), &MonitoredMaterialList::materialsRenamed);
    // As the part of the program that renamed the material announces it.
    std::thread announcer([&] { m_monitor->materialRenamed(red, L"Crimson", "Crimson"); });
    announcer.join();
    ASSERT_TRUE(renamed.wait(kWaitMs));
    EXPECT_EQ(listedNames(*m_list), (std::vector<std::wstring>{L"Crimson"}));
}

TEST_F(MonitoredList, CallsThatCannotBeQueuedAreReportedAndNoneArePostedAfterRelease)
{
    const auto red = controltest::materialOf(writeNamed(file("a.wvf"), {"Red"}), "Red");
    m_list->addLoadedMaterials(listOf({red}), true, false);
    base::logging::CaptureSink sink;
    const auto errors = [&] {
        std::size_t n = 0;
        for (const auto& record : sink.records())
            n += record.severity == static_cast<int>(base::logging::SeverityLevel::error) ? 1 : 0;
        return n;
    };
    Libraries::View::Helpers::GuiReceiver receiver(m_list.get());
    const MaterialDescriptorListPtr gone = listOf({red});

    EXPECT_FALSE(
        receiver.post("onNoSuchSlotUI", Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, gone)));
    EXPECT_EQ(errors(), 1u);
    receiver.release();
    EXPECT_FALSE(receiver.post(
        "onMaterialsDeletedUI", Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, gone)));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_list->list().count(), 1);
    EXPECT_EQ(errors(), 1u);

    Libraries::View::Helpers::GuiReceiver live(m_list.get());
    EXPECT_TRUE(
        live.post("onMaterialsDeletedUI", Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, gone)));
    EXPECT_EQ(m_list->list().count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_list->list().count(), 0);
    EXPECT_EQ(errors(), 1u);
}

} // namespace
