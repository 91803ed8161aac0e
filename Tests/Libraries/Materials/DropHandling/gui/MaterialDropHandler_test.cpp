// Material drops onto a target: what a drag of list entries may drop with
// the left or the right button held, the menu the right button opens (its
// rows, its choice by click, Return and Escape, its size and placement on a
// 1920 × 1080 screen), and real pointer drags onto a target
// that decides with the drop handler.

#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/DropHandling/MaterialDropHandler.h>
#include <Libraries/Materials/DropHandling/MaterialMenu.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include "../../MaterialListViews/gui/GuiFixtures.h"

#include <PointerDrag.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::DropHandling::MaterialDropHandler;
using Libraries::Materials::DropHandling::MaterialMenu;
using Libraries::Materials::DropHandling::MaterialMenuItem;
using Libraries::Materials::DropHandling::MaterialMenuItemPtr;
using Libraries::Materials::MaterialListViews::MaterialListMimeData;
using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialLists::MaterialList;

// Builds descriptors in memory, carries them as drag data and checks what the drop handler makes
// of them, first by direct calls and then with a real pointer. Drag turns descriptors into the
// list view's mime data, which goes to canDrop and materialsToDrop. With the right button
// materialsToDrop opens a menu and returns only once it is closed, so a MenuAnswer has to be set
// up before that call. The pointer tests drag from a shown view onto a target widget that calls
// the same handler from its drag events.
template <typename T>
std::shared_ptr<T> named(const std::wstring& name, const MaterialOriginPtr& origin = nullptr)
{
    auto d = std::make_shared<T>();
    d->setDisplayName(name);
    if (origin)
        d->setOrigin(origin);
    d->setThumbnail(materialsgui::uniformThumbnail(8, 8, {0.6f, 0.3f, 0.1f}));
    return d;
}

// The origin's path follows from the name, so single(L"A") comes from /m/A.wvf, node M, and
// different names give different origins. Nothing here writes such a file.
MaterialDescriptorPtr single(const std::wstring& name)
{
    return named<SingleMaterialDescriptor>(name, std::make_shared<WvfFileMaterialOrigin>(L"/m/" + name + L".wvf", "M"));
}

// A multi-layered file "Stack" of /m/stack.wvf, node "Stack", with the
// layers Top and bottom (in that order, so that the menu's sorting shows).
std::shared_ptr<MultiLayeredMaterialDescriptor> layered(bool withLayers = true)
{
    // Without layers the descriptor's list is left unset rather than set to an empty one.
    auto d = named<MultiLayeredMaterialDescriptor>(L"Stack",
                                                   std::make_shared<WvfMultiLayeredFileOrigin>(L"/m/stack.wvf", "Stack"));
    if (withLayers) {
        auto layers = std::make_shared<MaterialDescriptorList>();
        // Both layers share the path of the stack's file and differ from it and from each other by
        // node name.
        layers->push_back(named<LayeredPartialMaterialDescriptor>(
            L"Top", std::make_shared<WvfFileMaterialOrigin>(L"/m/stack.wvf", "Top")));
        layers->push_back(named<LayeredPartialMaterialDescriptor>(
            L"bottom", std::make_shared<WvfFileMaterialOrigin>(L"/m/stack.wvf", "bottom")));
        d->setLayers(layers);
    }
    return d;
}

// Drag data as the list view's adapter makes it for every entry of a list.
class Drag {
public:
    explicit Drag(const std::vector<MaterialDescriptorPtr>& descriptors)
    {
        list.addMaterials(std::make_shared<MaterialDescriptorList>(descriptors), false, false);
        view = std::make_unique<MaterialListView>(&list);
        QModelIndexList indexes;
        for (int row = 0; row < list.count(); ++row)
            indexes << view->adapter()->index(row);
        // QAbstractItemModel::mimeData leaves its result to the caller to delete, so it is taken
        // over here. The cast gives null if the adapter returned another type.
        data.reset(qobject_cast<MaterialListMimeData*>(view->adapter()->mimeData(indexes)));
    }

    // Declared before the view, which is given its address: members are destroyed in reverse
    // order, so the data and the view go before the list.
    MaterialList list;
    std::unique_ptr<MaterialListView> view;
    std::unique_ptr<MaterialListMimeData> data;
};

