/*
 * Checks how an environment image is reduced to a set of directional lights and how that result is
 * kept in a cache file. The first tests call the extraction directly on a synthetic image with one
 * bright spot and compare it with sums and centroids worked out independently. The later ones go
 * through Scene: cache folder and environment map are set first, then updateEnvironmentLights
 * either takes the lights from a matching file or extracts them and writes one. Captured log
 * messages tell which path ran, so a sink has to exist before the update it observes. Scenes pass
 * results to each other only through the cache folder, which is a temporary one per test.
 */
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/LightExtraction.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <base/Logging.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <tuple>
#include <array>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
using FloatImage = LUMERIX::utils::Texture<float>;

namespace {

using base::kPi;
const std::string kCourtyard = "/usr/share/blender/datafiles/studiolights/world/courtyard.exr";

// Widens one char to one wchar_t without decoding, so it suits plain ASCII paths and keys only.
// The same limit holds for narrow in the other direction.
std::wstring widenText(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// A small environment with a bright spot near azimuth 90 degrees, polar 60.
FloatImage spotImage(std::size_t w, std::size_t h, std::size_t c)
{
    FloatImage t;
    t.resize(w, h, 1, c);
    for (std::size_t j = 0; j < h; ++j) {
        for (std::size_t i = 0; i < w; ++i) {
            // Angles are taken at texel centres: rows run from polar angle 0 to pi, columns once
            // around the azimuth. In a 128 x 64 image the spot peaks near column 31 and row 20 or
            // 21.
            const double theta = (j + 0.5) * kPi / h, phi = (i + 0.5) * 2 * kPi / w;
            // A plain distance between angles, with no wrap at the left and right edges. The spot
            // lies a quarter turn from the seam and has faded out long before it: at d = 0.3 only
            // about 3 percent is left.
            const double d = std::hypot(theta - kPi / 3, phi - kPi / 2);
            // The 0.1 floor keeps each texel above zero, and the factor k + 1 makes the channels
            // differ (peaks near 50, 100 and 150), so mixed-up channels change the result.
            for (std::size_t k = 0; k < c; ++k)
                t.texel(i, j)[k] = static_cast<float>(0.1 + 50.0 * std::exp(-d * d * 40.0) * (k + 1));
        }
    }
    return t;
}

// Matches a prefix only, because messages may go on with details such as a path. It searches
// whatever the sink holds, so records of an earlier update must be cleared first.
bool loggedStartingWith(const base::logging::CaptureSink& sink, const std::string& text)
{
    for (const auto& r : sink.records()) {
        if (r.message.rfind(text, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(LightExtraction, SolidAnglesAndColoursSumToTheCornerWeightedSphere)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const FloatImage image = spotImage(128, 64, 3);
    struct Case {
        std::size_t n;
    };
    // numpy's sum of the corner weights sin(r pi / H) (2 pi / W) (pi / H) over all texels
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() +
                                        " -c 'import numpy as np; W, H = 128, 64; r = np.arange(H); "
                                        "print(repr(float(W * np.sum(np.sin(r * np.pi / H)) * (2 * np.pi / W) * "
                                        "(np.pi / H))))'");
    // Stops here if Python failed, since std::stod would throw on an error text.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const double numpySum = std::stod(run.output);
    // Row 0 has weight sin(0) = 0, so the corner-weighted sum falls slightly short of the full
    // sphere: about 12.5638 against 12.5664 for 64 rows.
    EXPECT_LT(numpySum, 4 * kPi);
    // The totals must not depend on n. Sharing the texels among more lights moves them between
    // regions but may neither drop one nor count one twice. 3 and 5 cover counts that are not
    // powers of two.
    for (const Case& c : {Case{1}, Case{3}, Case{5}, Case{16}}) {
        SCOPED_TRACE(c.n);
        std::vector<std::array<float, 3>> directions;
        std::vector<std::vector<float>> colors;
        std::vector<float> solidAngles;
        extractEnvironmentLights(image, c.n, directions, colors, solidAngles);
        ASSERT_EQ(directions.size(), c.n);
        ASSERT_EQ(colors.size(), c.n);
        ASSERT_EQ(solidAngles.size(), c.n);
        double omega = 0.0, color[3] = {0, 0, 0}, expected[3] = {0, 0, 0};
        for (std::size_t k = 0; k < c.n; ++k) {
            omega += solidAngles[k];
            for (int j = 0; j < 3; ++j)
                color[j] += colors[k][j];
            EXPECT_NEAR(std::hypot(directions[k][0], directions[k][1], directions[k][2]), 1.0, 1e-6);
        }
        for (std::size_t r = 0; r < 64; ++r) {
            // The sine is taken at the row's upper edge, r, and not at its centre, to match the
            // weights in the numpy sum. Using r + 0.5 here would give slightly different expected
            // colours.
            const double dOmega = std::sin(r * kPi / 64) * (2 * kPi / 128) * (kPi / 64);
            for (std::size_t i = 0; i < 128; ++i)
                for (int j = 0; j < 3; ++j)
                    expected[j] += image.texel(i, r)[j] * dOmega;
        }
        EXPECT_NEAR(omega, numpySum, 1e-5 * numpySum);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(color[j], expected[j], 2e-4 * expected[j]);   // float sums of 8192 terms
    }
}

TEST(LightExtraction, OneLightSitsAtTheLuminanceCentroid)
{
    const FloatImage image = spotImage(128, 64, 3);
    std::vector<std::array<float, 3>> directions;
    std::vector<std::vector<float>> colors;
    std::vector<float> solidAngles;
    extractEnvironmentLights(image, 1, directions, colors, solidAngles);
    ASSERT_EQ(directions.size(), 1u);
    // The tolerance has to admit the corner weighting, which leaves the sum about 0.0025 below 4
    // pi at this image height.
    EXPECT_NEAR(solidAngles[0], 4 * kPi, 0.01);
    double cx = 0, cy = 0, sum = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        for (std::size_t i = 0; i < 128; ++i) {
            const float* t = image.texel(i, j);
            // Unlike the solid angles, the centroid weights luminance by the sine at the texel
            // centre, so row 0 still counts.
            const double l = (0.2125 * t[0] + 0.7154 * t[1] + 0.0721 * t[2]) * std::sin((j + 0.5) * kPi / 64);
            cx += (i + 0.5) * l;
            cy += (j + 0.5) * l;
            sum += l;
        }
    }
    // The centroid is in texel units; one row spans pi / 64 and one column 2 pi / 128. The
    // direction then follows with z as the polar axis.
    const double theta = cy / sum * kPi / 64, phi = cx / sum * 2 * kPi / 128;
    EXPECT_NEAR(directions[0][0], std::sin(theta) * std::cos(phi), 1e-4);
    EXPECT_NEAR(directions[0][1], std::sin(theta) * std::sin(phi), 1e-4);
    EXPECT_NEAR(directions[0][2], std::cos(theta), 1e-4);
}

TEST(LightExtraction, TreeAndBruteForceAssignTheSame)
{
    const FloatImage image = spotImage(256, 128, 3);
    std::vector<std::array<float, 3>> directions;
    std::vector<std::vector<float>> colors, bruteColors;
    std::vector<float> solidAngles, bruteAngles;
    extractEnvironmentLights(image, 16, directions, colors, solidAngles);
    // Assigns the texels again to the directions just found, this time by the exhaustive search
    // that the last argument selects.
    assignVoronoiLights(image, directions, bruteColors, bruteAngles, true);
    // The comparison is exact, with no tolerance: one texel given to a different light changes two
    // sums, and even adding the same texels in another order could change the last bits.
    EXPECT_EQ(colors, bruteColors);
    EXPECT_EQ(solidAngles, bruteAngles);
}

TEST(LightExtraction, GreyImagesOfOneOrTwoChannelsAreLit)
{
    for (std::size_t c : {1u, 2u}) {
        SCOPED_TRACE(c);
        const FloatImage image = spotImage(64, 32, c);
        std::vector<std::array<float, 3>> directions;
        std::vector<std::vector<float>> colors;
        std::vector<float> solidAngles;
        extractEnvironmentLights(image, 4, directions, colors, solidAngles);
        ASSERT_EQ(colors.size(), 4u);
        // A light's colour has as many values as the image has channels; grey is not expanded to
        // RGB.
        for (const auto& col : colors)
            EXPECT_EQ(col.size(), c);
        // The brightest region's light points near the spot (polar 60, azimuth 90 degrees).
        std::size_t best = 0;
        // A colour is summed over its region's solid angle, so dividing by that angle gives the
        // mean brightness. Without the division a large dim region could beat the small bright
        // one.
        for (std::size_t k = 1; k < 4; ++k)
            if (colors[k][0] / solidAngles[k] > colors[best][0] / solidAngles[best])
                best = k;
        // The spot's own direction has y = sin 60 * sin 90 = 0.87. The bound of 0.5 leaves room
        // for the region's centroid to lie off the peak.
        EXPECT_GT(directions[best][1], 0.5f);
    }
}

TEST(EnvironmentLights, CourtyardSixteenLightsWithCacheFile)
{
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(kCourtyard), "blender-data's courtyard.exr");
    lxtest::TempDir dir;
    Texture env;
    ASSERT_TRUE(env.load(widenText(kCourtyard), true));
    // None of these nested folders exists yet, so the update has to create the whole path before
    // it can write.
    const std::string cacheFolder = dir.file("not/yet/there");
    Scene scene;
    scene.setCacheFolder(widenText(cacheFolder));
    scene.setEnvironmentMap(env, widenText(kCourtyard));
    base::logging::CaptureSink sink;
    scene.updateEnvironmentLights(16, 3);
    const auto entries = scene.environmentLightEntries();
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(scene.environmentShadowLights(), 3u);
    std::vector<std::pair<float, bool>> keys;
    for (const auto& e : entries) {
        EXPECT_EQ(e.type, 4);
        // The extent holds the light's solid angle, so this key is the mean green brightness of
        // its region.
        keys.emplace_back(e.light->color[1] / e.light->extent, e.light->castsShadow);
    }
    auto sorted = keys;
    // The ranking is worked out here from brightness and not taken from the order of the entries.
    // The three brightest of the sixteen must be the ones that cast shadows.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < sorted.size(); ++k)
        EXPECT_EQ(sorted[k].second, k < 3) << k;
    EXPECT_TRUE(loggedStartingWith(sink, "Did not found directional lights cache file"));

    // The file name joins the environment's key and the number of lights, so another light count
    // uses another file.
    const std::string cache = cacheFolder + "/" + narrow(scene.environmentKey()) + ".envl.16.dat";
    ASSERT_TRUE(std::filesystem::exists(cache));
    std::ifstream in(cache);
    std::string first;
    std::getline(in, first);
    // The first line is the format version; files with an older one are made again, as the next
    // test shows.
    EXPECT_EQ(first, "2");
    for (const auto& e : std::filesystem::directory_iterator(cacheFolder))
        EXPECT_EQ(e.path().string(), cache) << "a temporary was left behind";

    // A second scene reads the file: the same lights to six digits.
    Scene again;
    again.setCacheFolder(widenText(cacheFolder));
    again.setEnvironmentMap(env, widenText(kCourtyard));
    // Drops the first scene's records, so that the message looked for below can only come from the
    // second update.
    sink.clear();
    again.updateEnvironmentLights(16, 3);
    EXPECT_TRUE(loggedStartingWith(sink, "Found directional lights cache file"));
    const auto cached = again.environmentLightEntries();
    ASSERT_EQ(cached.size(), 16u);
    for (std::size_t k = 0; k < 16; ++k) {
        // The file keeps six digits, hence the relative tolerance; the added 1e-9 keeps the bound
        // above zero for a light whose extent is 0.
        EXPECT_NEAR(cached[k].light->extent, entries[k].light->extent, 1e-5 * entries[k].light->extent + 1e-9);
        EXPECT_EQ(cached[k].light->castsShadow, entries[k].light->castsShadow);
    }
}

TEST(EnvironmentLights, OldOrShortCacheFilesAreRegenerated)
{
    lxtest::TempDir dir;
    Texture env;
    env.floatImage() = spotImage(64, 32, 3);
    Scene scene;
    scene.setCacheFolder(widenText(dir.path()));
    scene.setEnvironmentMap(env, L"spot.exr");
    const std::string key = narrow(scene.environmentKey());
    const std::string cache = dir.file(key + ".envl.4.dat");
    struct Case {
        const char* name;
        const char* content;
        std::string message;
    };
    // The first file has an old version number. The second has the current one but a single light
    // where four are asked for, and its warning names the path, which is why the message is a
    // std::string.
    const Case cases[] = {
        {"version 1", "1\n0 0 1\t1\t1\t1\t1\n", "Cache is too old - Regenerating cache file"},
        {"short", "2\n0 0 1\t1\t1\t1\t1\n", "Cannot read " + cache + " - Regenerating cache file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lxtest::writeFileBytes(cache, c.content));
        // The same scene serves both cases, so the lights made in the first are dropped before the
        // second file is tried.
        scene.clearEnvironmentLights();
        base::logging::CaptureSink sink;
        scene.updateEnvironmentLights(4, 1);
        EXPECT_TRUE(loggedStartingWith(sink, c.message));
        EXPECT_EQ(scene.environmentLightEntries().size(), 4u);
        std::ifstream in(cache);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "2");
        // The four lights, then the line of what they were made from.
        std::vector<std::string> lines;
        // The version line has already been consumed, so five lines are left: four lights and the
        // source line.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[4].rfind("source ", 0), 0u) << lines[4];
    }
}

TEST(EnvironmentLights, CacheNumbersIgnoreTheLocale)
{
    lxtest::TempDir dir;
    Texture env;
    env.floatImage() = spotImage(64, 32, 3);
    // Builds a new scene for each call and returns the bytes of the file it wrote. Each call gets
    // its own folder, so the second cannot simply find the first one's file.
    auto write = [&](const std::string& folder) {
        Scene scene;
        scene.setCacheFolder(widenText(folder));
        scene.setEnvironmentMap(env, L"spot.exr");
        scene.updateEnvironmentLights(4, 1);
        const std::string key = narrow(scene.environmentKey());
        return lxtest::readFileBytes(folder + "/" + key + ".envl.4.dat");
    };
    const std::string plain = write(dir.file("c"));
    std::locale old;
    try {
        // The constructor throws std::runtime_error for a locale that is not installed. Nothing
        // global has changed at that point, so the test can skip without restoring anything.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    }
    // C++ streams take the global std::locale while printf and strtod follow the C locale, so both
    // are set to cover either way of writing numbers.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string german = write(dir.file("de"));
    // Both locales belong to the whole process and would carry over into later tests, so they are
    // put back before the checks.
    std::locale::global(old);
    std::setlocale(LC_ALL, "C");
    // Two empty results would also compare equal, so this rules out a file that was never written.
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, german);
    EXPECT_EQ(plain.find(','), std::string::npos);
}

TEST(EnvironmentLights, LightsWithoutTexelsSortLastAndGreyScenesWork)
{
    // A 1 x 2 grey environment and four lights: each half is a single texel,
    // split into two copies with the same centroid, so two lights receive no
    // texel at all, and the light of the top half only row 0, whose corner
    // weight is 0: three lights of colour 0 and solid angle 0.
    lxtest::TempDir dir;
    Texture env;
    env.floatImage().resize(1, 2, 1, 1);
    // Only the second row adds light: its corner weight is sin(pi/2) * 2 pi * pi/2 = 9.87, while
    // the first row's is 0 whatever its value.
    env.floatImage().data()[0] = 1.0f;
    env.floatImage().data()[1] = 3.0f;
    Scene scene;
    scene.setCacheFolder(widenText(dir.path()));
    scene.setEnvironmentMap(env, L"grey.exr");
    scene.updateEnvironmentLights(4, 1);
    const auto entries = scene.environmentLightEntries();
    ASSERT_EQ(entries.size(), 4u);
    // The one light with any solid angle must come first and take the single shadow. For the
    // others colour over solid angle is 0 / 0, which is NaN and cannot be ordered, so they need a
    // place of their own at the end.
    EXPECT_GT(entries[0].light->extent, 0.0f);
    EXPECT_TRUE(entries[0].light->castsShadow);
    int empty = 0;
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_FALSE(entries[k].light->castsShadow);
        ASSERT_EQ(entries[k].light->color.size(), 1u);
        if (entries[k].light->extent == 0.0f) {
            ++empty;
            EXPECT_EQ(entries[k].light->color[0], 0.0f);
        }
    }
    EXPECT_EQ(empty, 3);
    // The cache of a grey scene holds one colour value per light and reads back.
    Scene again;
    again.setCacheFolder(widenText(dir.path()));
    again.setEnvironmentMap(env, L"grey.exr");
    base::logging::CaptureSink sink;
    again.updateEnvironmentLights(4, 1);
    EXPECT_TRUE(loggedStartingWith(sink, "Found directional lights cache file"));
    // The message checked above is logged for damaged files as well, so it does not prove on its
    // own that the content was accepted.
    EXPECT_FALSE(loggedStartingWith(sink, "Cannot read"));
    ASSERT_EQ(again.environmentLightEntries().size(), 4u);
    EXPECT_NEAR(again.environmentLightEntries()[0].light->extent, entries[0].light->extent, 1e-5 * entries[0].light->extent);   // six digits
}

namespace {

// The lights of a scene and its cache file's bytes, after updating its
// environment lights with the cache in `folder`.
struct LightsRun {
    // Direction, colour, solid angle and shadow flag of each light, in entry order. Plain tuples
    // and vectors let two runs be compared exactly with ==.
    std::vector<std::tuple<std::array<float, 3>, std::vector<float>, float, bool>> lights;
    // Holds the path; callers read the bytes themselves.
    std::string cacheFile;
};

// Each call uses a new scene, so nothing is carried over in memory. Only what already lies in the
// folder decides whether the lights are read or extracted.
LightsRun runLights(const Texture& env, const std::string& folder)
{
    Scene scene;
    scene.setCacheFolder(widenText(folder));
    scene.setEnvironmentMap(env, L"spot.exr");
    scene.updateEnvironmentLights(4, 1);
    LightsRun run;
    for (const auto& e : scene.environmentLightEntries()) {
        // The cast result is used unchecked, so each entry must hold a DirectionalLight. The
        // reference outlives the temporary pointer because e.light still owns the object.
        const auto& d = std::dynamic_pointer_cast<DirectionalLight>(e.light)->direction;
        run.lights.emplace_back(std::array<float, 3>{d[0], d[1], d[2]}, e.light->color, e.light->extent,
                                e.light->castsShadow);
    }
    run.cacheFile = folder + "/" + narrow(scene.environmentKey()) + ".envl.4.dat";
    return run;
}

} // namespace

// A lights cache file is used only when it holds what the extraction made
// from this environment: one cut short inside its last number, one with a
// digit changed, another environment's file under this name, and one padded
// to 64 MB (sparse; its tail is never read) are made again, and the scene's
// lights and the file end as those of a fresh start.
TEST(EnvironmentLights, CacheFilesThatDoNotHoldTheirLightsAreMadeAgain)
{
    Texture env;
    env.floatImage() = spotImage(64, 32, 3);
    lxtest::TempDir freshDir;
    const LightsRun fresh = runLights(env, freshDir.path());
    const std::string freshBytes = lxtest::readFileBytes(fresh.cacheFile);
    ASSERT_EQ(fresh.lights.size(), 4u);
    ASSERT_FALSE(freshBytes.empty());

    Texture other;
    other.floatImage() = spotImage(64, 32, 3);
    // Same size but different content: the factors cycle from 1 to 4 over seven elements, so the
    // dimensions alone cannot tell the two environments apart.
    for (std::size_t i = 0; i < other.floatImage().elementCount(); ++i)
        other.floatImage().data()[i] *= 1.0f + 0.5f * static_cast<float>(i % 7);

    enum class Damage { CutInLastNumber, DigitChanged, OtherEnvironment, Oversized };
    struct Case {
        const char* name;
        Damage damage;
        const char* logged;   // the warning, before " - Regenerating cache file"
    };
    const Case cases[] = {{"cut inside its last number", Damage::CutInLastNumber, "Cache is damaged"},
                          {"a digit changed", Damage::DigitChanged, "Cache is damaged"},
                          {"another environment's", Damage::OtherEnvironment,
                           "Cache was made from another environment or extractor"},
                          {"64 MB", Damage::Oversized, "Cache file is too large"}};
    for (const auto& [name, damage, logged] : cases) {
        SCOPED_TRACE(name);
        lxtest::TempDir dir;
        const std::string file = runLights(env, dir.path()).cacheFile;
        // Extraction has to be repeatable down to the byte. If this failed, the comparisons after
        // the damage would prove nothing.
        ASSERT_EQ(lxtest::readFileBytes(file), freshBytes);
        std::string bytes = freshBytes;
        switch (damage) {
        case Damage::CutInLastNumber: {
            // The last light's solid angle loses its final digit: still a number.
            const std::size_t lastTab = bytes.rfind('\t');
            ASSERT_NE(lastTab, std::string::npos);
            std::size_t end = lastTab + 1;
            while (end < bytes.size() && bytes[end] != '\n')
                ++end;
            // Requires at least three characters in the number, so that something readable is left
            // after the cut.
            ASSERT_GT(end - lastTab, 3u);
            // Removes the final digit and everything behind it, including the source line: a
            // number ending in "456" now ends the file as "45".
            bytes.resize(end - 1);
            break;
        }
        case Damage::DigitChanged: {
            // A digit of the first light's first colour value.
            const std::size_t tab = bytes.find('\t');
            ASSERT_NE(tab, std::string::npos);
            std::size_t at = tab + 1;
            // Looks for a digit from 1 to 8, so that adding one gives another single digit. The
            // file keeps its length and still parses; only the value is wrong, as when 0.25
            // becomes 0.35.
            while (at < bytes.size() && !(bytes[at] >= '1' && bytes[at] <= '8'))
                ++at;
            ASSERT_LT(at, bytes.size());
            bytes[at] = static_cast<char>(bytes[at] + 1);
            break;
        }
        case Damage::OtherEnvironment: {
            lxtest::TempDir otherDir;
            // This file is intact in itself and only stored under the wrong environment's name, so
            // checking its format alone would not reject it.
            bytes = lxtest::readFileBytes(runLights(other, otherDir.path()).cacheFile);
            ASSERT_NE(bytes, freshBytes);
            break;
        }
        case Damage::Oversized:
            break;
        }
        ASSERT_TRUE(lxtest::writeFileBytes(file, bytes));
        // Done after the write, so the genuine content stays at the front and only padding
        // follows, up to 67,108,864 bytes.
        if (damage == Damage::Oversized)
            std::filesystem::resize_file(file, std::uintmax_t(64) << 20);

        // Created after the first run in this folder, so it records only the update that meets the
        // damaged file.
        base::logging::CaptureSink sink;
        const LightsRun again = runLights(env, dir.path());
        EXPECT_TRUE(loggedStartingWith(sink, "Found directional lights cache file"));
        EXPECT_TRUE(loggedStartingWith(sink, std::string(logged) + " - Regenerating cache file"));
        // Compared without tolerance, because the lights must come from a new extraction; values
        // taken from the file would carry only its six digits.
        EXPECT_EQ(again.lights, fresh.lights);
        // The size first: a file kept at 64 MB is not read into the test.
        const auto size = std::filesystem::file_size(file);
        EXPECT_EQ(size, freshBytes.size()) << "the file was not made again";
        if (size == freshBytes.size())
            EXPECT_EQ(lxtest::readFileBytes(file), freshBytes) << "the file was not made again";
    }
}
