#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include "ConstantImage.h"

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <base/Logging.h>

#include <CancelFromAnotherThread.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
using FloatImage = LUMERIX::utils::Texture<float>;

namespace {

using base::kPi;

using mviewtest::constantImage;

int logged(const base::logging::CaptureSink& sink, const std::string& start)
{
    int n = 0;
    for (const auto& r : sink.records())
        n += r.message.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// exrheader's text of each file, in one run for all of them (each start of a
// program from the test costs more than reading a header); a file it cannot
// read gets an empty text, and every one when the run fails.
std::vector<std::string> exrHeaders(const std::vector<std::string>& files)
{
    std::string command = "exrheader";
    for (const std::string& file : files)
        command += " '" + file + "'";
    const auto r = lxtest::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Each file's text starts with "file <name>:" and ends where the next
    // file's starts.
    std::vector<std::size_t> starts;
    for (const std::string& file : files)
        starts.push_back(r.exitCode == 0 ? r.output.find("file " + file + ":\n") : std::string::npos);
    std::vector<std::string> headers;
    for (const std::size_t at : starts) {
        if (at == std::string::npos) {
            headers.emplace_back();
            continue;
        }
        std::size_t end = r.output.size();
        for (const std::size_t other : starts)
            if (other != std::string::npos && other > at)
                end = std::min(end, other);
        headers.push_back(r.output.substr(at, end - at));
    }
    return headers;
}

} // namespace

TEST(CubeMapPrefilter, CacheNamesAreLocaleFree)
{
    const char* locales[] = {"C", "de_DE.UTF-8"};
    for (const char* name : locales) {
        SCOPED_TRACE(name);
        if (!std::setlocale(LC_ALL, name))
            continue;
        EXPECT_EQ(CubeMapTexture::ggxCacheSuffix(0.15f), ".ggx_offset.0.1500.exr");
        EXPECT_EQ(CubeMapTexture::ggxCacheSuffix(0.6f), ".ggx_offset.0.6000.exr");
        EXPECT_EQ(CubeMapTexture::gaussCacheSuffix(0.25f), ".gauss.00.2500.exr");
        EXPECT_EQ(CubeMapTexture::gaussCacheSuffix(64.0f), ".gauss.64.0000.exr");
        EXPECT_EQ(CubeMapTexture::diffuseCacheSuffix(), ".diffuse.exr");
    }
    std::setlocale(LC_ALL, "C");
}

TEST(CubeMapPrefilter, DiffuseAndGgxAreCachedInAFolderMadeOnDemand)
{
    LXTEST_REQUIRE_PROGRAM("exrheader");
    lxtest::TempDir dir;
    const std::string base = dir.file("new/folder/env.0123456789abcdef");
    struct Case {
        int kind;
        const char* suffix;
        double expected;
    };
    const Case cases[] = {{1, ".diffuse.exr", kPi}, {2, ".ggx_offset.0.1500.exr", 1.0}, {3, ".ggx_offset.0.6000.exr", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        LatLongPyramid pyramid = makeLatLongPyramid(constantImage(128, 64, 3, 1.0f));
        CubeMapTexture cube(0.125f);
        base::logging::CaptureSink sink;
        cube.prefilter(pyramid, c.kind, lxtest::widePath(base), false);
        ASSERT_EQ(cube.latLongImage().width(), 64u);
        ASSERT_EQ(cube.latLongImage().height(), 32u);
        EXPECT_NEAR(cube.latLongImage().data()[100], c.expected, 1e-5);
        const std::string file = base + c.suffix;
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(logged(sink, "Found cached prefiltered environment"), 0);

        // Again, from a fresh pyramid: read from the file, nothing filtered
        // (the pyramid's further levels stay empty).
        LatLongPyramid second = makeLatLongPyramid(constantImage(128, 64, 3, 1.0f));
        CubeMapTexture again(0.125f);
        sink.clear();
        again.prefilter(second, c.kind, lxtest::widePath(base), false);
        EXPECT_EQ(logged(sink, "Found cached prefiltered environment \"env.0123456789abcdef" + std::string(c.suffix) +
                                   "\""),
                  1);
        EXPECT_EQ(second[1].elementCount(), 0u);
        ASSERT_EQ(again.latLongImage().elementCount(), cube.latLongImage().elementCount());
        EXPECT_EQ(again.latLongImage().data()[100], cube.latLongImage().data()[100]);
    }
    // The three files as exrheader reads them (the second runs above only
    // read them).
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(base + c.suffix);
    const std::vector<std::string> headers = exrHeaders(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_NE(headers[i].find("zip, multi-scanline blocks"), std::string::npos) << headers[i];
        EXPECT_NE(headers[i].find("(0 0) - (63 31)"), std::string::npos) << headers[i];
        EXPECT_NE(headers[i].find("32-bit floating-point"), std::string::npos) << headers[i];
    }
}

// Cache files of the wrong shape, and foreign ones of the right shape (not
// written under this name: another environment's entry copied here, or any
// other image, or one of half floats) are not used: the level is computed
// and the file replaced by the engine's own.
TEST(CubeMapPrefilter, CachedLevelsOfTheWrongShapeOrForeignAreRecomputedAndReplaced)
{
    lxtest::TempDir dir;
    const std::string base = dir.file("env");
    struct Case {
        const char* name;
        FloatImage cached;
        const char* entry;   // the name in its header, none when null
        bool halves = false;
    };
    const Case cases[] = {{"4 channels for 3", constantImage(64, 32, 4, 5.0f), "env.diffuse.exr"},
                          {"32 x 16", constantImage(32, 16, 3, 5.0f), "env.diffuse.exr"},
                          {"65 x 32", constantImage(65, 32, 3, 5.0f), "env.diffuse.exr"},
                          {"no name", constantImage(64, 32, 3, 5.0f), nullptr},
                          {"another entry's", constantImage(64, 32, 3, 5.0f), "sky.0123456789abcdef.diffuse.exr"},
                          {"half floats", constantImage(64, 32, 3, 5.0f), "env.diffuse.exr", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUMERIX::utils::ImageHeaderInfo header;
        if (c.entry)
            header.attributes["prefilteredEnvironment"].value = std::string(c.entry);
        header.pixelFlags = c.halves ? 1 : 0;
        ASSERT_TRUE(LUMERIX::utils::writeOpenEXR(lxtest::widePath(base + ".diffuse.exr"), c.cached, header, 0));
        LatLongPyramid pyramid = makeLatLongPyramid(constantImage(128, 64, 3, 1.0f));
        CubeMapTexture cube(0.125f);
        cube.prefilter(pyramid, 1, lxtest::widePath(base), false);
        ASSERT_EQ(cube.latLongImage().width(), 64u);
        ASSERT_EQ(cube.latLongImage().channels(), 3u);
        EXPECT_NEAR(cube.latLongImage().data()[0], kPi, 1e-5);
        FloatImage replaced;
        LUMERIX::utils::ImageHeaderInfo written;
        LUMERIX::utils::LoadOpenEXR(lxtest::widePath(base + ".diffuse.exr"), replaced, &written);
        EXPECT_EQ(replaced.width(), 64u);
        EXPECT_EQ(replaced.height(), 32u);
        EXPECT_EQ(replaced.channels(), 3u);
        EXPECT_NEAR(replaced.data()[0], kPi, 1e-5);
        EXPECT_EQ(written.textAttribute("prefilteredEnvironment"), "env.diffuse.exr");
    }
}

TEST(CubeMapPrefilter, AnUnwritableCacheIsAWarningNotAFailure)
{
    lxtest::TempDir dir;
    // A file where the cache folder should be: nothing can be created there.
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("blocked"), "x"));
    const std::string base = dir.file("blocked/env");
    LatLongPyramid pyramid = makeLatLongPyramid(constantImage(64, 32, 3, 2.0f));
    CubeMapTexture cube(0.125f);
    base::logging::CaptureSink sink;
    EXPECT_NO_THROW(cube.prefilter(pyramid, 1, lxtest::widePath(base), false));
    EXPECT_NEAR(cube.latLongImage().data()[5], 2.0 * kPi, 1e-4);
    EXPECT_EQ(logged(sink, "Cannot write prefiltered environment"), 1);
}

// One channel: the level sizes, their number and the cache files do not
// depend on the channel count, and three would triple the filtering.
TEST(CubeMapPrefilter, GaussianChainOfA1024WorldHasNineLevelsAndNineCacheFiles)
{
    LXTEST_REQUIRE_PROGRAM("exrheader");
    lxtest::TempDir dir;
    const std::string base = dir.file("env");
    LatLongPyramid pyramid = makeLatLongPyramid(constantImage(1024, 512, 1, 1.0f));
    CubeMapTexture cube(0.125f);
    cube.prefilter(pyramid, 0, lxtest::widePath(base), false);
    ASSERT_EQ(cube.levelImages().size(), 8u);
    EXPECT_EQ(cube.latLongImage().width(), 1024u);
    EXPECT_EQ(cube.latLongImage().height(), 512u);
    const char* names[] = {".gauss.00.1250.exr", ".gauss.00.2500.exr", ".gauss.00.5000.exr",
                           ".gauss.01.0000.exr", ".gauss.02.0000.exr", ".gauss.04.0000.exr",
                           ".gauss.08.0000.exr", ".gauss.16.0000.exr", ".gauss.32.0000.exr"};
    std::vector<std::string> files;
    for (const char* name : names)
        files.push_back(base + name);
    const std::vector<std::string> headers = exrHeaders(files);
    ASSERT_EQ(headers.size(), 9u);
    std::size_t w = 1024;
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        const FloatImage& level = i == 0 ? cube.latLongImage() : cube.levelImages()[i - 1];
        EXPECT_EQ(level.width(), w);
        EXPECT_EQ(level.height(), w / 2);
        EXPECT_EQ(level.channels(), 1u);
        EXPECT_NEAR(level.data()[7], 1.0, 1e-5);
        EXPECT_NE(headers[i].find("compression (type compression): none"), std::string::npos) << headers[i];
        EXPECT_NE(headers[i].find("(0 0) - (" + std::to_string(w - 1) + " " + std::to_string(w / 2 - 1) + ")"),
                  std::string::npos)
            << headers[i];
        w /= 2;
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".gauss.64.0000.exr"));
}

