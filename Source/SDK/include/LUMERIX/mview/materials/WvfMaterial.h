#pragma once
// The material of a Wvf file: one representation of one material, decoded by
// the flat decoding interface's CPU decoder (evaluation, preview, size,
// transparency) and texture decoder (textures, uniforms, GLSL). SVBRDFs with
// a Ward or GGX specular model can first be refitted as Gaussian lobes for
// high-gloss rendering. A representation without texture decoder is shown
// through a DiffuseMaterial of its CPU preview, the fallback, to which the GL
// operations are forwarded. Registered under the class key "WVF".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the fallback material deletes its own names in its unprepareGL.

#include <LUMERIX/mview/materials/GLSLMaterial.h>
#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace wvf::decoding::v1_5 {
class CPUDecoder;
class TextureDecoder;
struct RepresentationHandleTag;
using RepresentationHandle = RepresentationHandleTag*;
} // namespace wvf::decoding::v1_5

namespace wvf::resource {
class ColorSpec;
class WvfMaterialItem;
struct ReflectanceSpectra;
class WvfRepresentationItem;
} // namespace wvf::resource

namespace LUMERIX::mview {

class DiffuseMaterial;

class WvfMaterial : public GLSLMaterial {
public:
    WvfMaterial();
    ~WvfMaterial() override;

    // The registry's creator.
    static Material* create();
    // Registers "WVF" with the material registry.
    static void registerClass();

    // Opens the file read-only and picks the material (`name`, or the file's
    // first one when empty) and its representation numbered `index` (the
    // preferred one when the index is negative or names none). The file is
    // closed before the call returns, also when it throws. Throws
    // std::runtime_error when the file cannot be opened or has no usable
    // representation ("Cannot load " + path), when the material or
    // representation is missing ("Material/Representation <name>/-1 not
    // found or not supported") and when the first material has no name.
    // Before the file is opened, the installed file check (if any) is asked
    // with the same arguments: a file it refuses is never opened here, and
    // load throws "Cannot load " + path; what the check throws leaves load
    // as it is.
    void load(const std::wstring& path, const std::string& name, int index, utils::ProgressListener* progress,
              bool useGaussianHighGloss);
    // Whether this process may read a material file for load(): the
    // application installs a check of unknown files made in another process
    // (the engine cannot call up into it). Null, the default: every file.
    // `progress` is the load's own (may be null): a check that finds it
    // canceled ends early and refuses, so that a stop need not wait for it.
    // A check may throw instead of refusing (a file it could not check):
    // load, and readBlock through it, pass that exception on unchanged.
    using FileCheck = bool (*)(const std::wstring& path, const std::string& name, int index,
                               bool useGaussianHighGloss, utils::ProgressListener* progress);
    static void setFileCheck(FileCheck check) noexcept;
    static FileCheck fileCheck() noexcept;
    // From a representation item held in memory; true when a texture decoder
    // exists afterwards. A null item changes nothing.
    bool loadFromMaterialItem(const wvf::resource::WvfRepresentationItem* item, const std::string& name,
                              bool useGaussianHighGloss);

    // The scene-file block: the base block (version 4), the Wvf block version
    // 1, the material name, the representation index, and the whole source
    // file (u64 size, one compressed block). A material without a source file
    // on disk first writes its material item (or the item of its SVBRDF CPU
    // decoder) into a temporary Wvf file that it owns; otherwise
    // "Material cannot be saved!". A source of 4 GiB or more throws "Block too
    // large" before it is read.
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    // Reads the block (base block versions 1 to 4) and restores the carried
    // file into a new temporary file that the material owns, then loads it
    // with Gaussian high-gloss rendering. The stored size is refused before
    // anything is allocated or written when it is 0, above 1032 times the
    // bytes the stream still holds or above embeddedFileLimit() ("Scenefile
    // corrupt: Invalid block size while reading Wvf material.").
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;

    // Creates a new empty file, exclusively and without following links, in
    // the process's private temporary folder (mode 0700) and returns its
    // path. Its name is "tmp_" + the first valid of: the name, its stem, the
    // name without forbidden characters and surrounding blanks or trailing
    // dots; when that name is taken, "_2", "_3", ... follow it. Throws
    // "temporary file could not be created".
    static std::wstring makeTemporaryFilePath(const std::wstring& name);
    // The folder of those files, created on first use.
    static std::wstring temporaryFolder();
    // The largest embedded file a scene file may restore (2 GiB unless set).
    static std::uint64_t embeddedFileLimit() noexcept;
    static void setEmbeddedFileLimit(std::uint64_t bytes) noexcept;

