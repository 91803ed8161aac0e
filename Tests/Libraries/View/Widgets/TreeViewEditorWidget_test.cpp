/*
 * Checks a container widget that lets several fields act as one editor. Focus given to the
 * container is passed to a child, and the container itself receives a focus event only when the
 * focus enters or leaves its subtree. An event filter on the container records these events for
 * the fixture's tests. The last test puts such an editor into a tree view, whose delegate relies
 * on those events to commit and close at the right moment.
 */
#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <vector>

namespace {

using Libraries::View::Widgets::TreeViewEditorWidget;

// The focus events that reach a widget, in order, with their reasons.
class FocusEventRecorder : public QObject {
public:
    struct Entry {
        QEvent::Type type;
        Qt::FocusReason reason;
    };
    std::vector<Entry> entries;

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only these two types are sure to be QFocusEvent objects, so the check has to come before
        // the cast.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            entries.push_back({event->type(), static_cast<QFocusEvent*>(event)->reason()});
        // Returning false lets the event go on to the editor, so recording does not change its
        // behaviour.
        return false;
    }
};

// A window with a field outside the editor and an editor holding a label
// (never focused) and two fields.
class TreeViewEditorWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        outside = new QLineEdit;
        layout->addWidget(outside);
        editor = new TreeViewEditorWidget;
        auto* editorLayout = new QVBoxLayout(editor);
        editorLayout->addWidget(new QLabel("Value"));
        first = new QLineEdit;
        second = new QLineEdit;
        editorLayout->addWidget(first);
        editorLayout->addWidget(second);
        layout->addWidget(editor);
        // Qt gives the keyboard focus only to widgets in the active window, so without this the
        // focus checks would mean nothing.
        ASSERT_TRUE(viewtest::showActive(window));
        outside->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), outside);
        // Installed last, so that the focus changes of the set-up itself are not recorded.
        editor->installEventFilter(&recorder);
    }

    viewtest::Application application;
    QWidget window;
    QLineEdit* outside = nullptr;
    TreeViewEditorWidget* editor = nullptr;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    FocusEventRecorder recorder;
};

TEST_F(TreeViewEditorWidgetTest, FocusGivenToTheContainerGoesToItsFirstFocusableChild)
{
    // The label comes first in the layout but takes no focus, so the first line edit is the one
    // that gets it.
    editor->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST_F(TreeViewEditorWidgetTest, MovesInsideTheSubtreeSendNoFocusEvent)
{
    first->setFocus();
    // Entering the editor has just been recorded; dropping that leaves the moves between the
    // fields alone to be judged.
    recorder.entries.clear();
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    QTest::keyClick(second, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(TreeViewEditorWidgetTest, EnteringAndLeavingTheSubtreeSendOneEventEach)
{
    second->setFocus();
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].type, QEvent::FocusIn);
    // setFocus() without an argument gives the field Qt::OtherFocusReason. The container's event
    // does not copy it and carries no reason.
    EXPECT_EQ(recorder.entries[0].reason, Qt::NoFocusReason);
    // The child the focus entered at keeps it.
    EXPECT_EQ(QApplication::focusWidget(), second);

    recorder.entries.clear();
    // A real click gives the outside field a mouse reason, yet the container's event again carries
    // none.
    QTest::mouseClick(outside, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), outside);
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].type, QEvent::FocusOut);
    EXPECT_EQ(recorder.entries[0].reason, Qt::NoFocusReason);
}

TEST_F(TreeViewEditorWidgetTest, FocusChangesElsewhereSendNothing)
{
    // This field is added after the window was shown, so it needs its own show() before it can
    // take the focus. Neither it nor the other field lies in the editor.
    auto* other = new QLineEdit(&window);
    other->show();
    other->setFocus();
    outside->setFocus();
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(TreeViewEditorWidgetTest, StyleSheetBackgroundIsPainted)
{
    // A plain QWidget subclass ignores a style sheet's background unless it
    // paints the widget primitive itself.
    editor->setStyleSheet("Libraries--View--Widgets--TreeViewEditorWidget { background: rgb(10, 200, 30); }");
    const QImage shot = editor->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The point near the lower left corner lies in the layout's margin, where no child covers the
    // background.
    EXPECT_EQ(shot.pixelColor(1, shot.height() - 2), QColor(10, 200, 30));
}

// The delegate of a tree view sees the composite editor as one field: it is
// committed and closed when the focus leaves it, not when it moves between
// its fields.
class CompositeDelegate : public QStyledItemDelegate {
public:
    // The view passes its viewport as the parent, which then owns the editor. The order in which
    // the fields are added matters, since the two methods below find them by index.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new TreeViewEditorWidget;
        editor->setParent(parent);
        auto* layout = new QHBoxLayout(editor);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLineEdit);
        layout->addWidget(new QLineEdit);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        editor->findChildren<QLineEdit*>().at(0)->setText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Joining both fields with "|" lets the stored text show that each of them was read.
        const auto fields = editor->findChildren<QLineEdit*>();
        model->setData(index, fields.at(0)->text() + "|" + fields.at(1)->text());
    }
};

TEST(TreeViewEditorWidgetInView, DelegateCommitsAndClosesWhenTheFocusLeavesTheEditor)
{
    // This test has no fixture, so it must see to the application object itself before it makes a
    // widget.
    viewtest::ensureApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QLineEdit;
    auto* view = new QTreeView;
    layout->addWidget(outside);
    layout->addWidget(view);
    QStandardItemModel model;
    model.appendRow(new QStandardItem("a"));
    CompositeDelegate delegate;
    view->setModel(&model);
    view->setItemDelegate(&delegate);
    ASSERT_TRUE(viewtest::showActive(window));

    int closed = 0;
    QObject::connect(&delegate, &QAbstractItemDelegate::closeEditor, [&closed] { ++closed; });
    const QModelIndex index = model.index(0, 0);
    view->setCurrentIndex(index);
    // Opens the editor through the delegate, which puts the item's "a" into the first field.
    view->edit(index);
    auto* editor = view->indexWidget(index);
    ASSERT_NE(qobject_cast<TreeViewEditorWidget*>(editor), nullptr);
    const auto fields = editor->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), fields[0]);

    // Typing extends the "a" to "ab", and the second field gets "c" after the Tab. Had that Tab
    // closed the editor, the "c" would have had nowhere to go.
    QTest::keyClicks(fields[0], "b");
    QTest::keyClick(fields[0], Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), fields[1]);
    EXPECT_EQ(closed, 0);
    QTest::keyClicks(fields[1], "c");

    // Focus now leaves the subtree, which sends the editor its one FocusOut. The delegate answers
    // by storing "ab|c" and closing the editor, so the view has no widget left for the index.
    outside->setFocus();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(view->indexWidget(index), nullptr);
    EXPECT_EQ(model.item(0)->text(), "ab|c");
}

} // namespace