// A level wider than 1024 texels is resampled from the pyramid unless the
// caller asks for it to be filtered; the two hold other texels, so each has
// its own cache file, neither run takes the other's, and each later run reads
// back exactly what its kind wrote.
TEST(CubeMapPrefilter, AWideLevelFilteredOrResampledIsCachedUnderItsOwnName)
{
    lxtest::TempDir dir;
    const std::string base = dir.file("env");
    // 1100 wide: level 0 is wider than 1024, level 1 (550) is not.
    const FloatImage image = [] {
        FloatImage t = constantImage(1100, 550, 1, 1.0f);
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            t.data()[i] = 0.5f + 0.4f * std::sin(0.37f * static_cast<float>(i % 389));
        return t;
    }();
    auto levelZero = [&](bool filterWide) {
        LatLongPyramid pyramid = makeLatLongPyramid(image);
        CubeMapTexture cube(0.125f);
        cube.prefilter(pyramid, 0, lxtest::widePath(base), filterWide);
        EXPECT_EQ(cube.latLongImage().width(), 1100u);
        return cube.latLongImage();
    };
    const FloatImage resampled = levelZero(false);
    const FloatImage filtered = levelZero(true);
    ASSERT_EQ(resampled.elementCount(), filtered.elementCount());
    EXPECT_NE(std::memcmp(resampled.data(), filtered.data(), filtered.elementCount() * sizeof(float)), 0);
    EXPECT_TRUE(std::filesystem::exists(base + ".gauss.00.1250.exr"));
    EXPECT_TRUE(std::filesystem::exists(base + ".gauss_filtered.00.1250.exr"));
    for (const bool filterWide : {false, true}) {
        SCOPED_TRACE(filterWide ? "filtered" : "resampled");
        const FloatImage& expected = filterWide ? filtered : resampled;
        const FloatImage again = levelZero(filterWide);
        ASSERT_EQ(again.elementCount(), expected.elementCount());
        EXPECT_EQ(std::memcmp(again.data(), expected.data(), expected.elementCount() * sizeof(float)), 0);
    }
}

