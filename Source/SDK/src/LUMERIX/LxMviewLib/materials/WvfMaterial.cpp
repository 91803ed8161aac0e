/*
 * Draws and evaluates a material read from a WVF file. load opens the file, picks a representation
 * and passes it to setupFromRepresentation, which either converts it for Gaussian highlights and
 * continues in loadFromMaterialItem, or creates a CPU decoder and, where possible, a texture
 * decoder. While a texture decoder exists, the GL methods use its shader text, textures and
 * properties; otherwise they forward to a diffuse fallback painted from the CPU decoder's preview.
 * Texture data is loaded before the GL objects are made, and colour matrices are computed on
 * demand and dropped on a new load.
 */
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/DecodedTextureGL.h>
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/CPUDecoding.h>
#include <LUMERIX/decode/DecoderInterfaces.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/decode/SvbrdfTextures.h>
#include <LUMERIX/fitting/GaussianLobeConversion.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfString.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/decoding/Decoders.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <base/Logging.h>

#include <GL/glew.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>

namespace LUMERIX::mview {

namespace flat = wvf::decoding::v1_5;

namespace {

// The name the throw sites carry, whatever the build's source paths are.
const char* const kSourceName = "LxMviewLib\\materials\\WvfMaterial";

// The colour space the decoders deliver and the material's colours are in.
const char* const kTargetColorSpace = "sRGB,E";
constexpr int kTextureOrigin = 1;
constexpr int kTargetSystem = 1;
// Decoders that know no physical size get one a viewer can show.
constexpr float kDefaultSizeMM = 40.0f;
constexpr int kFallbackTexels = 1024;

float sizeOrDefault(float millimetres)
{
    return millimetres == 0.0f ? kDefaultSizeMM : millimetres;
}

void logInfo(const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(base::logging::SeverityLevel::info))
        logger.push(static_cast<int>(base::logging::SeverityLevel::info), text);
}

std::string narrowPath(const std::wstring& path)
{
    return boost::filesystem::path(path).string();
}

// Closes the file however the load ends.
struct OpenFile {
    flat::FileHandle handle;
    ~OpenFile() { flat::wvfCloseFile(&handle); }
};

// A failed read gives an empty string. The callers compare the result with fixed names, so a
// failure simply counts as no match.
std::string readText(bool (*read)(flat::RepresentationHandle, char*, int), flat::RepresentationHandle handle)
{
    char buffer[255] = {};
    if (!read(handle, buffer, sizeof buffer))
        return {};
    return buffer;
}

// Any level-0 coverage value below full makes the item transparent.
bool hasTransparency(const wvf::resource::WvfRepresentationItem& item)
{
    const wvf::resource::WvfResourceItem* alpha =
        item.findResource(static_cast<wvf::resource::ERepresentationParameter>(15), true);
    if (!alpha)
        return false;
    // An item without a coverage map, or with a map that has no data, counts as opaque.
    const std::shared_ptr<wvf::resource::Resource> data = alpha->resource(false);
    if (!data)
        return false;
    for (const auto& levels : data->entries()) {
        if (!levels || levels->empty())
            continue;
        const utils::Texture<float>& level0 = levels->front();
        const std::size_t n = level0.width() * level0.height() * level0.depth() * level0.channels();
        const float* values = level0.data();
        for (std::size_t i = 0; i < n; ++i)
            if (values[i] != 1.0f)
                return true;
    }
    return false;
}

// Which of the scene's prefiltered environment maps the decoder's code reads;
// only the SVBRDF texture decoder reads any.
struct EnvironmentNeeds {
    bool diffuse = false;     // kind 1
    bool ggxOffsets = false;  // kinds 2 and 3
    bool gaussian = false;    // kind 0
};

// Preparing the maps, writing the shader's defines and binding the samplers all ask this one
// function, so they agree on which maps are in use. Without a decoder or environment lighting
// nothing is needed.
EnvironmentNeeds environmentNeeds(const flat::TextureDecoder* decoder, const RenderSettings& settings)
{
    EnvironmentNeeds needs;
    if (!decoder || !settings.environmentLighting)
        return needs;
    const auto* svbrdf = dynamic_cast<const decode::SvbrdfTextures*>(decoder->decoder());
    if (!svbrdf)
        return needs;
    needs.diffuse = svbrdf->supportsPrefiltering() && !settings.skipDiffuseEnvironment;
    needs.ggxOffsets = svbrdf->usesGgxGaussian2();
    needs.gaussian = svbrdf->usesGaussianLobes();
    return needs;
}

// Shared by all materials and atomic, so it can be set while another thread loads. Null means that
// files are opened without a prior check.
std::atomic<WvfMaterial::FileCheck> g_fileCheck{nullptr};

} // namespace

