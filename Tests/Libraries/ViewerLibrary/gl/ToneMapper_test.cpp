// The display tone mapping on the engine's hidden GL context: the built-in
// table against its published rows, the ICC method against LittleCMS's own
// transform of the same XYZ, the gamma and HDR-encoding methods against the
// formulas, and which changes rebuild the program or the method's table.
#include <Libraries/ViewerLibrary/View/Rendering/DisplayCharacterizationModel.h>
#include <Libraries/ViewerLibrary/View/Rendering/ToneMapper.h>

#include <LUMERIX/mview/core/HiddenContext.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using Libraries::ViewerLibrary::View::Rendering::ToneMapper;
using Settings = ToneMapper::Settings;
namespace mview = LUMERIX::mview;

namespace {

using Rgb = std::array<float, 3>;

// sRGB primaries with white D65 (IEC 61966-2-1), rows are the primaries' XYZ.
const base::Matrix33f kSrgbToXyz = [] {
    // The nine floats go in primary by primary, red, green, blue, each as X, Y, Z. The columns add
    // up to the white point: 0.4124 + 0.3576 + 0.1805 = 0.9505 for X, 1.0 for Y and 1.0890 for Z.
    base::Matrix33f m;
    const float v[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f, 0.1192f, 0.1805f, 0.0722f, 0.9505f};
    std::memcpy(m.data(), v, sizeof v);
    return m;
}();

// Multiplies the colour as a row vector from the left, because the matrix rows are the primaries;
// the transposed product would mix channels. White (1, 1, 1) gives (0.9505, 1.0, 1.0890). No
// clamping, so negative or large inputs pass through linearly.
Rgb srgbToXyz(const Rgb& rgb)
{
    Rgb xyz{};
    for (int j = 0; j < 3; ++j)
        xyz[j] = rgb[0] * kSrgbToXyz(0, j) + rgb[1] * kSrgbToXyz(1, j) + rgb[2] * kSrgbToXyz(2, j);
    return xyz;
}

// A multisample float image of `width` pixels in one row (a plain texture
// for 0 samples), each pixel set by clearing it, tone-mapped into a float
// texture and read back.
class ToneMapTarget {
public:
    // Needs a current GL context and leaves framebuffer 0 bound. `samples` decides the texture
    // target here and is handed on to the tone mapper in map(), so the two agree on what kind of
    // texture the input is.
    ToneMapTarget(int width, int samples) : m_width(width), m_samples(samples)
    {
        const GLenum target = samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        glGenTextures(1, &m_input);
        glBindTexture(target, m_input);
        if (samples > 0) {
            glTexImage2DMultisample(target, samples, GL_RGBA32F, width, 1, GL_FALSE);
        } else {
            glTexImage2D(target, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
            // The default minification filter expects mipmaps; this texture has only level 0 and
            // would count as incomplete when sampled. The multisample branch sets no filters,
            // since GL rejects sampler parameters on that target.
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindTexture(target, 0);
        glGenFramebuffers(1, &m_inputFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_inputFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_input, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The output is only rendered to and read back, not sampled, so it needs no filters. Its
        // 32-bit float format keeps the shader's results from being rounded to 8 bits before they
        // are compared.
        glGenTextures(1, &m_output);
        glBindTexture(GL_TEXTURE_2D, m_output);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_outputFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_outputFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_output, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Must run while the context is still current. The tests hold their targets as locals, so
    // these are gone before TearDown resets the context.
    ~ToneMapTarget()
    {
        glDeleteFramebuffers(1, &m_inputFbo);
        glDeleteFramebuffers(1, &m_outputFbo);
        glDeleteTextures(1, &m_input);
        glDeleteTextures(1, &m_output);
    }

    // Expects at least m_width entries. The scissor box confines each clear to one column, and a
    // clear writes the same value to every sample of the pixel, so averaging the samples gives the
    // colour back unchanged. The float format also holds inputs such as 3.0 or 100.0.
    void setPixels(const std::vector<Rgb>& pixels)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_inputFbo);
        glEnable(GL_SCISSOR_TEST);
        for (int x = 0; x < m_width; ++x) {
            const Rgb& p = pixels[static_cast<std::size_t>(x)];
            glScissor(x, 0, 1, 1);
            glClearColor(p[0], p[1], p[2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Left enabled, the scissor box would still cover just the last pixel and cut the quad
        // drawn in map() down to it.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Runs one tone-mapping pass and returns m_width colours, alpha dropped. setPixels and the
    // mapper's setSettings must come first, as bind works on the current settings and may build
    // the program or table there, which is why the tests read the build counts and the fragment
    // source after this call.
    std::vector<Rgb> map(ToneMapper& toneMapper, const base::Matrix33f& renderColorMatrix)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_outputFbo);
        glViewport(0, 0, m_width, 1);
        // With both matrices at identity the corners from -1 to 1 fill the viewport exactly, so
        // each output pixel lies over the input pixel with the same x.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        toneMapper.bind(m_input, m_samples, renderColorMatrix, false);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(-1, -1);
        glTexCoord2f(1, 0), glVertex2f(1, -1);
        glTexCoord2f(1, 1), glVertex2f(1, 1);
        glTexCoord2f(0, 1), glVertex2f(-1, 1);
        glEnd();
        toneMapper.release();
        std::vector<float> rgba(static_cast<std::size_t>(m_width) * 4);
        // Has to happen before framebuffer 0 is bound again, since glReadPixels reads from the
        // bound framebuffer.
        glReadPixels(0, 0, m_width, 1, GL_RGBA, GL_FLOAT, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL errors stay recorded until fetched, so this also reports one raised while the target
        // was created or filled, not only one from the draw.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<Rgb> out;
        for (int x = 0; x < m_width; ++x)
            out.push_back({rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2]});
        return out;
    }

private:
    int m_width;
    // 0 stands for a plain 2D texture; 1 is still a multisample texture, with a single sample.
    int m_samples;
    GLuint m_input = 0, m_inputFbo = 0, m_output = 0, m_outputFbo = 0;
};

// Gives each test a fresh context and a fresh ToneMapper, so the build counts start from zero. The
// mapper is a member and outlives the context, hence its GL objects are released explicitly in
// TearDown.
class ToneMapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = std::make_unique<mview::ScopedContext>();
        if (!context->ok())
            GTEST_SKIP() << "no GL context";
        // Discards an error left over from creating the context, which map() would otherwise
        // report as its own.
        glGetError();
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when there may be no usable context. The
        // release has to precede the reset, as GL objects can only be deleted while their context
        // exists.
        if (context && context->ok())
            toneMapper.releaseGL();
        context.reset();
    }

    std::unique_ptr<mview::ScopedContext> context;
    ToneMapper toneMapper;
};

} // namespace

// The rows the table is specified by (level, red, green, blue).
struct TableRow {
    // The output level, out of 255, that a channel reaches once its table value is at or above
    // `value` for that channel.
    int level;
    Rgb value;
};
const TableRow kTableRows[] = {{0, {0.0128f, 0.0154f, 0.0149f}},   {32, {0.2397f, 0.2493f, 0.2619f}},
                               {64, {0.5290f, 0.5448f, 0.5592f}},   {128, {1.5f, 1.5f, 1.5f}},
                               {192, {3.4911f, 3.5050f, 3.4115f}}, {255, {11.9303f, 14.3182f, 14.7957f}}};

// Works backwards from each row to inputs that land on the table samples on either side of its
// threshold, then checks that the output reaches the level on one side and stays under it on the
// other.
TEST_F(ToneMapperTest, BuiltInTableMapsAroundItsRowsAndSaturatesBeyondThem)
{
    EXPECT_FLOAT_EQ(toneMapper.lutMaximum(), 14.7957f);
    Settings settings;
    settings.mode = 2;
    // Here s = 4 / 14.7957 * 5, about 1.35, so t can pass 1 and run off the end of the table. A
    // scale of 1 would give s of about 0.34 and stop a third of the way in.
    settings.scale = 4.0f;   // reaches the whole table
    toneMapper.setSettings(settings);
    // In the shader t = s * clamp(s * v, 0, 1) with s = scale / maximum * 5;
    // the 2048-sample table answers for d = floor(t * 2048) / 2047 * maximum.
    const double s = settings.scale / toneMapper.lutMaximum() * 5.0;
    // Inverts t = s * s * v, which holds while s * v is below 1; the largest index gives about
    // 0.74. The added 0.5 aims at the middle of a sample's interval, so rounding in the shader
    // cannot tip the floor to a neighbour.
    auto inputForSample = [&](int index) { return static_cast<float>((index + 0.5) / 2048.0 / (s * s)); };
    // The first sample whose d is not below the given value. For 1.5: 1.5 * 2047 / 14.7957 =
    // 207.5, so sample 208, with d about 1.5034; sample 207 has about 1.4962 and lies below the
    // row.
    auto sampleAt = [&](double d) { return static_cast<int>(std::ceil(d * 2047.0 / toneMapper.lutMaximum())); };

    // For each row k and channel: one input whose table sample lies at or
    // above the row's value, one just below it; then zero and a huge input.
    std::vector<Rgb> pixels;
    std::vector<std::array<int, 3>> atOrAbove;   // level that must be reached, or -(level) that must not
    for (const TableRow& row : kTableRows) {
        for (int below = 0; below < 2; ++below) {
            Rgb pixel{};
            std::array<int, 3> expectation{};
            for (int c = 0; c < 3; ++c) {
                const int index = std::min(sampleAt(row.value[c]) - below, 2047);
                pixel[c] = inputForSample(index);
                // The sign carries the kind of check: 128 means at least 128 / 255, -128 means at
                // most 127 / 255. Level 0 has no negative form, which fits because its lower case
                // is skipped.
                expectation[c] = below ? -row.level : row.level;
            }
            if (row.level == 0 && below)
                continue;   // nothing lies below level 0: the zero input covers it
            pixels.push_back(pixel);
            atOrAbove.push_back(expectation);
        }
    }
    pixels.push_back({0.0f, 0.0f, 0.0f});
    pixels.push_back({100.0f, 100.0f, 100.0f});

    ToneMapTarget target(static_cast<int>(pixels.size()), 4);
    target.setPixels(pixels);
    // Rendering in sRGB primaries: the display matrix cancels out.
    const std::vector<Rgb> out = target.map(toneMapper, kSrgbToXyz);
    // About a quarter of one level step (1 / 255 is about 0.0039), so a result that is off by a
    // whole level still fails.
    const float tolerance = 0.001f;   // half floats hold level / 255 to 2^-12
    for (std::size_t i = 0; i < atOrAbove.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int e = atOrAbove[i][c];
            if (e >= 0)
                EXPECT_GE(out[i][c], e / 255.0f - tolerance) << "pixel " << i << " channel " << c;
            else
                EXPECT_LE(out[i][c], (-e - 1) / 255.0f + tolerance) << "pixel " << i << " channel " << c;
        }
    }
    // The last two pixels have no entry in atOrAbove and are checked here. Zero lies under the
    // first row in each channel; 100 is clamped to t = s, about 1.35, past the last sample.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[out.size() - 2][c], 0.0f) << "below row 0, channel " << c;
        EXPECT_EQ(out.back()[c], 1.0f) << "beyond the last row, channel " << c;
    }
}

