// A reload and a navigation on their control threads while the monitor
// watches the folder they read and a third thread scans it: every result
// arrives complete, and the ThreadSanitizer build (which runs this suite)
// finds no race.

#include <Libraries/Materials/Control/NavigationControl.h>
#include <Libraries/Materials/Control/ReloadControl.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>
#include <Libraries/Materials/Navigation/NavigationViewModel.h>
#include <Libraries/Monitoring/DataMonitor.h>

#include "ControlTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::NavigationControl;
using Libraries::Materials::Control::ReloadControl;
using Libraries::Materials::Files::WvfMaterialHandler;
using Libraries::Materials::MaterialLists::MonitoredMaterialList;
using Libraries::Materials::Navigation::NavigationViewModel;
using Libraries::Monitoring::DataMonitor;
using controltest::numberedNames;
using controltest::writeNamed;
using filestest::wide;

class MaterialControls : public controltest::ApplicationTest {};

TEST_F(MaterialControls, AReloadAndANavigationRunBesideAFolderScan)
{
    // One file holding twelve materials, M00 to M11; the lower-level list must reach that count
    // once the catalog is opened.
    const std::string catalogPath = writeNamed(file("catalog.wvf"), numberedNames(12));
    MaterialDescriptorList singles;
    // Eight files S0 to S7 of one material each, with seeds 10 to 17, next to the catalog so that
    // the scan covers them too.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "S" + std::to_string(i);
        singles.push_back(controltest::materialOf(writeNamed(file(name + ".wvf"), {name}, 10 + i), name));
    }
    const auto catalog = controltest::catalogOf(catalogPath);

    // Declared outside the block so that it is shut down only after the lists, model and controls
    // using it are gone.
    auto monitor = std::make_shared<DataMonitor>();
    {
        NavigationControl navigationControl;
        ReloadControl reloadControl;
        reloadControl.setBatchInterval(std::chrono::milliseconds(0));
        NavigationViewModel model(&navigationControl, &reloadControl, monitor);
        model.topLevelList().addMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{catalog}),
                                          true, false);
        MonitoredMaterialList singlesList(&reloadControl, monitor, true);
        singlesList.addLoadedMaterials(std::make_shared<MaterialDescriptorList>(singles), true, false);

        // The scan: folder descriptors of the same folder, over and over.
        std::atomic<bool> scanning{true};
        // Counts only scans that returned a folder descriptor with thumbnails, so a value above
        // zero proves the scanner really read something.
        std::atomic<int> scans{0};
        std::thread scanner([&] {
            while (scanning.load()) {
                const MaterialDescriptorPtr folder = WvfMaterialHandler::createFolderDescriptor(wide(m_folder));
                if (folder && folder->thumbnails() && !folder->thumbnails()->empty())
                    scans.fetch_add(1);
            }
        });

        // The spy is connected before the reload starts, so no early report is missed. Navigation
        // and reload are both requested before any waiting, which lets them overlap.
        QSignalSpy reloaded(&singlesList, &MonitoredMaterialList::materialsReloaded);
        model.openMaterial(catalog);
        reloadControl.reload(&singlesList, std::make_shared<MaterialDescriptorList>(singles), false);
        // qWaitFor keeps processing events between checks, so calls queued to this thread are
        // delivered while it waits.
        const bool done = QTest::qWaitFor(
            [&] {
                // The reload may report in several lists, so their sizes are summed: 3 and 5 would
                // do as well as a single 8.
                int count = 0;
                for (const auto& arguments : reloaded)
                    count += static_cast<int>(arguments.at(0).value<MaterialDescriptorListPtr>()->size());
                return count == 8 && model.lowerLevelList().list().count() == 12 && scans.load() > 0;
            },
            controltest::kWaitMs);
        // The scanner is joined before the assertion, because a failed ASSERT returns at once and
        // destroying a joinable std::thread ends the process.
        scanning.store(false);
        scanner.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(singlesList.list().count(), 8);
        // Entries are matched by isEqual against the whole input, so their order does not matter.
        for (const auto& entry : singlesList.list().entries())
            EXPECT_TRUE(std::any_of(singles.begin(), singles.end(),
                                    [&](const MaterialDescriptorPtr& s) { return s->isEqual(entry->descriptor()); }));
        // Both controls end while the model and list still exist; those are declared later and so
        // destroyed first at the closing brace.
        navigationControl.shutdown();
        reloadControl.stop();
    }
    monitor->shutdown();
}

} // namespace