void WvfMaterial::setFileCheck(FileCheck check) noexcept
{
    g_fileCheck.store(check);
}

WvfMaterial::FileCheck WvfMaterial::fileCheck() noexcept
{
    return g_fileCheck.load();
}

WvfMaterial::WvfMaterial() = default;

WvfMaterial::~WvfMaterial()
{
    removeOwnedSourceFile();
}

Material* WvfMaterial::create()
{
    return new WvfMaterial();
}

void WvfMaterial::registerClass()
{
    MaterialRegistry::registerClass("WVF", L"WVF", typeid(WvfMaterial), &WvfMaterial::create);
}

// An empty name selects the first material in the file, and a negative or unknown index the
// preferred representation. Failures are reported by exceptions, at which point sourcePath may
// already name the new file.
void WvfMaterial::load(const std::wstring& path, const std::string& name, int index,
                       utils::ProgressListener* progress, bool useGaussianHighGloss)
{
    // A copy written for an earlier item goes before the path names another
    // file (the user's, which must never be deleted with the material); the
    // copy a scene file restored is loaded as it is and stays owned.
    if (path != sourcePath)
        removeOwnedSourceFile();
    sourcePath = path;
    // A file that another process could not read without crashing or
    // stalling is not opened here at all.
    if (const FileCheck check = g_fileCheck.load())
        if (!check(path, name, index, useGaussianHighGloss, progress))
            utils::throwRuntimeError(kSourceName, 428, "Cannot load " + narrowPath(path));
    // Stays open until load returns, because the representation handle obtained from it is still
    // used by setupFromRepresentation.
    OpenFile file{flat::wvfOpenFileW(path.c_str(), true, true)};
    // A file that cannot be read must not leave a material that quietly
    // draws nothing: the caller hears of it like of any unusable file.
    if (!file.handle)
        utils::throwRuntimeError(kSourceName, 428, "Cannot load " + narrowPath(path));
    if (name.empty()) {
        char buffer[255] = {};
        if (flat::wvfGetMaterialName(file.handle, 0, buffer, sizeof buffer) == 0)
            utils::throwRuntimeError(kSourceName, 332, "Could not retrieve material name!");
        materialName = buffer;
    } else {
        materialName = name;
    }
    // Remains -1 when the preferred representation is taken, so it records an index only if the
    // caller asked for it and it was found. Asking for index 7 in a material without it leaves -1.
    representationIndex = -1;
    flat::RepresentationHandle representation = nullptr;
    if (index >= 0) {
        representation = flat::wvfGetRepresentation(file.handle, materialName.c_str(), index);
        if (representation)
            representationIndex = index;
    }
    if (!representation) {
        representation = flat::wvfGetPreferredRepresentation(file.handle, materialName.c_str());
        if (!representation)
            utils::throwRuntimeError(kSourceName, 354,
                                     "Material/Representation " + materialName + "/" +
                                         std::to_string(representationIndex) + " not found or not supported");
    }
    setupFromRepresentation(representation, progress, useGaussianHighGloss);
}