    // Shares the decoders and the colour specification; copies the fallback.
    // The clone never owns the source file.
    Material* clone() const override;
    bool keepsTextureOrientation() const override { return true; }
    void renderPreview(utils::Texture<float>& image, utils::Texture<float>& alpha, float width,
                       float height) override;
    bool isTransparent() const override { return transparent; }
    bool isOpaque() const override { return true; }
    bool isWvfBased() const override { return true; }
    // True when one of the decoder's textures is the sampler "displacementTex".
    bool hasDisplacementMap() const override;
    float getDisplacementOffset() const override { return displacementOffset; }
    bool displacementModifiesNormals() const override { return false; }
    // The colour specification of the decoded data (shared, not copied).
    std::shared_ptr<const wvf::resource::ColorSpec> createColorTransform() const override { return colorSpec; }
    // From the colour specification on the scene's wavelengths: its
    // channels-to-spectrum matrix, and the transpose of its
    // spectrum-to-channels matrix; from the example spectra resampled onto
    // them. Computed once per load; without a specification (or spectra) the
    // cache as it is.
    const DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) override;
    const DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene) override;
    const DenseMatrix& spectralMatrix(const Scene& scene) override;

    // Forwarded to the fallback material when there is one and no texture
    // decoder. With a texture decoder: prePrepareGL asks the scene for the
    // prefiltered environment maps the decoder's code reads (with environment
    // lighting on) and makes the CPU copies of its textures; prepareGL takes
    // its uniform values into `properties` and creates the textures in GL;
    // bind blends a transparent material and binds uniforms, textures (no
    // mipmapped minification on objects with fixed texture coordinates) and
    // environment maps; setDrawUniforms gives another program (a shadow
    // pass's) the uniforms and textures; unprepareGL frees the textures (GL
    // objects and CPU copies) and the program. Nothing without either.
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void release(TriangleMeshObject& object, Scene& scene) override;
    using GLSLMaterial::release;
    void unprepareGL() override;
    void setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                         const base::SizeT<unsigned int>& size, int& nextTextureUnit) override;

    // With a texture decoder: the standard material vertex text, and the
    // decoder's fragment code with an entry point that calls its shade_btf
    // (with alpha compositing, the colour and coverage composited for the
    // engine's blending). Else the fallback's texts while it draws for this
    // material; empty otherwise.
    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;
    // The SVBRDF texture decoder's second text, the fragment stage of the
    // shadow-pass programs; empty for other decoders.
    std::string extraShaderSource(const RenderSettings& settings, Scene& scene) override;

    // The CPU decoder's evaluation (it takes the light direction first);
    // nothing is written without one. The mode is not used.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    // The fallback of the current load, or null.
    const std::shared_ptr<DiffuseMaterial>& fallback() const noexcept { return fallbackMaterial; }

    std::shared_ptr<wvf::decoding::v1_5::CPUDecoder> cpuDecoder;
    std::shared_ptr<wvf::decoding::v1_5::TextureDecoder> textureDecoder;
    std::shared_ptr<DiffuseMaterial> fallbackMaterial;
    std::string materialName;
    int representationIndex = 0;
    bool transparent = false;
    std::shared_ptr<const wvf::resource::ColorSpec> colorSpec;
    // The example reflectance spectra of the representation's material
    // (empty when it has none); read once per load and shared with clones.
    std::shared_ptr<const wvf::resource::ReflectanceSpectra> exampleSpectra;
    std::wstring sourcePath;
    bool ownsSourceFile = false;
    // A copy of the material item loadFromMaterialItem was given (through its
    // representation's parent), or the item built for saving.
    std::shared_ptr<wvf::resource::WvfMaterialItem> materialItem;
    float displacementOffset = 0.0f;
    // One per decoder texture, in decoder order, each in glTextures.
    std::vector<std::unique_ptr<GLTexture>> textures;
    std::vector<std::string> samplerNames;
    PropertyMap properties;

private:
    // Writes the material's Wvf file when it has none on disk (writeBlock).
    void ensureSourceFile();
    void removeOwnedSourceFile();
    void prepareTextures(bool createInGL);
    void ensureTexture(int index, GLTexture& texture, std::string& name, bool createInGL);
    void loadTexture(int index, GLTexture& texture, std::string& name);
    void setupFromRepresentation(wvf::decoding::v1_5::RepresentationHandle representation,
                                 utils::ProgressListener* progress, bool useGaussianHighGloss);
    bool prepareGaussianHighGloss(wvf::decoding::v1_5::RepresentationHandle representation,
                                  utils::ProgressListener* progress);
    // The scene's prefiltered maps the decoder's code reads under these
    // settings, computed or taken from the scene's cache.
    void prepareEnvironments(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress);
    void bindTextures(GLSLShaderProgram& target, bool fixedTexCoords, int& nextTextureUnit);
    void bindTexture(GLSLShaderProgram& target, const std::string& name, int index, int& nextTextureUnit,
                     bool fixedTexCoords);
    void bindEnvironments(Scene& scene, int& nextTextureUnit);
    void makeFallback();
    void forgetColorMatrices();
    // The fallback when it draws for this material.
    DiffuseMaterial* drawingFallback() const;
};

} // namespace LUMERIX::mview
