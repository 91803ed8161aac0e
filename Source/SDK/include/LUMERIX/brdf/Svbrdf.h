#pragma once
// One spatially varying BRDF of a material: per representation parameter the
// shared resource data that holds it, the specular model's description and
// the live model made from it, the colour specification all colour data is
// converted into, and the representation item that describes the same SVBRDF
// in the format's filter-and-operator form.
//
// Loading: initFromNode or initFromRepresentationItem (both start from
// clear). Afterwards a producer (the Gaussian-lobe fitting) may replace the
// model and add textures through allocateParameterLevels. Consumers take
// the representation item for saving, the shader data (model id, uniforms,
// packed half-float textures) for the real-time shader, single parameter
// textures, and a CPU evaluation at one surface point.
//
// Ownership: resources are shared with the item trees they came from and
// with every item createRepresentationItem builds; resource data is never
// copied. The cached representation item is owned here and handed out as a
// plain pointer, valid until the next clear, load, allocateParameterLevels
// or rebuild.
//
// Threads: one thread loads and changes an SVBRDF. Once loaded, evaluate may
// be called from many threads at once: it takes no lock once the colour
// matrices of its colour resources are known (they are cached until the
// resources or the colour spec change), and the once-only warning flag is
// atomic.
//
// Texture records: a packed texture (several four-channel layers sampled by
// layer index) is marked as a texture array (isTextureArray); the physical
// size a texture covers, in millimetres, is stored as (width, height) in the
// record's auxiliaryValues.

#include <LUMERIX/brdf/BrdfModelInfo.h>
#include <LUMERIX/decode/core/DecodedTexture.h>
#include <Wvf/WvfVersion.h>
#include <Wvf/resource/Resource.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wvf {
class WvfRepresentationNode;
namespace resource {
class ColorSpec;
class WvfRepresentationItem;
} // namespace resource
} // namespace wvf

namespace LUMERIX::brdf {

template <class T>
class LambertBasedBrdfModel;
class SVBRDFShadowModel;

class Svbrdf {
public:
    using Resource = wvf::resource::Resource;
    using ResourcePtr = std::shared_ptr<Resource>;
    using ColorSpecPtr = std::shared_ptr<const wvf::resource::ColorSpec>;
    using LevelDimensions = Resource::LevelDimensions;
    using TextureLevels = Resource::TextureLevels;
    using TextureLevelsPtr = Resource::TextureLevelsPtr;
    using Model = LambertBasedBrdfModel<float>;

    // Number of parameter slots (ERepresentationParameter 0 .. 21).
    static constexpr std::size_t kParameterCount = 22;

    // Target systems of the shader data: 0 one float texture per used
    // parameter, 1 the packed textures of the desktop shader.
    static constexpr int kTargetPerParameter = 0;
    static constexpr int kTargetPacked = 1;

    Svbrdf();
    ~Svbrdf();
    Svbrdf(const Svbrdf&) = delete;
    Svbrdf& operator=(const Svbrdf&) = delete;

    // ---- representation ----------------------------------------------------

    // Releases model, item, levels, resources and factors; the description and
    // the settings return to their defaults, the colour spec to "sRGB,E".
    // The subsurface unit scale and the default size stay.
    void clear();

    // Reads the representation. Raises the SDK error "Representation version
    // not supported" for a version this system cannot read (or a stored
    // version below 0.3.0 in a file of major version 0), "Unsupported
    // representation class!" for anything but an SVBRDF; the SVBRDF is then
    // unchanged. A non-empty colorSpec becomes the target colour spec; an
    // incomplete one is completed from the colour resources and adapted to
    // the material's example spectra.
    void initFromNode(wvf::WvfRepresentationNode* node, const ColorSpecPtr& colorSpec);
    // Reads resources, model and settings from an item tree (not kept). The
    // deprecated flat alpha and height stand in for the transparency alpha
    // and displacement height when those are absent. Errors of the model
    // factory propagate with the resources already loaded.
    void initFromRepresentationItem(wvf::resource::WvfRepresentationItem* item);

    // Stores the description and makes its model when any field differs from
    // the current one (the Gaussian layout and the original model included).
    // The shadow model is made again from the shadow-model type.
    void setModelInfo(const BrdfModelInfo& info);

    // The SVBRDF in filter-and-operator form, owned by the caller; the
    // resources are shared, never copied. With upgrade the tree is converted
    // to requiredVersion(). Null when no parameter has data.
    wvf::resource::WvfRepresentationItem* createRepresentationItem(bool upgrade) const;
    // The cached item, rebuilt first when it is empty and build is set.
    wvf::resource::WvfRepresentationItem* representationItem(bool build);
    bool rebuildRepresentationItem();
    // The format version the SVBRDF needs (1.0.0 raised by its features).
    wvf::WvfVersion requiredVersion() const;

    // Creates or reuses the level textures of one parameter for a producer
    // that fills them; the resource of the parameter shares the vector (made
    // when absent or replace is set; a vector is entered only once). A
    // parameter outside 0 .. 21 raises std::out_of_range.
    TextureLevelsPtr& allocateParameterLevels(int parameter, int valueKind, const ColorSpecPtr& colorSpec,
                                              std::size_t levelCount, const double* sizeMM, int textureOrigin,
                                              const std::string& name, bool replace);
    // The same operation under its other name.
    TextureLevelsPtr& createParameterLevels(int parameter, int valueKind, const ColorSpecPtr& colorSpec,
                                            std::size_t levelCount, const double* sizeMM, int textureOrigin,
                                            const std::string& name, bool replace)
    {
        return allocateParameterLevels(parameter, valueKind, colorSpec, levelCount, sizeMM, textureOrigin, name,
                                       replace);
    }