// The direct route builds both decoders from the handle and then derives size, colour
// specification, spectra and transparency from the CPU decoder. It is also the way out when the
// Gaussian conversion does not apply, which is not an error.
void WvfMaterial::setupFromRepresentation(flat::RepresentationHandle handle, utils::ProgressListener* progress,
                                          bool useGaussianHighGloss)
{
    wvf::WvfRepresentationNode* representation = flat::wvfGetRepresentationNode(handle);
    sourcePath = representation->filePath();
    setCameraToXYZ(utils::ColorSpaceLinear(kTargetColorSpace).matrix);
    if (!useGaussianHighGloss)
        logInfo("Note: Wvf will be prepared with Gaussian High-Gloss Rendering *disabled*.");
    else if (prepareGaussianHighGloss(handle, progress))
        return;

    if (wvf::WvfMaterialNode* material = representation->parentMaterial()) {
        materialName = material->name();
        // A name that was already given to the material is kept; the one from the file only fills
        // an empty name.
        if (getName().empty())
            setName(wvf::decodeNodeName(materialName));
    }
    // The CPU decoder comes first since the texture decoder is created with it, and the fallback
    // is painted from it. It is therefore required, while a missing texture decoder is not.
    cpuDecoder.reset(flat::CPUDecoder::create(handle, kTargetColorSpace, kTextureOrigin), flat::CPUDecoder::Deleter());
    if (!cpuDecoder)
        utils::throwRuntimeError(kSourceName, 428, "Cannot load " + narrowPath(sourcePath));
    // Must be set before makeFallback, which uses the size for both the preview and the texture
    // resolution.
    physicalSize = {sizeOrDefault(cpuDecoder->getWidthMM()), sizeOrDefault(cpuDecoder->getHeightMM())};
    textureDecoder.reset(flat::TextureDecoder::create(handle, cpuDecoder.get(), kTargetSystem),
                         flat::TextureDecoder::Deleter());
    if (!textureDecoder)
        makeFallback();
    colorSpec = cpuDecoder->decoder()->getTargetColorSpec();
    // Held as shared constant data, so that clones can point to the same spectra.
    exampleSpectra = std::make_shared<const wvf::resource::ReflectanceSpectra>(
        wvf::resource::readReflectanceSpectra(representation->exampleReflectanceSpectra()));
    // ColorSpec decides whether the examples (or an incomplete reconstruction)
    // call for an adapted specification; it answers itself otherwise.
    if (colorSpec)
        if (auto adapted = colorSpec->adaptedTo(*exampleSpectra, 1, false))
            colorSpec = adapted;
    forgetColorMatrices();
    transparent = cpuDecoder->hasTransparency();
}

// Returns false whenever the representation is not suited: it must be an SVBRDF with one of the
// two specular models compared below, and the fit must succeed. On success the fitted copy, not
// the representation in the file, is what gets drawn.
bool WvfMaterial::prepareGaussianHighGloss(flat::RepresentationHandle handle, utils::ProgressListener* progress)
{
    wvf::WvfRepresentationNode* representation = flat::wvfGetRepresentationNode(handle);
    if (readText(&flat::wvfGetRepresentationClass, handle) != "SVBRDF")
        return false;
    flat::RepresentationHandle model = flat::wvfGetSvbrdfSpecularModelRepresentation(handle);
    if (!model)
        return false;
    const std::string key = readText(&flat::wvfGetRepresentationTypeKey, model);
    if (key != "com.orvex.WardSpecularModel" && key != "com.orvex.GGXSpecularModel")
        return false;
    wvf::WvfMaterialNode* material = representation->parentMaterial();
    const std::string nodeName = material ? material->name() : std::string();
    brdf::Svbrdf svbrdf;
    svbrdf.initFromNode(representation, nullptr);
    svbrdf.setName(wvf::decodeNodeName(nodeName));
    if (!fitting::gaussian::optimizeForRealTimeRendering(svbrdf, progress))
        return false;
    return loadFromMaterialItem(svbrdf.representationItem(true), nodeName, true);
}

