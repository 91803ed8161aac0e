/*
 * Builds a small property document in memory, loads it with the standard definition set into a
 * property tree, shows that tree in a real window and checks what is painted, what clicks do and
 * how editors commit. Rows are looked up by definition id, and most values are read back as
 * display text through the converter, so a check covers the tree as well as the view on top of it.
 * Definitions go into the tree before the document, and the window has to be exposed before
 * geometry or pixels are read. Read-only tests build the view with false, while the editing tests
 * build it with true and pick the open editor out of the viewport's children.
 */
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>

#include "PropertyTreeTestSupport.h"

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeItemDelegate.h>
#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;
using wvf::WvfVariantType;

WvfVariantType text(const wchar_t* value)
{
    return WvfVariantType(base::UString(value));
}

// The metadata of a sample leather, as the program's own definition set
// describes it: a fabric (its car paint settings hidden), not approved (the
// approval date hidden), with two sub-materials.
std::shared_ptr<wvf::WvfDocument> sampleDocument()
{
    auto document = treetest::newDocument();
    wvf::WvfDocEntry* general = treetest::node(*document, L"General");
    general->setProperty("MaterialName", text(L"Sample leather"), 0, false);
    // The timestamp is stored as ISO 8601 text. The painting test builds the same moment as a
    // QDateTime and formats it in the system locale, so the two have to be changed together.
    general->setProperty("CreationTimeStamp", text(L"2024-03-01T09:30:00"), 0, false);
    general->setProperty("LabL", WvfVariantType(52.5f), 0, false);
    general->setProperty("Laba", WvfVariantType(12.25f), 0, false);
    general->setProperty("Labb", WvfVariantType(-7.5f), 0, false);
    // The order matters: the painting test takes the second-to-last row of the general group to be
    // "Top coat", with "Base" after it.
    const std::pair<const wchar_t*, float> layers[] = {{L"Top coat", 0.25f}, {L"Base", 0.75f}};
    for (const auto& [name, weight] : layers) {
        wvf::WvfDocEntry* layer = treetest::node(*document, std::wstring(L"General|SubMaterials|") + name);
        layer->setProperty("Name", text(name), 0, false);
        layer->setProperty("Weight", WvfVariantType(weight), 0, false);
        layer->setProperty("Visible", WvfVariantType(true), 0, false);
    }
    wvf::WvfDocEntry* device = treetest::node(*document, L"Device");
    device->setProperty("DeviceType", text(L"Scanner"), 0, false);
    device->setProperty("DeviceModel", text(L"X-1"), 0, false);
    wvf::WvfDocEntry* processing = treetest::node(*document, L"Processing");
    processing->setProperty("MaterialType", text(L"Fabric"), 0, false);
    processing->setProperty("BrdfModel", text(L"cooktorrance"), 0, false);
    // This is the starting value for the click and radio button tests, which expect it to read
    // "No" before anything is edited. The cycle test also needs it false, so that the dependency
    // it adds on this property applies.
    processing->setProperty("Transparency", WvfVariantType(false), 0, false);
    processing->setProperty("SampleThickness", WvfVariantType(1.5f), 0, false);
    wvf::WvfDocEntry* size = treetest::node(*document, L"Size");
    size->setProperty("Width", WvfVariantType(30.0f), 0, false);
    size->setProperty("Height", WvfVariantType(20.0f), 0, false);
    size->setProperty("Unit", text(L"mm"), 0, false);
    treetest::node(*document, L"Approval")->setProperty("Approved", WvfVariantType(false), 0, false);
    return document;
}

// Reads the definition file afresh on each call, from the Data folder under lxtest::binaryDir(),
// so that file has to be in place before the tests run.
WvfMetaDataDefinitionsPtr standardDefinitions()
{
    return WvfMetaDataDefinitionsReader().readFile(
        deftest::wide(lxtest::binaryDir() + "/Data/Wvf/Definitions/Standard.xml"));
}