TEST(CubeMapPrefilter, SmallAndWideEnvironmentsChooseTheirLevelSizes)
{
    // 32 x 16: target width 64, levels 64 x 32 down to 4 x 2; no cache.
    LatLongPyramid small = makeLatLongPyramid(constantImage(32, 16, 1, 3.0f));
    CubeMapTexture cube(0.125f);
    cube.prefilter(small, 0, L"", false);
    EXPECT_EQ(cube.latLongImage().width(), 64u);
    ASSERT_EQ(cube.levelImages().size(), 4u);
    EXPECT_EQ(cube.levelImages().back().width(), 4u);
    EXPECT_EQ(cube.levelImages().back().height(), 2u);
    EXPECT_NEAR(cube.levelImages().back().data()[0], 3.0, 1e-5);
    // A pyramid made from a 4096 x 2048 image has 11 levels.
    CubeMapTexture big(0.125f);
    big.setLatLongImage(constantImage(4096, 2048, 1, 1.0f));
    const auto pyramid = big.makePyramid();
    ASSERT_TRUE(pyramid);
    EXPECT_EQ(pyramid->size(), 11u);
    CubeMapTexture empty(0.125f);
    EXPECT_EQ(empty.makePyramid(), nullptr);
}

// A new request cancels a prefilter from another thread while it runs: in the
// pyramid, in a filter, or in the Gaussian chain after some levels are done.
// The call raises the SDK error and leaves the texture without levels, writes
// no cache file for the level it was working on, and leaves the pyramid whole
// or at level 0 alone; running it again gives exactly what an undisturbed run
// gives.
TEST(CubeMapPrefilter, ACancelFromAnotherThreadLeavesNoLevelsAndARerunMatches)
{
    struct Case {
        const char* name;
        int kind;
        double cancelFrom;                       // fraction of the first report that cancels
        std::vector<const char*> cached;         // cache files present afterwards
        std::vector<const char*> notCached;
    };
    const Case cases[] = {
        {"diffuse, in the pyramid", 1, 0.0, {}, {".diffuse.exr"}},
        {"ggx, in the filter", 2, 0.26, {}, {".ggx_offset.0.1500.exr"}},
        // 128 x 64: six Gaussian levels of a sixth each. The third ends on
        // a report of one half; the fourth has only eight rows, so the
        // calling thread may report but once in it, with its first row, at
        // 0.53 or later. 0.51 cancels there, before the fourth is written.
        {"gaussian chain, fourth level", 0, 0.51, {".gauss.00.2500.exr", ".gauss.00.5000.exr"},
         {".gauss.01.0000.exr", ".gauss.02.0000.exr"}},
    };
    const FloatImage image = [] {
        FloatImage t = constantImage(128, 64, 3, 1.0f);
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            t.data()[i] = 0.5f + 0.4f * std::sin(0.37f * static_cast<float>(i % 389));
        return t;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string base = dir.file("env");
        LatLongPyramid pyramid = makeLatLongPyramid(image);
        CubeMapTexture cube(0.125f);
        {
            lxtest::CancelFromAnotherThread listener(c.cancelFrom);
            try {
                cube.prefilter(pyramid, c.kind, lxtest::widePath(base), true, &listener);
                ADD_FAILURE() << "the prefilter ran to its end";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("canceled"), std::string::npos) << e.what();
            }
            EXPECT_TRUE(listener.canceled());
            EXPECT_EQ(listener.callers(), std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_FALSE(cube.hasData());
        EXPECT_EQ(cube.latLongImage().elementCount(), 0u);
        EXPECT_TRUE(cube.levelImages().empty());
        for (const char* suffix : c.cached)
            EXPECT_TRUE(std::filesystem::exists(base + suffix)) << suffix;
        for (const char* suffix : c.notCached)
            EXPECT_FALSE(std::filesystem::exists(base + suffix)) << suffix;
        const bool whole = pyramid[1].elementCount() != 0;
        for (std::size_t k = 1; k < pyramid.size(); ++k)
            EXPECT_EQ(pyramid[k].elementCount() != 0, whole) << "level " << k;

        // Again, undisturbed, with the same pyramid and cache, against a run
        // from scratch without a cache.
        cube.prefilter(pyramid, c.kind, lxtest::widePath(base), true);
        LatLongPyramid freshPyramid = makeLatLongPyramid(image);
        CubeMapTexture fresh(0.125f);
        fresh.prefilter(freshPyramid, c.kind, L"", true);
        std::vector<const FloatImage*> got{&cube.latLongImage()}, expected{&fresh.latLongImage()};
        for (const FloatImage& level : cube.levelImages())
            got.push_back(&level);
        for (const FloatImage& level : fresh.levelImages())
            expected.push_back(&level);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i]->elementCount(), expected[i]->elementCount()) << "level " << i;
            EXPECT_EQ(std::memcmp(got[i]->data(), expected[i]->data(), got[i]->elementCount() * sizeof(float)), 0)
                << "level " << i;
        }
    }
}