// Answers the next menu from a timer: `act` gets the open menu once it is
// the active popup. The answer stops polling when it goes out of scope, so
// that it never acts on a later test's menu.
class MenuAnswer {
public:
    // Starts a chain of single-shot timers. They fire only while an event loop runs, which is the
    // case inside the blocking call that opens the menu, so the answer is created first and the
    // call made after it.
    explicit MenuAnswer(std::function<void(MaterialMenu*)> act) : m_live(std::make_shared<bool>(true))
    {
        auto poll = std::make_shared<std::function<void()>>();
        // The function holds only a weak pointer to itself, since a shared one would be a cycle
        // that never frees it. m_poll keeps it alive between two shots.
        std::weak_ptr<std::function<void()>> weakPoll = poll;
        *poll = [act, live = m_live, weakPoll] {
            if (!*live)
                return;
            // Another kind of popup, or none, makes the cast null, and the poll goes on 10 ms
            // later.
            if (auto* menu = dynamic_cast<MaterialMenu*>(QApplication::activePopupWidget()); menu && menu->isVisible()) {
                *live = false;
                // The flag is already off and no further shot is scheduled, so the action runs at
                // most once, even if it runs the event loop itself.
                act(menu);
                return;
            }
            // The timer holds a shared pointer until it fires, so the function cannot be freed
            // under it. Once the answer is gone the lock fails and the chain ends.
            if (auto next = weakPoll.lock())
                QTimer::singleShot(10, [next] { (*next)(); });
        };
        m_poll = poll;
        QTimer::singleShot(0, [poll] { (*poll)(); });
    }
    // A shot may still be pending here. It shares ownership of the flag, so it can read it after
    // this object is gone, and returns without acting.
    ~MenuAnswer() { *m_live = false; }
    // A copy would share the flag, and the end of either object would silence the other.
    MenuAnswer(const MenuAnswer&) = delete;
    MenuAnswer& operator=(const MenuAnswer&) = delete;

private:
    std::shared_ptr<bool> m_live;
    std::shared_ptr<std::function<void()>> m_poll;
};

// Reads the menu as pairs of kind and name. In the expectations below kind 0 is a material, 1 is
// "All", 2 is "Cancel" and 3 a separator; a row without a descriptor gives an empty name.
std::vector<std::pair<int, std::wstring>> rowsOf(MaterialMenu* menu)
{
    std::vector<std::pair<int, std::wstring>> rows;
    for (int row = 0; row < menu->list()->count(); ++row) {
        // Each row must carry its item under Qt::UserRole: a row without one would give a null
        // pointer, which the next line dereferences.
        const auto item = menu->list()->item(row)->data(Qt::UserRole).value<MaterialMenuItemPtr>();
        rows.emplace_back(item->kind, item->descriptor ? item->descriptor->displayName() : L"");
    }
    return rows;
}

// The click goes to the viewport, because visualItemRect gives its rectangle in viewport
// coordinates.
void clickRow(MaterialMenu* menu, int row)
{
    QListWidget* list = menu->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(row)).center());
}