TEST_F(ToneMapperTest, ProfileMethodAgreesWithLittleCmsForTheSameXyz)
{
    const std::string path = "/usr/share/color/icc/colord/sRGB.icc";
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(path), "colord-data's sRGB.icc");
    const std::string bytes = lxtest::readFileBytes(path);
    // The settings share ownership of a byte array, so the profile is copied out of the string.
    // LittleCMS later opens the same bytes from the string itself, so both sides work from one
    // profile.
    auto profile = std::shared_ptr<unsigned char[]>(new unsigned char[bytes.size()]);
    std::memcpy(profile.get(), bytes.data(), bytes.size());

    Settings settings;
    settings.mode = 4;
    settings.profileBytes = profile;
    settings.profileSize = static_cast<std::uint32_t>(bytes.size());
    // LittleCMS applies no tone map below, so the comparison holds only if the method applies none
    // either.
    settings.hsvToneMap = {0.0f, 0.0f, 0.0f};
    toneMapper.setSettings(settings);

    const std::vector<Rgb> linear = {{0.2f, 0.5f, 0.8f}, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.5f},
                                     {0.05f, 0.05f, 0.05f}, {0.7f, 0.6f, 0.2f}, {0.3f, 0.8f, 0.4f},
                                     {1.0f, 1.0f, 1.0f}, {0.01f, 0.02f, 0.2f}};
    std::vector<Rgb> xyz;
    for (const Rgb& c : linear)
        xyz.push_back(srgbToXyz(c));
    ToneMapTarget target(static_cast<int>(xyz.size()), 4);
    target.setPixels(xyz);
    // The identity render matrix: the pixels are XYZ already.
    const std::vector<Rgb> out = target.map(toneMapper, base::Matrix33f::identity());

    // LittleCMS: the D65 XYZ adapted to the D50 connection space with the
    // Bradford matrix (as published by Lindbloom), then the profile's inverse
    // with the relative colorimetric intent.
    const double bradford[3][3] = {{1.0478112, 0.0228866, -0.0501270},
                                   {0.0295424, 0.9904844, -0.0170491},
                                   {-0.0092345, 0.0150436, 0.7521316}};
    cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
    cmsHPROFILE display = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(display, nullptr);
    cmsHTRANSFORM transform =
        cmsCreateTransform(xyzProfile, TYPE_XYZ_DBL, display, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(transform, nullptr);
    for (std::size_t i = 0; i < xyz.size(); ++i) {
        // The adaptation takes D65 white (0.9505, 1.0, 1.0890) to about (0.9642, 1.0, 0.825), the
        // D50 white. Without it, neutral colours would come out tinted in the reference.
        cmsCIEXYZ d50;
        double* v[3] = {&d50.X, &d50.Y, &d50.Z};
        for (int r = 0; r < 3; ++r)
            *v[r] = bradford[r][0] * xyz[i][0] + bradford[r][1] * xyz[i][1] + bradford[r][2] * xyz[i][2];
        double rgb[3];
        cmsDoTransform(transform, &d50, rgb, 1);
        // Compared in 8-bit steps, with two allowed. The reference is clamped because a
        // floating-point transform may return values slightly outside 0 to 1, which the display
        // output cannot hold.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[i][c] * 255.0, std::clamp(rgb[c], 0.0, 1.0) * 255.0, 2.0)
                << "colour " << i << " channel " << c;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(xyzProfile);
}

// Expects clamp(scale * v, 0, 1) raised to 1 / gamma. An input of 0.2 becomes 0.4 and then about
// 0.659; -1 ends at 0 and 3 at 1. Rendering in the sRGB primaries keeps the colour matrices from
// changing the channels.
TEST_F(ToneMapperTest, GammaMethodClampsAndRaisesToTheInverseGamma)
{
    Settings settings;
    settings.mode = 1;
    settings.gamma = 2.2f;
    settings.scale = 2.0f;
    toneMapper.setSettings(settings);
    const std::vector<Rgb> pixels = {{0.1f, 0.2f, 0.3f}, {-1.0f, 0.45f, 3.0f}, {0.0f, 0.001f, 0.5f}};
    // A one-sample multisample input, and a plain texture (no multisampling).
    for (int samples : {1, 0}) {
        SCOPED_TRACE(samples);
        ToneMapTarget target(3, samples);
        target.setPixels(pixels);
        const std::vector<Rgb> out = target.map(toneMapper, kSrgbToXyz);
        // The define must be there exactly when the input is a plain texture. The same mapper
        // serves both rounds, so the second one also shows that it switches its program over.
        EXPECT_EQ(toneMapper.fragmentSource().find("#define NO_MULTISAMPLING\n") != std::string::npos, samples == 0);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                // Compared in linear terms: the power's steepness near 0 would
                // blow the rounding of the colour matrices up.
                const double linear = std::clamp(2.0 * pixels[i][c], 0.0, 1.0);
                EXPECT_NEAR(std::pow(out[i][c], 2.2), linear, 2e-4) << i << "," << c;
                // The direct comparison is kept to where the curve is flat enough. At a linear
                // value of 0.002 the slope is about 13, so a tiny matrix error would exceed 1e-4.
                if (linear > 0.05) {
                    EXPECT_NEAR(out[i][c], std::pow(linear, 1.0 / 2.2), 1e-4) << i << "," << c;
                }
            }
    }
}