namespace {

FloatImage variedImage(std::size_t w, std::size_t h)
{
    FloatImage t = constantImage(w, h, 3, 1.0f);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = 0.5f + 0.4f * std::sin(0.37f * static_cast<float>(i % 389));
    return t;
}

std::vector<const FloatImage*> levelsOf(const CubeMapTexture& cube)
{
    std::vector<const FloatImage*> levels{&cube.latLongImage()};
    for (const FloatImage& level : cube.levelImages())
        levels.push_back(&level);
    return levels;
}

void expectSameLevels(const CubeMapTexture& got, const CubeMapTexture& expected)
{
    const auto a = levelsOf(got), b = levelsOf(expected);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->width(), b[i]->width()) << "level " << i;
        ASSERT_EQ(a[i]->height(), b[i]->height()) << "level " << i;
        ASSERT_EQ(a[i]->elementCount(), b[i]->elementCount()) << "level " << i;
        EXPECT_EQ(std::memcmp(a[i]->data(), b[i]->data(), a[i]->elementCount() * sizeof(float)), 0) << "level " << i;
    }
}

} // namespace

// A later preparation of the same environment reads every Gaussian level
// from the cache, level 0 too, filters nothing (the pyramid stays at level
// 0) and ends with the same maps as the run that wrote them and as a run
// without a cache.
TEST(CubeMapPrefilter, ASecondGaussianPrefilterReadsTheCachedLevelsAndGivesTheSameMaps)
{
    lxtest::TempDir dir;
    const std::string base = dir.file("env.00000000000000aa");
    const FloatImage image = variedImage(128, 64);

    LatLongPyramid uncachedPyramid = makeLatLongPyramid(image);
    CubeMapTexture uncached(0.125f);
    uncached.prefilter(uncachedPyramid, 0, L"", false);
    ASSERT_EQ(uncached.levelImages().size(), 5u);

    LatLongPyramid firstPyramid = makeLatLongPyramid(image);
    CubeMapTexture first(0.125f);
    base::logging::CaptureSink sink;
    first.prefilter(firstPyramid, 0, lxtest::widePath(base), false);
    EXPECT_EQ(logged(sink, "Found cached prefiltered environment"), 0);
    expectSameLevels(first, uncached);

    LatLongPyramid secondPyramid = makeLatLongPyramid(image);
    CubeMapTexture second(0.125f);
    sink.clear();
    second.prefilter(secondPyramid, 0, lxtest::widePath(base), false);
    EXPECT_EQ(logged(sink, "Found cached prefiltered environment"), 6);
    EXPECT_EQ(logged(sink, "Found cached prefiltered environment \"env.00000000000000aa.gauss.00.1250.exr\""), 1);
    for (std::size_t k = 1; k < secondPyramid.size(); ++k)
        EXPECT_EQ(secondPyramid[k].elementCount(), 0u) << "pyramid level " << k;
    expectSameLevels(second, uncached);
}