// Sets the material up from an item in memory instead of an open file. The result is false for a
// null item or if no texture decoder is available at the end; by then the name, colour matrix and
// possibly the source path have already changed, so the caller has to set up again or give up.
bool WvfMaterial::loadFromMaterialItem(const wvf::resource::WvfRepresentationItem* item, const std::string& name,
                                       bool useGaussianHighGloss)
{
    if (!item)
        return false;
    // An item without a material item as its parent leaves sourcePath and materialItem untouched.
    if (const auto* parent = dynamic_cast<const wvf::resource::WvfMaterialItem*>(item->parent)) {
        // The file follows the item: a scene saved later must carry this
        // material, not the file of an earlier load or a copy written for an
        // earlier item (which goes now).
        removeOwnedSourceFile();
        sourcePath = parent->wideName;
        materialItem = std::make_shared<wvf::resource::WvfMaterialItem>(*parent);
    }
    setCameraToXYZ(utils::ColorSpaceLinear(kTargetColorSpace).matrix);
    materialName = name;
    setName(wvf::decodeNodeName(name) + L" [" + item->representationClass.name() + L"]");
    // Only the Gaussian branch below sets a new CPU decoder. After the other branches evaluate
    // writes nothing and renderPreview uses the base class.
    cpuDecoder.reset();
    transparent = hasTransparency(*item);

    const int representationClass = item->representationClass.index();
    // For class 0 with Gaussian highlights both decoders are made separately and the texture
    // decoder is filled from the CPU decoder's SVBRDF, so they share the fitted data. Without
    // Gaussian highlights, classes 0 and 2 need only a texture decoder made from the item. Classes
    // other than 0 and 2 end with no texture decoder and a false result.
    if (representationClass == 0 && useGaussianHighGloss) {
        std::unique_ptr<decode::CPUDecoderInterface> cpu(
            decode::createCPUDecoderFromItem(item, kTargetColorSpace, kTextureOrigin));
        std::unique_ptr<decode::TextureDecoderInterface> textures(
            decode::newTextureDecoder(item->representationClass));
        auto* svbrdfCpu = dynamic_cast<decode::SvbrdfCPU*>(cpu.get());
        auto* svbrdfTextures = dynamic_cast<decode::SvbrdfTextures*>(textures.get());
        // The tests run in this order because loadData dereferences the SVBRDF checked just before
        // it.
        if (svbrdfCpu && svbrdfTextures && svbrdfCpu->svbrdf() &&
            svbrdfTextures->loadData(*svbrdfCpu->svbrdf(), kTargetColorSpace, kTextureOrigin, kTargetSystem)) {
            // Ownership moves to the shared handles only after loading has succeeded; until then
            // the unique pointers free both decoders on any failure.
            cpuDecoder.reset(flat::CPUDecoder::wrap(cpu.release()), flat::CPUDecoder::Deleter());
            textureDecoder.reset(flat::TextureDecoder::wrap(textures.release()), flat::TextureDecoder::Deleter());
        }
    } else if ((representationClass == 0 || representationClass == 2) && !useGaussianHighGloss) {
        textureDecoder.reset(flat::TextureDecoder::wrap(decode::createTextureDecoderFromItem(
                                 item, kTargetColorSpace, kTextureOrigin, kTargetSystem)),
                             flat::TextureDecoder::Deleter());
    } else if (representationClass != 2) {
        textureDecoder.reset();
    }
    if (!textureDecoder)
        return false;
    // Taken from the texture decoder, as a CPU decoder may not exist here.
    physicalSize = {sizeOrDefault(textureDecoder->getWidthMM()), sizeOrDefault(textureDecoder->getHeightMM())};
    colorSpec = textureDecoder->decoder()->getTargetColorSpec();
    forgetColorMatrices();
    return true;
}

// Paints one square preview of the material over its physical size and uses it as the albedo of a
// diffuse material. Needs cpuDecoder and physicalSize to be set.
void WvfMaterial::makeFallback()
{
    utils::Texture<float> preview;
    preview.resize(kFallbackTexels, kFallbackTexels, 1, 3);
    cpuDecoder->computePreviewImage(preview.data(), nullptr, kFallbackTexels, kFallbackTexels, physicalSize[0],
                                    physicalSize[1]);
    Texture image;
    // Swapping moves the pixels over without copying; 1024 x 1024 texels of three floats are 12
    // MiB.
    image.floatImage().swap(preview);
    fallbackMaterial.reset(static_cast<DiffuseMaterial*>(DiffuseMaterial::create()));
    fallbackMaterial->setAlbedoTexture(image, 0, 0);
    // The resolution is in texels per millimetre, so the image covers the physical size once: 1024
    // texels over the default 40 mm give 25.6.
    fallbackMaterial->setResolution(kFallbackTexels / physicalSize[0], kFallbackTexels / physicalSize[1]);
}

// A texture decoder takes precedence, so a fallback left from an earlier load is ignored once one
// exists. Null means that there is nothing to draw with.
DiffuseMaterial* WvfMaterial::drawingFallback() const
{
    return textureDecoder ? nullptr : fallbackMaterial.get();
}