// Runs one table of selections through a handler with its default settings, then shows that a
// single flag admits what the table saw refused.
TEST(MaterialDrop, WhatMayBeDroppedWithEachButton)
{
    auto catalog = named<MaterialCatalogDescriptor>(L"Catalog", std::make_shared<WvfCatalogFileOrigin>(L"/m/c.wvf"));
    auto folder = named<FileSystemFolderDescriptor>(L"Folder", std::make_shared<FolderOrigin>(L"/m/f"));
    auto unsupported = named<UnsupportedMaterialDescriptor>(L"x", std::make_shared<UnsupportedFileOrigin>(L"/m/x.wvf"));
    auto slot = named<MaterialSlotDescriptor>(L"Slot");
    auto device = named<SingleMaterialDescriptor>(L"Device", std::make_shared<materialsgui::DeviceOrigin>());
    struct Case {
        const char* what;
        std::vector<MaterialDescriptorPtr> carried;
        bool left;
        bool right;
    };
    // A selection is judged as a whole: one unsupported file or folder refuses the good material
    // beside it. Two good materials pass only with the right button, whose menu lets the user pick
    // one.
    const std::vector<Case> cases = {
        {"one single material", {single(L"A")}, true, true},
        {"a single material and an unsupported file", {single(L"A"), unsupported}, false, false},
        {"a folder", {folder}, false, false},
        {"a folder with a material", {single(L"A"), folder}, false, false},
        {"a catalog", {catalog}, false, false},
        {"a material slot", {slot}, false, false},
        {"a material of the device", {device}, false, false},
        {"two materials", {single(L"A"), single(L"B")}, false, true},
        {"a multi-layered file", {layered()}, true, true},
    };
    for (const Case& c : cases) {
        Drag drag(c.carried);
        MaterialDropHandler handler(nullptr);
        EXPECT_EQ(handler.canDrop(drag.data.get(), false), c.left) << c.what;
        EXPECT_EQ(handler.canDrop(drag.data.get(), true), c.right) << c.what;
        // Only the left button is tried, since with the right one materialsToDrop may open a menu
        // that nothing here would answer.
        if (!c.left) {
            EXPECT_EQ(handler.materialsToDrop(drag.data.get(), false), nullptr) << c.what;
        }
    }

    // What the target allows opens up the refused kinds.
    Drag folderDrag({folder});
    MaterialDropHandler folders(nullptr);
    folders.allowFolders = true;
    EXPECT_TRUE(folders.canDrop(folderDrag.data.get(), false));
    Drag two({single(L"A"), single(L"B")});
    MaterialDropHandler multiple(nullptr);
    multiple.allowMultiple = true;
    // A refused drop gives a null list, so the test has to stop here before the next line
    // dereferences it.
    ASSERT_TRUE(multiple.canDrop(two.data.get(), false));
    EXPECT_EQ(multiple.materialsToDrop(two.data.get(), false)->size(), 2u);
}

// The same drag is dropped twice with one handler, and only keepMultiLayered changes between the
// two calls.
TEST(MaterialDrop, AMultiLayeredFileDropsItsCombinedMaterialOrItselfWithTheLeftButton)
{
    Drag drag({layered()});
    MaterialDropHandler handler(nullptr);
    const MaterialDescriptorListPtr dropped = handler.materialsToDrop(drag.data.get(), false);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(dropped->size(), 1u);
    // The combined material comes back as type 4, while the kept multi-layered file below is type
    // 3 and equals the list's own entry.
    EXPECT_EQ(dropped->front()->descriptorType(), 4);
    // The dragged file has a WvfMultiLayeredFileOrigin. Its combined material has to point to the
    // same path and node through a WvfFileMaterialOrigin.
    const auto* origin = dynamic_cast<const WvfFileMaterialOrigin*>(dropped->front()->origin().get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->path(), L"/m/stack.wvf");
    EXPECT_EQ(origin->nodeName(), "Stack");

    handler.keepMultiLayered = true;
    const MaterialDescriptorListPtr kept = handler.materialsToDrop(drag.data.get(), false);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(kept->front()->descriptorType(), 3);
    EXPECT_TRUE(kept->front()->isEqual(drag.list.at(0)->descriptor()));
}

TEST(MaterialDrop, TheRightButtonOffersTheCombinedMaterialAndTheLayersByName)
{
    Drag drag({layered()});
    MaterialDropHandler handler(nullptr);
    std::vector<std::pair<int, std::wstring>> rows;
    MenuAnswer answer1([&](MaterialMenu* menu) {
        rows = rowsOf(menu);
        // Row 2 is "Top": the rows are Stack, bottom, Top, the separator and Cancel, counted from
        // 0.
        clickRow(menu, 2);
    });
    const MaterialDescriptorListPtr chosen = handler.materialsToDrop(drag.data.get(), true);
    // The combined material leads and the layers follow by name without regard to case: "bottom"
    // comes before "Top", although a plain character comparison would put T (84) before b (98).
    EXPECT_EQ(rows, (std::vector<std::pair<int, std::wstring>>{
                        {0, L"Stack"}, {0, L"bottom"}, {0, L"Top"}, {3, L""}, {2, L""}}));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(chosen->front()->displayName(), L"Top");
    EXPECT_EQ(chosen->front()->descriptorType(), 5);
}