// The view with its item options in reach, to paint rows the way it does.
class TestView : public WvfPropertyTreeView {
public:
    using WvfPropertyTreeView::WvfPropertyTreeView;
    // viewOptions() is protected in Qt 5's item views, so only a subclass can hand it out. The
    // inherited constructors keep the creation of the view the same as for the class under test.
    QStyleOptionViewItem options() const { return viewOptions(); }
};

struct ViewFixture : ::testing::Test {
    // Declared first, so it is constructed before the tree and document and destroyed after them.
    // A view local to a test body is gone before any of these members, which it needs because it
    // points at the tree.
    treetest::Application application;
    WvfPropertyTree tree;
    std::shared_ptr<wvf::WvfDocument> document = sampleDocument();

    // Walks the model depth first with an explicit stack, starting at the invalid root index, and
    // returns the first row whose definition has the id, in the requested column. Rows without a
    // definition are not matched but are still descended into. If nothing matches, the test is
    // marked as failed but goes on with an invalid index.
    QModelIndex indexOf(const QAbstractItemModel& model, const std::wstring& id, int column) const
    {
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, column, parent);
                const auto definition = entryDefinition(WvfPropertyTreeAdapter::entryFor(index));
                if (definition && definition->id() == base::UString(id))
                    return index;
                // Children are looked up under column 0, as is usual for Qt tree models, so the
                // parent pushed here uses column 0 even when the caller asked for the value
                // column.
                pending.push_back(model.index(row, 0, parent));
            }
        }
        ADD_FAILURE() << "no row for " << std::string(id.begin(), id.end());
        return QModelIndex();
    }
    // Gives the display text, such as "No" for a stored false, taken from the tree item and not
    // from the view. The id has to name an item in the tree, because the result is used without a
    // check.
    std::wstring valueText(const std::wstring& id) const
    {
        WvfPropertyItem* item = treetest::item(tree, id);
        return WvfPropertyConverter::converterFor(item)->valueText(item).toWString();
    }
    // A failing ASSERT here leaves only this helper. A test that calls it from its body still runs
    // on, whereas a call from SetUp keeps the test body from starting.
    void show(TestView& view)
    {
        tree.setMetaDataDefinitions(standardDefinitions());
        tree.setDocument(document);
        view.resize(760, 900);
        view.show();
        // Qt gives keyboard focus only to widgets in the active window, so the view is activated
        // before any editor is opened in it.
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, lxtest::kPatienceMs));
    }
};

// How far the pixels of `image` inside `rect` are from `expected` (same size).
qint64 distance(const QImage& image, const QRect& rect, const QImage& expected)
{
    // Adds up the absolute differences of red, green and blue and ignores alpha. A pixel (250,
    // 250, 250) against (240, 250, 245) adds 10 + 0 + 5 = 15, and identical areas give 0. The
    // rectangle is in the coordinates of `image`, while `expected` is read from its own corner.
    qint64 sum = 0;
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const QRgb a = image.pixel(rect.x() + x, rect.y() + y);
            const QRgb b = expected.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return sum;
}

// Column 0 of a row painted by the style with its text in the given weight.
QImage paintedName(const TestView& view, const QModelIndex& index, bool bold)
{
    const QRect rect = view.visualRect(index);
    // The image is only as large as the cell, so the option's rectangle is moved to (0, 0).
    // distance() adds the cell's position back when it reads the viewport. The base colour fill
    // stands for the background that the view paints behind the text.
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(view.palette().color(QPalette::Base));
    QStyleOptionViewItem option = view.options();
    option.rect = QRect(QPoint(0, 0), rect.size());
    option.text = qobject_cast<WvfPropertyTreeItemDelegate*>(view.itemDelegate())->itemText(option, index);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.font.setBold(bold);
    // The metrics do not follow the font by themselves. They are rebuilt after the weight is set,
    // because bold text can be wider and the style uses them to lay out and shorten the text.
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = &view;
    QPainter painter(&image);
    view.style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &view);
    return image;
}