// Decoders, colour specification and spectra are shared with the original, whereas the fallback
// material is cloned so that each copy has its own.
Material* WvfMaterial::clone() const
{
    auto* copy = new WvfMaterial();
    copyTo(*copy);
    copy->materialName = materialName;
    copy->representationIndex = representationIndex;
    copy->transparent = transparent;
    copy->displacementOffset = displacementOffset;
    copy->sourcePath = sourcePath;
    copy->cpuDecoder = cpuDecoder;
    copy->textureDecoder = textureDecoder;
    copy->colorSpec = colorSpec;
    copy->exampleSpectra = exampleSpectra;
    if (fallbackMaterial)
        copy->fallbackMaterial.reset(static_cast<DiffuseMaterial*>(fallbackMaterial->clone()));
    // The file belongs to the original alone; otherwise destroying the clone would remove a file
    // the original still refers to.
    copy->ownsSourceFile = false;
    return copy;
}

// Zero rows mark a matrix as not yet computed, so emptying the caches makes the getters below
// compute them again. Must be called whenever colorSpec or exampleSpectra is replaced.
void WvfMaterial::forgetColorMatrices()
{
    // Matrices of an earlier load describe other data.
    cachedColorSpaceMatrix().resize(0, 0);
    cachedSystemResponse().resize(0, 0);
    cachedSpectralMatrix().resize(0, 0);
}

// Computed on the first call for the scene's wavelengths and kept until forgetColorMatrices. The
// result is empty without a colour specification or if no transform exists; in the latter case the
// next call tries again.
const Material::DenseMatrix& WvfMaterial::colorSpaceMatrix(const RenderSettings&, const Scene& scene)
{
    DenseMatrix& cache = cachedColorSpaceMatrix();
    if (cache.rows() != 0 || !colorSpec)
        return cache;
    if (const auto transform = colorSpec->toSpectralTransform(scene.wavelengths()))
        cache = transform->matrix().cast<double>();
    return cache;
}

const Material::DenseMatrix& WvfMaterial::systemResponseMatrix(const RenderSettings&, const Scene& scene)
{
    DenseMatrix& cache = cachedSystemResponse();
    if (cache.rows() != 0 || !colorSpec)
        return cache;
    // Transposed, unlike the matrix in colorSpaceMatrix, so rows and columns trade places against
    // the transform's own layout.
    if (const auto transform = colorSpec->fromSpectralTransform(scene.wavelengths()))
        cache = transform->matrix().transpose().cast<double>();
    return cache;
}

// Brings the example spectra to the scene's wavelengths. Without examples the returned matrix is
// empty.
const Material::DenseMatrix& WvfMaterial::spectralMatrix(const Scene& scene)
{
    DenseMatrix& cache = cachedSpectralMatrix();
    if (cache.rows() != 0 || !exampleSpectra || exampleSpectra->values.rows() == 0)
        return cache;
    cache = utils::resampleSpectra(*exampleSpectra, scene.wavelengths()).values.cast<double>();
    return cache;
}

void WvfMaterial::renderPreview(utils::Texture<float>& image, utils::Texture<float>& alpha, float width,
                                float height)
{
    // The decoder's preview has three colour channels and one of coverage;
    // other images are filled through evaluate.
    if (!cpuDecoder || image.channels() != 3 || (alpha.elementCount() != 0 && alpha.channels() != 1)) {
        Material::renderPreview(image, alpha, width, height);
        return;
    }
    cpuDecoder->computePreviewImage(image.data(), alpha.data(), static_cast<int>(image.width()),
                                    static_cast<int>(image.height()), width, height);
}

// Leaves both outputs untouched when there is no CPU decoder, so callers should initialise them.
void WvfMaterial::evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                           int /*mode*/, std::size_t channels)
{
    if (!cpuDecoder)
        return;
    if (channels == 3) {
        // The decoder expects light before view, the reverse of this method's parameters.
        cpuDecoder->eval(value, alpha, light, view, uv);
        return;
    }
    // The decoder writes three values.
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    cpuDecoder->eval(rgb, alpha, light, view, uv);
    // Fewer than three channels receive just the leading ones, and further channels are set to
    // zero: five channels become r, g, b, 0, 0.
    for (std::size_t c = 0; c < channels; ++c)
        value[c] = c < 3 ? rgb[c] : 0.0f;
}

