/*
 * Checks that opening a file hands the desktop an exact file URL, and that a refusal ends in one
 * message box. Qt's handler for the "file" scheme is redirected to a recording object, so no real
 * program starts. The intact-path check runs in this process and again in a child under the C
 * locale.
 */
#include <Libraries/View/Helpers/DesktopHelper.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>

namespace {

using Libraries::View::Helpers::DesktopHelper;

// Stands in for the desktop: records the URLs it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// The name is chosen to break careless URL building: an unescaped "#" would start a fragment and
// cut the path, and the UTF-8 bytes depend on correct decoding.
const char* const kFile = "/tmp/Lx view/User guide #2 \xc3\xbc\xe6\x9d\x90.pdf";

void expectFileReachesTheDesktopIntact()
{
    UrlRecorder recorder;
    // Qt calls the slot by its name, so renaming open() breaks this without a compile error.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    const QStringList boxes = viewtest::closingMessageBoxes([] {
        DesktopHelper::openFile(nullptr, boost::filesystem::path(kFile));
    });
    // The recorder is local, so the handler must be removed before it is destroyed.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(boxes.isEmpty());
    // Fatal, because the next lines index the list.
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_TRUE(recorder.urls[0].isLocalFile());
    EXPECT_EQ(recorder.urls[0].toLocalFile(), QString::fromUtf8(kFile));
}

TEST(DesktopHelper, HandsTheFileWithBlanksHashAndNonAsciiToTheDesktop)
{
    viewtest::ensureApplication();
    expectFileReachesTheDesktopIntact();
}

TEST(DesktopHelper, RefusedOpenShowsTheMessage)
{
    viewtest::ensureApplication();
    UrlRecorder recorder;
    // A handler whose method does not exist: the desktop reports failure.
    QDesktopServices::setUrlHandler("file", &recorder, "noSuchMethod");
    const QStringList boxes = viewtest::closingMessageBoxes([] {
        DesktopHelper::openFile(nullptr, boost::filesystem::path("/tmp/missing \xc3\xbc.pdf"));
    });
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QString::fromUtf8("The file \"/tmp/missing \xc3\xbc.pdf\" cannot be opened."));
}

TEST(DesktopHelper, UnderTheCLocale)
{
    const viewtest::ChildResult child =
        viewtest::runChildTest("DesktopHelperChild.DISABLED_OpenFile", {"LANG=C", "LC_CTYPE=C"});
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
}

TEST(DesktopHelperChild, DISABLED_OpenFile)
{
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    expectFileReachesTheDesktopIntact();
}

} // namespace

#include "DesktopHelper_test.moc"