TEST_F(ViewFixture, ReadOnlyViewShowsTheDocumentAsPainted)
{
    TestView view(&tree, false);
    show(view);
    const QAbstractItemModel& model = *view.model();

    // The grab is kept with the other renders of the test run.
    const QImage shot = view.grab().toImage();
    const std::filesystem::path folder = std::filesystem::path(lxtest::binaryDir()) / "Tests" / "renders";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "PropertyTreeView.png").string();
    ASSERT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    // Sampling every second pixel in both directions is enough to tell a painted view from a blank
    // one, and reads a quarter of the pixels.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 10);
    // Read back by ImageMagick: the view's size, and not one colour all over.
    if (lxtest::oracleAvailable(lxtest::haveProgram("identify"), "ImageMagick identify")) {
        EXPECT_EQ(lxtest::identify("%w %h", png), std::to_string(shot.width()) + " " + std::to_string(shot.height()));
        EXPECT_GT(std::stod(lxtest::identify("%[fx:standard_deviation]", png)), 0.05);
    }

    // The first level is expanded; the value column is at least 200 pixels wide.
    EXPECT_TRUE(view.isExpanded(indexOf(model, L"GeneralGroup", 0)));
    EXPECT_GE(view.header()->sectionSize(1), 200);
    EXPECT_LE(view.header()->sectionSize(1), 1000);

    // Hidden rows take no height: the approval date (hidden by its
    // definition) and the car paint group (hidden for a fabric).
    EXPECT_EQ(view.visualRect(indexOf(model, L"ApprovalDate", 0)).height(), 0);
    EXPECT_EQ(view.visualRect(indexOf(model, L"CarPaintGroup", 0)).height(), 0);
    const QRect nameRow = view.visualRect(indexOf(model, L"MaterialName", 0));
    EXPECT_GE(nameRow.height(), view.fontMetrics().height());
    const QRect groupRow = view.visualRect(indexOf(model, L"DeviceGroup", 0));
    // Group rows are exactly 6 pixels taller than property rows, so a property row of 20 pixels
    // goes with a group row of 26.
    EXPECT_EQ(groupRow.height(), nameRow.height() + 6);

    // Group names are painted bold, property names not: the pixels are
    // nearer to the style's painting in that weight than in the other.
    const QImage viewport = view.viewport()->grab().toImage();
    for (const wchar_t* id : {L"GeneralGroup", L"DeviceGroup", L"MaterialName", L"DeviceType"}) {
        SCOPED_TRACE(std::string(id, id + wcslen(id)));
        const QModelIndex index = indexOf(model, id, 0);
        const bool group = WvfPropertyTreeAdapter::entryFor(index)->isGroup();
        const qint64 toBold = distance(viewport, view.visualRect(index), paintedName(view, index, true));
        const qint64 toPlain = distance(viewport, view.visualRect(index), paintedName(view, index, false));
        // Comparing two distances avoids asking for an exact pixel match with the delegate's own
        // painting. For a group the bold rendering has to be strictly nearer; for a property it
        // must not be, so a tie counts as plain.
        EXPECT_EQ(toBold < toPlain, group) << toBold << " " << toPlain;
    }

    // The texts: dates in the locale's short form, enumerations by display
    // name, structures side by side, a collapsed list item with its default value.
    auto* delegate = qobject_cast<WvfPropertyTreeItemDelegate*>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QStyleOptionViewItem option = view.options();
    EXPECT_EQ(delegate->itemText(option, indexOf(model, L"MaterialName", 0)).toStdString(), "Material name:");
    EXPECT_EQ(delegate->itemText(option, indexOf(model, L"MaterialName", 1)).toStdString(), "Sample leather");
    EXPECT_EQ(valueText(L"ProcessingBrdfModel"), L"Cook-Torrance");
    // The whole string is compared, including the double spaces and the single decimal. The stored
    // unit "mm" comes out as its display name after both numbers.
    EXPECT_EQ(valueText(L"Size"), L"Width  30.0 Millimetres,   Height  20.0 Millimetres");
    EXPECT_EQ(valueText(L"CreationTimeStamp"),
              QLocale::system().toString(QDateTime(QDate(2024, 3, 1), QTime(9, 30)), QLocale::ShortFormat).toStdWString());
    const QModelIndex general = indexOf(model, L"GeneralGroup", 0);
    // Counts from the end, since the two sub-materials are expected as the last rows of the group:
    // with 9 rows, row 7 would be "Top coat" and row 8 "Base".
    const QModelIndex topCoat = model.index(model.rowCount(general) - 2, 0, general);
    EXPECT_EQ(delegate->itemText(option, topCoat).toStdString(), "Top coat:");
    EXPECT_EQ(delegate->itemText(option, topCoat.siblingAtColumn(1)).toStdString(), "Top coat");
}