// Loads the environment maps and texture data but creates no GL textures yet; prepareGL does that.
// Both steps are skipped in favour of the fallback's own when no texture decoder exists.
void WvfMaterial::prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    if (textureDecoder) {
        prepareEnvironments(settings, scene, progress);
        prepareTextures(false);
    } else if (DiffuseMaterial* fallback = drawingFallback())
        fallback->prePrepareGL(settings, scene, progress);
}

void WvfMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    if (textureDecoder) {
        assemble(settings, scene, *this);
        // Cleared first, so that properties of an earlier decoder are not set on the new program.
        // bind and setDrawUniforms use this stored copy.
        properties.clear();
        for (int i = 0; i < textureDecoder->getNumProperties(); ++i) {
            const char* name = textureDecoder->getPropertyName(i);
            if (name)
                properties[name] = *textureDecoder->findPropertyValue(name);
        }
        prepareTextures(true);
    } else if (DiffuseMaterial* fallback = drawingFallback()) {
        fallback->prepareGL(settings, scene, progress);
    }
}

// Divides the progress range by weight: the diffuse map counts 1, the two offset maps 1 each and
// the Gaussian map 3. With the diffuse and Gaussian maps alone, total is 4, and the diffuse step
// covers 0 to 0.25, the Gaussian one 0.25 to 1.
void WvfMaterial::prepareEnvironments(const RenderSettings& settings, Scene& scene,
                                      utils::ProgressListener* progress)
{
    const EnvironmentNeeds needs = environmentNeeds(textureDecoder.get(), settings);
    const int total = int(needs.diffuse) + 2 * int(needs.ggxOffsets) + 3 * int(needs.gaussian);
    if (total == 0)
        return;
    int done = 0;
    // Captures done by reference and so starts where the last advance left off; advance must
    // follow each step that is not the last.
    const auto step = [&](int kind, int steps) {
        if (!progress) {
            scene.prepareFilteredEnvironment(kind, nullptr);
            return;
        }
        utils::SubProgress part(progress, double(done) / total, double(done + steps) / total);
        scene.prepareFilteredEnvironment(kind, &part);
    };
    const auto advance = [&] {
        done = std::min(done + 1, total);
        if (progress)
            progress->setProgress(double(done) / total);
    };
    if (needs.diffuse) {
        step(1, 1);
        advance();
    }
    if (needs.ggxOffsets) {
        step(2, 1);
        advance();
        step(3, 1);
        advance();
    }
    if (needs.gaussian) {
        auto& logger = base::logging::defaultLogger();
        if (logger.enabled(base::logging::SeverityLevel::debug)) {
            logger.push(static_cast<int>(base::logging::SeverityLevel::debug),
                        "Material " + utils::toNarrowString(getName(), utils::StringEncoding::Utf8) +
                            " using gaussians for specular");
        }
        // Being last, this step needs no advance: its three units end exactly at total.
        step(0, 3);
    }
}

// Relies on samplerNames, which loadTexture fills, so the answer is false until the textures have
// been loaded.
bool WvfMaterial::hasDisplacementMap() const
{
    return std::find(samplerNames.begin(), samplerNames.end(), "displacementTex") != samplerNames.end();
}

// Rebuilds the texture slots when their number differs from the decoder's and then brings each
// slot as far as requested. Repeated calls are cheap, since finished textures are skipped.
void WvfMaterial::prepareTextures(bool createInGL)
{
    const int n = textureDecoder->getNumTextures();
    if (static_cast<std::size_t>(n) != textures.size()) {
        // The old GL names are not deleted here: unprepareGL does that with
        // the context current.
        for (const auto& texture : textures)
            glTextures.erase(texture.get());
        // The pointers were taken out of glTextures just before; clearing first would leave that
        // set pointing to destroyed objects.
        textures.clear();
        for (int i = 0; i < n; ++i)
            textures.push_back(std::make_unique<GLTexture>());
        samplerNames.resize(static_cast<std::size_t>(n));
        for (const auto& texture : textures)
            glTextures.insert(texture.get());
    }
    for (int i = 0; i < n; ++i)
        ensureTexture(i, *textures[static_cast<std::size_t>(i)], samplerNames[static_cast<std::size_t>(i)], createInGL);
}

