// The navigation control on sample catalogs: the materials of a catalog in
// file order with their statuses, the continued flag of the batches, an
// abort part way through, obsolete files reported or kept silent, a single
// material of the open catalog, and a navigation that replaces another.

#include <Libraries/Basics/Exceptions/WvfException.h>
#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Materials/Control/NavigationControl.h>

#include "ControlTestSupport.h"

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Basics::Exceptions::WvfException;
using Libraries::Basics::Exceptions::WvfExceptionCode;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Materials::Control::NavigationControl;
using Libraries::Materials::Control::NavigationRequest;
using Libraries::Materials::Control::NavigationRequestPtr;
using Libraries::Materials::Control::NavigationStatusPtr;
using controltest::numberedNames;
using controltest::writeNamed;
using filestest::wide;

// What one control reported.
class Recorder {
public:
    // One emission of materialsLoaded. The request pointer is kept as received, so a test can tell
    // by comparing pointers which navigation a batch belongs to.
    struct Delivery {
        NavigationRequestPtr request;
        MaterialDescriptorListPtr list;
        bool continued;
    };

    // Connect before navigate() is called, or the first statuses of a run may be missed. The slots
    // append to the vectors through m_waiter, and the accessors below read them under its mutex.
    explicit Recorder(NavigationControl& control)
    {
        control.materialsLoaded().connect(
            [this](const NavigationRequestPtr& request, const MaterialDescriptorListPtr& list, bool continued) {
                m_waiter.record([&] { m_deliveries.push_back({request, list, continued}); });
            });
        // Recording is the last thing each slot does: a test may end as soon
        // as it saw the last status.
        control.statusChanged().connect([this, &control](const NavigationStatusPtr& s) {
            // The hook runs outside m_waiter.record, so it can call back into the control, for
            // example to abort or to navigate again, without doing so in the middle of a
            // recording.
            if (onStatus)
                onStatus(control, *s);
            m_waiter.record([&] { m_statuses.push_back({s->state, s->path, s->index, s->count}); });
        });
        control.errorOccurred().connect([this](const ErrorMessagePtr& message) {
            // The answer is written into the message while the signal is still being delivered,
            // and before the recording that may wake the test. It is set for every error, to false
            // as well.
            message->setAborted(abortOnError);
            m_waiter.record([&] { m_errors.push_back(message); });
        });
    }

    // Waits for the ends of runs, counted as statuses with state 2 since the recorder was created.
    // The number is therefore cumulative: a test with two navigations on one control passes 2, not
    // 1 twice.
    bool waitForFinished(int runs)
    {
        return m_waiter.waitFor([&] {
            return std::count_if(m_statuses.begin(), m_statuses.end(), [](const auto& s) { return s.state == 2; }) >=
                   runs;
        });
    }
    // Returns a copy made under the lock, as statuses() and errors() do, so a test can walk
    // through it while the control still reports. The copy is shallow: the requests and lists are
    // the same objects the control handed out.
    std::vector<Delivery> deliveries()
    {
        std::lock_guard<std::mutex> lock(m_waiter.mutex());
        return m_deliveries;
    }
    std::vector<controltest::StatusRecord> statuses()
    {
        std::lock_guard<std::mutex> lock(m_waiter.mutex());
        return m_statuses;
    }
    std::vector<ErrorMessagePtr> errors()
    {
        std::lock_guard<std::mutex> lock(m_waiter.mutex());
        return m_errors;
    }
    // Joins the batches in the order they came, so a test can compare materials without depending
    // on how they were split. It locks through deliveries() and takes no lock itself. A null list
    // in a delivery would be dereferenced here.
    MaterialDescriptorList delivered()
    {
        MaterialDescriptorList all;
        for (const auto& d : deliveries())
            all.insert(all.end(), d.list->begin(), d.list->end());
        return all;
    }

    // Set this and onStatus before navigate(): the slots read both without taking the lock. An
    // empty onStatus means no hook.
    bool abortOnError = false;
    std::function<void(NavigationControl&, const Libraries::Materials::Control::NavigationStatus&)> onStatus;

private:
    controltest::Waiter m_waiter;
    std::vector<Delivery> m_deliveries;
    std::vector<controltest::StatusRecord> m_statuses;
    std::vector<ErrorMessagePtr> m_errors;
};

// Fills in the type and the catalog and leaves the other fields at their defaults. Tests that load
// a single material change the type and add the material afterwards.
NavigationRequestPtr openRequest(const MaterialDescriptorPtr& catalog)
{
    auto request = std::make_shared<NavigationRequest>();
    request->navigationType = NavigationRequest::OpenCatalog;
    request->descriptor = catalog;
    return request;
}

std::vector<std::wstring> wideNames(const std::vector<std::string>& names)
{
    std::vector<std::wstring> out;
    for (const auto& n : names)
        out.push_back(wide(n));
    return out;
}

class NavigationRun : public filestest::HandlerTest {
protected:
    std::string file(const std::string& name) const { return m_dir.file(name); }
};