TEST_F(ViewFixture, AClickChangesNoValueAndNoCurrentIndex)
{
    TestView view(&tree, false);
    show(view);
    const QAbstractItemModel& model = *view.model();
    // The spy is attached after show(), so a change of the current index while the tree loads
    // would not be counted.
    QSignalSpy currentChanges(view.selectionModel(), &QItemSelectionModel::currentChanged);
    const std::wstring before = valueText(L"MaterialName");
    // Covers a text value, a boolean and a group row. The editing tests find a line edit for the
    // text and a TreeViewEditorWidget for the boolean, which is why both types are searched for
    // below.
    for (const wchar_t* id : {L"MaterialName", L"ProcessingTransparency", L"DeviceGroup"}) {
        SCOPED_TRACE(std::string(id, id + wcslen(id)));
        const QRect cell = view.visualRect(indexOf(model, id, 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        EXPECT_FALSE(view.currentIndex().isValid());
        EXPECT_EQ(view.viewport()->findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(view.viewport()->findChild<Libraries::View::Widgets::TreeViewEditorWidget*>(), nullptr);
    }
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_EQ(valueText(L"MaterialName"), before);
    EXPECT_EQ(valueText(L"ProcessingTransparency"), L"No");
    EXPECT_FALSE(tree.modified());
}

TEST_F(ViewFixture, ScrollingToARowKeepsTheHorizontalPosition)
{
    TestView view(&tree, false);
    show(view);
    // The window is made small so that both directions can scroll. Pending events are then
    // processed, so that the scroll bars have their new ranges before they are read.
    view.resize(300, 250);
    QApplication::processEvents();
    QScrollBar* horizontal = view.horizontalScrollBar();
    ASSERT_GT(horizontal->maximum(), 0);
    // A position in the middle would reveal a jump either way: with a maximum of 180 the bar
    // stands at 90, and both 0 and 180 would differ from it. QTreeView's own scrollTo() may move
    // this bar to bring a column into view.
    horizontal->setValue(horizontal->maximum() / 2);
    const int before = horizontal->value();
    view.scrollTo(indexOf(*view.model(), L"Approved", 0));
    EXPECT_EQ(horizontal->value(), before);
    // Shows that the call really scrolled, so the unchanged horizontal value is not just the
    // result of nothing happening.
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
}

TEST_F(ViewFixture, DependencyCyclesStillLoadAndShow)
{
    // The approval's dependency leads back to its source through a second one.
    const std::string path = lxtest::binaryDir() + "/Data/Wvf/Definitions/Standard.xml";
    std::string xml = lxtest::readFileBytes(path);
    // The first added dependency runs from the transparency to the approval, closing the loop with
    // the one spliced in below. The second has a property depend on itself. The text ends with its
    // own closing tag because it replaces the original one.
    const std::string extra = R"(
    <Dependency SourceID="ProcessingTransparency">
      <SourceValue WvfValue="false"><Property ID="Approved" Visible="true"/></SourceValue>
    </Dependency>
    <Dependency SourceID="ProcessingFlakes">
      <SourceValue WvfValue="false"><Property ID="ProcessingFlakes" Editable="false"/></SourceValue>
    </Dependency>
  </Dependencies>)";
    ASSERT_NE(xml.find("</Dependencies>"), std::string::npos);
    xml.replace(xml.find("</Dependencies>"), std::string("</Dependencies>").size(), extra);
    // Puts the other half of the loop first inside the existing approval dependency, keeping what
    // that element already contains. Both Approved and ProcessingTransparency are false in the
    // sample, so each one's rule applies and points at the other. If the opening tag were not
    // found, replace() would throw std::out_of_range.
    xml.replace(xml.find("<Dependency SourceID=\"Approved\">"), std::string("<Dependency SourceID=\"Approved\">").size(),
                "<Dependency SourceID=\"Approved\"><SourceValue WvfValue=\"false\"><Property ID=\"ProcessingTransparency\" "
                "Visible=\"true\"/></SourceValue>");
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("Cycle.xml"), xml));
    // The sample document does not set this property. It is set to false here so that the rule of
    // the property that depends on itself applies when the document is loaded.
    treetest::node(*document, L"Processing")->setProperty("Flakes", WvfVariantType(false), 0, false);

    TestView view(&tree, false);
    // The loading steps are written out instead of calling show(), which would put the standard
    // definitions into the tree. The order is the same: definitions, then document, then window.
    tree.setMetaDataDefinitions(WvfMetaDataDefinitionsReader().readFile(deftest::wide(dir.file("Cycle.xml"))));
    tree.setDocument(document);
    view.resize(600, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, lxtest::kPatienceMs));
    EXPECT_GT(view.visualRect(indexOf(*view.model(), L"Approved", 0)).height(), 0);
    // editable() is optional, so this distinguishes an explicit false, as the self-dependency sets
    // it, from no value at all.
    EXPECT_EQ(treetest::item(tree, L"ProcessingFlakes")->definition()->editable(), std::optional<bool>(false));
    EXPECT_EQ(valueText(L"Approved"), L"Not approved");
}