TEST(MaterialDrop, CancelEscapeAClickOutsideAndASeparatorChooseNothing)
{
    struct Case {
        const char* what;
        std::function<void(MaterialMenu*)> act;
    };
    const std::vector<Case> cases = {
        {"Cancel", [](MaterialMenu* menu) { clickRow(menu, 4); }},
        {"Escape", [](MaterialMenu* menu) { QTest::keyClick(menu->list(), Qt::Key_Escape); }},
        {"a click outside",
         [](MaterialMenu* menu) {
             // The popup takes the click outside and closes.
             QWidget* window = menu->parentWidget() ? menu->parentWidget() : menu;
             // The point is relative to the window's top left corner, so (-40, -40) lies 40 pixels
             // outside it both ways.
             QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(-40, -40));
             // A menu left open would keep materialsToDrop waiting. Closed here, it still has to
             // count as no choice.
             if (menu->isVisible())
                 menu->close();
         }},
    };
    for (const Case& c : cases) {
        Drag drag({layered()});
        MaterialDropHandler handler(nullptr);
        // Made anew in each round, so an answer that found no menu cannot act on the next case's.
        MenuAnswer answer2(c.act);
        EXPECT_EQ(handler.materialsToDrop(drag.data.get(), true), nullptr) << c.what;
    }
}

TEST(MaterialDrop, ArrowKeysOnlyMoveAndReturnCommits)
{
    Drag drag({layered()});
    MaterialDropHandler handler(nullptr);
    bool stillOpenAfterArrows = false;
    MenuAnswer answer3([&](MaterialMenu* menu) {
        // Sets a known start: from row 0, "Stack", one Down leads to row 1, "bottom", whichever
        // row the menu had made current.
        menu->list()->setCurrentRow(0);
        QTest::keyClick(menu->list(), Qt::Key_Down);
        // Read between the two keys, because Return closes the menu and the final result alone
        // would not show whether Down had already committed.
        stillOpenAfterArrows = menu->isVisible();
        QTest::keyClick(menu->list(), Qt::Key_Return);
    });
    const MaterialDescriptorListPtr chosen = handler.materialsToDrop(drag.data.get(), true);
    EXPECT_TRUE(stillOpenAfterArrows);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(chosen->front()->displayName(), L"bottom");
}

