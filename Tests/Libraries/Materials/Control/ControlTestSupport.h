#pragma once
// Sample catalogs and what the reload and navigation controls report, for
// the tests of the controls, the monitored list and the navigation model.

#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Materials/Control/MaterialControlData.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <WvfSample/SampleFile.h>

#include "FilesTestSupport.h"

#include <QCoreApplication>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

using Libraries::Materials::Descriptor::MaterialDescriptorList;
using Libraries::Materials::Descriptor::MaterialDescriptorListPtr;
using Libraries::Materials::Descriptor::MaterialDescriptorPtr;

// How long a test waits for a control's answer before it fails; only a
// failing test waits that long. Scaled for the slowest stage:
// ThreadSanitizer on two cores that other work keeps busy.
constexpr int kWaitMs = 240000;

// Material names "M00", "M01", ... of a catalog of n materials.
inline std::vector<std::string> numberedNames(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back((i < 10 ? "M0" : "M") + std::to_string(i));
    return names;
}

inline std::string writeNamed(const std::string& path, const std::vector<std::string>& names, std::uint32_t seed = 1)
{
    wvf::sample::SampleFileOptions options;
    for (const std::string& name : names)
        options.materials.push_back(filestest::material(name, seed++));
    return filestest::write(path, options);
}

// The descriptors the material pane would list for a file: the catalog (two
// or more materials) or the single material.
inline MaterialDescriptorPtr catalogOf(const std::string& path)
{
    Libraries::Materials::Files::WvfMaterialHandler handler(filestest::wide(path), true, true);
    return handler.createCatalogDescriptor();
}
inline MaterialDescriptorPtr materialOf(const std::string& path, const std::string& name)
{
    Libraries::Materials::Files::WvfMaterialHandler handler(filestest::wide(path), true, true);
    return handler.newMaterialDescriptorFor(name);
}
inline MaterialDescriptorPtr multiLayeredOf(const std::string& path)
{
    Libraries::Materials::Files::WvfMaterialHandler handler(filestest::wide(path), true, true);
    return handler.createMaterialDescriptor();
}

inline std::vector<std::wstring> namesOf(const MaterialDescriptorList& list)
{
    std::vector<std::wstring> names;
    for (const auto& d : list)
        names.push_back(d ? d->displayName() : L"<null>");
    return names;
}

// Status records as the controls reported them, on the worker.
struct StatusRecord {
    int state;
    std::wstring path;
    int index;
    int count;
};

// Collects reports from the worker and lets the test thread wait for them.
class Waiter {
public:
    // Notifies under the lock: a test that saw the last report may destroy
    // the waiter at once, while the reporting thread would still be inside
    // a notification made after unlocking.
    template <typename F>
    void record(F&& change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        m_changed.notify_all();
    }
    // Waits (at most kWaitMs) until the predicate, evaluated under the lock,
    // holds.
    template <typename P>
    bool waitFor(P&& predicate)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), predicate);
    }
    std::mutex& mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A QCoreApplication for the queued calls of one test.
class ApplicationTest : public filestest::HandlerTest {
protected:
    void SetUp() override
    {
        filestest::HandlerTest::SetUp();
        static int argc = 1;
        static char name[] = "MaterialsControl_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QCoreApplication>(argc, argv);
        m_folder = boost::filesystem::canonical(m_dir.path()).string();
    }
    void TearDown() override
    {
        m_application.reset();
        filestest::HandlerTest::TearDown();
    }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }

    std::unique_ptr<QCoreApplication> m_application;
    std::string m_folder;
};

} // namespace controltest

// Signal spies read the lists back out of QVariants.
Q_DECLARE_METATYPE(Libraries::Materials::Descriptor::MaterialDescriptorListPtr)
