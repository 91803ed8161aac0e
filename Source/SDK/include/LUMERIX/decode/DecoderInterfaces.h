#pragma once
// The three kinds of decoder a renderer works with, as abstract interfaces of
// the material file decoding interface:
//   - a CPU decoder evaluates colour and alpha of a representation for given
//     light and view directions at a surface point, and renders images and
//     previews from that;
//   - a texture decoder turns the representation into GPU textures, shader
//     uniforms and GLSL source;
//   - a sampler draws light directions for importance sampling.
//
// Conventions shared by every slot:
//   - directions are unit 3-vectors in the surface frame, z along the normal;
//     the light direction comes before the view direction;
//   - texture coordinates count material repeats: (0, 0) to (1, 1) spans the
//     representation's width and height in millimetres;
//   - colours have 3 channels; alpha outputs may be null.
//
// Life cycle: a decoder is made empty by a registry (DecoderRegistry.h), then
// exactly one initialisation slot is called (CPU: initFromWvf or
// initFromRepresentationItem; texture: initFromCPUDecoder, else initFromWvf,
// or initFromRepresentationItem). The other slots are used only after it
// returned true; a decoder whose initialisation failed is destroyed at once.
// Before initialisation the getters return the initial values of DecoderBase.
// The owner destroys a decoder through the interface's virtual destructor.
//
// Threads: one decoder does not serve concurrent calls.

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <boost/numeric/ublas/fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace wvf {
class WvfRepresentationNode;
namespace resource {
class ColorSpec;
class WvfRepresentationItem;
} // namespace resource
} // namespace wvf

namespace wvf::decoding::v1_5::detail {

// The dense row-major float matrix of BRDF tables.
using BrdfTable = boost::numeric::ublas::matrix<float>;

class CPUDecoderInterface {
public:
    virtual ~CPUDecoderInterface() = default;

    // Writes 3 floats to rgb and, when alpha is not null, one float to alpha.
    virtual void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                      const float uv[2]) = 0;
    // An image of the stored texture for one lamp and camera of the
    // measurement geometry. Parameter keys are compared without regard to case.
    virtual bool computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters) = 0;
    // A preview of a flat patch of sizeMM (width, height) under a point light,
    // sizePixels (width, height) pixels; previewOrigin is the texture origin
    // index (0 first row at the top, 1 at the bottom) of the output.
    virtual void computePreviewImage(LUMERIX::decode::PixelOutput rgb, LUMERIX::decode::PixelOutput alpha,
                                     const int sizePixels[2], const float sizeMM[2], int previewOrigin) = 0;
    // The layout of generateBrdfTable's table.
    virtual void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH,
                                    int& numSamples) = 0;
    virtual void generateBrdfTable(BrdfTable& table) = 0;
    virtual std::int64_t getWidthPixels() = 0;
    virtual std::int64_t getHeightPixels() = 0;
    virtual float getWidthMM() = 0;
    virtual float getHeightMM() = 0;
    virtual bool hasTransparency() = 0;
    virtual const std::string& getTargetColorSpaceString() = 0;
    virtual std::shared_ptr<const wvf::resource::ColorSpec> getTargetColorSpec() = 0;
    // 0 top left, 1 bottom left, -1 before initialisation.
    virtual int getTextureOrigin() = 0;
    virtual bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                             int textureOrigin) = 0;
    virtual bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                            const std::string& targetColorSpace, int textureOrigin) = 0;
};

class TextureDecoderInterface {
public:
    virtual ~TextureDecoderInterface() = default;

    // Replaces the contents of `out` with a copy of the decoder's uniforms
    // (nothing happens when `out` is that map itself).
    virtual void getProperties(LUMERIX::decode::ShaderParameterMap& out) = 0;
    virtual int getNumTextures() = 0;
    // Index outside 0 .. count - 1: std::invalid_argument "index out of range".
    virtual LUMERIX::decode::DecodedTexture& getTexture(int index) = 0;
    virtual const LUMERIX::decode::DecodedTexture& getTexture(int index) const = 0;
    // The GLSL text the rendering engine splices into the material's shader.
    virtual std::string getShaderSource() = 0;
    // Extra shader code the engine adds (empty for most families).
    virtual std::string getExtraShaderSource() = 0;
    virtual std::int64_t getWidthPixels() = 0;
    virtual std::int64_t getHeightPixels() = 0;
    virtual float getWidthMM() = 0;
    virtual float getHeightMM() = 0;
    virtual const std::string& getTargetColorSpaceString() = 0;
    virtual std::shared_ptr<const wvf::resource::ColorSpec> getTargetColorSpec() = 0;
    virtual int getTextureOrigin() = 0;
    // 1 desktop OpenGL, 2 WebGL, 3 iOS; 0 before initialisation.
    virtual int getTargetSystem() = 0;
    virtual bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                             int textureOrigin, int targetSystem) = 0;
    // Reuses what a CPU decoder of the same node has loaded; false when the
    // family cannot.
    virtual bool initFromCPUDecoder(wvf::WvfRepresentationNode* node, CPUDecoderInterface* source,
                                    int targetSystem) = 0;
    virtual bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                            const std::string& targetColorSpace, int textureOrigin,
                                            int targetSystem) = 0;
};

class SamplerInterface {
public:
    virtual ~SamplerInterface() = default;

    // Draws a light direction for the view direction from three uniform
    // random numbers in [0, 1) and returns its density. `cache` may be null.
    virtual float sample(const float random[3], const float viewDirection[3], const float uv[2],
                         float lightDirection[3], float* cache) = 0;
    // The sampling density of the pair.
    virtual float pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2],
                      float* cache) = 0;
    // Reads the representation's sampler node when it is of this sampler's kind.
    virtual bool initFromWvf(wvf::WvfRepresentationNode* node) = 0;
    // Builds the sampler from a CPU decoder; `node` may be null, otherwise the
    // result is also stored below it.
    virtual bool initFromCPUDecoder(wvf::WvfRepresentationNode* node, CPUDecoderInterface* source) = 0;
};

} // namespace wvf::decoding::v1_5::detail