// Covers the menu for several entries, first with a choice of one of them, then with allowMultiple
// and a choice of all.
TEST(MaterialDrop, TwoMaterialsWithTheRightButtonOfferBothWithoutAll)
{
    Drag drag({single(L"beta"), single(L"Alpha"),
               named<FileSystemFolderDescriptor>(L"zeta", std::make_shared<FolderOrigin>(L"/m/zeta"))});
    MaterialDropHandler handler(nullptr);
    handler.allowFolders = true;
    std::vector<std::pair<int, std::wstring>> rows;
    MenuAnswer answer4([&](MaterialMenu* menu) {
        rows = rowsOf(menu);
        // Row 1 is "Alpha", since the folder "zeta" takes row 0.
        clickRow(menu, 1);
    });
    const MaterialDescriptorListPtr chosen = handler.materialsToDrop(drag.data.get(), true);
    // A folder sorts before the materials, case is ignored among names.
    EXPECT_EQ(rows, (std::vector<std::pair<int, std::wstring>>{
                        {0, L"zeta"}, {0, L"Alpha"}, {0, L"beta"}, {3, L""}, {2, L""}}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->front()->displayName(), L"Alpha");

    // With several allowed the menu leads with "All" and a separator.
    Drag two({single(L"beta"), single(L"Alpha")});
    MaterialDropHandler multiple(nullptr);
    multiple.allowMultiple = true;
    MenuAnswer answer5([&](MaterialMenu* menu) {
        rows = rowsOf(menu);
        clickRow(menu, 0);
    });
    const MaterialDescriptorListPtr all = multiple.materialsToDrop(two.data.get(), true);
    EXPECT_EQ(rows, (std::vector<std::pair<int, std::wstring>>{
                        {1, L""}, {3, L""}, {0, L"Alpha"}, {0, L"beta"}, {3, L""}, {2, L""}}));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    // The list held "beta" first, so "All" hands over the materials in the menu's order and not in
    // the order they were dragged.
    EXPECT_EQ(all->at(0)->displayName(), L"Alpha");
}

// Not even the combined material is offered when the layers are unset: the call returns null
// without opening a menu.
TEST(MaterialDrop, AMultiLayeredFileWithoutLayersOffersNothing)
{
    Drag drag({layered(false)});
    MaterialDropHandler handler(nullptr);
    bool opened = false;
    MenuAnswer answer6([&](MaterialMenu* menu) {
        opened = true;
        // Should a menu open after all, closing it lets the call return, so the test fails on its
        // flag instead of hanging.
        menu->close();
    });
    EXPECT_EQ(handler.materialsToDrop(drag.data.get(), true), nullptr);
    // Gives the answer's timers, 10 ms apart, a few turns of the event loop to find a menu that
    // was left open after the call returned.
    QTest::qWait(30);
    EXPECT_FALSE(opened);
}

// The rectangle is static state of MaterialMenu, so it is taken back after each test; otherwise
// later menus would be placed on this pretended screen.
class MenuOnFullHd : public ::testing::Test {
protected:
    void SetUp() override { MaterialMenu::setScreenRectangleForTesting(QRect(0, 0, 1920, 1080)); }
    void TearDown() override { MaterialMenu::setScreenRectangleForTesting(std::nullopt); }
};

TEST_F(MenuOnFullHd, SizeStaysWithinItsBoundsAndOpensAwayFromTheEdges)
{
    struct Case {
        const char* what;
        int materials;
        std::wstring name;
    };
    // The two cases reach both ends of the size range: one short name gives the least width of
    // 180, while forty rows of 64 would need 2560 pixels and are cut to 530, and the long names to
    // a width of 500.
    for (const Case& c : {Case{"one short name", 1, L"A"}, Case{"many long names", 40, std::wstring(300, L'W')}}) {
        MaterialMenu menu(nullptr);
        for (int i = 0; i < c.materials; ++i)
            menu.addItem(MaterialMenuItem::Material, single(c.name + std::to_wstring(i)));
        menu.addItem(MaterialMenuItem::Separator, nullptr);
        menu.addItem(MaterialMenuItem::Cancel, nullptr);
        const QRect g = menu.placement(QPoint(100, 100));
        EXPECT_GE(g.width(), 180) << c.what;
        EXPECT_LE(g.width(), 500) << c.what;
        EXPECT_LE(g.height(), 530) << c.what;
        EXPECT_EQ(g.topLeft(), QPoint(99, 99)) << c.what;
        if (c.materials > 1) {
            EXPECT_EQ(g.width(), 500) << c.what;
            EXPECT_EQ(g.height(), 530) << c.what;
        } else {
            // One row of 64, a separator of 5 and "Cancel".
            EXPECT_EQ(g.width(), 180) << c.what;
            // Only a lower bound, as the height of the "Cancel" row is not fixed here.
            EXPECT_GT(g.height(), 64 + 5) << c.what;
        }
        // Near the right and bottom edges it opens left of and above the cursor.
        const QRect corner = menu.placement(QPoint(1900, 1070));
        // At a width of 180 the left edge is 1901 - 180 = 1721, so the last column is 1900, right
        // under the cursor. The largest menu, 500 × 530, starts at (1401, 541).
        EXPECT_EQ(corner.topLeft(), QPoint(1900 + 1 - g.width(), 1070 + 1 - g.height())) << c.what;
        EXPECT_EQ(corner.size(), g.size()) << c.what;
    }
}

// A target that decides as a view of scene objects does: drag-enter and
// drag-move only decide and remember the right button; the drop applies.
class SceneObjectDropTarget : public QWidget {
public:
    SceneObjectDropTarget() { setAcceptDrops(true); }

    // Decides for both enter and move. A left drag must yield exactly one descriptor, while a
    // right drag may carry more because the menu narrows them down. The list is dereferenced only
    // after canDrop has agreed.
    bool decide(QDropEvent* event)
    {
        const auto* data = qobject_cast<const MaterialListMimeData*>(event->mimeData());
        if (!data)
            return false;
        // Read while the button is still down: the drop follows its release, so dropEvent relies
        // on the value stored by the last enter or move.
        rightButton = event->mouseButtons().testFlag(Qt::RightButton);
        MaterialDropHandler handler(this);
        return handler.canDrop(data, rightButton) &&
               (rightButton || handler.takeAllMaterials(data)->size() == 1);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Set before the decision, so the pointer driver sees that the target was reached even
        // when the drag is refused.
        entered = true;
        if (decide(event))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (decide(event))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        const auto* data = qobject_cast<const MaterialListMimeData*>(event->mimeData());
        MaterialDropHandler handler(this);
        // With the right button this call stays inside the menu's event loop, so `finished` is set
        // only after the choice is made and `dropped` is filled.
        dropped = handler.materialsToDrop(data, rightButton);
        finished = true;
        event->acceptProposedAction();
    }

    bool entered = false;
    bool finished = false;
    bool rightButton = false;
    MaterialDescriptorListPtr dropped;
};

// Shows a list view and a drop target as real windows. Row 0 is "Plain" and row 1 the
// multi-layered "Stack"; the row numbers given to dragRow depend on that order.
class PointerDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.addMaterials(std::make_shared<MaterialDescriptorList>(
                              std::vector<MaterialDescriptorPtr>{single(L"Plain"), layered()}),
                          false, false);
        view = std::make_unique<MaterialListView>(&list);
        view->setDragMode(Qt::CopyAction);
        // The view ends at x = 40 + 600 = 640 and the target begins at 800, so neither covers the
        // other on the way.
        view->setGeometry(40, 40, 600, 400);
        view->show();
        target.setGeometry(800, 100, 300, 300);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, lxtest::kPatienceMs));
    }

    // Drags row `row` with button `button` ("1" left, "3" right) onto the
    // target: press, stepped moves beyond the drag distance, over the target,
    // release there. `atDrop` runs from the driver once the drop has begun.
    void dragRow(int row, const char* button, std::function<bool()> atDrop)
    {
        const QRect item = view->visualRect(view->adapter()->index(row));
        // A left click comes first for either button, so that the row is selected when the drag's
        // own press arrives.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        lxtest::PointerDrag drag;
        drag.from = view->viewport()->mapToGlobal(item.center());
        drag.to = target.mapToGlobal(target.rect().center());
        drag.button = button;
        // A QDrag is a child of the widget that started it, so finding one under the view shows
        // that the drag is under way.
        drag.dragStarted = [this] { return view->findChild<QDrag*>() != nullptr; };
        // One more move over the target once it has seen the drag enter.
        int seen = 0;
        // The count stays at 0 until the target is entered; the first question after that makes it
        // 1 and answers no, the second makes it 2 and lets the button go.
        drag.releaseNow = [&] { return target.entered && ++seen > 1; };
        drag.afterRelease = atDrop;
        // A failed ASSERT leaves only this helper, so each caller checks HasFatalFailure before it
        // looks at the target.
        ASSERT_TRUE(lxtest::runPointerDrag(drag, [this] { return target.finished; }, lxtest::kPatienceMs));
    }

    MaterialList list;
    std::unique_ptr<MaterialListView> view;
    SceneObjectDropTarget target;
};

