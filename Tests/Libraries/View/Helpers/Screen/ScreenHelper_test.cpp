/*
 * Checks which colour profile a screen gets and what the helper derives from it. Profiles are
 * published as properties on the root window of a test display, then a ScreenHelper is built and
 * its paths, colour space, tone mapping settings and log lines are compared. The choice runs from
 * the published profile to the fallback file beside the program and finally to plain sRGB with a
 * gamma. Publishing must come before construction, because these tests expect the helper to hold
 * its result from then on. The last tests cover the cache of helpers and the tracking of the main
 * window's screen.
 */
#include <Libraries/View/Helpers/ScreenHelper.h>

#include "ScreenTestSupport.h"

#include <base/Paths/PathOperations.h>

#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <base/Logging.h>

#include <TestPatience.h>
#include <TestSupport.h>
#include <VirtualDisplay.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>

namespace {

using Libraries::View::Helpers::ProfileData;
using Libraries::View::Helpers::ScreenHelper;
using Libraries::View::Helpers::ScreenObserver;

const char* const kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobeProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// Cuts each wide character down to one char, so it suits ASCII paths only; other characters would
// not survive.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The pointer decides, not the size: null bytes give an empty string. The copy makes profiles
// comparable as plain strings, embedded zero bytes included.
std::string bytesOf(const ProfileData& data)
{
    return data.bytes ? std::string(reinterpret_cast<const char*>(data.bytes.get()), data.size) : std::string();
}

std::string bytesOf(const Libraries::ViewerLibrary::ViewModel::Basics::ToneMappingSettings& settings)
{
    return settings.profileBytes
               ? std::string(reinterpret_cast<const char*>(settings.profileBytes.get()), settings.profileSize)
               : std::string();
}

// Empty input leaves the pointer null, the same state that a failed read has. Otherwise the bytes
// are copied, so the result does not depend on the string's lifetime.
ProfileData dataOf(const std::string& bytes)
{
    ProfileData data;
    if (!bytes.empty()) {
        data.size = static_cast<std::uint32_t>(bytes.size());
        data.bytes.reset(new unsigned char[bytes.size()]);
        std::memcpy(data.bytes.get(), bytes.data(), bytes.size());
    }
    return data;
}

// Also false for bytes that LittleCMS cannot open, so callers who expect false first check that
// the profile is not empty.
bool hasChad(const std::string& bytes)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        return false;
    const bool has = cmsIsTag(profile, cmsSigChromaticAdaptationTag);
    cmsCloseProfile(profile);
    return has;
}

// The profile saved again by LittleCMS without the tags named.
std::string withoutTags(const std::string& bytes, std::initializer_list<cmsTagSignature> tags)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        return std::string();
    // In LittleCMS, writing a null pointer removes the tag.
    for (const cmsTagSignature tag : tags)
        cmsWriteTag(profile, tag, nullptr);
    cmsUInt32Number size = 0;
    std::string saved;
    // The first call, without a buffer, reports the size needed; the second fills the buffer. A
    // failure in either gives an empty string, which callers assert against.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        saved.resize(size);
        if (!cmsSaveProfileToMem(profile, saved.data(), &size))
            saved.clear();
    }
    cmsCloseProfile(profile);
    return saved;
}

std::string withoutChad(const std::string& bytes)
{
    return withoutTags(bytes, {cmsSigChromaticAdaptationTag});
}

// Severity, channel and the whole message must match, so a changed word in the log text fails the
// test. Other records in the sink do not matter.
bool logged(const base::logging::CaptureSink& sink, base::logging::SeverityLevel severity, const std::string& text)
{
    for (const auto& record : sink.records())
        if (record.severity == static_cast<int>(severity) && record.message == text && record.channel == L"LUMERIX")
            return true;
    return false;
}

// An empty result means that no fallback file lies beside the program, and one test below chooses
// its branch by that.
std::string fallbackBytes()
{
    return lxtest::readFileBytes(narrow(ScreenHelper::defaultProfilePath()));
}