// The pixels are filled with one colour and must come out alternating: both kinds carry the high
// luminance byte in green, even pixels add v and odd pixels add u, and the low luminance bits go
// into red on even and blue on odd pixels.
TEST_F(ToneMapperTest, HdrEncodingSharesTheLuminanceCodeBetweenNeighbours)
{
    Settings settings;
    settings.mode = 5;
    // Matches the size of the target made below, four pixels by one.
    settings.screenWidth = 4;
    settings.screenHeight = 1;
    toneMapper.setSettings(settings);
    const Rgb xyz = srgbToXyz({0.4f, 0.3f, 0.2f});
    ToneMapTarget target(4, 1);
    target.setPixels(std::vector<Rgb>(4, xyz));
    const std::vector<Rgb> out = target.map(toneMapper, base::Matrix33f::identity());

    // The encoding's formulas for a uniform colour (the neighbour averages
    // change nothing then).
    const double X = xyz[0], Y = xyz[1], Z = xyz[2], d = X + 15 * Y + 3 * Z;
    const double u = (1626.6875 * X / d + 0.546875) * 4, v = (3660.046875 * Y / d + 0.546875) * 4;
    double L = 0.0376 * std::log2(Y) + 0.5;
    // A 13-bit code: 8 high bits and 5 low ones. The limits 32 and 8159 keep the high byte within
    // 1 to 254. Here Y is about 0.314, L becomes 3571, and that splits into Lh = 111 and Ll = 19.
    L = std::clamp(std::floor((253 * L + 1) * 32 + 0.5), 32.0, 8159.0);
    const double Lh = std::floor(L / 32), Ll = L - 32 * Lh;
    auto split = [](double value) {
        // Ten bits, split into a high byte and two low bits; the limits 4 and 1019 again keep the
        // high byte within 1 to 254. In this test v rounds to 806, giving 201 and 2, and u to 353,
        // giving 88 and 1.
        const double q = std::clamp(std::floor(value + 0.5), 4.0, 1019.0);
        const double high = std::floor(q / 4);
        return std::pair<double, double>{high, q - 4 * high};
    };
    const auto [vh, vl] = split(v);
    const auto [uh, ul] = split(u);
    for (int x = 0; x < 4; ++x) {
        const Rgb& p = out[static_cast<std::size_t>(x)];
        EXPECT_NEAR(p[1] * 255, Lh, 0.01) << x;
        if (x % 2 == 0) {
            // Five luminance bits and two chroma bits share the byte: 8 * 19 + 2 * 2 = 156. The
            // largest sum is 8 * 31 + 2 * 3 = 254, so the clamp only ever lifts 0 to 1.
            EXPECT_NEAR(p[0] * 255, std::clamp(8 * Ll + 2 * vl, 1.0, 254.0), 0.01) << x;
            EXPECT_NEAR(p[2] * 255, vh, 0.01) << x;
        } else {
            EXPECT_NEAR(p[0] * 255, uh, 0.01) << x;
            EXPECT_NEAR(p[2] * 255, std::clamp(8 * Ll + 2 * ul, 1.0, 254.0), 0.01) << x;
        }
    }
}