// Cache files that are not images, or are cut short, are filtered again and
// written over with readable ones; the maps are those of the run that wrote
// the files.
TEST(CubeMapPrefilter, DamagedCacheFilesAreRecomputedAndReplaced)
{
    const FloatImage image = variedImage(128, 64);
    struct Case {
        const char* name;
        int kind;
        const char* suffix;
        bool truncate;        // else not an image at all
    };
    const Case cases[] = {{"diffuse, not an image", 1, ".diffuse.exr", false},
                          {"gaussian level 1, cut short", 0, ".gauss.00.2500.exr", true},
                          {"gaussian level 3, not an image", 0, ".gauss.01.0000.exr", false},
                          {"gaussian level 2, cut short", 0, ".gauss.00.5000.exr", true},
                          {"gaussian level 0, cut short", 0, ".gauss.00.1250.exr", true},
                          {"gaussian level 0, not an image", 0, ".gauss.00.1250.exr", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string base = dir.file("env");
        const std::string file = base + c.suffix;
        LatLongPyramid writerPyramid = makeLatLongPyramid(image);
        CubeMapTexture writer(0.125f);
        writer.prefilter(writerPyramid, c.kind, lxtest::widePath(base), false);
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto size = std::filesystem::file_size(file);
        if (c.truncate)
            std::filesystem::resize_file(file, size / 2);
        else
            ASSERT_TRUE(lxtest::writeFileBytes(file, std::string(size, 'x')));

        LatLongPyramid pyramid = makeLatLongPyramid(image);
        CubeMapTexture cube(0.125f);
        EXPECT_NO_THROW(cube.prefilter(pyramid, c.kind, lxtest::widePath(base), false));
        expectSameLevels(cube, writer);

        FloatImage replaced;
        ASSERT_NO_THROW(LUMERIX::utils::LoadOpenEXR(lxtest::widePath(file), replaced, nullptr));
        EXPECT_EQ(replaced.channels(), 3u);
        EXPECT_GT(replaced.elementCount(), 0u);
    }
}

namespace {

// The cache files of one prefilter run into a fresh folder, and that run's
// levels: what any later run must end with when it found a cache file it
// cannot trust.
struct FreshStart {
    lxtest::TempDir dir;
    CubeMapTexture cube{0.125f};
    std::string base;

    FreshStart(const FloatImage& image, int kind) : base(dir.file("env.00000000000000aa"))
    {
        LatLongPyramid pyramid = makeLatLongPyramid(image);
        cube.prefilter(pyramid, kind, lxtest::widePath(base), false);
    }
    std::string bytes(const std::string& suffix) const { return lxtest::readFileBytes(base + suffix); }
};

// The level that `suffix` names, as another filter makes it: for the
// diffuse map the GGX map of the fresh start `ggx`, for a Gaussian level
// another level of its fresh start resampled to this one's size.
FloatImage otherTexels(const FreshStart& fresh, const FreshStart& ggx, const std::string& suffix)
{
    if (suffix == ".diffuse.exr")
        return ggx.cube.latLongImage();
    FloatImage wanted;
    LUMERIX::utils::LoadOpenEXR(lxtest::widePath(fresh.base + suffix), wanted, nullptr);
    FloatImage resampled;
    LUMERIX::utils::resampleBox(fresh.cube.levelImages().back(), wanted.width(), wanted.height(), resampled);
    return resampled;
}

} // namespace

// A level file of the right name and shape is used only when it holds what
// this filter made from this environment: pixels damaged in a file whose
// structure is intact, the texels of another filter under the level's name
// (as a program with another filter leaves them), and a file far larger than
// its level (1 GB, sparse: its tail is never read) are filtered again and
// written over, and both the maps and the files end as those of a fresh
// start.
TEST(CubeMapPrefilter, LevelFilesThatDoNotHoldTheirLevelAreMadeAgain)
{
    const FloatImage image = variedImage(128, 64);
    enum class Damage { Pixels, OtherFilter, Oversized };
    struct Case {
        const char* name;
        int kind;
        const char* suffix;
        Damage damage;
    };
    const Case cases[] = {
        {"gaussian level 0, pixels damaged", 0, ".gauss.00.1250.exr", Damage::Pixels},
        {"gaussian level 2, pixels damaged", 0, ".gauss.00.5000.exr", Damage::Pixels},
        {"diffuse, GGX texels", 1, ".diffuse.exr", Damage::OtherFilter},
        {"gaussian level 1, another level's texels", 0, ".gauss.00.2500.exr", Damage::OtherFilter},
        {"gaussian level 1, 1 GB", 0, ".gauss.00.2500.exr", Damage::Oversized},
        {"ggx, 1 GB", 2, ".ggx_offset.0.1500.exr", Damage::Oversized},
    };
    // One fresh start of each kind, and the files it wrote as the cache that
    // each case damages.
    std::map<int, std::unique_ptr<FreshStart>> starts;
    for (const Case& c : cases)
        if (!starts[c.kind])
            starts[c.kind] = std::make_unique<FreshStart>(image, c.kind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FreshStart& fresh = *starts[c.kind];
        lxtest::TempDir dir;
        const std::string base = dir.file("env.00000000000000aa");
        const std::string file = base + c.suffix;
        for (const auto& entry : std::filesystem::directory_iterator(fresh.dir.path()))
            std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
        ASSERT_EQ(lxtest::readFileBytes(file), fresh.bytes(c.suffix));
        switch (c.damage) {
        case Damage::Pixels: {
            // Uncompressed: the last bytes are the last row's texels.
            std::string bytes = lxtest::readFileBytes(file);
            for (std::size_t i = bytes.size() - 40; i < bytes.size() - 20; ++i)
                bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
            ASSERT_TRUE(lxtest::writeFileBytes(file, bytes));
            break;
        }
        case Damage::OtherFilter: {
            LUMERIX::utils::ImageHeaderInfo header;
            FloatImage level;
            LUMERIX::utils::LoadOpenEXR(lxtest::widePath(file), level, &header);
            const FloatImage other = otherTexels(fresh, *starts.at(2), c.suffix);
            ASSERT_EQ(other.width(), level.width());
            ASSERT_EQ(other.height(), level.height());
            LUMERIX::utils::ImageHeaderInfo named;
            named.attributes["prefilteredEnvironment"].value = header.textAttribute("prefilteredEnvironment");
            ASSERT_TRUE(LUMERIX::utils::writeOpenEXR(lxtest::widePath(file), other, named, c.kind == 0 ? 0 : 3));
            break;
        }
        case Damage::Oversized:
            std::filesystem::resize_file(file, std::uintmax_t(992) << 20);
            break;
        }

        LatLongPyramid pyramid = makeLatLongPyramid(image);
        CubeMapTexture cube(0.125f);
        EXPECT_NO_THROW(cube.prefilter(pyramid, c.kind, lxtest::widePath(base), false));
        expectSameLevels(cube, fresh.cube);
        // The size first: a file kept at 1 GB is not read into the test.
        const auto size = std::filesystem::file_size(file);
        EXPECT_EQ(size, fresh.bytes(c.suffix).size()) << "the file was not made again";
        if (size == fresh.bytes(c.suffix).size())
            EXPECT_TRUE(lxtest::readFileBytes(file) == fresh.bytes(c.suffix)) << "the file was not made again";
    }
}

// Each level file says in its header what it was made from and by, as an
// independent reader (exrheader) shows it: its name, the environment key with
// the map's size, the filter with its parameters, the filter version and the
// checksum of its texels. A file whose header differs in any of them, with
// texels that match its checksum, or that declares another size, is made
// again like a fresh start's.
TEST(CubeMapPrefilter, LevelFilesCarryWhatMadeThemAndAreMadeAgainWhenAnyOfItDiffers)
{
    LXTEST_REQUIRE_PROGRAM("exrheader");
    const FloatImage image = variedImage(64, 32);
    const FreshStart fresh(image, 0);
    const std::string suffix = ".gauss.00.5000.exr";
    const std::string header = exrHeaders({fresh.base + suffix}).at(0);
    for (const std::string& line :
         {std::string("prefilteredEnvironment (type string): \"env.00000000000000aa.gauss.00.5000.exr\""),
          std::string("prefilterSource (type string): \"env.00000000000000aa 64x32x3\""),
          std::string("prefilterFilter (type string): \"gaussian sigma 00.5000 degrees 16x8\""),
          "prefilterVersion (type int): " + std::to_string(CubeMapTexture::kFilterVersion),
          std::string("prefilterChecksum (type string): \"")})
        EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;

    struct Case {
        const char* name;
        const char* attribute;   // the one changed or, without a value, removed
        LUMERIX::utils::ImageAttributeValue::Value value;
        bool remove = false;
        bool larger = false;     // the texels of a larger map instead
    };
    const Case cases[] = {
        {"another filter version", "prefilterVersion", std::int32_t(CubeMapTexture::kFilterVersion + 1)},
        {"another source", "prefilterSource", std::string("env.00000000000000aa 128x64x3")},
        {"another filter", "prefilterFilter", std::string("gaussian sigma 00.5000 degrees resampled 16x8")},
        {"another name", "prefilteredEnvironment", std::string("env.00000000000000ab.gauss.00.5000.exr")},
        {"no checksum", "prefilterChecksum", std::string(), true},
        {"no version", "prefilterVersion", std::string(), true},
        {"a checksum of other texels", "prefilterChecksum", std::string("0123456789abcdef")},
        {"declares 512 x 256", "prefilterChecksum", std::string(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string base = dir.file("env.00000000000000aa");
        const std::string file = base + suffix;
        // The other levels as the fresh start left them: only this one is
        // filtered again.
        for (const auto& entry : std::filesystem::directory_iterator(fresh.dir.path()))
            std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
        LUMERIX::utils::ImageHeaderInfo record;
        FloatImage level;
        LUMERIX::utils::LoadOpenEXR(lxtest::widePath(fresh.base + suffix), level, &record);
        if (c.larger)
            level = constantImage(512, 256, 3, 1.0f);   // ZIP makes it smaller than a level
        else if (c.remove)
            record.attributes.erase(c.attribute);
        else
            record.attributes[c.attribute].value = c.value;
        std::filesystem::remove(file);
        ASSERT_TRUE(LUMERIX::utils::writeOpenEXR(lxtest::widePath(file), level, record, c.larger ? 3 : 0));
        if (c.larger)
            ASSERT_LT(std::filesystem::file_size(file), CubeMapTexture::cacheEntrySizeLimit(16, 8, 3));

        LatLongPyramid pyramid = makeLatLongPyramid(image);
        CubeMapTexture cube(0.125f);
        cube.prefilter(pyramid, 0, lxtest::widePath(base), false);
        expectSameLevels(cube, fresh.cube);
        EXPECT_TRUE(lxtest::readFileBytes(file) == fresh.bytes(suffix)) << "the file was not made again";
    }

    // The fresh file itself is taken, by the stamp it was written with.
    FloatImage level;
    const CubeMapTexture::CacheEntryStamp stamp{"env.00000000000000aa.gauss.00.5000.exr",
                                                "env.00000000000000aa 64x32x3",
                                                "gaussian sigma 00.5000 degrees 16x8"};
    EXPECT_TRUE(CubeMapTexture::readCacheEntry(lxtest::widePath(fresh.base + suffix), stamp, level, 16, 8, 3));
    EXPECT_EQ(level.elementCount(), 16u * 8u * 3u);
}