// ---- Editing (never enabled by the viewer) ---------------------------------------

struct EditingFixture : ViewFixture {
    // As a member of the derived fixture, the view is constructed after the application and tree
    // in the base and destroyed before them.
    TestView view{&tree, true};

    void SetUp() override { show(view); }

    // Opens the editor in the value column and returns the first child of the given type, so it
    // suits tests with one open editor. A function that returns a value cannot use ASSERT, so a
    // null result is only recorded here and the callers assert on it again.
    template <class Editor>
    Editor* openEditor(const std::wstring& id)
    {
        const QModelIndex index = indexOf(*view.model(), id, 1);
        view.edit(index);
        auto* editor = view.viewport()->findChild<Editor*>();
        EXPECT_NE(editor, nullptr);
        // While an editor is open the value column keeps its width.
        EXPECT_EQ(view.header()->sectionResizeMode(1), QHeaderView::Fixed);
        return editor;
    }
};

TEST_F(EditingFixture, ABooleanRadioButtonCommitsOnItsClick)
{
    auto* editor = openEditor<Libraries::View::Widgets::TreeViewEditorWidget>(L"ProcessingTransparency");
    ASSERT_NE(editor, nullptr);
    QRadioButton* yes = nullptr;
    for (QRadioButton* button : editor->findChildren<QRadioButton*>()) {
        if (button->text() == QLatin1String("Yes"))
            yes = button;
    }
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(valueText(L"ProcessingTransparency"), L"No");
    // The spy is created once the editor is open, so the expected count of 1 belongs to the click
    // alone. The value is read straight after the click, without waiting, which requires the
    // commit to happen within it.
    QSignalSpy modified(&tree, &WvfPropertyTree::treeModified);
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_EQ(valueText(L"ProcessingTransparency"), L"Yes");
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(EditingFixture, AComboBoxChoiceCommitsAtOnce)
{
    auto* comboBox = openEditor<QComboBox>(L"ProcessingBrdfModel");
    ASSERT_NE(comboBox, nullptr);
    EXPECT_EQ(comboBox->currentText().toStdString(), "Cook-Torrance");
    // The list opened with the editor; choosing an entry commits.
    QAbstractItemView* list = comboBox->view();
    // The drop-down list is a window of its own and has to be exposed before a click can be aimed
    // at one of its rows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), lxtest::kPatienceMs));
    // Relies on the order of the entries: row 3, the fourth one, has to be "GGX", as the text
    // check after the click confirms.
    const QModelIndex ggx = list->model()->index(3, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(ggx).center());
    EXPECT_EQ(valueText(L"ProcessingBrdfModel"), L"GGX");
    EXPECT_TRUE(tree.modified());
}

TEST_F(EditingFixture, ALineEditCommitsOnReturnAndTheValueColumnSizesByContentAgain)
{
    auto* lineEdit = openEditor<QLineEdit>(L"MaterialName");
    ASSERT_NE(lineEdit, nullptr);
    EXPECT_EQ(lineEdit->text().toStdString(), "Sample leather");
    // The read-only test puts the value column at 200 pixels or more, so at that minimum the
    // editor may be at most 2 pixels narrower than its cell.
    EXPECT_GE(lineEdit->width(), 198);
    // With the old text selected, the first key replaces it. Otherwise the typed text would be
    // added to "Sample leather". The check after typing shows that keys alone do not commit.
    lineEdit->selectAll();
    QTest::keyClicks(lineEdit, "Grey felt");
    EXPECT_EQ(valueText(L"MaterialName"), L"Sample leather");
    // The delegate commits and closes in a queued call after the key.
    QTest::keyClick(lineEdit, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([this] { return valueText(L"MaterialName") == L"Grey felt"; }, lxtest::kPatienceMs));
    EXPECT_TRUE(tree.modified());
    // The editor is closed (deleted later) and column 1 follows its contents again.
    EXPECT_TRUE(QTest::qWaitFor([this] { return view.viewport()->findChild<QLineEdit*>() == nullptr; }, lxtest::kPatienceMs));
    EXPECT_EQ(view.header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
}

TEST_F(EditingFixture, ARequiredEditablePropertyIsMarkedAndTheQuestionIsRelayed)
{
    auto* delegate = qobject_cast<WvfPropertyTreeItemDelegate*>(view.itemDelegate());
    // The read-only test expects the same label without the asterisk, so the mark depends on the
    // view being editable.
    EXPECT_EQ(delegate->itemText(view.options(), indexOf(*view.model(), L"MaterialName", 0)).toStdString(),
              "Material name: *");
    // Approving asks whether the approval date's default (now) is to be taken.
    QSignalSpy questions(&view, &WvfPropertyTreeView::applyDefaultValuesAnswerRequested);
    // The new value goes onto the item directly, and setData() then passes only an empty QVariant
    // for that row. After both steps the approval date, which has no height while the material is
    // not approved, has to be visible.
    treetest::item(tree, L"Approved")->setCurrentValue(WvfVariantType(true));
    view.model()->setData(indexOf(*view.model(), L"Approved", 1), QVariant(), Qt::EditRole);
    EXPECT_GT(view.visualRect(indexOf(*view.model(), L"ApprovalDate", 0)).height(), 0);
    // The standard approval dependency brings no default values: no question.
    EXPECT_EQ(questions.count(), 0);
    // A question the adapter asks reaches the view's receivers, whose answer comes back.
    QObject::connect(&view, &WvfPropertyTreeView::applyDefaultValuesAnswerRequested,
                     [](const ApplyDefaultValuesMessagePtr& message) { message->apply = true; });
    // Starts empty, so a later true can only have come through the question. The message is a
    // shared pointer and the lambda runs directly during the emit, so its answer is already in the
    // same object when the emit returns.
    std::optional<bool> answer;
    view.adapter().applyDependencyDefault(treetest::item(tree, L"Approved"), treetest::item(tree, L"ApprovalDate"),
                                          answer);
    ASSERT_EQ(questions.count(), 1);
    const auto message = questions.at(0).at(0).value<ApplyDefaultValuesMessagePtr>();
    // The two texts agree by coincidence: one is the property's name and the other the display
    // text of the value true, whose counterpart for false is "Not approved".
    EXPECT_EQ(message->propertyName.toWString(), L"Approved");
    EXPECT_EQ(message->valueText.toWString(), L"Approved");
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_FALSE(valueText(L"ApprovalDate").empty());
}

} // namespace
