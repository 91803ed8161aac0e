// The 3D view's tone-mapping pass on llvmpipe: a 1280 x 720 float image of 4
// samples mapped to an 8-bit target per frame (glFinish), for the gamma, the
// built-in table and the ICC profile methods. The baseline resolves and
// copies the same texture with a pass-through shader, so each ratio is what
// the method adds to reading the samples. Program and tables are built once,
// before the timed frames. Each method also reports its ratio to
// pass-through frames drawn in turn with its own, which the machine's load
// affects alike.
#include <Libraries/ViewerLibrary/View/Rendering/ToneMapper.h>

#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Libraries::ViewerLibrary::View::Rendering::ToneMapper;
namespace mview = LUMERIX::mview;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSamples = 4;

// The scene's multisample float image (a smooth ramp) and the display's
// 8-bit target.
class Frame {
public:
    Frame()
    {
        glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, input);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, kSamples, GL_RGBA32F, kWidth, kHeight, GL_FALSE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        glGenFramebuffers(1, &inputFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, inputFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, input, 0);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        glColor4f(0.0f, 0.1f, 0.2f, 1.0f), glVertex2f(-1, -1);
        glColor4f(3.0f, 0.5f, 0.2f, 1.0f), glVertex2f(1, -1);
        glColor4f(1.0f, 2.0f, 0.7f, 1.0f), glVertex2f(1, 1);
        glColor4f(0.2f, 0.4f, 4.0f, 1.0f), glVertex2f(-1, 1);
        glEnd();
        glGenRenderbuffers(1, &output);
        glBindRenderbuffer(GL_RENDERBUFFER, output);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &outputFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, outputFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, output);
        glFinish();
    }
    ~Frame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &inputFbo);
        glDeleteFramebuffers(1, &outputFbo);
        glDeleteRenderbuffers(1, &output);
        glDeleteTextures(1, &input);
    }

    static void drawQuad()
    {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(-1, -1);
        glTexCoord2f(1, 0), glVertex2f(1, -1);
        glTexCoord2f(1, 1), glVertex2f(1, 1);
        glTexCoord2f(0, 1), glVertex2f(-1, 1);
        glEnd();
        glFinish();
    }

    GLuint input = 0, inputFbo = 0, output = 0, outputFbo = 0;
};

const char* const kPassVertex = "#version 130\nout vec2 texCoord;\n"
                                "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;"
                                " texCoord = gl_MultiTexCoord0.xy; }\n";
const char* const kPassFragment =
    "#version 150\nin vec2 texCoord;\nout vec4 FragColor;\nuniform sampler2DMS image;\n"
    "void main() {\n  ivec2 p = ivec2(vec2(textureSize(image)) * texCoord);\n  vec4 sum = vec4(0.0);\n"
    "  for (int i = 0; i < 4; ++i) sum += texelFetch(image, p, i);\n  FragColor = sum / 4.0;\n}\n";

// The baseline's program: resolve and copy.
struct PassThrough {
    mview::GLSLShader vertex{GL_VERTEX_SHADER};
    mview::GLSLShader fragment{GL_FRAGMENT_SHADER};
    mview::GLSLShaderProgram program;

    PassThrough()
    {
        vertex.source = kPassVertex;
        fragment.source = kPassFragment;
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
    }
    ~PassThrough() { program.unlink(); }
    void draw(const Frame& frame)
    {
        program.bind();
        program.bindTextures("image", GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE0, frame.input);
        Frame::drawQuad();
        program.release();
    }
};

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ToneMap_baselinePassThrough(benchmark::State& state)
{
    const mview::ScopedContext context;
    if (!context.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    Frame frame;
    PassThrough passThrough;
    passThrough.draw(frame);
    for (auto _ : state)
        state.SetIterationTime(secondsOf([&] { passThrough.draw(frame); }));
}

void toneMap(benchmark::State& state, int mode)
{
    const mview::ScopedContext context;
    if (!context.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    ToneMapper::Settings settings;
    settings.mode = mode;
    settings.gamma = 2.2f;
    if (mode == 4) {
        const char* path = "/usr/share/color/icc/colord/sRGB.icc";
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            state.SkipWithError("colord-data's sRGB.icc is missing");
            return;
        }
        auto profile = std::shared_ptr<unsigned char[]>(new unsigned char[bytes.size()]);
        std::memcpy(profile.get(), bytes.data(), bytes.size());
        settings.profileBytes = profile;
        settings.profileSize = static_cast<std::uint32_t>(bytes.size());
    }
    settings.screenWidth = kWidth;
    settings.screenHeight = kHeight;
    Frame frame;
    ToneMapper toneMapper;
    toneMapper.setSettings(settings);
    const base::Matrix33f matrix = LUMERIX::utils::ColorSpaceLinear::sRGB_E().matrix;
    PassThrough passThrough;
    passThrough.draw(frame);
    // The first frame builds program and table.
    toneMapper.bind(frame.input, kSamples, matrix, false);
    Frame::drawQuad();
    toneMapper.release();
    // Each iteration also draws a pass-through frame beside the timed one, so
    // that the ratio counter compares frames drawn under the same load.
    double mapped = 0.0, passed = 0.0;
    for (auto _ : state) {
        passed += secondsOf([&] { passThrough.draw(frame); });
        const double seconds = secondsOf([&] {
            // Per frame as the view does it: settings handed over, bound, drawn.
            toneMapper.setSettings(settings);
            toneMapper.bind(frame.input, kSamples, matrix, false);
            Frame::drawQuad();
            toneMapper.release();
        });
        mapped += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_interleaved_pass_through"] = passed > 0.0 ? mapped / passed : 0.0;
    if (toneMapper.programBuildCount() != 1 || toneMapper.tableBuildCount() != (mode == 1 ? 0 : 1))
        state.SkipWithError("the frames rebuilt program or table");
    toneMapper.releaseGL();
}

void ToneMap_gamma(benchmark::State& state) { toneMap(state, 1); }
void ToneMap_builtInTable(benchmark::State& state) { toneMap(state, 2); }
void ToneMap_iccProfile(benchmark::State& state) { toneMap(state, 4); }

} // namespace

// Milliseconds per frame over 100 frames (the frame's own time: the
// interleaved pass-through frames of the methods are not counted).
BENCHMARK(ToneMap_baselinePassThrough)->Name("ToneMap/baselinePassThrough")->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
BENCHMARK(ToneMap_gamma)->Name("ToneMap/gamma")->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
BENCHMARK(ToneMap_builtInTable)->Name("ToneMap/builtInTable")->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
BENCHMARK(ToneMap_iccProfile)->Name("ToneMap/iccProfile")->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