// Gives tests a display with nothing published and a valid primary screen. Root window properties
// belong to the display server and outlast a test, so they are cleared before each one.
class ScreenHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCREENTEST_REQUIRE_DISPLAY();
        // No profile published, whatever an earlier test left.
        ASSERT_TRUE(lxtest::deleteRootProperty(screentest::displayName(), "_ICC_PROFILE"));
        ASSERT_TRUE(lxtest::deleteRootProperty(screentest::displayName(), "_ICC_PROFILE_1"));
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
    }

    // Call this before building the helper. A failed assertion inside leaves just this function,
    // and the calling test goes on.
    void publish(const char* property, const std::string& bytes)
    {
        ASSERT_TRUE(lxtest::setRootProperty(screentest::displayName(), property, bytes));
    }

    // The display part the helper gives a usable profile of these bytes.
    static void expectProfileInUse(const ScreenHelper& helper, const std::string& bytes)
    {
        // The concrete type tells whether the profile was accepted; the sRGB class in its place
        // would mean that the helper had given up on it.
        const auto* icc = dynamic_cast<const LUMERIX::utils::ColorSpaceNonlinear_IccProfile*>(
            helper.displayColorSpace().get());
        ASSERT_NE(icc, nullptr);
        // The exponential is computed in double, about 1.822, and rounded to float afterwards. The
        // comparison is exact, so the helper has to arrive at the same float.
        EXPECT_EQ(icc->inputScale, static_cast<float>(std::exp(0.6)));
        EXPECT_NE(icc->lutObject(), nullptr);
        const auto& settings = helper.toneMappingSettings();
        // Mode 4 goes with a usable profile; the tests without one expect mode 1 and a gamma.
        EXPECT_EQ(settings.mode, 4);
        EXPECT_EQ(settings.profileSize, bytes.size());
        // Compared as a condition so that a failure does not print the whole binary profile.
        EXPECT_TRUE(bytesOf(settings) == bytes);
        EXPECT_EQ(settings.hsvToneMap, (std::array<float, 3>{0.3f, 1.8f, 0.4f}));
    }

    QScreen* screen = nullptr;
};

TEST_F(ScreenHelperTest, PublishedProfileWithChadIsUsed)
{
    const std::string srgb = lxtest::readFileBytes(kSrgbProfile);
    ASSERT_FALSE(srgb.empty()) << kSrgbProfile;
    // The tag is what separates this test from the next one, so its presence is confirmed first.
    ASSERT_TRUE(hasChad(srgb));
    publish("_ICC_PROFILE", srgb);

    // The sink must exist before the helper, because the line is logged while the helper is being
    // constructed.
    base::logging::CaptureSink sink;
    const ScreenHelper helper(screen);
    ASSERT_FALSE(helper.systemProfilePath().empty());
    // The published bytes, copied into the user's profile cache.
    EXPECT_EQ(narrow(helper.systemProfilePath()).rfind(screentest::dataHome() + "/", 0), 0u);
    EXPECT_TRUE(lxtest::readFileBytes(narrow(helper.systemProfilePath())) == srgb);
    EXPECT_EQ(helper.displayProfilePath(), helper.systemProfilePath());
    expectProfileInUse(helper, srgb);
    EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::info,
                       "ScreenHelper: creating instance for screen " + screen->name().toStdString() +
                           " using system display profile '" + narrow(helper.systemProfilePath()) + "'"));
}

