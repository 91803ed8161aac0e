#include <Libraries/View/Helpers/PathConversions.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

namespace {

namespace Helpers = Libraries::View::Helpers;

// Names that a conversion through the global locale would mangle or refuse.
const QString kNames[] = {
    "/tmp/plain/file.wvf",
    "/tmp/with blanks/and # hash.wvf",
    QString::fromUtf8("/tmp/Gr\xc3\xbc\xc3\x9f" "e/\xe6\x9d\x90\xe8\xb3\xaa.wvf"),
    "relative/folder/",
};

void expectRoundTrips()
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        const boost::filesystem::path path = Helpers::toPath(name);
        // The path holds the name's UTF-8 bytes, separators unchanged.
        EXPECT_EQ(path.string(), name.toStdString());
        EXPECT_EQ(Helpers::toQString(path), name);
        EXPECT_EQ(Helpers::toWString(name), name.toStdWString());
    }
}

TEST(PathConversions, RoundTripWithForwardSlashes)
{
    expectRoundTrips();
    // Forward slashes stay: a backslash would be part of a file name here.
    EXPECT_EQ(Helpers::toQString(boost::filesystem::path("/a/b/c.txt")), "/a/b/c.txt");
    EXPECT_EQ(Helpers::toWString(QString::fromUtf8("\xf0\x9f\x98\x80")), std::wstring(1, wchar_t(0x1F600)));
}

// Under the C locale and under a locale the machine may lack (which makes
// std::locale("") throw), neither of which a conversion may depend on.
TEST(PathConversions, RoundTripUnderOtherLocales)
{
    for (const char* lang : {"LANG=C", "LANG=sv_SE.UTF-8"}) {
        SCOPED_TRACE(lang);
        const viewtest::ChildResult child = viewtest::runChildTest("PathConversionsChild.DISABLED_RoundTrip",
                                                                   {lang, "LC_CTYPE=" + QString(lang).mid(5)});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    }
}

TEST(PathConversionsChild, DISABLED_RoundTrip)
{
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    expectRoundTrips();
}

} // namespace