TEST_F(NavigationRun, OpeningACatalogDeliversItsMaterialsInFileOrderWithTheirStatuses)
{
    const std::string path = writeNamed(file("cat.wvf"), numberedNames(5));
    NavigationControl control;
    // With an interval of zero each material travels in its own batch, which makes the five
    // deliveries below predictable. With a longer interval their number would depend on timing.
    control.setBatchInterval(std::chrono::milliseconds(0));
    Recorder recorder(control);
    const NavigationRequestPtr request = openRequest(controltest::catalogOf(path));
    control.navigate(request);
    ASSERT_TRUE(recorder.waitForFinished(1));

    EXPECT_EQ(controltest::namesOf(recorder.delivered()), wideNames(numberedNames(5)));
    for (const auto& d : recorder.delivered())
        EXPECT_TRUE(d->hasOriginType(1) && d->isFromFile(wide(path)));
    // One batch per material here: only the run's first has continued false.
    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 5u);
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        EXPECT_EQ(deliveries[i].request, request);
        EXPECT_EQ(deliveries[i].continued, i > 0) << i;
    }
    const auto statuses = recorder.statuses();
    // One start (state 0), five materials (state 1) and one end (state 2) make seven.
    ASSERT_EQ(statuses.size(), 7u);
    EXPECT_EQ(statuses.front().state, 0);
    for (int i = 0; i < 5; ++i) {
        // Shifted by one because the start status comes first: material 0 is at position 1 and
        // material 4 at position 5, just before the end status.
        const auto& s = statuses[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(s.state, 1);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.count, 5);
        EXPECT_EQ(s.path, wide(path));
    }
    EXPECT_EQ(statuses.back().state, 2);
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(NavigationRun, AMaterialWithoutRepresentationsIsLeftOutNotDeliveredAsNull)
{
    wvf::sample::SampleFileOptions options;
    options.materials = {filestest::material("A", 1), filestest::material("B", 2), filestest::material("C", 3)};
    // B loses both its representations and its preview image, while its neighbours stay complete.
    // The run has to go on past it to C, and neither a null entry nor an error may stand in for B.
    options.materials[1].withoutRepresentations = true;
    options.materials[1].preview.reset();
    const std::string path = filestest::write(file("partial.wvf"), options);
    NavigationControl control;
    Recorder recorder(control);
    control.navigate(openRequest(controltest::catalogOf(path)));
    ASSERT_TRUE(recorder.waitForFinished(1));
    EXPECT_EQ(controltest::namesOf(recorder.delivered()), (std::vector<std::wstring>{L"A", L"C"}));
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(NavigationRun, AnAbortAfterTenOfFiftyMaterialsSendsTheTenReadSoFar)
{
    const std::string path = writeNamed(file("fifty.wvf"), numberedNames(50));
    NavigationControl control;
    Recorder recorder(control);
    // Aborted on the worker while the tenth material is being read.
    recorder.onStatus = [](NavigationControl& c, const Libraries::Materials::Control::NavigationStatus& s) {
        // The index counts from zero, so 9 is the tenth material. Its status arrives before its
        // result is handed over: the abort lets this material finish and keeps the eleventh from
        // being delivered.
        if (s.state == 1 && s.index == 9)
            c.controlThread().currentController()->abort();
    };
    control.navigate(openRequest(controltest::catalogOf(path)));
    ASSERT_TRUE(recorder.waitForFinished(1));

    const std::vector<std::string> all = numberedNames(50);
    // The braces build a vector from two iterators, giving the first ten names. The batch interval
    // is left at its default here, so the joined materials are compared and not the number of
    // batches.
    EXPECT_EQ(controltest::namesOf(recorder.delivered()), wideNames({all.begin(), all.begin() + 10}));
    ASSERT_FALSE(recorder.deliveries().empty());
    EXPECT_FALSE(recorder.deliveries().front().continued);
}

TEST_F(NavigationRun, ObsoleteFilesAreReportedUnlessTheRequestIsSilent)
{
    wvf::sample::SampleFileOptions old;
    old.materials = {filestest::material("A", 1), filestest::material("B", 2)};
    old.version = wvf::WvfVersion(0, 5, 0);
    const std::string path = filestest::write(file("old.wvf"), old);
    // Both descriptors are built by hand and carry nothing but an origin, so the old file is first
    // opened by the navigation itself and the failure shows up there.
    const MaterialDescriptorPtr catalog = std::make_shared<MaterialCatalogDescriptor>();
    catalog->setOrigin(std::make_shared<WvfCatalogFileOrigin>(wide(path)));
    const MaterialDescriptorPtr material = std::make_shared<SingleMaterialDescriptor>();
    material->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(path), "B"));

    struct Case {
        int type;
        bool silent;
        bool reported;
    };
    // Both navigation types are crossed with both values of silent. The expected report follows
    // silent alone, whatever the type.
    for (const Case& c : {Case{0, false, true}, Case{0, true, false}, Case{1, false, true}, Case{1, true, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " silent " << c.silent);
        NavigationControl control;
        Recorder recorder(control);
        auto request = openRequest(catalog);
        request->navigationType = c.type;
        request->material = material;
        request->silent = c.silent;
        control.navigate(request);
        // A run that fails still ends with state 2, even when silent keeps the error back, so the
        // wait works for all four cases.
        ASSERT_TRUE(recorder.waitForFinished(1));
        EXPECT_TRUE(recorder.deliveries().empty());
        const auto errors = recorder.errors();
        ASSERT_EQ(errors.size(), c.reported ? 1u : 0u);
        if (!c.reported)
            continue;
        EXPECT_TRUE(errors[0]->isAbortable());
        EXPECT_FALSE(errors[0]->isSuppressible());
        const auto* e = dynamic_cast<const WvfException*>(errors[0]->exception().get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code(), WvfExceptionCode::FormatNotSupported);
        EXPECT_EQ(e->filePath(), wide(path));
    }
}