// Moves a texture through its states: nothing, data loaded, GL object created. Data loaded earlier
// without GL is uploaded later without being read again. createInGL needs a current GL context.
void WvfMaterial::ensureTexture(int index, GLTexture& texture, std::string& name, bool createInGL)
{
    if (texture.textureId() != 0)
        return;
    if (!texture.hasData())
        loadTexture(index, texture, name);
    if (createInGL)
        texture.createGL();
}

// Fills one slot from the decoder and stores the sampler name under which the shader reads it.
// Throws if the decoder has no usable record at this index.
void WvfMaterial::loadTexture(int index, GLTexture& texture, std::string& name)
{
    const decode::DecodedTexture* record = textureDecoder->getTexture(index);
    // The decoder keeps its records unchanged while it lives, and the texture
    // keeps it alive: the images are shared, not copied.
    if (!record || !setFromDecodedTexture(texture, *record, textureDecoder))
        utils::throwRuntimeError(kSourceName, 1116, "getTexture did not return a valid texture");
    name = record->name;
    if (name == "displacementTex") {
        // The 0.01 quantile of the heights becomes height 0 when the offset
        // is added to a sampled height.
        displacementOffset = 0.0f;
        if (!record->halfLevels.empty() && record->halfLevels.front().data()) {
            const utils::Texture<half>& heights = record->halfLevels.front();
            const std::size_t count = heights.width() * heights.height() * heights.depth() * heights.channels();
            // Negated because it is added: if the quantile is 0.2, the offset is -0.2 and a
            // sampled height of 0.2 ends up at 0. Using the quantile instead of the minimum keeps
            // a few very low samples from shifting the whole surface.
            displacementOffset = -float(utils::quantileOfHalfValues(0.01f, heights.data(), count, 1));
        }
    }
}

// The base class binds first and advances the texture unit counter, which the decoder's textures
// and then the environment maps continue. Blending is switched on here and must be undone by
// release.
void WvfMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    if (textureDecoder) {
        GLSLMaterial::bind(object, scene, camera, nextTextureUnit);
        if (program.programId() == 0)
            return;
        if (isTransparent()) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        setUniformsFromPropertyMap(program, properties);
        bindTextures(program, object.hasFixedTexCoords(), nextTextureUnit);
        bindEnvironments(scene, nextTextureUnit);
    } else if (DiffuseMaterial* fallback = drawingFallback()) {
        fallback->bind(object, scene, camera, nextTextureUnit);
    }
}

void WvfMaterial::bindTextures(GLSLShaderProgram& target, bool fixedTexCoords, int& nextTextureUnit)
{
    // Repeated on each bind, so that slots and sampler names match the decoder's texture count
    // before the loop reads them side by side.
    prepareTextures(true);
    for (std::size_t i = 0; i < textures.size(); ++i)
        bindTexture(target, samplerNames[i], static_cast<int>(i), nextTextureUnit, fixedTexCoords);
}

void WvfMaterial::bindTexture(GLSLShaderProgram& target, const std::string& name, int index, int& nextTextureUnit,
                              bool fixedTexCoords)
{
    GLTexture& texture = *textures[static_cast<std::size_t>(index)];
    // A copy, because ensureTexture may write a name while the caller's is constant. bindTextures
    // has normally created the texture already, and then the name is used as it stands.
    std::string sampler = name;
    ensureTexture(index, texture, sampler, true);
    bindDecodedTexture(target, sampler.c_str(), texture, fixedTexCoords, nextTextureUnit);
}

void WvfMaterial::bindEnvironments(Scene& scene, int& nextTextureUnit)
{
    // Uses the settings the program was assembled with rather than current ones, so that the bound
    // maps fit the defines compiled into the shader.
    const EnvironmentNeeds needs = environmentNeeds(textureDecoder.get(), assembledSettings);
    if (needs.diffuse)
        bindFilteredEnvironment(scene, 1, "env_diffuse", nextTextureUnit);
    if (needs.ggxOffsets) {
        bindFilteredEnvironment(scene, 2, "env_ggx_offset_min", nextTextureUnit);
        bindFilteredEnvironment(scene, 3, "env_ggx_offset_max", nextTextureUnit);
    }
    if (needs.gaussian)
        bindFilteredEnvironment(scene, 0, "env_gauss", nextTextureUnit);
}

