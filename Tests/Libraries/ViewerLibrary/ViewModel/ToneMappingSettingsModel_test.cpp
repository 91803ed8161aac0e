// The tone-mapping model: its two stored options (read, written and
// signalled), the per-frame record with the engine's environment adaptation
// matrix or the identity, and the record's defaults.
#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettingsModel.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QSize>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Libraries::ViewerLibrary::ViewModel::Basics::ToneMappingSettings;
using Libraries::ViewerLibrary::ViewModel::Basics::ToneMappingSettingsModel;

namespace {

// A QCoreApplication with names of its own, settings in Qt's test location,
// emptied for each test.
class ToneMappingModelTest : public ::testing::Test {
protected:
    // The order matters: a default-constructed QSettings finds its store through the test mode and
    // the organisation and application names, so these are set before the clear. Reversed, the
    // clear would empty some other store and leave this test's old values in place.
    void SetUp() override
    {
        // Qt allows one application object per process, so the first test to run creates it and
        // later tests in the same process reuse it.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv, so they must live as long as the
            // application does; hence static storage.
            static int argc = 1;
            static char name[] = "ViewerLibrary_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("LumerixTests");
        // A settings file of the test's own: ctest runs the tests of the
        // suite in parallel processes.
        QCoreApplication::setApplicationName(QString("ToneMappingSettingsModel.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Also drops values left by a run that ended before its TearDown.
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }
};

// A scene lit by a constant, clearly coloured environment.
std::shared_ptr<LUMERIX::mview::Scene> colouredScene()
{
    auto scene = std::make_shared<LUMERIX::mview::Scene>();
    LUMERIX::mview::Texture world;
    world.floatImage().resize(32, 16, 1, 3);
    // The 32 * 16 = 512 texels are interleaved triples: texel 1 fills indices 3 to 5, the last one
    // 1533 to 1535. Unequal channels give the light a colour cast, so chromatic adaptation has
    // something to correct.
    for (std::size_t i = 0; i < 32 * 16; ++i) {
        world.floatImage().data()[i * 3] = 2.0f;
        world.floatImage().data()[i * 3 + 1] = 1.0f;
        world.floatImage().data()[i * 3 + 2] = 0.5f;
    }
    scene->setEnvironmentMap(world, L"");
    return scene;
}

// Tests hand the same settings to the model and to the engine's own call, so both matrices are
// derived from equal input.
LUMERIX::mview::RenderSettings environmentLighting(bool on)
{
    LUMERIX::mview::RenderSettings settings;
    settings.environmentLighting = on;
    return settings;
}

} // namespace

TEST_F(ToneMappingModelTest, RecordDefaults)
{
    const ToneMappingSettings s;
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.gamma, 2.0f);
    EXPECT_EQ(s.matrix, base::Matrix33f::identity());
    EXPECT_EQ(s.screenWidth, 1);
    EXPECT_EQ(s.screenHeight, 1);
    EXPECT_TRUE(s.angularInterpolation);
    EXPECT_TRUE(s.homogeneityInterpolation);
    EXPECT_FALSE(s.gamutVerification);
    EXPECT_FALSE(s.angleVerification);
    EXPECT_EQ(s.verificationBlinkPeriod, 300);
    // No profile means a zero size together with a null pointer; code that sets a profile sets
    // both fields, as CopiesShareTheProfileBytes does.
    EXPECT_EQ(s.profileSize, 0u);
    EXPECT_EQ(s.profileBytes, nullptr);
    EXPECT_EQ(s.displayModel, nullptr);
}

TEST_F(ToneMappingModelTest, OptionsAreReadWrittenAndSignalledEvenWhenUnchanged)
{
    const auto scene = colouredScene();
    const auto lit = environmentLighting(true);
    {
        // Nothing stored: both options on.
        ToneMappingSettingsModel model("Rendering");
        // The engine's flags are adaptation first, normalisation second, so swapping them would go
        // unnoticed here, where both are on, but not in the check on the second model.
        EXPECT_EQ(model.renderToneMappingSettings(scene, lit, QSize(4, 3)).matrix,
                  scene->environmentAdaptationMatrix(lit, true, true));
        // The spy starts after the first render, so its counts cover the setters alone.
        QSignalSpy changed(&model, &ToneMappingSettingsModel::toneMappingSettingsChanged);
        model.setEnvironmentBrightnessNormalization(true);   // the value it holds
        EXPECT_EQ(changed.count(), 1);
        model.setEnvironmentChromaticAdaptation(false);
        EXPECT_EQ(changed.count(), 2);
        // The key prefix is the model's constructor argument. Normalisation kept its value
        // throughout, so this key exists because the setter stores even an equal value.
        EXPECT_EQ(QSettings().value("Rendering/EnvironmentBrightnessNormalization").toString(), "true");
        EXPECT_EQ(QSettings().value("Rendering/EnvironmentChromaticAdaptation").toString(), "false");
    }
    // A new model reads what the last one wrote, and emits nothing doing so.
    ToneMappingSettingsModel again("Rendering");
    // Adaptation off with normalisation on differs from the defaults, so a model that ignored the
    // store would ask for the (true, true) matrix instead.
    EXPECT_EQ(again.renderToneMappingSettings(scene, lit, QSize(4, 3)).matrix,
              scene->environmentAdaptationMatrix(lit, false, true));
}

TEST_F(ToneMappingModelTest, FrameRecordTakesTheEnginesMatrixOnlyWithSceneAndEnvironmentLighting)
{
    const auto scene = colouredScene();
    struct Case {
        const char* name;
        bool withScene, lighting, normalize, adapt;
        bool identity;
    };
    // The first two rows keep both options on, so the identity there must come from the missing
    // scene or the lighting flag, not from the options.
    const Case cases[] = {
        {"no scene", false, true, true, true, true},
        {"point-light mode", true, false, true, true, true},
        {"both options off", true, true, false, false, true},
        {"normalisation", true, true, true, false, false},
        {"adaptation", true, true, false, true, false},
        {"both", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneMappingSettingsModel model("Rendering");
        // The setters persist their values, so both are called in every pass; otherwise a row
        // would inherit an option from the row before it.
        model.setEnvironmentBrightnessNormalization(c.normalize);
        model.setEnvironmentChromaticAdaptation(c.adapt);
        ToneMappingSettings current;
        current.mode = 4;
        current.scale = 3.5f;
        // The identity holds 0 at (0, 1), so a 9 that leaked into the frame would fail either
        // comparison below.
        current.matrix(0, 1) = 9.0f;   // replaced in every frame record
        model.setToneMappingSettings(current);

        const auto settings = environmentLighting(c.lighting);
        const ToneMappingSettings frame =
            model.renderToneMappingSettings(c.withScene ? scene : nullptr, settings, QSize(640, 0));
        if (c.identity) {
            EXPECT_EQ(frame.matrix, base::Matrix33f::identity());
        } else {
            const base::Matrix33f expected = scene->environmentAdaptationMatrix(settings, c.adapt, c.normalize);
            EXPECT_EQ(frame.matrix, expected);
            // Guards the comparison above: if the engine's matrix were the identity, a model that
            // never asked the engine would pass as well.
            EXPECT_NE(expected, base::Matrix33f::identity());
        }
        EXPECT_EQ(frame.screenWidth, 640);
        EXPECT_EQ(frame.screenHeight, 0);   // passed through unchanged
        EXPECT_EQ(frame.mode, 4);
        EXPECT_EQ(frame.scale, 3.5f);
        // The stored record stays as it was set.
        EXPECT_EQ(model.toneMappingSettings().matrix(0, 1), 9.0f);
        // The frame carries 640 while the stored record keeps its default of 1, which shows that
        // the size goes into a copy.
        EXPECT_EQ(model.toneMappingSettings().screenWidth, 1);
    }
}

TEST_F(ToneMappingModelTest, CopiesShareTheProfileBytes)
{
    ToneMappingSettingsModel model("Rendering");
    QSignalSpy changed(&model, &ToneMappingSettingsModel::toneMappingSettingsChanged);
    ToneMappingSettings s;
    // The array form of shared_ptr releases with delete[], which matches the new[] here.
    std::shared_ptr<unsigned char[]> bytes(new unsigned char[3]{1, 2, 3});
    s.profileBytes = bytes;
    s.profileSize = 3;
    model.setToneMappingSettings(s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.toneMappingSettings().profileBytes.get(), bytes.get());
    EXPECT_EQ(bytes.use_count(), 3);   // ours, the argument's, the model's
}
