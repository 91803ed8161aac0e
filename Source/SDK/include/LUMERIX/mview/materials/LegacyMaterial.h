#pragma once
// Materials of measurements in the older file formats (BTF files, legacy
// SVBRDF files, legacy car paint files). A LegacyMaterial decodes nothing
// itself: it owns a legacy decoder (shared with its clones), turns the
// decoder's textures, uniform values and GLSL into GL textures, uniforms and
// a fragment stage, evaluates on the CPU through the decoder, and carries the
// whole source file in scene files, restored into a temporary file of its own
// when read. BTFMaterial ("BTF") adds the prefiltered environment maps that a
// legacy SVBRDF decoder with prefiltered environment lighting reads.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL deletes the textures' GL names (the CPU copies stay).

#include <LUMERIX/mview/materials/GLSLMaterial.h>
#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::legacy::btfdecode {
class BtfInterfaceSimple;
}

namespace LUMERIX::mview {

class LegacyMaterial : public GLSLMaterial {
public:
    LegacyMaterial();
    // Deletes the temporary file the material restored (not a clone's).
    ~LegacyMaterial() override;

    // Drops the current decoder, names the material after the file (its last
    // component, extension included) and opens the file with the first legacy
    // decoder that reads it; std::runtime_error "Cannot load " + path when
    // none does (the material is then left without decoder). A temporary
    // file the material restored before is deleted; the loaded file is never
    // the material's to delete.
    void loadFile(const std::wstring& path);
    // Takes the physical size and the colour meta data from the decoder and
    // switches a legacy SVBRDF decoder's texture caching off.
    virtual void initFromDecoder();

    // The Material block, then the whole source file: u64 size and one
    // compressed block. A source file that is gone fails with the file
    // system's error after the Material block.
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    // Restores the carried file into a new file of the private temporary
    // folder, which the material owns, and opens it. A stored size of 0,
    // above the embedded-file limit or beyond what the rest of the stream can
    // inflate to throws "Scenefile corrupt: Invalid block size while reading
    // legacy material." before anything is written.
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;

    // With a decoder: prePrepareGL makes the CPU copies of the textures and
    // takes the decoder's uniform values; prepareGL creates the textures in GL
    // and assembles the program; bind sets both uniform maps and binds the
    // textures (no mipmapped minification on objects with fixed texture
    // coordinates); unprepareGL deletes the GL names, keeping the CPU copies.
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void unprepareGL() override;
    // The decoder's evaluation, which takes the light direction first;
    // nothing is written without a decoder.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    // The standard material vertex text; the decoder's fragment code and an
    // entry point that calls its shade_btf (empty without a decoder).
    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    std::shared_ptr<legacy::btfdecode::BtfInterfaceSimple> decoder;
    std::wstring sourcePath;
    // The file at sourcePath was written by readBlock and goes with the
    // material.
    bool ownsTemporaryFile = false;
    PropertyMap shaderParameters;
    PropertyMap textureParameters;
    // One per decoder texture, in decoder order, each in glTextures.
    std::vector<std::unique_ptr<GLTexture>> legacyTextures;
    std::vector<std::string> samplerNames;

protected:
    // The decoder, path and ownership of a clone: shared, copied, false.
    void copyLegacyTo(LegacyMaterial& target) const;
    // Deletes the owned temporary file, if any.
    void removeTemporaryFile() noexcept;

private:
    void loadTextures(bool createInGL);
    void ensureTexture(std::size_t index, bool createInGL);
    void loadTexture(std::size_t index);
    void bindTexture(std::size_t index, bool fixedTexCoords, int& nextTextureUnit);
};

class BTFMaterial : public LegacyMaterial {
public:
    BTFMaterial();
    ~BTFMaterial() override;

    // The registry's creator: a material without decoder.
    static Material* create();
    // Shares the decoder; the clone never owns the temporary file.
    Material* clone() const override;
    // With a legacy SVBRDF decoder that uses prefiltered environment maps:
    // asks the scene for its diffuse (kind 1) and Gaussian (kind 0) maps, and
    // binds them as "env_diffuse" and "env_gauss". A kind the scene never
    // prepared makes the bind throw "Prefiltered environment map %d
    // requested, but it was not prepared".
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;

private:
    bool usesPrefilteredMaps() const;
};

// Registers "BTF" with the material registry.
void registerBTFMaterial();

} // namespace LUMERIX::mview