// The same profile without its chromatic adaptation tag is set aside for the
// fallback; the system path stays, so callers can see what was refused.
TEST_F(ScreenHelperTest, PublishedProfileWithoutChadIsSetAside)
{
    // Derived from the profile that the previous test accepts, so the missing tag is what causes
    // the refusal.
    const std::string stripped = withoutChad(lxtest::readFileBytes(kSrgbProfile));
    ASSERT_FALSE(stripped.empty());
    ASSERT_FALSE(hasChad(stripped));
    publish("_ICC_PROFILE", stripped);
    const std::string fallback = fallbackBytes();
    ASSERT_FALSE(fallback.empty()) << narrow(ScreenHelper::defaultProfilePath());

    base::logging::CaptureSink sink;
    const ScreenHelper helper(screen);
    ASSERT_FALSE(helper.systemProfilePath().empty());
    // The refused profile was still copied to the cache, so the system path leads to the stripped
    // bytes while the display path names the fallback.
    EXPECT_TRUE(lxtest::readFileBytes(narrow(helper.systemProfilePath())) == stripped);
    EXPECT_EQ(helper.displayProfilePath(), ScreenHelper::defaultProfilePath());
    expectProfileInUse(helper, fallback);
    EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::info,
                       "ScreenHelper: creating instance for screen " + screen->name().toStdString() +
                           " using the default (fallback) display profile"));
}

TEST_F(ScreenHelperTest, NoPublishedProfileGivesTheFallback)
{
    // Fatal if the file is absent, since the helper would then take the sRGB branch and the checks
    // below would mislead.
    const std::string fallback = fallbackBytes();
    ASSERT_FALSE(fallback.empty()) << narrow(ScreenHelper::defaultProfilePath());
    const ScreenHelper helper(screen);
    EXPECT_TRUE(helper.systemProfilePath().empty());
    EXPECT_EQ(helper.displayProfilePath(), ScreenHelper::defaultProfilePath());
    expectProfileInUse(helper, fallback);
    // The fallback lies in Data/Profiles beside the program.
    EXPECT_EQ(ScreenHelper::defaultProfilePath(),
              Libraries::Basics::executableDirectory() + L"/Data/Profiles/sRGB_v4_ICC_preference_displayclass.icc");
}

// Without a published profile and without the fallback beside the program:
// plain sRGB with gamma 2.2. Runs in the program's hard link in "bare/",
// which has no fallback beside it.
TEST_F(ScreenHelperTest, NoProfileAndNoFallbackGiveSrgbWithGamma)
{
    // The test plays two roles. Where the fallback exists it starts the same program from "bare/"
    // and judges the result; there the fallback is absent, so the child passes over this block and
    // runs the real checks.
    if (!fallbackBytes().empty()) {
        const QString bare = QString::fromStdWString(Libraries::Basics::executableDirectory()) + "/bare/" +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        ASSERT_TRUE(QFileInfo::exists(bare)) << bare.toStdString();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter must repeat this test's name exactly; after a renaming the child would find
        // nothing to run.
        child.start(bare, {"--gtest_filter=ScreenHelperTest.NoProfileAndNoFallbackGiveSrgbWithGamma"});
        // Waits up to two minutes, as the child has to start a complete test program.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 alone is not enough: a child that skipped the test or matched none would
        // also return it.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        // The checks below would fail in this process, which has the fallback.
        return;
    }
    base::logging::CaptureSink sink;
    const ScreenHelper helper(screen);
    EXPECT_TRUE(helper.systemProfilePath().empty());
    // The default path is reported even though no file is there, so a path does not imply that a
    // profile is in use.
    EXPECT_EQ(helper.displayProfilePath(), ScreenHelper::defaultProfilePath());
    EXPECT_NE(dynamic_cast<const LUMERIX::utils::ColorSpaceNonlinear_sRGB*>(helper.displayColorSpace().get()), nullptr);
    const auto& settings = helper.toneMappingSettings();
    EXPECT_EQ(settings.mode, 1);
    EXPECT_EQ(settings.gamma, 2.2f);
    EXPECT_EQ(settings.profileSize, 0u);
    // No profile means a null pointer as well as size 0, so readers may test either.
    EXPECT_EQ(settings.profileBytes, nullptr);
    EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::error,
                       "ScreenHelper: error reading the default display profile: " +
                           narrow(ScreenHelper::defaultProfilePath())));
    // Prints the text that the parent searches for. It is reached only by a run that got through
    // the fatal checks above.
    std::printf("[  PASSED  ] 1 test without the fallback\n");
}