    // resources[parameter]; std::out_of_range outside 0 .. 21.
    ResourcePtr& resourceAt(int parameter);
    const ResourcePtr& resourceAt(int parameter) const;
    // Largest physical width and height over the resources.
    void maxSizeMM(double out[2]) const;

    bool hasAlpha() const;
    bool hasClearcoat() const;
    bool hasDisplacement() const;
    bool hasSubsurfaceScattering() const;
    bool isGaussianModel() const;

    void setName(const std::wstring& name) { m_name = name; }
    const std::wstring& name() const noexcept { return m_name; }

    // Shadow models by type: 0 none, 1 PTM, 2 cosine lobes (2 lobes), 3
    // explicit diffuse 5 x 5, 4 explicit colour 5 x 5 with 3 channels; any
    // other type gives none.
    void setShadowModelType(int type);
    int shadowModelType() const noexcept { return m_shadowModelType; }

    // ---- shader data -------------------------------------------------------

    // How many texture records packShaderTextures fills for the target.
    int textureCount(int target) const;
    int shaderTextureCount(int target) const { return textureCount(target); }
    // Writes (inserts or replaces) the SVBRDF's uniforms.
    void collectShaderUniforms(int target, decode::ShaderParameterMap& parameters) const;
    // Fills texture record `index` of the target; may add uniforms. False,
    // with an error logged, for an index or target that names no texture.
    bool packShaderTextures(unsigned index, int target, decode::DecodedTexture& record, int textureOrigin,
                            decode::ShaderParameterMap& parameters) const;
    // The parameter as a float texture for the target, converted into the
    // colour spec and multiplied by its colour factor: `out`, or the
    // resource's own level texture when nothing had to change and no copy was
    // forced, or null.
    const utils::Texture<float>* convertParameterTexture(int target, int parameter, utils::Texture<float>* out,
                                                         int textureOrigin, std::size_t level, bool forceCopy,
                                                         const LevelDimensions* targetFormat,
                                                         const double* targetSizeMM) const;
    // convertParameterTexture, else the parameter's default values; never null.
    const utils::Texture<float>* parameterTextureOrDefault(int target, int parameter, utils::Texture<float>* out,
                                                           int textureOrigin, std::size_t level, bool forceCopy,
                                                           const LevelDimensions* targetFormat,
                                                           const double* targetSizeMM) const;

    // ---- CPU evaluation ------------------------------------------------------

    // The RGB reflectance at positionMM for the unit light and view
    // directions (local frame, z along the geometric normal), the diffuse part
    // weighted by the light's cosine; with alpha, the opacity (1 without an
    // alpha parameter). Unusable resources keep their starting values and
    // are warned about once per SVBRDF.
    void evaluate(float rgb[3], float* alpha, const float light[3], const float view[3], const double positionMM[2],
                  int textureOrigin, std::size_t level, bool filtered) const;
    // A new float texture of the parameter's data (no colour conversion, no
    // factor); empty when the parameter is absent or cannot be produced.
    std::shared_ptr<utils::Texture<float>> parameterTexture(int parameter, int textureOrigin, std::size_t level,
                                                            const LevelDimensions* targetFormat,
                                                            const double* targetSizeMM) const;
    // Level `level` of the parameter's data copied into `out`; null when the
    // slot is empty or the level cannot be produced.
    const utils::Texture<float>* parameterLevelTexture(std::size_t level, int parameter,
                                                       utils::Texture<float>* out) const;

    // ---- state ---------------------------------------------------------------

    std::shared_ptr<Model> model;
    BrdfModelInfo modelInfo;
    std::map<std::string, TextureLevelsPtr> parameterLevels;
    std::vector<ResourcePtr> resources;
    ResourcePtr diffuseColorFactor;
    ResourcePtr specularColorFactor;
    double defaultSizeMM[2] = {0.0, 0.0};
    float normalExaggeration = 0.0f;
    bool clearcoatNoRefraction = false;
    // Set once evaluate has warned about unusable resources.
    mutable std::atomic<bool> warnedInvalidResources{false};
    ColorSpecPtr colorSpec;
    std::shared_ptr<wvf::resource::WvfRepresentationItem> cachedItem;
    float subsurfaceScatteringUnitScale = 1.0f;
    std::shared_ptr<SVBRDFShadowModel> shadowModel;

private:
    struct ColorMatrices;
    // Completes an incomplete colour spec from the colour resources and
    // adapts it to the representation's example spectra.
    void chooseColorSpec(wvf::WvfRepresentationNode* node);
    const ColorMatrices& colorMatrices() const;

    std::wstring m_name;
    int m_shadowModelType = 0;
    // The colour matrices of the four colour inputs for the current colour
    // spec; read without a lock, replaced under m_colorMutex when a key
    // changes. Replaced tables stay alive until clear or destruction, so a
    // reader never sees a freed one.
    mutable std::atomic<const ColorMatrices*> m_colorMatrices{nullptr};
    mutable std::vector<std::unique_ptr<const ColorMatrices>> m_colorMatrixTables;
    mutable std::mutex m_colorMutex;
};

// The record name of a parameter's texture for target 0 ("DiffuseColor",
// "Normal", "SpecularLobe", ...).
std::string parameterShortName(int parameter);

// Packs the channels of the textures (null entries count 0) into four-channel
// half layers of width x height: global channel c goes to layer c / 4,
// component c % 4; unused components are 0.
void packChannelsHalf(std::size_t width, std::size_t height, const std::vector<const utils::Texture<float>*>& textures,
                      utils::Texture<half>& out);

} // namespace LUMERIX::brdf
