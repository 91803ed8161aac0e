// The navigation view model: the history through Back, Forward and Up, an
// entry that left the top level, the navigation options after every change,
// batches of a catalog no longer shown, and catalogs read for real by the
// navigation control.

#include <Libraries/Materials/Control/NavigationControl.h>
#include <Libraries/Materials/Control/ReloadControl.h>
#include <Libraries/Materials/Navigation/NavigationViewModel.h>

#include "ControlTestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::NavigationControl;
using Libraries::Materials::Control::NavigationRequest;
using Libraries::Materials::Control::ReloadControl;
using Libraries::Materials::Navigation::NavigationViewModel;
using controltest::writeNamed;
using controltest::kWaitMs;
using filestest::wide;

// The origin's path follows from the name, so "A" stands for /library/A.wvf. Two names therefore
// give catalogs that differ in path as well as in display name.
MaterialDescriptorPtr catalogNamed(const std::wstring& name)
{
    auto catalog = std::make_shared<MaterialCatalogDescriptor>();
    catalog->setDisplayName(name);
    catalog->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/library/" + name + L".wvf"));
    return catalog;
}

// Turns a history stack into names, in its own order, so that a test can compare it whole. A null
// entry is the top level and becomes "<top>".
std::vector<std::wstring> levelNames(const MaterialDescriptorList& stack)
{
    std::vector<std::wstring> names;
    for (const auto& d : stack)
        names.push_back(d ? d->displayName() : L"<top>");
    return names;
}

// The model without controls: the history alone.
class NavigationHistory : public controltest::ApplicationTest {
protected:
    void SetUp() override
    {
        controltest::ApplicationTest::SetUp();
        m_model = std::make_unique<NavigationViewModel>(nullptr, nullptr, nullptr);
        m_a = catalogNamed(L"A");
        m_b = catalogNamed(L"B");
        // Both catalogs have to be listed at the top level, because Back drops history entries
        // that are no longer found there.
        m_model->topLevelList().addMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{m_a, m_b}),
                                             true, false);
        // Created after the catalogs were added, so that the count starts at zero with the first
        // step of a test.
        m_options = std::make_unique<QSignalSpy>(m_model.get(), &NavigationViewModel::navigationOptionsChanged);
    }
    void TearDown() override
    {
        // The spy goes before the model it is connected to, and the model before the application
        // fixture.
        m_options.reset();
        m_model.reset();
        controltest::ApplicationTest::TearDown();
    }

    // The level shown and the options announced last.
    void expectState(const std::wstring& level, bool back, bool forward, int announcements)
    {
        // A null current level is the top level, written "<top>" as in levelNames.
        EXPECT_EQ(m_model->currentLevel() ? m_model->currentLevel()->displayName() : L"<top>", level);
        // The number is the total since SetUp, so each step that changes something has to announce
        // exactly once. The check also keeps back() off an empty list.
        ASSERT_EQ(m_options->size(), announcements);
        const QList<QVariant>& last = m_options->back();
        EXPECT_EQ(last.at(0).toBool(), back);
        EXPECT_EQ(last.at(1).toBool(), forward);
        // The third option is Up. It is expected from the model itself: available exactly while a
        // level is open.
        EXPECT_EQ(last.at(2).toBool(), m_model->currentLevel() != nullptr);
    }

    std::unique_ptr<NavigationViewModel> m_model;
    MaterialDescriptorPtr m_a;
    MaterialDescriptorPtr m_b;
    std::unique_ptr<QSignalSpy> m_options;
};

// Opening a catalog puts the level just left on the back stack and clears the way forward; Back
// and Forward move between the two stacks. After opening A and B the back stack is <top>, A, and
// one Back leaves <top> behind A with B ahead.
TEST_F(NavigationHistory, BackForwardAndUpWalkTheHistory)
{
    m_model->openMaterial(m_a);
    expectState(L"A", true, false, 1);
    m_model->openMaterial(m_b);
    expectState(L"B", true, false, 2);
    m_model->goBack();
    expectState(L"A", true, true, 3);
    m_model->goForward();
    expectState(L"B", true, false, 4);
    m_model->goBack();
    expectState(L"A", true, true, 5);
    // Up remembers A and forgets the way forward.
    QSignalSpy levels(m_model.get(), &NavigationViewModel::levelChanged);
    m_model->goUp();
    expectState(L"<top>", true, false, 6);
    ASSERT_EQ(levels.size(), 1);
    // The flag of levelChanged is true when the level now shown is the top level.
    EXPECT_TRUE(levels.front().at(0).toBool());
    // Oldest entry first. Up has added A like an ordinary step, which is why the Back that follows
    // returns to A.
    EXPECT_EQ(levelNames(m_model->backStack()), (std::vector<std::wstring>{L"<top>", L"A"}));
    m_model->goBack();
    expectState(L"A", true, true, 7);
    // Up at the top level does nothing; Back down to the top level.
    m_model->goBack();
    expectState(L"<top>", false, true, 8);
    m_model->goUp();
    // Still eight: a step that changes nothing announces nothing either.
    EXPECT_EQ(m_options->size(), 8);
}