// Undoes bind: the blend function goes back to the GL default of replacing the target, and
// blending is switched off. The transparency must not change between the two calls.
void WvfMaterial::release(TriangleMeshObject& object, Scene& scene)
{
    if (textureDecoder) {
        if (isTransparent()) {
            glBlendFunc(GL_ONE, GL_ZERO);
            glDisable(GL_BLEND);
        }
        GLSLMaterial::release(object, scene);
    } else if (DiffuseMaterial* fallback = drawingFallback())
        fallback->release(object, scene);
}

void WvfMaterial::unprepareGL()
{
    if (textureDecoder) {
        // Frees the GL textures as well as the program, so it has to run while the context is
        // current.
        releaseGLTextures(true);
        GLSLMaterial::unprepareGL();
    } else if (DiffuseMaterial* fallback = drawingFallback()) {
        fallback->unprepareGL();
    }
}

// Sets the decoder's properties and textures on the program passed in, which need not be the
// material's own. The filtered environment maps are not bound here.
void WvfMaterial::setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                                  const base::SizeT<unsigned int>& size, int& nextTextureUnit)
{
    if (textureDecoder) {
        GLSLBase::setDrawUniforms(object, scene, target, size, nextTextureUnit);
        setUniformsFromPropertyMap(target, properties);
        bindTextures(target, object.hasFixedTexCoords(), nextTextureUnit);
    } else if (DiffuseMaterial* fallback = drawingFallback()) {
        fallback->setDrawUniforms(object, scene, target, size, nextTextureUnit);
    }
}

std::string WvfMaterial::vertexShaderSource(const RenderSettings& settings, Scene& scene)
{
    if (textureDecoder)
        return standardVertexCode;
    DiffuseMaterial* fallback = drawingFallback();
    return fallback ? fallback->vertexShaderSource(settings, scene) : std::string();
}

// Puts the defines for the needed environment maps before the decoder's code and a main function
// after it. If the decoder gives no code, just the defines and main remain.
std::string WvfMaterial::fragmentShaderSource(const RenderSettings& settings, Scene& scene)
{
    if (textureDecoder) {
        std::string defines;
        const EnvironmentNeeds needs = environmentNeeds(textureDecoder.get(), settings);
        if (needs.diffuse)
            defines += "#define USE_PREFILTERED_DIFFUSE_ENVMAP\n";
        if (needs.gaussian)
            defines += "#define USE_PREFILTERED_GAUSS_ENVMAPS\n";
        // The length counts the terminating zero.
        const int length = textureDecoder->getShaderSourceLen();
        // At least one character is reserved, so the address of the first element is valid even
        // for a length of 0. Cutting back to strlen then removes the terminating zero, which would
        // otherwise sit in the middle of the joined text.
        std::string code(static_cast<std::size_t>(std::max(length, 1)), '\0');
        if (length <= 0 || !textureDecoder->getShaderSource(&code[0], length))
            code.clear();
        else
            code.resize(std::strlen(code.c_str()));
        code.insert(0, defines);
        // Alpha a becomes 2a - a*a, which is 1 - (1 - a)^2, the coverage of two equal layers.
        // Dividing the colour by 2 - a keeps colour times alpha the same: at a = 0.5 the colour is
        // divided by 1.5 and alpha rises to 0.75. The colour must be changed first, as it needs
        // the old alpha.
        if (settings.alphaCompositing)
            return code + "\n\nvoid main() { shade_btf(); \n#ifdef HAS_ALPHA\n FragColor.xyz = FragColor.xyz/(2.0-FragColor.a);\n"
                          " FragColor.a = 2.0*FragColor.a - FragColor.a*FragColor.a;\n#endif \n}";
        return code + "\n\nvoid main() { shade_btf(); }";
    }
    DiffuseMaterial* fallback = drawingFallback();
    return fallback ? fallback->fragmentShaderSource(settings, scene) : std::string();
}

// Only an SVBRDF texture decoder contributes extra source; for other decoders and for the fallback
// the text is empty.
std::string WvfMaterial::extraShaderSource(const RenderSettings&, Scene&)
{
    if (!textureDecoder)
        return {};
    auto* svbrdf = dynamic_cast<decode::SvbrdfTextures*>(textureDecoder->decoder());
    return svbrdf ? svbrdf->getExtraShaderSource() : std::string();
}

} // namespace LUMERIX::mview
