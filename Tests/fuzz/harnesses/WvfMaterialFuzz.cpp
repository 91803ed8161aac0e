#include "EngineFuzz.h"

#include "../CheckerLimits.h"

#include <BuildPaths.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/Texture.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <Wvf/decoding/DecoderHandles.h>
#include <WvfSample/SampleMaterial.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>


namespace lxfuzz {

using namespace LUMERIX::mview;

namespace {

using Libraries::Materials::Files::MaterialFileGate;

// The loads go through the file checker as the viewer's do: an input that
// crashes or stalls the library in the checker's reader is a refusal (a
// verdict), not a finding; only what passes it is loaded here.
bool g_refusedByChecker = false;

bool checkLoad(const std::wstring& path, const std::string& name, int index, bool gaussian,
               LUMERIX::utils::ProgressListener*)
{
    const bool admitted = MaterialFileGate::admitLoad(path, name, index, gaussian);
    g_refusedByChecker = g_refusedByChecker || !admitted;
    return admitted;
}

// Installs the check for one run of the harness: the other harnesses of the
// replay process read without it.
struct CheckedLoads {
    CheckedLoads()
    {
        configureChecker(lxbuild::materialProbeExe(), true);
        g_refusedByChecker = false;
        WvfMaterial::setFileCheck(&checkLoad);
    }
    ~CheckedLoads() { WvfMaterial::setFileCheck(nullptr); }
    CheckedLoads(const CheckedLoads&) = delete;
    CheckedLoads& operator=(const CheckedLoads&) = delete;
};

} // namespace

std::size_t runWvfMaterial(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("wvfmaterial", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    const CheckedLoads checked;
    std::size_t answered = 0;
    for (const int index : {-1, 1}) {
        WvfMaterial material;
        try {
            material.load(widePath, "", index, nullptr, false);
        } catch (const std::runtime_error&) {
            // A file the checker refused is not asked about again.
            if (g_refusedByChecker)
                break;
            continue;
        }
        // The CPU side of the preparation: a small preview and the
        // material's own preparation without environment lighting, which
        // turns every texture record into an engine texture's CPU copy and
        // takes the displacement offset from the heights.
        LUMERIX::utils::Texture<float> image, alpha;
        image.resize(4, 4, 1, 3);
        alpha.resize(4, 4, 1, 1);
        material.renderPreview(image, alpha, 10.0f, 10.0f);
        ++answered;
        if (!material.textureDecoder)
            continue;
        static Scene scene;
        const RenderSettings settings;
        try {
            material.prePrepareGL(settings, scene, nullptr);
        } catch (const std::runtime_error&) {
            continue;
        }
        for (const auto& texture : material.textures)
            answered += texture->hasData() ? 1 : 0;
        answered += material.getDisplacementOffset() <= 0.0f ? 1 : 0;
    }
    return answered;
}

int fuzzWvfMaterial(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runWvfMaterial(data, size);
    return 0;
}

std::vector<std::string> wvfMaterialSeeds()
{
    namespace fs = boost::filesystem;
    std::vector<std::string> seeds;
    const fs::path path = fs::temp_directory_path() / fs::unique_path("wvfmaterial-seed-%%%%%%%%.wvf");
    for (const auto variant : {wvf::sample::ESampleVariant::Ward, wvf::sample::ESampleVariant::WardAnisotropic,
                               wvf::sample::ESampleVariant::GgxFresnel}) {
        wvf::sample::SampleOptions options;
        options.variant = variant;
        // One seed with coverage and heights, so the transparency and
        // displacement paths are reached.
        options.transparency = options.displacement = variant == wvf::sample::ESampleVariant::Ward;
        options.texels = 4;
        options.millimetres = 20.0;
        std::string error;
        if (!wvf::sample::writeSampleMaterial(path.string(), options, error))
            continue;
        std::ifstream in(path.string(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    boost::system::error_code ignored;
    fs::remove(path, ignored);
    return seeds;
}

} // namespace lxfuzz