// With B shown, the back stack is <top>, A. Once A is unlisted, a single Back passes over it to
// the top level, and A lands on neither stack. The total of three is two openings and one Back, so
// the skipped entry has no announcement of its own.
TEST_F(NavigationHistory, AnEntryNoLongerListedAtTheTopLevelIsDroppedByBack)
{
    m_model->openMaterial(m_a);
    m_model->openMaterial(m_b);
    m_model->topLevelList().removeMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{m_a}));
    m_model->goBack();
    expectState(L"<top>", false, true, 3);
    EXPECT_TRUE(m_model->backStack().empty());
    EXPECT_EQ(levelNames(m_model->forwardStack()), (std::vector<std::wstring>{L"B"}));
}

TEST_F(NavigationHistory, OnlyCatalogsAndMultiLayeredFilesOpenAndTheHistoryIsBounded)
{
    auto single = std::make_shared<SingleMaterialDescriptor>();
    single->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/library/s.wvf", "S"));
    // A single material is refused without a trace: the level stays null and no options are
    // announced.
    m_model->openMaterial(single);
    EXPECT_FALSE(m_model->currentLevel());
    EXPECT_EQ(m_options->size(), 0);

    // A and B alternate so that each opening changes the level and adds an entry. Ten more than
    // the maximum are added, the first being the null of the top level, so ten have to fall out at
    // the front.
    for (int i = 0; i < NavigationViewModel::kMaximumHistorySize + 10; ++i)
        m_model->openMaterial(i % 2 ? m_b : m_a);
    ASSERT_EQ(static_cast<int>(m_model->backStack().size()), NavigationViewModel::kMaximumHistorySize);
    // The oldest went first: the top level is no longer in it.
    EXPECT_TRUE(m_model->backStack().front());
}

TEST_F(NavigationHistory, BatchesOfACatalogNoLongerShownAreIgnored)
{
    m_model->openMaterial(m_a);
    auto batch = std::make_shared<MaterialDescriptorList>();
    auto material = std::make_shared<SingleMaterialDescriptor>();
    material->setDisplayName(L"M");
    // The material lies in A's own file, so a refused batch is refused for its request and not for
    // its contents.
    material->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/library/A.wvf", "M"));
    batch->push_back(material);

    QSignalSpy levels(m_model.get(), &NavigationViewModel::levelChanged);
    struct Case {
        const char* what;
        MaterialDescriptorPtr level;
        // Serves both as the rows in the lower level and as the levelChanged signals so far.
        int listed;
    };
    // The order matters, since neither the list nor the spy is reset between cases: the accepted
    // batch has to come last. The clone shows that the request must carry the very descriptor
    // shown, as an equal one is ignored.
    for (const Case& c : {Case{"the catalog before", m_b, 0}, Case{"an equal copy", m_a->clone(), 0},
                          Case{"the catalog shown", m_a, 1}}) {
        SCOPED_TRACE(c.what);
        auto request = std::make_shared<NavigationRequest>();
        request->descriptor = c.level;
        m_model->onNavigationMaterialsLoadedUI(request, batch, false);
        EXPECT_EQ(m_model->lowerLevelList().list().count(), c.listed);
        EXPECT_EQ(levels.size(), c.listed);
    }
    EXPECT_FALSE(levels.front().at(0).toBool());
}

TEST_F(NavigationHistory, TheShownCatalogFollowsItsRename)
{
    m_model->openMaterial(m_a);
    auto renamed = m_a->clone();
    renamed->setDisplayName(L"A2");
    QSignalSpy levels(m_model.get(), &NavigationViewModel::levelChanged);
    // Old and new descriptors are paired by position. B, paired with itself, comes first so that
    // the shown catalog has to be found at index 1.
    m_model->onMaterialsRenamed(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{m_b, m_a}),
                                std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{m_b, renamed}));
    // Compares pointers: the model takes over the new descriptor itself.
    EXPECT_EQ(m_model->currentLevel(), renamed);
    ASSERT_EQ(levels.size(), 1);
    EXPECT_FALSE(levels.front().at(0).toBool());
}