TEST_F(NavigationRun, AFailureIsReportedOnceAndAnAbortFromItEndsTheRun)
{
    // A catalog whose file is gone by the time it is opened.
    const MaterialDescriptorPtr catalog = controltest::catalogOf(writeNamed(file("gone.wvf"), {"A", "B"}));
    // The file may go only after catalogOf has built the descriptor from it. The navigation then
    // starts with a complete descriptor whose path no longer exists.
    boost::filesystem::remove(file("gone.wvf"));
    NavigationControl control;
    Recorder recorder(control);
    recorder.abortOnError = true;
    control.navigate(openRequest(catalog));
    ASSERT_TRUE(recorder.waitForFinished(1));
    EXPECT_EQ(recorder.errors().size(), 1u);
    EXPECT_TRUE(recorder.deliveries().empty());
}

TEST_F(NavigationRun, ASingleMaterialOfTheOpenCatalogIsLoadedByItsNodeName)
{
    const std::string path = writeNamed(file("cat.wvf"), {"A", "B", "C"});
    const MaterialDescriptorPtr catalog = controltest::catalogOf(path);
    struct Case {
        std::string node;
        std::wstring expected; // empty: nothing delivered
    };
    for (const Case& c : {Case{"B", L"B"}, Case{"Missing", L""}}) {
        // A new control and recorder for each case: the count of finished runs starts from zero
        // again, and no delivery of the previous case is left over.
        NavigationControl control;
        Recorder recorder(control);
        auto request = openRequest(catalog);
        request->navigationType = NavigationRequest::LoadMaterial;
        // The descriptor has an origin but no display name. The name B checked below must
        // therefore come from the material loaded from the file, not from the request.
        request->material = std::make_shared<SingleMaterialDescriptor>();
        request->material->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(path), c.node));
        request->silent = true;
        control.navigate(request);
        ASSERT_TRUE(recorder.waitForFinished(1));
        const auto delivered = recorder.delivered();
        if (c.expected.empty()) {
            EXPECT_TRUE(delivered.empty());
        } else {
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(delivered[0]->displayName(), c.expected);
            EXPECT_FALSE(recorder.deliveries().front().continued);
        }
    }
}

TEST_F(NavigationRun, ANewNavigationCancelsTheOneInProgressAndStopReportsTheEnd)
{
    // Thirty materials leave plenty unread when the second navigation arrives. If the first were
    // not cancelled, far more than two of its materials would be delivered.
    const std::string big = writeNamed(file("big.wvf"), numberedNames(30));
    const std::string small = writeNamed(file("small.wvf"), {"X", "Y"}, 7);
    NavigationControl control;
    Recorder recorder(control);
    const NavigationRequestPtr first = openRequest(controltest::catalogOf(big));
    const NavigationRequestPtr second = openRequest(controltest::catalogOf(small));
    // The second navigation comes while the first reads its second material.
    recorder.onStatus = [&](NavigationControl& c, const Libraries::Materials::Control::NavigationStatus& s) {
        // The path check is needed because the second catalog also reaches index 1, with Y.
        // Without it the hook would start the second navigation again from within itself.
        if (s.state == 1 && s.index == 1 && s.path == wide(big))
            c.navigate(second);
    };
    control.navigate(first);
    // Two ends are expected: the cancelled navigation reports its end as well as the one that
    // replaced it.
    ASSERT_TRUE(recorder.waitForFinished(2));

    std::size_t fromFirst = 0;
    MaterialDescriptorList fromSecond;
    for (const auto& d : recorder.deliveries()) {
        if (d.request == first)
            fromFirst += d.list->size();
        else
            fromSecond.insert(fromSecond.end(), d.list->begin(), d.list->end());
    }
    // An upper bound, since the first run had reached index 1: at most materials 0 and 1 can have
    // been read. How many of them still get delivered is left open.
    EXPECT_LE(fromFirst, 2u);
    EXPECT_EQ(controltest::namesOf(fromSecond), (std::vector<std::wstring>{L"X", L"Y"}));

    // By now both runs have ended. Whatever stop() adds to the statuses, the last one must still
    // be an end.
    control.stop();
    const auto statuses = recorder.statuses();
    EXPECT_EQ(statuses.back().state, 2);
}

} // namespace