// The counts add up over the whole test, so each expected pair depends on the steps before it;
// inserting or reordering a run shifts those that follow.
TEST_F(ToneMapperTest, OnlyRelevantChangesRebuildProgramOrTable)
{
    const std::string path = "/usr/share/color/icc/colord/sRGB.icc";
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(path), "colord-data's sRGB.icc");
    const std::string bytes = lxtest::readFileBytes(path);
    auto profile = std::shared_ptr<unsigned char[]>(new unsigned char[bytes.size()]);
    std::memcpy(profile.get(), bytes.data(), bytes.size());

    ToneMapTarget target(2, 4);
    target.setPixels({{0.2f, 0.2f, 0.2f}, {0.8f, 0.4f, 0.1f}});
    Settings gamma;
    // The counts are read after the map, because setSettings alone need not have built anything
    // yet. The pair is programs first, tables second.
    auto run = [&](const Settings& s) {
        toneMapper.setSettings(s);
        target.map(toneMapper, kSrgbToXyz);
        return std::pair<int, int>{toneMapper.programBuildCount(), toneMapper.tableBuildCount()};
    };
    EXPECT_EQ(run(gamma), (std::pair<int, int>{1, 0}));
    // With four samples the program resolves four.
    EXPECT_NE(toneMapper.fragmentSource().find("#define NUM_MULTI_SAMPLES 4\n"), std::string::npos);

    Settings brighter = gamma;
    brighter.scale = 3.0f;
    EXPECT_EQ(run(brighter), (std::pair<int, int>{1, 0})) << "scale only: nothing rebuilt";

    Settings icc = brighter;
    icc.mode = 4;
    icc.profileBytes = profile;
    icc.profileSize = static_cast<std::uint32_t>(bytes.size());
    EXPECT_EQ(run(icc), (std::pair<int, int>{2, 1})) << "1 -> 4";
    EXPECT_EQ(run(brighter), (std::pair<int, int>{3, 1})) << "4 -> 1: program twice, table once";

    // The settings equal the earlier ICC run, yet the table is built again: switching to the gamma
    // method in between does not keep it for later.
    EXPECT_EQ(run(icc), (std::pair<int, int>{4, 2}));
    Settings toneMapped = icc;
    toneMapped.hsvToneMap = {0.3f, 1.8f, 0.4f};
    EXPECT_EQ(run(toneMapped), (std::pair<int, int>{4, 3})) << "tone map: table only";

    Settings warned = toneMapped;
    warned.gamutVerification = true;
    EXPECT_EQ(run(warned), (std::pair<int, int>{5, 3})) << "verification: program only";
    EXPECT_NE(toneMapper.fragmentSource().find("#define GAMUT_VERIFICATION\n"), std::string::npos);

    // A new sample count rebuilds the program; one sample still resolves a
    // multisample input.
    ToneMapTarget single(2, 1);
    single.setPixels({{0.2f, 0.2f, 0.2f}, {0.8f, 0.4f, 0.1f}});
    // This returns from the ICC method with verification to plain gamma while the sample count
    // changes too. Both changes are met by a single build, from 5 to 6.
    toneMapper.setSettings(gamma);
    single.map(toneMapper, kSrgbToXyz);
    EXPECT_EQ(toneMapper.programBuildCount(), 6);
    const std::string& source = toneMapper.fragmentSource();
    // rfind with position 0 matches only at the very start, so this checks that the version line
    // comes first and the sample count directly after it.
    EXPECT_EQ(source.rfind("#version 150\n#define NUM_MULTI_SAMPLES 1\n", 0), 0u) << source.substr(0, 80);
    EXPECT_EQ(source.find("#define NO_MULTISAMPLING"), std::string::npos);
}