// A profile that passes the tag test but from which the colour library cannot
// build its table (no colorants, no tone curves): as if there were no profile.
TEST_F(ScreenHelperTest, ProfileTheColourLibraryRefusesGivesSrgbWithGamma)
{
    // Removes the three colorants and the three tone curves but leaves the adaptation tag, so the
    // profile fails one stage later than the stripped one.
    const std::string hollow = withoutTags(lxtest::readFileBytes(kSrgbProfile),
                                           {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag,
                                            cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag});
    ASSERT_FALSE(hollow.empty());
    // Makes sure that the usability test will accept it; otherwise the fallback would be chosen
    // and this branch never reached.
    ASSERT_TRUE(hasChad(hollow));
    publish("_ICC_PROFILE", hollow);

    base::logging::CaptureSink sink;
    const ScreenHelper helper(screen);
    ASSERT_FALSE(helper.systemProfilePath().empty());
    // The path still names the published profile although its colours are not used. The helper
    // does not go back to the fallback file at this stage.
    EXPECT_EQ(helper.displayProfilePath(), helper.systemProfilePath());
    EXPECT_NE(dynamic_cast<const LUMERIX::utils::ColorSpaceNonlinear_sRGB*>(helper.displayColorSpace().get()), nullptr);
    const auto& settings = helper.toneMappingSettings();
    EXPECT_EQ(settings.mode, 1);
    EXPECT_EQ(settings.gamma, 2.2f);
    EXPECT_EQ(settings.profileSize, 0u);
    EXPECT_EQ(settings.profileBytes, nullptr);
    EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::error,
                       "ScreenHelper: LUT object creation failed for the given display profile: " +
                           narrow(helper.systemProfilePath())));
}

// A null screen asks no monitor: the fallback, whatever is published.
TEST_F(ScreenHelperTest, NullScreenUsesTheFallback)
{
    // A usable profile is published on purpose, so that ignoring it can be told apart from not
    // finding one.
    publish("_ICC_PROFILE", lxtest::readFileBytes(kSrgbProfile));
    const ScreenHelper helper(nullptr);
    EXPECT_TRUE(helper.systemProfilePath().empty());
    EXPECT_EQ(helper.displayProfilePath(), ScreenHelper::defaultProfilePath());
    expectProfileInUse(helper, fallbackBytes());
}

// Needs no display, hence a plain test without the fixture.
TEST(ScreenHelperProfiles, UsableProfilesParseAndCarryChad)
{
    const std::string srgb = lxtest::readFileBytes(kSrgbProfile);
    ASSERT_FALSE(srgb.empty());
    EXPECT_TRUE(ScreenHelper::isUsableProfile(dataOf(srgb)));
    EXPECT_FALSE(ScreenHelper::isUsableProfile(dataOf(withoutChad(srgb))));
    EXPECT_FALSE(ScreenHelper::isUsableProfile(ProfileData()));
    EXPECT_FALSE(ScreenHelper::isUsableProfile(dataOf("not a profile")));
    // The first 200 bytes hold the 128-byte ICC header and just the beginning of what follows, so
    // the start looks right but the profile is incomplete.
    EXPECT_FALSE(ScreenHelper::isUsableProfile(dataOf(srgb.substr(0, 200))));
    // Size 0 with bytes: nothing to read.
    ProfileData empty = dataOf(srgb);
    empty.size = 0;
    EXPECT_FALSE(ScreenHelper::isUsableProfile(empty));
}

