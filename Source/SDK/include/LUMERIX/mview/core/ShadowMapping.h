#pragma once
// Shadows through depth maps rendered from the lights. One technique per
// light kind makes the maps of its lights (a 2-D orthographic depth map per
// directional light, a depth cube map per point light rendered in one pass
// through a layered geometry stage, a 2-D perspective depth map per spot
// light), renders the scene's shadow casters into them, writes the GLSL
// declarations and the lookup function that materials call, and hands the
// maps to a linked program.
//
// Every operation needs the GL context current on the calling thread; maps
// and techniques are GL objects and must be destroyed with that context
// current too. The lookups filter with eight Poisson-disk samples and a
// slope-dependent depth bias.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: a map's destructor deletes its texture, a technique's its frame
// buffer and shader stages.

#include <LUMERIX/mview/GeoDefs.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <base/Matrix.h>
#include <base/SizeT.h>
#include <base/Vector.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::mview {

class Camera;
class Light;
class Material;

// A depth map of one light. Matrices are stored row after row.
class ShadowMap {
public:
    ShadowMap();
    virtual ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    virtual unsigned int getTexture() const noexcept { return texture; }

    // World point to map texture coordinates and depth in [0, 1] (directional
    // and spot maps, set by each rendering); identity otherwise.
    base::Matrix44f matrix;
    unsigned int texture = 0;
    // The light camera's clipping distances of the last rendering.
    float zNear = 0.0f;
    float zFar = 0.0f;
};

// resolution x resolution depth texture, compared in the sampler.
class DirLightShadowMap : public ShadowMap {
public:
    DirLightShadowMap(unsigned int resolution, unsigned int internalFormat);
};

// Six resolution x resolution depth faces; the lookup compares itself.
class PointLightShadowMap : public ShadowMap {
public:
    PointLightShadowMap(unsigned int resolution, unsigned int internalFormat);
};

// As the directional map, clamped to a white border.
class SpotLightShadowMap : public ShadowMap {
public:
    SpotLightShadowMap(unsigned int resolution, unsigned int internalFormat);
    // 2 zNear tan(horizontal field of view / 2) of the last rendering.
    float nearPlaneWidth = 0.0f;
};

// Returns the program to draw a material's object with into a shadow map.
using ShadowProgramSelector = std::function<GLSLShaderProgram&(Material*)>;
// Draws every shadow caster once with the selected program into a target of
// the given size.
using ShadowDrawFunction = std::function<void(ShadowProgramSelector&, const base::SizeT<unsigned int>&)>;

class ShadowMappingTechnique : public GeoDefs {
public:
    // Generates the technique's frame buffer ("Create framebuffer for shadow
    // mapping").
    explicit ShadowMappingTechnique(unsigned int resolution);
    virtual ~ShadowMappingTechnique();
    ShadowMappingTechnique(const ShadowMappingTechnique&) = delete;
    ShadowMappingTechnique& operator=(const ShadowMappingTechnique&) = delete;

    // A new map of the technique's kind with the technique's resolution.
    virtual std::shared_ptr<ShadowMap> createShadowMap() = 0;
    // Renders the casters into `map` as `light` sees them within `box`. A
    // light or map of another kind is ignored.
    virtual void renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box,
                                  const std::shared_ptr<Light>& light, const std::shared_ptr<ShadowMap>& map) = 0;
    // (lookup function name, GLSL text defining it and its uniforms) for the
    // scene's maps of this kind in the scene's order; the text is a stub
    // returning 1 without maps.
    virtual std::pair<std::string, std::string> shaderCode(const std::vector<ShadowMap*>& maps) = 0;
    // Binds the maps to consecutive units from `nextTextureUnit` in the bound
    // `program`, sets the technique's uniform arrays, advances the unit.
    virtual void setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program,
                             int& nextTextureUnit) = 0;

    unsigned int resolution() const noexcept { return m_resolution; }
    unsigned int framebuffer() const noexcept { return m_framebuffer; }

protected:
    unsigned int m_resolution;
    unsigned int m_framebuffer = 0;
    // The fragment stage of shadow programs of materials that bring none.
    GLSLShader m_depthFragmentShader;
};

class BasicDirLightShadowMapping : public ShadowMappingTechnique {
public:
    explicit BasicDirLightShadowMapping(unsigned int resolution);
    std::shared_ptr<ShadowMap> createShadowMap() override;
    void renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box, const std::shared_ptr<Light>& light,
                          const std::shared_ptr<ShadowMap>& map) override;
    std::pair<std::string, std::string> shaderCode(const std::vector<ShadowMap*>& maps) override;
    void setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program, int& nextTextureUnit) override;

    // The light's view-projection (without the texture bias) over `box` for a
    // light in direction `towardsLight`.
    static base::Matrix44f viewProjection(const base::Vector3f& towardsLight, const BoundingBox& box);
};

class BasicPointLightShadowMapping : public ShadowMappingTechnique {
public:
    explicit BasicPointLightShadowMapping(unsigned int resolution);
    ~BasicPointLightShadowMapping() override;
    std::shared_ptr<ShadowMap> createShadowMap() override;
    void renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box, const std::shared_ptr<Light>& light,
                          const std::shared_ptr<ShadowMap>& map) override;
    std::pair<std::string, std::string> shaderCode(const std::vector<ShadowMap*>& maps) override;
    void setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program, int& nextTextureUnit) override;

    // The cube camera of a light at `position` over `box`: near and far
    // distances from the box, both fields of view pi/2.
    static Camera lightCamera(const base::Vector3f& position, const BoundingBox& box, unsigned int resolution);
    // The layered geometry stage that draws each triangle into all six faces.
    static const char* layerGeometrySource();

    const GLSLShader& layerGeometryShader() const noexcept { return m_layerGeometryShader; }

private:
    GLSLShader m_layerGeometryShader;
};

class BasicSpotLightShadowMapping : public ShadowMappingTechnique {
public:
    explicit BasicSpotLightShadowMapping(unsigned int resolution);
    std::shared_ptr<ShadowMap> createShadowMap() override;
    void renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box, const std::shared_ptr<Light>& light,
                          const std::shared_ptr<ShadowMap>& map) override;
    std::pair<std::string, std::string> shaderCode(const std::vector<ShadowMap*>& maps) override;
    void setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program, int& nextTextureUnit) override;
};

// The texture bias: scale by 0.5 after a translation by (1, 1, 1).
const base::Matrix44f& shadowBiasMatrix();

} // namespace LUMERIX::mview
