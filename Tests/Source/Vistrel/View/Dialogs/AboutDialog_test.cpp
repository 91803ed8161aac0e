// The about dialog: its title, texts with the program's version, the style
// names the sheets select on, and its buttons.

#include "DialogsTestSupport.h"

#include <View/Dialogs/AboutDialog.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

using Vistrel::View::Dialogs::AboutDialog;

namespace {

class AboutDialogTest : public ::testing::Test {
protected:
    dialogstest::Application application;
};

// The search covers nested children too. A label that shows a picture has no text, so the logos
// drop out of the list here.
QStringList labelTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

TEST_F(AboutDialogTest, ShowsTitleVersionAndLegalLines)
{
    const AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "About");
    // The CMake project version with its fourth number.
    QString version = LX_PROJECT_VERSION;
    while (version.count('.') < 3)
        version += ".0";
    const QStringList texts = labelTexts(dialog);
    EXPECT_TRUE(texts.contains("LUMERIX Vistrel")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Version " + version)) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("All rights reserved"));
    // filter() matches parts of a text, so exactly one label may mention the name.
    EXPECT_EQ(texts.filter("Orvex").size(), 1);

    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & (Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint));
}

TEST_F(AboutDialogTest, CarriesTheStyleNamesAndBothLogos)
{
    const AboutDialog dialog;
    QStringList styles;
    // A widget on which nobody set "style" returns an invalid QVariant and is skipped.
    for (const QWidget* widget : dialog.findChildren<QWidget*>())
        if (widget->property("style").isValid())
            styles << widget->property("style").toString();
    for (const char* style : {"aboutLogoBar", "aboutTitleLabel", "aboutOkButton", "textLabel"})
        EXPECT_TRUE(styles.contains(style)) << style;

    int logos = 0;
    // A label without a picture returns a null pixmap and is not counted.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            ++logos;
    EXPECT_EQ(logos, 2);
}

TEST_F(AboutDialogTest, OkAcceptsAndCloseRejects)
{
    {
        AboutDialog dialog;
        auto* ok = dialog.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->property("style").toString(), "aboutOkButton");
        EXPECT_TRUE(ok->isDefault());
        // The click is queued and fires only once exec() runs its event loop. A direct click here
        // would come before the dialog is running.
        QTimer::singleShot(0, ok, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    {
        AboutDialog dialog;
        // Closing a QDialog counts as rejecting it, so exec() returns as it would for a cancel.
        QTimer::singleShot(0, &dialog, &QDialog::close);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
}

} // namespace
