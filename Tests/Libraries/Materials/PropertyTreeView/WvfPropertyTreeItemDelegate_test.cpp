/*
 * Checks the delegate that draws and edits the rows of the property tree: fonts, texts, size
 * hints, painting, and when an open editor commits. Each test first calls build(), which fills a
 * document, connects it to a tree and shows a real view. The test then asks the view's own
 * delegate about rows addressed by position, passing a style option made from that view. The last
 * test opens an editor through the view and reads the result back from the tree entries.
 */
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeItemDelegate.h>

#include "PropertyTreeTestSupport.h"

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>
#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

#include <TestPatience.h>

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;
using wvf::WvfVariantType;

// The order here fixes the row numbers and member indexes the tests use. Locked is both required
// and not editable, and Glossy gets no value in build(), so it starts empty.
const char* const kDelegateProperties = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="Locked" DisplayName="Locked" DataType="String" WvfProperty="Locked" Required="true" Editable="false"/>
    <Property ID="Short" DisplayName="Short" DataType="String" WvfProperty="Short"/>
    <Property ID="Long" DisplayName="Long" DataType="String" WvfProperty="Long"/>
    <Structure ID="Size" DisplayName="Size" WvfProperty="Size" UnitID="Unit">
      <Property ID="W" DisplayName="W" DataType="Decimal" WvfProperty="Width" Decimals="1"/>
      <Property ID="Glossy" DisplayName="Glossy" DataType="Boolean" WvfProperty="Glossy" TrueText="Yes" FalseText="No"/>
      <Property ID="Unit" DisplayName="Unit" DataType="Enumeration" WvfProperty="Unit">
        <Value DisplayName="mm" WvfValue="mm"/>
        <Value DisplayName="cm" WvfValue="cm"/>
      </Property>
    </Structure>
    <List ID="Layers" WvfNode="General/Layers">
      <ListItem DefaultProperty="LayerName">
        <Property ID="LayerName" DisplayName="Name" DataType="String" WvfProperty="Name"/>
      </ListItem>
    </List>
  </Group>)";

// Members are destroyed in reverse order, so the view goes before the tree it points to, and the
// application outlives both.
struct Delegate : ::testing::Test {
    treetest::Application application;
    WvfPropertyTree tree;
    std::shared_ptr<wvf::WvfDocument> document = treetest::newDocument();
    std::unique_ptr<WvfPropertyTreeView> view;