// With the controls: catalogs are read on the navigation control's worker.
class NavigationModel : public controltest::ApplicationTest {
protected:
    void SetUp() override
    {
        controltest::ApplicationTest::SetUp();
        // The model gets plain pointers to the two controls, which are members of the fixture and
        // outlive it.
        m_model = std::make_unique<NavigationViewModel>(&m_navigationControl, &m_reloadControl, nullptr);
    }
    void TearDown() override
    {
        m_model.reset();
        controltest::ApplicationTest::TearDown();
    }

    std::vector<std::wstring> lowerLevelNames() const
    {
        std::vector<std::wstring> names;
        for (const auto& e : m_model->lowerLevelList().list().entries())
            names.push_back(e->descriptor()->displayName());
        return names;
    }

    NavigationControl m_navigationControl;
    ReloadControl m_reloadControl;
    std::unique_ptr<NavigationViewModel> m_model;
};

TEST_F(NavigationModel, OpeningACatalogShowsItsMaterialsAndUpEmptiesTheLowerLevel)
{
    const auto first = controltest::catalogOf(writeNamed(file("first.wvf"), {"Red", "Green", "Blue"}));
    const auto second = controltest::catalogOf(writeNamed(file("second.wvf"), {"Cyan", "Magenta"}, 4));
    m_model->topLevelList().addMaterials(
        std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{first, second}), true, false);
    QSignalSpy levels(m_model.get(), &NavigationViewModel::levelChanged);
    QSignalSpy statuses(m_model.get(), &NavigationViewModel::navigationStatusChanged);

    m_model->openMaterial(first);
    // Waiting runs the event loop, without which results handed over from the worker would not
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->lowerLevelList().list().count() == 3; }, kWaitMs));
    // The file holds Red, Green, Blue; the list shows them sorted by name.
    EXPECT_EQ(lowerLevelNames(), (std::vector<std::wstring>{L"Blue", L"Green", L"Red"}));
    ASSERT_GE(levels.size(), 1);
    EXPECT_FALSE(levels.front().at(0).toBool());
    // The rows can be complete before the run has ended, so the finishing state 2 is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !statuses.isEmpty() &&
                   statuses.back().at(0).value<Libraries::Materials::Control::NavigationStatusPtr>()->state == 2;
        },
        kWaitMs));
    EXPECT_EQ(statuses.front().at(0).value<Libraries::Materials::Control::NavigationStatusPtr>()->state, 0);

    // The second catalog replaces the first's materials.
    m_model->openMaterial(second);
    // Waits for the names and not for a count, so that leftovers of the first catalog cannot pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowerLevelNames() == std::vector<std::wstring>{L"Cyan", L"Magenta"}; },
                                kWaitMs));

    m_model->goUp();
    // No wait here: Up empties the list before it returns.
    EXPECT_EQ(m_model->lowerLevelList().list().count(), 0);
    EXPECT_TRUE(levels.back().at(0).toBool());
}

TEST_F(NavigationModel, AMaterialAddedToTheShownCatalogIsReadAlone)
{
    const std::string path = writeNamed(file("cat.wvf"), {"Red", "Green"});
    const auto catalog = controltest::catalogOf(path);
    m_model->topLevelList().addMaterials(
        std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{catalog}), true, false);
    m_model->openMaterial(catalog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->lowerLevelList().list().count() == 2; }, kWaitMs));

    writeNamed(path, {"Red", "Green", "Blue"});
    auto added = std::make_shared<SingleMaterialDescriptor>();
    // The descriptor names just the file and the node; it has no display name yet.
    added->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(path), "Blue"));
    QSignalSpy loading(m_model.get(), &NavigationViewModel::navigationStatusChanged);
    m_model->onMaterialAddedToCatalogUI(added);
    // Waits for the new row and the finishing status together. A status arriving later would be
    // caught by the second spy below, which must stay empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_model->lowerLevelList().list().count() == 3 && !loading.isEmpty() &&
                   loading.back().at(0).value<Libraries::Materials::Control::NavigationStatusPtr>()->state == 2;
        },
        kWaitMs));
    EXPECT_EQ(lowerLevelNames(), (std::vector<std::wstring>{L"Blue", L"Green", L"Red"}));

    // A material of another file is not this catalog's.
    auto stranger = std::make_shared<SingleMaterialDescriptor>();
    // The node name "Red" exists in the shown catalog too, so it is the path that decides.
    stranger->setOrigin(std::make_shared<WvfFileMaterialOrigin>(wide(file("other.wvf")), "Red"));
    QSignalSpy statuses(m_model.get(), &NavigationViewModel::navigationStatusChanged);
    m_model->onMaterialAddedToCatalogUI(stranger);
    // Gives queued signals a chance to arrive before their absence is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(statuses.isEmpty());
}

} // namespace
