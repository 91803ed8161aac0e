// The acknowledgements dialog: its browser, the localised page chosen for
// the language of the run, the page's text decoded by what it declares, and
// images by relative name found beside it. The page lies beside the
// executable, so these run in a copy of the program folder.

#include "DialogsTestSupport.h"

#include <View/Dialogs/AcknowledgementsDialog.h>

#include <Libraries/View/Helpers/Language.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTimer>
#include <QVariant>

using Vistrel::View::Dialogs::AcknowledgementsDialog;

namespace {

class AcknowledgementsDialogTest : public ::testing::Test {
protected:
    // In a child run ensureApplication() leaves the settings path alone, so what these tests store
    // goes to the XDG_CONFIG_HOME that runChild set.
    dialogstest::Application application;
};

QString licencesFolder()
{
    return QCoreApplication::applicationDirPath() + "/Licenses";
}

// Opening with WriteOnly truncates, so a shorter page leaves nothing of the one before it. A short
// write returns false, and the file is closed on return, before a caller opens a dialog on it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds a new dialog for each call, so that pages written or removed since the last call count.
QString shownText()
{
    const AcknowledgementsDialog dialog;
    return dialog.textBrowser()->toPlainText();
}

TEST_F(AcknowledgementsDialogTest, BrowserLayoutStyleAndOkButton)
{
    AcknowledgementsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Patents and Acknowledgements");
    QTextBrowser* browser = dialog.textBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->property("style").toString(), "acknowledmentTextArea");
    EXPECT_GE(browser->minimumWidth(), 800);
    EXPECT_GE(browser->minimumHeight(), 496);
    EXPECT_TRUE(browser->openExternalLinks());
    auto* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->property("style").toString(), "aboutOkButton");
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST_F(AcknowledgementsDialogTest, LocalisedPageForTheRunsLanguage)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    // The child test carries DISABLED_ so that an ordinary run of the suite leaves it out;
    // runChild enables it and filters for it by its full name.
    const dialogstest::ProgramFolder::Result result =
        folder.runChild("AcknowledgementsDialogTest.DISABLED_LocalisedPageChild", {"LX_LANGUAGE=de_DE"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(AcknowledgementsDialogTest, DISABLED_LocalisedPageChild)
{
    // Outside a child the application folder is the suite's own, and the pages below would be
    // written and removed there.
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    // Stored before the language is first asked for, since a run keeps its language when the
    // setting changes later.
    QSettings().setValue("Language", qgetenv("LX_LANGUAGE"));
    ASSERT_EQ(Libraries::View::Helpers::currentLanguage(), L"de_DE");

    // No page: an empty browser and no message.
    EXPECT_TRUE(shownText().isEmpty());

    ASSERT_TRUE(QDir().mkpath(licencesFolder()));
    // The file name without its ending: with "_de.htm" it becomes "All-Licenses_de.htm".
    const QString base = licencesFolder() + "/All-Licenses";
    struct Case {
        const char* file;
        const char* marker;
    };
    // All four pages exist at once, so the order of preference decides which one is shown. The
    // French page is there only to be passed over.
    const Case cases[] = {{".htm", "page for everyone"}, {"_fr.htm", "page en français"},
                          {"_de.htm", "Seite auf Deutsch"}, {"_de_DE.htm", "Seite für Deutschland"}};
    for (const Case& c : cases)
        ASSERT_TRUE(writeFile(base + c.file, QByteArray("<html><body><p>") + c.marker + "</p></body></html>"));
    // The most specific page first, one part fewer at a time, then the page
    // itself; another language's page is never taken.
    struct Step {
        const char* expected;
        const char* removedAfterwards;
    };
    // Each round checks the page shown and then removes it, which makes the next less specific one
    // the best match: "_de_DE.htm", then "_de.htm", then ".htm".
    for (const Step& step : {Step{"Seite für Deutschland", "_de_DE.htm"}, Step{"Seite auf Deutsch", "_de.htm"},
                             Step{"page for everyone", ".htm"}}) {
        EXPECT_EQ(shownText(), QString::fromUtf8(step.expected));
        ASSERT_TRUE(QFile::remove(base + step.removedAfterwards));
    }
    // Only "_fr.htm" is left by now, and a German run must show nothing rather than that page.
    EXPECT_TRUE(shownText().isEmpty());
}

TEST_F(AcknowledgementsDialogTest, PageTextAndImages)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    const dialogstest::ProgramFolder::Result result =
        folder.runChild("AcknowledgementsDialogTest.DISABLED_PageTextAndImagesChild", {"LX_LANGUAGE=en"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(AcknowledgementsDialogTest, DISABLED_PageTextAndImagesChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    QSettings().setValue("Language", qgetenv("LX_LANGUAGE"));
    // Creates the "Licenses" folder as well, as the parent of "images".
    ASSERT_TRUE(QDir().mkpath(licencesFolder() + "/images"));
    const QString page = licencesFolder() + "/All-Licenses.htm";
    // The three characters outside ASCII reveal a wrong decoding: "é" is the single byte E9 in
    // windows-1252 but C3 A9 in UTF-8, and the dash is 96 in windows-1252, which is a control
    // character in Latin-1.
    const QString text = QString::fromUtf8("Café Müller – fin");

    // The page's bytes in each encoding it may declare, or none.
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString body = "<body><p>" + text + "</p></body></html>";
    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
    const Case cases[] = {
        {"UTF-8 without declaration", ("<html>" + body).toUtf8()},
        {"UTF-8 by meta charset", ("<html><head><meta charset=\"utf-8\"></head>" + body).toUtf8()},
        {"windows-1252 by meta",
         QTextCodec::codecForName("windows-1252")
             ->fromUnicode("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                           "charset=windows-1252\"></head>" +
                           body)},
        {"UTF-16 by byte order mark", QByteArray("\xff\xfe", 2) + utf16->fromUnicode("<html>" + body)},
    };
    // Each case overwrites the same page file, and shownText() then reads it through a new dialog.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(page, c.bytes));
        const QString shown = shownText();
        EXPECT_EQ(shown, text);
        // When the comparison above fails, these show which of the characters was lost.
        for (const QString& character : {QString::fromUtf8("é"), QString::fromUtf8("ü"), QString::fromUtf8("–")})
            EXPECT_TRUE(shown.contains(character));
    }

    // Two images by relative name (one in a sub-folder), one by absolute
    // path and one by URL.
    QImage red(8, 8, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(red.save(licencesFolder() + "/red.png"));
    ASSERT_TRUE(blue.save(licencesFolder() + "/images/blue.png"));
    // Lies beside the executable and outside "Licenses", so a search relative to the page would
    // not find it by its file name.
    const QString absolute = QCoreApplication::applicationDirPath() + "/green.png";
    ASSERT_TRUE(green.save(absolute));
    ASSERT_TRUE(writeFile(page, ("<html><body><p><img src=\"red.png\"> <img src=\"images/blue.png\"> <img src=\"" +
                                 absolute + "\"> <img src=\"https://example.invalid/x.png\"></p></body></html>")
                                    .toUtf8()));
    AcknowledgementsDialog dialog;
    QTextBrowser* browser = dialog.textBrowser();
    const QString html = browser->toHtml();
    // The sources must come back as the page wrote them: relative names are not turned into full
    // paths, and the URL is kept.
    for (const QString& source : {QString("src=\"red.png\""), QString("src=\"images/blue.png\""),
                                  "src=\"" + absolute + "\"", QString("src=\"https://example.invalid/x.png\"")})
        EXPECT_TRUE(html.contains(source)) << source.toStdString();
    EXPECT_FALSE(html.contains('\\'));
    struct Image {
        QString source;
        QColor colour;
    };
    // The URL is left out here: only the three local images are loaded.
    for (const Image& image : {Image{"red.png", Qt::red}, Image{"images/blue.png", Qt::blue},
                               Image{absolute, Qt::green}}) {
        SCOPED_TRACE(image.source.toStdString());
        // The resource is expected as the undecoded bytes of the image file. If nothing was found,
        // the array is empty, loadFromData() fails and the test stops.
        const QVariant resource = browser->loadResource(QTextDocument::ImageResource, QUrl(image.source));
        QImage loaded;
        ASSERT_TRUE(loaded.loadFromData(resource.toByteArray()));
        // PNG keeps colours exactly, so one pixel from the middle can be compared for equality.
        EXPECT_EQ(QColor(loaded.pixel(4, 4)), image.colour);
    }
}

} // namespace