TEST_F(PointerDrop, ALeftButtonDragDropsOneDescriptor)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    dragRow(0, "1", nullptr);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(target.rightButton);
    ASSERT_TRUE(target.dropped);
    ASSERT_EQ(target.dropped->size(), 1u);
    EXPECT_EQ(target.dropped->front()->displayName(), L"Plain");
}

TEST_F(PointerDrop, ARightButtonDragOfAMultiLayeredFileOpensTheMenuAtTheDrop)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    QPoint menuAt;
    QPoint dropAt = target.mapToGlobal(target.rect().center());
    // Returns false until the menu is up and true once it has clicked. It runs while dropEvent is
    // still waiting inside materialsToDrop, so the click is what lets the drop finish.
    dragRow(1, "3", [&] {
        auto* menu = dynamic_cast<MaterialMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return false;
        menuAt = menu->geometry().topLeft();
        QListWidget* rows = menu->list();
        // Row 1 is "bottom", after the combined "Stack". The point is mapped to the screen because
        // xdotool moves the real pointer.
        const QPoint second = rows->viewport()->mapToGlobal(rows->visualItemRect(rows->item(1)).center());
        lxtest::xdotool({"mousemove", QString::number(second.x()), QString::number(second.y())});
        lxtest::xdotool({"click", "1"});
        return true;
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(target.rightButton) << "the right button is remembered from the drag";
    // The menu opened at the drop, one pixel up and left of the pointer.
    EXPECT_EQ(menuAt, dropAt - QPoint(1, 1));
    ASSERT_TRUE(target.dropped);
    ASSERT_EQ(target.dropped->size(), 1u);
    EXPECT_EQ(target.dropped->front()->displayName(), L"bottom");
}

} // namespace