TEST(ScreenHelperProfiles, ReadProfileFile)
{
    lxtest::TempDir dir;
    const std::string adobe = lxtest::readFileBytes(kAdobeProfile);
    ASSERT_FALSE(adobe.empty());
    // Blanks and a non-ASCII letter in the name check that the wide path is converted properly
    // before the file is opened.
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("a b ä.icc"), adobe));
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("empty.icc"), ""));
    // Decodes the path as UTF-8. Widening byte by byte would turn the non-ASCII letter into two
    // wrong characters.
    const auto wide = [](const std::string& path) { return QString::fromStdString(path).toStdWString(); };

    const ProfileData read = ScreenHelper::readProfileFile(wide(dir.file("a b ä.icc")));
    EXPECT_EQ(read.size, adobe.size());
    EXPECT_TRUE(bytesOf(read) == adobe);
    // An empty file, a missing file and a folder must give the same result, null bytes with size
    // 0, so callers have a single failure state to handle.
    for (const std::string& path : {dir.file("empty.icc"), dir.file("missing.icc"), dir.path()}) {
        SCOPED_TRACE(path);
        const ProfileData none = ScreenHelper::readProfileFile(wide(path));
        EXPECT_EQ(none.bytes, nullptr);
        EXPECT_EQ(none.size, 0u);
    }
    EXPECT_EQ(ScreenHelper::readProfileFile(L"").bytes, nullptr);
}

// One helper per screen, shared; a new one once the screen has gone.
TEST_F(ScreenHelperTest, HelpersAreCachedPerScreenAndRemadeAfterDestroyed)
{
    const std::shared_ptr<ScreenHelper> first = ScreenHelper::instance(screen);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ScreenHelper::instance(screen), first);
    {
        // The inner block limits the capture to the call with a null screen.
        base::logging::CaptureSink sink;
        // The fixture's screen is the primary one, so falling back to it must return the helper
        // already cached.
        EXPECT_EQ(ScreenHelper::instance(nullptr), first);
        EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::warning,
                           "ScreenHelper: screen could not be determined; falling back to primary screen"));
    }

    // What Qt emits when the screen goes away.
    emit screen->destroyed(screen);
    const std::shared_ptr<ScreenHelper> second = ScreenHelper::instance(screen);
    ASSERT_NE(second, nullptr);
    // The first helper is still held here, so its address cannot be reused and the comparison
    // really shows a new object.
    EXPECT_NE(second, first);
    EXPECT_EQ(ScreenHelper::instance(screen), second);
    // The earlier holder keeps a working helper.
    EXPECT_NE(first->displayColorSpace(), nullptr);
    EXPECT_EQ(first->displayProfilePath(), second->displayProfilePath());
}

TEST_F(ScreenHelperTest, ApplicationScreenIsTheMainWindowsScreen)
{
    // The first query must come before the main window exists. Had the primary screen been
    // remembered from it, the later query could not follow the window.
    base::logging::CaptureSink sink;
    // No main window yet: the primary screen, not kept.
    EXPECT_EQ(ScreenHelper::applicationScreen(), QGuiApplication::primaryScreen());
    EXPECT_TRUE(logged(sink, base::logging::SeverityLevel::warning,
                       "ScreenHelper: initial application screen not yet established; falling back to primary screen"));
    QMainWindow window;
    window.show();
    // The window handle read below belongs to the native window, which exists once the window is
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    // Drops the earlier warning, so the count below covers the second query alone, which must log
    // nothing.
    sink.clear();
    EXPECT_EQ(ScreenHelper::applicationScreen(), window.windowHandle()->screen());
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(ScreenHelperTest, ObserverReportsTheMainWindowsScreenOnceShown)
{
    QWidget watched;
    // Watches the show events of this widget, while the screen it reports is the main window's.
    ScreenObserver observer(&watched);
    // Connected before the first show, so a report that came too early would be counted.
    QSignalSpy spy(&observer, &ScreenObserver::screenChanged);

    // Shown before the main window has a native window: nothing yet.
    watched.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&watched, lxtest::kPatienceMs));
    EXPECT_EQ(spy.count(), 0);
    // Hidden so that the next show() is a real change and produces a new show event.
    watched.hide();

    QMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    watched.show();
    // Exactly one report, because the main window now has a native window to take the screen from.
    // Fatal, as the next line reads the first entry.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QScreen*>(), window.windowHandle()->screen());

    // The observer has done its part at the show: no second report.
    watched.hide();
    watched.show();
    EXPECT_EQ(spy.count(), 1);
    // The main window moving to another screen is reported.
    emit window.windowHandle()->screenChanged(screen);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<QScreen*>(), screen);
}

} // namespace