TEST_F(ToneMapperTest, DisplayModelWithoutGridKeepsItsTablesPending)
{
    Settings settings;
    settings.mode = 6;   // without a model the tables stay pending, the program still builds
    toneMapper.setSettings(settings);
    ToneMapTarget target(1, 1);
    target.setPixels({{0.5f, 0.5f, 0.5f}});
    EXPECT_NO_THROW(target.map(toneMapper, kSrgbToXyz));
    // The second pass shows that pending tables neither raise an error nor cause another program
    // build when the mapper is bound again.
    EXPECT_NO_THROW(target.map(toneMapper, kSrgbToXyz));
    EXPECT_EQ(toneMapper.tableBuildCount(), 0);
    EXPECT_EQ(toneMapper.programBuildCount(), 1);
    EXPECT_NE(toneMapper.fragmentSource().find("#define PROFILE_LUT_NORMALIZER 0.0\n#define LUT_SIZE 1.0\n"),
              std::string::npos);
}

TEST_F(ToneMapperTest, DisplayModelWithIdentityTablesPassesXyzThrough)
{
    using namespace Libraries::ViewerLibrary::View::Rendering;
    // Two grid points of one transfer (gamma 1, no scale or offset), output
    // tables and homogeneity levels from 0 to 1, the identity matrix and a
    // full-drive XYZ of one: every stage leaves the colour as it is.
    std::vector<DisplayGridEntry> entries(2);
    // The vector already has its final size; the model keeps a raw pointer to its elements, so it
    // must not grow afterwards. Each table has two samples of three channels, (0, 0, 0) and (1, 1,
    // 1).
    for (DisplayGridEntry& entry : entries) {
        entry.lut.resize(2, 1, 1, 3);
        const float ramp[6] = {0, 0, 0, 1, 1, 1};
        std::copy(ramp, ramp + 6, entry.lut.data());
    }
    DisplayCharacterizationModel model;
    model.gridEntries = entries.data();
    // Two x values and one y value account for the two grid entries.
    model.xValues = {0.0f, 1.0f};
    model.yValues = {0.0f};
    model.homogeneityTable.resize(2, 2, 1, 6);
    for (std::size_t i = 0; i < 4; ++i) {
        // One block for each of the 2 by 2 positions: two levels of three channels, which fills
        // the table's 24 floats.
        const float levels[6] = {0, 0, 0, 1, 1, 1};
        std::copy(levels, levels + 6, model.homogeneityTable.data() + 6 * i);
    }
    model.homogeneityMaxima.resize(2, 2, 1, 3);
    std::fill(model.homogeneityMaxima.data(), model.homogeneityMaxima.data() + 12, 1.0f);
    model.matrixGrid.resize(1, 1, 1, 12);
    // Groups of three are columns: the first three form the identity, the fourth is zero.
    const float columns[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::copy(columns, columns + 12, model.matrixGrid.data());

    Settings settings;
    settings.mode = 6;
    // A plain pointer: the model and its entries have to stay alive until the map below has built
    // the tables from them.
    settings.displayModel = &model;
    settings.angularInterpolation = false;
    toneMapper.setSettings(settings);
    // The third colour leaves the range on both sides and must come back as 1 and 0. The values in
    // between need interpolated lookups, since the tables hold nothing but 0 and 1.
    const std::vector<Rgb> xyz = {{0.2f, 0.5f, 0.8f}, {0.05f, 0.9f, 0.4f}, {1.5f, -0.2f, 0.6f}};
    ToneMapTarget target(3, 4);
    target.setPixels(xyz);
    const std::vector<Rgb> out = target.map(toneMapper, base::Matrix33f::identity());
    EXPECT_EQ(toneMapper.tableBuildCount(), 1);
    EXPECT_NE(toneMapper.fragmentSource().find("#define LUT_SIZE 2.0\n"), std::string::npos);
    EXPECT_NE(toneMapper.fragmentSource().find("#define HOMOGENEITY_LUT_NORMALIZER 1\n"), std::string::npos);
    for (std::size_t i = 0; i < xyz.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[i][c], std::clamp(xyz[i][c], 0.0f, 1.0f), 2e-3) << i << "," << c;
}