    // Must run before the other helpers, since the view is null until then. The node values are
    // set before the tree receives the document.
    void build(bool editing)
    {
        wvf::WvfDocEntry* general = treetest::node(*document, L"General");
        general->setProperty("Short", WvfVariantType(base::UString(L"ab")), 0, false);
        // 400 characters make the text wider than the upper limit of the value column, while "ab"
        // stays below the lower one.
        general->setProperty("Long", WvfVariantType(base::UString(std::wstring(400, L'x'))), 0, false);
        general->setProperty("Width", WvfVariantType(2.0f), 0, false);
        general->setProperty("Unit", WvfVariantType(base::UString(L"mm")), 0, false);
        treetest::node(*document, L"General|Layers|First")
            ->setProperty("Name", WvfVariantType(base::UString(L"Top")), 0, false);
        // The view is attached to a still empty tree, so its rows come from the two calls that
        // follow.
        view = std::make_unique<WvfPropertyTreeView>(&tree, editing);
        tree.setMetaDataDefinitions(treetest::definitions(kDelegateProperties));
        tree.setDocument(document);
        view->resize(700, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }
    WvfPropertyTreeItemDelegate& delegate() { return *qobject_cast<WvfPropertyTreeItemDelegate*>(view->itemDelegate()); }
    // Rows of the group: Locked, Short, Long, Size, then the list item.
    QModelIndex row(int r, int column = 0) const
    {
        // The parent is the first top-level row, group G; row(3, 1) is thus the value cell of
        // Size.
        return view->model()->index(r, column, view->model()->index(0, 0));
    }
    QStyleOptionViewItem option() const
    {
        QStyleOptionViewItem o;
        // initFrom copies state, font and palette but does not set the widget, which painting
        // depends on, so it is assigned separately.
        o.initFrom(view.get());
        o.widget = view.get();
        return o;
    }
};

TEST_F(Delegate, FontsSetGroupsAndRequiredReadOnlyValuesApart)
{
    build(false);
    const QStyleOptionViewItem o = option();
    EXPECT_TRUE(delegate().itemFont(o, view->model()->index(0, 0)).bold());
    EXPECT_TRUE(delegate().itemFont(o, row(0)).italic());
    EXPECT_FALSE(delegate().itemFont(o, row(0)).bold());
    EXPECT_FALSE(delegate().itemFont(o, row(1)).italic());
    // A list item is a group that is drawn in plain type.
    const QFont listItem = delegate().itemFont(o, row(4));
    EXPECT_FALSE(listItem.bold());
    EXPECT_FALSE(listItem.italic());
}

TEST_F(Delegate, ListItemsShowTheirDefaultValueWhileCollapsed)
{
    build(false);
    QStyleOptionViewItem o = option();
    // The open state stands for an expanded row. Collapsed, the item reads "First:" with "Top",
    // the value of its DefaultProperty; expanded, the colon and the value both go.
    o.state &= ~QStyle::State_Open;
    EXPECT_EQ(delegate().itemText(o, row(4)).toStdString(), "First:");
    EXPECT_EQ(delegate().itemText(o, row(4, 1)).toStdString(), "Top");
    o.state |= QStyle::State_Open;
    EXPECT_EQ(delegate().itemText(o, row(4)).toStdString(), "First");
    EXPECT_TRUE(delegate().itemText(o, row(4, 1)).isEmpty());
    // Required but not editable: no mark even with editing.
    EXPECT_EQ(delegate().itemText(o, row(0)).toStdString(), "Locked:");
    EXPECT_TRUE(delegate().itemText(o, QModelIndex()).isEmpty());
}

TEST_F(Delegate, ValueColumnWidthsAreKeptBetween200And1000)
{
    build(false);
    const QStyleOptionViewItem o = option();
    EXPECT_EQ(delegate().sizeHint(o, row(1, 1)).width(), 200);
    // The long text is cut to 1000, just as the short one above is raised to 200.
    EXPECT_EQ(delegate().sizeHint(o, row(2, 1)).width(), 1000);
    // The name column is not limited.
    EXPECT_GT(delegate().sizeHint(o, row(2, 0)).width(), 0);
    EXPECT_LT(delegate().sizeHint(o, row(1, 0)).width(), 200);
}

TEST_F(Delegate, PaintingWithoutAWidgetDrawsNothing)
{
    build(false);
    QImage image(300, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The copy shares its pixels with the image until something is drawn, then keeps the white
    // ones for comparison.
    const QImage blank = image;
    QStyleOptionViewItem o = option();
    o.widget = nullptr;
    o.rect = image.rect();
    QPainter painter(&image);
    delegate().paint(&painter, o, row(1, 1));
    // An image takes one active painter at a time, so this one must end before the second begins.
    painter.end();
    EXPECT_EQ(image, blank);
    // With the widget the same call draws the value.
    o.widget = view.get();
    QPainter again(&image);
    delegate().paint(&again, o, row(1, 1));
    again.end();
    EXPECT_NE(image, blank);
}

TEST_F(Delegate, InsideAStructureEditorAComboBoxCommitsTheWholeEditorButARadioButtonNothing)
{
    build(true);
    const QModelIndex size = row(3, 1);
    view->edit(size);
    auto* editor = view->viewport()->findChild<Libraries::View::Widgets::TreeViewEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    auto* unit = editor->findChild<QComboBox*>();
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->view()->isVisible());
    QRadioButton* yes = nullptr;
    // Both radio buttons belong to Glossy, so the one for true is found by its TrueText.
    for (QRadioButton* button : editor->findChildren<QRadioButton*>()) {
        if (button->text() == QLatin1String("Yes"))
            yes = button;
    }
    ASSERT_NE(yes, nullptr);
    auto* structure = dynamic_cast<WvfPropertyStructure*>(WvfPropertyTreeAdapter::entryFor(size));
    ASSERT_NE(structure, nullptr);
    // Members follow the definition order W, Glossy, Unit, which makes index 1 Glossy.
    WvfPropertyItem* glossy = structure->members()[1].get();

    // The radio button's own container is not the open editor: nothing is committed.
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_FALSE(glossy->currentValue());
    EXPECT_FALSE(tree.modified());
    // Choosing a unit commits every member of the structure editor.
    unit->setCurrentIndex(2);
    // The click on Yes was still held in the editor, so it is committed now together with the
    // unit. W shows 2.0 because of Decimals="1", and the new unit follows each of the two members.
    EXPECT_EQ(WvfPropertyConverter::converterFor(structure)->valueText(structure).toWString(),
              L"W  2.0 cm,   Glossy  Yes cm");
    EXPECT_TRUE(tree.modified());
}

} // namespace
