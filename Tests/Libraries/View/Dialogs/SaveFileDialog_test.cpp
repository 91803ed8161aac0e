// The save dialog's default suffix follows the name filter: a name typed
// without extension gets the chosen type's, filters of any other form leave
// the suffix alone. Modal runs are answered by a timer.
#include <Libraries/View/Dialogs/SaveFileDialog.h>

#include "../ViewTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace {

using Libraries::View::Dialogs::SaveFileDialog;

const char* const kScreenshotFilter = "High Dynamic Range Images (*.hdr);;OpenEXR Images (*.exr);;PNG Images "
                                      "(*.png);;JPEG Images (*.jpg);;Bitmap Images (*.bmp)";

// Answers the next modal save dialog: `answer` gets it while it runs.
void answerDialog(const std::function<void(SaveFileDialog&)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<SaveFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
            // An answer the dialog did not take fails the test instead of
            // waiting for a user.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open with " << dialog->selectedFiles().join(", ").toStdString();
                dialog->reject();
            }
        }
    });
    poll->start();
}

// As the user types a name: selectFile leaves the name field alone while it
// has the focus.
void typeName(QFileDialog& dialog, const QString& name)
{
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

class SaveFileDialogTest : public ::testing::Test {
protected:
    viewtest::Application application;
    lxtest::TempDir dir;
};

TEST_F(SaveFileDialogTest, SuffixFollowsFiltersOfOneThreeCharacterPattern)
{
    SaveFileDialog dialog(nullptr, "Save", QString(), kScreenshotFilter);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    const struct {
        const char* filter;
        const char* suffix;
    } cases[] = {
        {"PNG Images (*.png)", "png"},
        // Case-insensitive, and the suffix keeps the filter's spelling.
        {"Bitmap Images (*.BMP)", "BMP"},
        {"(*.exr)", "exr"},
        // Four characters after the dot: the previous suffix stays.
        {"JPEG Images (*.jpeg)", "exr"},
        // Two patterns.
        {"Images (*.png *.jpg)", "exr"},
        // A lone asterisk.
        {"All Files (*)", "exr"},
        {"All Files (*.*)", "exr"},
        // Text after the closing parenthesis.
        {"PNG Images (*.png) only", "exr"},
        {"No pattern at all", "exr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        dialog.onFilterSelected(c.filter);
        EXPECT_EQ(dialog.defaultSuffix(), c.suffix);
    }
    // The dialog's own signal reaches the slot.
    dialog.selectNameFilter("PNG Images (*.png)");
    emit dialog.filterSelected("OpenEXR Images (*.exr)");
    EXPECT_EQ(dialog.defaultSuffix(), "exr");
}

TEST_F(SaveFileDialogTest, NameWithoutExtensionGetsThePngFilterSuffix)
{
    const QString folder = QString::fromStdString(dir.path());
    QString seenSuffix;
    answerDialog([&](SaveFileDialog& dialog) {
        // The filter picked before the dialog opened already counts.
        seenSuffix = dialog.defaultSuffix();
        typeName(dialog, "shot");
        static_cast<QDialog&>(dialog).accept();
    });
    SaveFileDialog dialog(nullptr, "Save Screenshot", folder, "PNG Images (*.png);;JPEG Images (*.jpg)");
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(seenSuffix, "png");
    ASSERT_EQ(dialog.selectedFiles().size(), 1);
    EXPECT_EQ(dialog.selectedFiles().first(), QDir(folder).filePath("shot.png"));
}

TEST_F(SaveFileDialogTest, GetSaveFileNameStartsWithTheSelectedFiltersSuffix)
{
    const QString folder = QString::fromStdString(dir.path());
    answerDialog([](SaveFileDialog& dialog) {
        // As when the user picks the PNG type.
        emit dialog.filterSelected("PNG Images (*.png)");
        typeName(dialog, "shot");
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(SaveFileDialog::getSaveFileName(nullptr, "Save Screenshot", folder, kScreenshotFilter),
              QDir(folder).filePath("shot.png"));

    // Unchanged, the first filter's suffix.
    answerDialog([](SaveFileDialog& dialog) {
        typeName(dialog, "shot");
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(SaveFileDialog::getSaveFileName(nullptr, "Save Screenshot", folder, kScreenshotFilter),
              QDir(folder).filePath("shot.hdr"));
}

TEST_F(SaveFileDialogTest, CancelledGivesAnEmptyName)
{
    answerDialog([](SaveFileDialog& dialog) {
        typeName(dialog, "shot");
        dialog.reject();
    });
    EXPECT_TRUE(SaveFileDialog::getSaveFileName(nullptr, "Save", QString::fromStdString(dir.path()),
                                                "PNG Images (*.png)")
                    .isEmpty());
}

} // namespace
