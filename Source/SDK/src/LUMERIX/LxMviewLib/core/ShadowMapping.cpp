/*
 * Renders depth textures from the view of directional, point and spot lights and writes the GLSL
 * functions that look them up. For each map, renderShadowMaps fits a projection to the casters'
 * box, stores the matrix or the near and far planes in the map, and draws through a selector that
 * picks each material's shadow program. shaderCode and setUniforms form a pair: one declares
 * arrays for a number of maps, the other fills them, so both need the same list in the same order.
 * All of it needs a current GL context, and a technique's passes share its one frame buffer.
 */
#include <LUMERIX/mview/core/ShadowMapping.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/materials/GLSLMaterial.h>
#include <LUMERIX/mview/utils/GLError.h>

#include <LUMERIX/utils/Matrix4.h>

#include "../utils/GLNames.h"
#include "../utils/GLScopes.h"

#include <base/Logging.h>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include <glsl/PointShadowLayers.glsl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace LUMERIX::mview {

namespace {

using base::Matrix44f;
using base::Vector3f;

constexpr float kPi = base::kPiF;

void logDebug(const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(base::logging::SeverityLevel::debug))
        logger.push(static_cast<int>(base::logging::SeverityLevel::debug), text);
}

// Returns a times b, so the right-hand factor acts first on a point: product(P, V) applies the
// view and then the projection.
Matrix44f product(const Matrix44f& a, const Matrix44f& b)
{
    Matrix44f out;
    utils::multiplyMatrix4(out, a, b);
    return out;
}

// Copies the values in storage order without transposing; the uniform calls that take the result
// ask for the transposition through their last argument.
std::array<float, 16> toArray(const Matrix44f& m)
{
    std::array<float, 16> out{};
    std::copy(m.data(), m.data() + 16, out.begin());
    return out;
}

float largestAbs(const Vector3f& v) { return std::max(std::fabs(v[0]), std::max(std::fabs(v[1]), std::fabs(v[2]))); }

// The faces count as inside, so a light lying exactly on the box is treated like one within it and
// gets the near plane derived from the far one.
bool inside(const Vector3f& p, const BoundingBox& box)
{
    for (int i = 0; i < 3; ++i)
        if (p[i] < box.min[i] || p[i] > box.max[i])
            return false;
    return true;
}

// Normalised, or unchanged when of length 0.
Vector3f normalizedOrSame(const Vector3f& v)
{
    const float length = v.length();
    return length == 0.0f ? v : v * (1.0f / length);
}

// Faces run in GL's cube map order, +X, -X, +Y, -Y, +Z, -Z, with the up vectors that cube map
// lookups expect; another orientation would store the image mirrored or turned. Face 0 looks along
// (1,0,0) with up (0,-1,0), which gives the right vector (0,0,-1).
void setFaceOrientation(Camera& camera, int face)
{
    static const float views[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float ups[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    camera.viewDirection = Vector3f(views[face][0], views[face][1], views[face][2]);
    camera.upVector = Vector3f(ups[face][0], ups[face][1], ups[face][2]);
    camera.rightVector = normalizedOrSame(base::cross(camera.viewDirection, camera.upVector));
}

// The state every pass saves and gives back on every way out: pushed
// attributes, the frame buffer binding and the draw buffer. A restore that GL
// refuses on the normal way out is reported by checkRestored.
struct PassFrame {
    // Reading the error here discards one left by earlier code, so that the checks of the pass do
    // not report it as their own. The frame buffer member comes after the attributes and is
    // therefore restored before they are popped.
    explicit PassFrame(GLbitfield attributes) : attributes(attributes) { glGetError(); }
    gl::AttribScope attributes;
    gl::FramebufferScope framebuffer{gl::FramebufferScope::Saves::BindingAndDrawBuffer};
};

// To be called after the PassFrame has gone out of scope, since only its destructor does the
// restoring.
void checkRestored() { checkGLError("Set frame buffer and draw buffer back to original values"); }

void bindTechniqueFramebuffer(GLuint framebuffer)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    checkGLError("Bind frame buffer for shadow map rendering");
}

// The frame buffer carries a depth attachment only, so there is no colour image for fragments to
// go to.
void drawBufferNone()
{
    glDrawBuffer(GL_NONE);
    checkGLError("Set draw buffer to none");
}

// The offset moves stored depths away from the light, which keeps a lit surface from shadowing
// itself. Culling is off so that open or single-sided meshes cast shadows from either side.
void casterState(float factor, float units, unsigned int resolution)
{
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(factor, units);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, GLsizei(resolution), GLsizei(resolution));
}

// Links a material's shadow program on first use and sets the uniforms of
// the light's view.
GLSLShaderProgram& selectProgram(Material* material, int type, GLSLShader& depthFragment, GLSLShader* layers,
                                 const char* linkText)
{
    // A null material ends up here too, because the cast of a null pointer yields null.
    auto* glsl = dynamic_cast<GLSLMaterial*>(material);
    if (!glsl)
        throw std::runtime_error("No GLSL material");
    GLSLShaderProgram& program = glsl->getShadowProgram(type);
    if (program.programId() == 0) {
        // The empty depth shader steps in only when the material has no shadow fragment source of
        // its own; a material with one can, for example, discard fragments. The choice is made at
        // the first link and stays for as long as the program remains linked.
        if (glsl->shadowFragmentShader.source.empty())
            program.setFragmentShader(&depthFragment);
        if (layers)
            program.setGeometryShader(layers);
        std::string report;
        program.link(report);
        logDebug(std::string(linkText) + report);
    }
    // Bound before it is returned, so that the selectors can set the uniforms of their light on it
    // straight away.
    program.bind();
    return program;
}

// The depth pass of point and spot lights into a depth texture (a cube map
// is cleared and drawn as all six layers at once). Everything pushed is
// popped again, also when drawing throws.
void renderDepthPass(GLuint framebuffer, GLuint depthTexture, const char* attachError, unsigned int resolution,
                     const ShadowDrawFunction& draw, ShadowProgramSelector selector)
{
    {
        // The inner block ends before checkRestored, so that the check sees the state after all
        // scopes have restored it.
        PassFrame frame(GL_ALL_ATTRIB_BITS);
        bindTechniqueFramebuffer(framebuffer);
        drawBufferNone();
        casterState(1.1f, 4.0f, resolution);
        // Declared after the frame, so the texture is detached while the technique's frame buffer
        // is still bound.
        gl::FramebufferTextureScope depth(GL_DEPTH_ATTACHMENT, depthTexture, attachError);
        // glClear obeys the depth mask; with depth writes left off by an earlier draw, the old
        // shadows would stay in the texture.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        draw(selector, base::SizeT<unsigned int>(resolution, resolution));
        glEnable(GL_CULL_FACE);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    checkRestored();
}

// Shared by the stubs and the three real functions, so that the calling code looks the same
// whether or not a type has maps. A change here must fit the body of each of them.
const char* const kSignatureTail =
    "(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float fLightSize)";

// 1.0 means fully lit. The stub also avoids declaring uniform arrays of length 0, which GLSL does
// not allow.
std::string stub(const char* name)
{
    return std::string("float ") + name + kSignatureTail + " { return 1.0; }\n";
}

const char* const kSlopeBias = "    float sb = clamp(0.02 * tan(acos(clamp(fDotNL, -1.0, 1.0))), 0.002, 0.04);\n";

// A null map yields the name 0 instead of being left out, so that each name keeps the index of its
// map in the shader array.
std::vector<unsigned int> textureNames(const std::vector<ShadowMap*>& maps)
{
    std::vector<unsigned int> names;
    names.reserve(maps.size());
    for (const ShadowMap* map : maps)
        names.push_back(map ? map->getTexture() : 0u);
    return names;
}

// The name is set to 0 afterwards, so a second call does nothing.
void deleteTexture(unsigned int& texture) noexcept
{
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

// Creates a square depth texture without content for shadow comparison. The wrap mode decides what
// lookups beyond the edge read, and only the border mode gets a border colour.
void make2DDepthTexture(unsigned int& texture, unsigned int resolution, unsigned int internalFormat, GLint wrap)
{
    glGetError();
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texture);
    checkGLError("Create shadow texture");
    // Holds the new name while the checks below may throw; release() at the end hands it over once
    // everything has succeeded.
    gl::NewTextureName made(texture);
    glActiveTexture(GL_TEXTURE0);
    {
        gl::TextureBindingScope binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture);
        checkGLError("Bind shadow texture");
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(resolution), GLsizei(resolution), 0,
                     GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        checkGLError("Create shadow texture image");
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        if (wrap == GL_CLAMP_TO_BORDER) {
            // White reads as depth 1.0, the far plane, so points outside the map compare as lit.
            const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
        }
        // Needed for sampler2DShadow: a lookup returns 1 where the reference depth is at most the
        // stored one. With linear filtering, neighbouring comparisons are blended, which softens
        // the edge a little.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        checkGLError("Set shadow texture parameters");
    }
    made.release();
}

} // namespace

// Maps clip coordinates from -1..1 to the 0..1 of texture lookups: -1 becomes 0, 0 becomes 0.5 and
// 1 stays 1. The offset stands in the last column and so scales with w, which lets the matrix be
// applied before the perspective division.
const Matrix44f& shadowBiasMatrix()
{
    static const Matrix44f bias = [] {
        Matrix44f m;
        for (int i = 0; i < 3; ++i) {
            m(i, i) = 0.5f;
            m(i, 3) = 0.5f;
        }
        m(3, 3) = 1.0f;
        return m;
    }();
    return bias;
}

ShadowMap::ShadowMap() : matrix(Matrix44f::identity()) {}

ShadowMap::~ShadowMap()
{
    // Deleting a name requires the context that owns it, so the check is made only when there is a
    // name to delete.
    if (texture != 0)
        gl::checkContextForDelete("ShadowMap");
    deleteTexture(texture);
}

DirLightShadowMap::DirLightShadowMap(unsigned int resolution, unsigned int internalFormat)
{
    make2DDepthTexture(texture, resolution, internalFormat, GL_CLAMP);
}

// A border instead of clamping, because points outside the cone's map would otherwise repeat the
// depths at its edge and cast streaks of shadow.
SpotLightShadowMap::SpotLightShadowMap(unsigned int resolution, unsigned int internalFormat)
{
    make2DDepthTexture(texture, resolution, internalFormat, GL_CLAMP_TO_BORDER);
}

// Builds a depth cube map with one image per face. No comparison mode is set, because the point
// light shader reads the raw depth and compares it itself.
PointLightShadowMap::PointLightShadowMap(unsigned int resolution, unsigned int internalFormat)
{
    glGetError();
    gl::CapabilityScope cubeMaps(GL_TEXTURE_CUBE_MAP, true);
    checkGLError("Cannot enable cube map texturing");
    glGenTextures(1, &texture);
    checkGLError("Cannot generate shadow cube map texture");
    gl::NewTextureName made(texture);
    glActiveTexture(GL_TEXTURE0);
    checkGLError("Cannot switch to tex unit 0");
    {
        gl::TextureBindingScope binding(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, texture);
        checkGLError("Cannot bind shadow cube map texture");
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP);
        checkGLError("Set shadow cube map texture parameters");
        // All six faces need the same size and format; otherwise the cube map is incomplete and
        // cannot be attached as one layered target.
        for (int face = 0; face < 6; ++face) {
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint(internalFormat), GLsizei(resolution),
                         GLsizei(resolution), 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
            checkGLError("Cannot create shadow cube map face");
        }
    }
    checkGLError("Unbind cube texture");
    made.release();
}

// Creates the one frame buffer into which each pass hangs the texture of its own map. The fragment
// shader may be empty because depth is written without it.
ShadowMappingTechnique::ShadowMappingTechnique(unsigned int resolution)
    : m_resolution(resolution), m_depthFragmentShader(GL_FRAGMENT_SHADER)
{
    m_depthFragmentShader.source = "#version 400\nvoid main() {}";
    glGetError();
    glGenFramebuffers(1, &m_framebuffer);
    checkGLError("Create framebuffer for shadow mapping");
}

ShadowMappingTechnique::~ShadowMappingTechnique()
{
    if (m_framebuffer != 0) {
        gl::checkContextForDelete("ShadowMappingTechnique");
        glDeleteFramebuffers(1, &m_framebuffer);
    }
    m_depthFragmentShader.release();
}

// ---------------------------------------------------------------- directional

BasicDirLightShadowMapping::BasicDirLightShadowMapping(unsigned int resolution) : ShadowMappingTechnique(resolution) {}

std::shared_ptr<ShadowMap> BasicDirLightShadowMapping::createShadowMap()
{
    return std::make_shared<DirLightShadowMap>(m_resolution, GL_DEPTH_COMPONENT24);
}

// Builds an orthographic view that encloses the box as seen from the light. For the box (0,0,0) to
// (2,2,1) and light from +z, the diagonal is 3 and the eye lies at z = 3.5. The corners then have
// depths from 2.5 to 3.5, and the planes come to 2.4 and 3.6.
Matrix44f BasicDirLightShadowMapping::viewProjection(const Vector3f& towardsLight, const BoundingBox& box)
{
    // An empty box has nothing to render; its centre and size would not be
    // finite, so the light looks at the origin from there.
    const bool empty = box.isEmpty();
    const Vector3f c = empty ? Vector3f() : (box.min + box.max) * 0.5f;
    const float L = empty ? 0.0f : (box.max - box.min).length();
    const Vector3f d = utils::normalized(towardsLight);
    // One whole diagonal away from the centre; no corner is farther from the centre than half of
    // it, so the entire box lies in front of the eye.
    const Vector3f eye = c + d * L;
    Vector3f up;
    // A directional light has no roll of its own, so whichever perpendicular vector comes out will
    // do.
    d.orthogonal(up);

    // normalise(c - eye), also when the two coincide.
    const Vector3f f = Vector3f() - d;
    const Vector3f s = utils::normalized(base::cross(f, up));
    const Vector3f u = utils::normalized(base::cross(s, f));
    Matrix44f V;
    for (int i = 0; i < 3; ++i) {
        V(0, i) = s[i];
        V(1, i) = u[i];
        V(2, i) = -f[i];
    }
    V(0, 3) = -base::dot(s, eye);
    V(1, 3) = -base::dot(u, eye);
    V(2, 3) = base::dot(f, eye);
    V(3, 3) = 1.0f;

    // Depth counted positive in front of the light.
    Matrix44f W = V;
    // W serves only to measure the extents. The returned product uses V, whose z is negative in
    // front of the light, as the signs in P expect.
    for (int i = 0; i < 4; ++i)
        W(2, i) = -W(2, i);
    Vector3f lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (!box.isEmpty()) {
        const auto transformPoint = [&W](const Vector3f& p) {
            Vector3f q;
            // Comes out as 1 here, since the last row of the view matrix is 0, 0, 0, 1.
            const float w = W(3, 0) * p[0] + W(3, 1) * p[1] + W(3, 2) * p[2] + W(3, 3);
            for (int r = 0; r < 3; ++r)
                q[r] = (W(r, 0) * p[0] + W(r, 1) * p[1] + W(r, 2) * p[2] + W(r, 3)) / w;
            return q;
        };
        const auto transformDirection = [&W](const Vector3f& v) {
            Vector3f q;
            for (int r = 0; r < 3; ++r)
                q[r] = W(r, 0) * v[0] + W(r, 1) * v[1] + W(r, 2) * v[2];
            return q;
        };
        // One transformed corner and three transformed edges give all eight corners: each bit of k
        // adds one edge, so k = 5 adds those along x and z. Edges are directions and must not
        // receive the translation.
        const Vector3f origin = transformPoint(box.min);
        const Vector3f edges[3] = {transformDirection(Vector3f(box.max[0] - box.min[0], 0, 0)),
                                   transformDirection(Vector3f(0, box.max[1] - box.min[1], 0)),
                                   transformDirection(Vector3f(0, 0, box.max[2] - box.min[2]))};
        for (int k = 0; k < 8; ++k) {
            Vector3f corner = origin;
            for (int e = 0; e < 3; ++e)
                if (k & (1 << e))
                    corner = corner + edges[e];
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], corner[i]);
                hi[i] = std::max(hi[i], corner[i]);
            }
        }
    }
    // The margin keeps casters off the border of the map and the extents above zero. A box that is
    // flat as seen along an axis still gets a width of 0.2, where a width of 0 would divide by
    // zero below.
    const float l = lo[0] - 0.1f, b = lo[1] - 0.1f, n = lo[2] - 0.1f;
    const float r = hi[0] + 0.1f, t = hi[1] + 0.1f, fz = hi[2] + 0.1f;
    Matrix44f P;
    P(0, 0) = 2.0f / (r - l);
    P(0, 3) = -(l + r) / (r - l);
    P(1, 1) = 2.0f / (t - b);
    P(1, 3) = -(b + t) / (t - b);
    P(2, 2) = -2.0f / (fz - n);
    P(2, 3) = -(n + fz) / (fz - n);
    P(3, 3) = 1.0f;
    return product(P, V);
}

void BasicDirLightShadowMapping::renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box,
                                                  const std::shared_ptr<Light>& light,
                                                  const std::shared_ptr<ShadowMap>& map)
{
    const auto* directional = dynamic_cast<const DirectionalLight*>(light.get());
    if (!directional || !map)
        return;
    const Matrix44f vp = viewProjection(directional->direction, box);
    // Stored with the bias included, so the shader gets texture coordinates and depth directly,
    // while the pass itself draws with the plain matrix.
    map->matrix = product(shadowBiasMatrix(), vp);

    {
        // Saves only the enables and the viewport, so other state changed in this block has to be
        // put back by hand.
        PassFrame frame(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
        bindTechniqueFramebuffer(m_framebuffer);
        gl::FramebufferTextureScope depth(GL_DEPTH_ATTACHMENT, map->texture, "Cannot bind shadow map to frame buffer");
        drawBufferNone();
        casterState(1.0f, 2.0f, m_resolution);
        glClear(GL_DEPTH_BUFFER_BIT);
        const std::array<float, 16> mvp = toArray(vp);
        // The matrix is captured by value, and draw calls the selector for the materials it meets.
        // The program is linked at a material's first use and receives the light's matrix each
        // time.
        ShadowProgramSelector selector = [this, mvp](Material* material) -> GLSLShaderProgram& {
            GLSLShaderProgram& program = selectProgram(material, DirectionalLightType, m_depthFragmentShader, nullptr,
                                                       "Link info for shader program for dir light shadows: ");
            program.setUniform(program.uniformLocation("v4_center_of_proj"), std::array<float, 4>{0, 0, 0, 1});
            program.setUniform(program.uniformLocation("m44_mvp"), mvp, true);
            return program;
        };
        draw(selector, base::SizeT<unsigned int>(m_resolution, m_resolution));
        // The offset values belong to neither of the two saved attribute groups, so popping them
        // would not bring these back.
        glPolygonOffset(1.0f, 0.0f);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_CULL_FACE);
    }
    checkRestored();
}

std::pair<std::string, std::string> BasicDirLightShadowMapping::shaderCode(const std::vector<ShadowMap*>& maps)
{
    const char* name = "determineShadowDir";
    if (maps.empty())
        return {name, stub(name)};
    const std::string n = std::to_string(maps.size());
    std::string text = "uniform sampler2DShadow shadowMapsDir[" + n + "];\n";
    text += "uniform mat4 m44MVPsShadowDir[" + n + "];\n";
    // Averages eight comparisons around the point. Dividing the size by 8 spreads the disk over 8
    // texels, or 8/1024 = 0.0078 in a map of 1024. The projection is orthographic, so no division
    // by w is needed. poissonDisk8 has to be defined by the surrounding lighting source.
    text += std::string("float ") + name + kSignatureTail + "\n{\n" + kSlopeBias +
            "    vec2 texSize = vec2(textureSize(shadowMapsDir[iShadowIndex], 0)) / 8.0;\n"
            "    vec3 q = (m44MVPsShadowDir[iShadowIndex] * vec4(vPosWorld, 1.0)).xyz;\n"
            "    float sum = 0.0;\n"
            "    for (int k = 0; k < 8; ++k)\n"
            "        sum += texture(shadowMapsDir[iShadowIndex], q + vec3(poissonDisk8[k] / texSize.x, -sb));\n"
            "    return min(1.0, sum / 8.0);\n"
            "}\n";
    return {name, text};
}

void BasicDirLightShadowMapping::setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program,
                                             int& nextTextureUnit)
{
    // Without maps the shader contains only the stub and declares none of these uniforms.
    if (maps.empty())
        return;
    const std::vector<unsigned int> names = textureNames(maps);
    const int count = static_cast<int>(maps.size());
    program.bindTextureArray("shadowMapsDir", GL_TEXTURE_2D, GL_TEXTURE0 + unsigned(nextTextureUnit), names.data(),
                             count);
    // Each map takes one texture unit, and the caller's counter moves on so that the next binding
    // does not overwrite them.
    nextTextureUnit += count;
    std::vector<std::array<float, 16>> matrices;
    for (const ShadowMap* map : maps)
        matrices.push_back(toArray(map ? map->matrix : Matrix44f::identity()));
    program.setUniform(program.uniformLocation("m44MVPsShadowDir"), matrices.data(), count, true);
}

// ---------------------------------------------------------------------- point

namespace {

// Each triangle into all six faces of a cube map (shaders/PointShadowLayers.glsl).
const char* const kLayerGeometry = glsl::PointShadowLayers;

// The light position a point technique renders from; false for other lights.
bool pointLightPosition(const Light* light, Vector3f& position)
{
    // An area light is treated as a point light at the mean of its points: corners (0,0,0),
    // (2,0,0), (2,2,0) and (0,2,0) give (1,1,0). Without points there is no mean, and the light is
    // refused.
    if (const auto* point = dynamic_cast<const AbstractPointLight*>(light)) {
        position = point->position;
        return true;
    }
    if (const auto* area = dynamic_cast<const AbstractAreaLight*>(light)) {
        if (area->points.empty())
            return false;
        Vector3f sum;
        for (const Vector3f& p : area->points)
            sum = sum + p;
        position = sum * (1.0f / float(area->points.size()));
        return true;
    }
    return false;
}

} // namespace

BasicPointLightShadowMapping::BasicPointLightShadowMapping(unsigned int resolution)
    : ShadowMappingTechnique(resolution), m_layerGeometryShader(GL_GEOMETRY_SHADER)
{
    m_layerGeometryShader.source = kLayerGeometry;
}

BasicPointLightShadowMapping::~BasicPointLightShadowMapping() { m_layerGeometryShader.release(); }

const char* BasicPointLightShadowMapping::layerGeometrySource() { return kLayerGeometry; }

std::shared_ptr<ShadowMap> BasicPointLightShadowMapping::createShadowMap()
{
    return std::make_shared<PointLightShadowMap>(m_resolution, GL_DEPTH_COMPONENT24);
}

// Chooses near and far planes that fit all six faces. Depth in a cube face is measured along the
// major axis, so the largest distance per axis counts and not the length. For a box from -1 to 1
// on each axis and a light at (4,0,0), far is 5 and near 3, which become 5.05 and 2.97.
Camera BasicPointLightShadowMapping::lightCamera(const Vector3f& p, const BoundingBox& box, unsigned int resolution)
{
    const float far0 = std::max(largestAbs(p - box.max), largestAbs(p - box.min));
    float near0 = 0.0f;
    if (inside(p, box)) {
        // Within the box the nearest caster may be at distance 0, which no perspective projection
        // allows, so a fixed fraction of the far distance is used.
        near0 = far0 / 50.0f;
    } else {
        // The box's nearest distance along the major axis of the direction,
        // the largest distance per axis to the box's slab (0 within the slab).
        // The distance to the slab's nearer face instead would put the near
        // plane beyond casters right in front of a light that lies within the
        // box's extent along some axis.
        for (int i = 0; i < 3; ++i) {
            const float gap = p[i] < box.min[i] ? box.min[i] - p[i] : p[i] > box.max[i] ? p[i] - box.max[i] : 0.0f;
            near0 = std::max(near0, gap);
        }
    }
    Camera camera;
    camera.position = p;
    camera.screenWidth = camera.screenHeight = int(resolution);
    camera.zFar = 1.01f * far0;
    camera.zNear = 0.99f * near0;
    // A right angle in both directions makes the six faces meet exactly and cover the whole
    // sphere.
    camera.fieldOfView = camera.horizontalFieldOfView = kPi / 2.0f;
    setFaceOrientation(camera, 0);
    return camera;
}

void BasicPointLightShadowMapping::renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box,
                                                    const std::shared_ptr<Light>& light,
                                                    const std::shared_ptr<ShadowMap>& map)
{
    Vector3f p;
    if (!map || !pointLightPosition(light.get(), p))
        return;
    Camera camera = lightCamera(p, box, m_resolution);
    std::array<std::array<float, 16>, 6> faces{};
    // The projection stays the same and only the view turns; the geometry shader needs all six
    // matrices in one draw.
    for (int face = 0; face < 6; ++face) {
        setFaceOrientation(camera, face);
        faces[std::size_t(face)] = toArray(product(camera.getProjectionMatrix(0), camera.getViewMatrix(0)));
    }

    // The shader gets only these two values and rebuilds the depth from them, so they have to be
    // the planes the pass was drawn with.
    map->zNear = camera.zNear;
    map->zFar = camera.zFar;
    const std::array<float, 4> centre{p[0], p[1], p[2], 1.0f};
    renderDepthPass(m_framebuffer, map->texture, "Set face as depth attachment", m_resolution, draw,
                    [this, faces, centre](Material* material) -> GLSLShaderProgram& {
                        GLSLShaderProgram& program =
                            selectProgram(material, PointLightType, m_depthFragmentShader, &m_layerGeometryShader,
                                          "Link info for shader program for point light shadows: ");
                        program.setUniform(program.uniformLocation("v4_center_of_proj"), centre);
                        program.setUniform(program.uniformLocation("m44_faces_mvp"), faces.data(), 6, true);
                        // The identity leaves positions in world space, because the projection
                        // differs per face and comes from m44_faces_mvp.
                        program.setUniform(program.uniformLocation("m44_mvp"), toArray(Matrix44f::identity()), true);
                        return program;
                    });
}

std::pair<std::string, std::string> BasicPointLightShadowMapping::shaderCode(const std::vector<ShadowMap*>& maps)
{
    const char* name = "determineShadowPoint";
    if (maps.empty())
        return {name, stub(name)};
    const std::string n = std::to_string(maps.size());
    std::string text = "uniform samplerCube shadowMapsPt[" + n + "];\n";
    text += "uniform vec2 v2ShadowPtNearFar[" + n + "];\n";
    // Rebuilds the depth that the pass stored: with n = 1 and f = 3, a distance of 1.5 gives 2 -
    // 3/1.5 = 0 and so a window depth of 0.5. Eight directions scattered around the ray each add
    // 0.125 when lit. A depth of 1.0 is the cleared value, so nothing was drawn there and the
    // sample counts as lit.
    text += std::string("float ") + name + kSignatureTail + "\n{\n" +
            "    vec3 Ld = v3PosLight - vPosWorld;\n"
            "    if (iShadowIndex < 0)\n"
            "        return 1.0;\n" +
            kSlopeBias +
            "    vec3 a = abs(Ld);\n"
            "    float zl = max(a.x, max(a.y, a.z));\n"
            "    float n = v2ShadowPtNearFar[iShadowIndex].x;\n"
            "    float f = v2ShadowPtNearFar[iShadowIndex].y;\n"
            "    // The window depth the point pass gave a point at that distance\n"
            "    // along the major axis, lowered by the bias.\n"
            "    float zc = ((f + n) / (f - n) - (2.0 * f * n) / (f - n) / zl) * 0.5 + 0.5 - sb;\n"
            "    vec3 ld = normalize(vPosWorld - v3PosLight);\n"
            "    vec3 x;\n"
            "    vec3 y;\n"
            "    ONB(ld, x, y);\n"
            "    vec2 texSize = vec2(textureSize(shadowMapsPt[iShadowIndex], 0));\n"
            "    x = x / texSize.x * 8.0;\n"
            "    y = y / texSize.x * 8.0;\n"
            "    float sum = 0.0;\n"
            "    for (int k = 0; k < 8; ++k) {\n"
            "        vec3 dir = fromSystem(x, y, ld, vec3(poissonDisk8[k], 1.0));\n"
            "        float depth = texture(shadowMapsPt[iShadowIndex], dir).x;\n"
            "        if (depth == 1.0 || depth >= zc)\n"
            "            sum += 0.125;\n"
            "    }\n"
            "    return sum;\n"
            "}\n";
    return {name, text};
}

void BasicPointLightShadowMapping::setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program,
                                               int& nextTextureUnit)
{
    if (maps.empty())
        return;
    const std::vector<unsigned int> names = textureNames(maps);
    const int count = static_cast<int>(maps.size());
    program.bindTextureArray("shadowMapsPt", GL_TEXTURE_CUBE_MAP, GL_TEXTURE0 + unsigned(nextTextureUnit),
                             names.data(), count);
    nextTextureUnit += count;
    std::vector<std::array<float, 2>> nearFar;
    // A null map gets planes 0 and 1, so that the entries behind it keep their index.
    for (const ShadowMap* map : maps)
        nearFar.push_back(map ? std::array<float, 2>{map->zNear, map->zFar} : std::array<float, 2>{0.0f, 1.0f});
    program.setUniform(program.uniformLocation("v2ShadowPtNearFar"), nearFar.data(), count);
}

// ----------------------------------------------------------------------- spot

BasicSpotLightShadowMapping::BasicSpotLightShadowMapping(unsigned int resolution) : ShadowMappingTechnique(resolution)
{
}

std::shared_ptr<ShadowMap> BasicSpotLightShadowMapping::createShadowMap()
{
    return std::make_shared<SpotLightShadowMap>(m_resolution, GL_DEPTH_COMPONENT24);
}

// Starts with the light's own cone, widened by 5 percent, and narrows it to the box when the light
// is outside and the box fills less than the cone. The smaller angle spends the resolution on the
// casters. Near and far planes follow from the corners' depths.
void BasicSpotLightShadowMapping::renderShadowMaps(const ShadowDrawFunction& draw, const BoundingBox& box,
                                                   const std::shared_ptr<Light>& light,
                                                   const std::shared_ptr<ShadowMap>& map)
{
    const auto* spot = dynamic_cast<const SpotLight*>(light.get());
    auto* spotMap = dynamic_cast<SpotLightShadowMap*>(map.get());
    if (!spot || !spotMap)
        return;
    const Vector3f p = spot->position;
    Camera camera;
    camera.position = p;
    camera.viewDirection = utils::normalized(spot->direction);
    camera.fieldOfView = camera.horizontalFieldOfView = 1.05f * spot->falloffAngle;
    const bool lightInside = inside(p, box);
    Vector3f corners[8];
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            corners[k][i] = (k & (1 << i)) ? box.max[i] : box.min[i];
    if (!lightInside) {
        const Vector3f t = utils::normalized((box.min + box.max) * 0.5f - p);
        float x = 1.0f;
        // The smallest cosine belongs to the corner farthest from the axis, which sets the half
        // angle that encloses the whole box.
        for (const Vector3f& k : corners)
            x = std::min(x, base::dot(t, normalizedOrSame(k - p)));
        // Rounding can push a cosine slightly past 1, for which acos would return NaN.
        const float h = std::acos(std::max(-1.0f, std::min(1.0f, x)));
        // With a falloff angle of 1.2 and a half angle h of 0.3, 1.2 exceeds 0.6, so the camera
        // turns to the box's centre and takes an angle of 0.63.
        if (spot->falloffAngle > 2.0f * h) {
            camera.viewDirection = t;
            camera.fieldOfView = camera.horizontalFieldOfView = 2.0f * h * 1.05f;
        }
    }
    camera.viewDirection.orthogonal(camera.upVector);
    camera.rightVector = normalizedOrSame(base::cross(camera.viewDirection, camera.upVector));
    // The view does not depend on the clip planes, so it can be used to measure the depths from
    // which they are set.
    const Matrix44f V = camera.getViewMatrix(0);
    float far0 = 0.0f;
    float near0 = std::numeric_limits<float>::infinity();
    for (const Vector3f& k : corners) {
        // The view looks along negative z, so the sign is turned to count depth positive in front
        // of the light.
        const float depth = -(V(2, 0) * k[0] + V(2, 1) * k[1] + V(2, 2) * k[2] + V(2, 3)) /
                            (V(3, 0) * k[0] + V(3, 1) * k[1] + V(3, 2) * k[2] + V(3, 3));
        far0 = std::max(far0, depth);
        near0 = std::min(near0, depth);
    }
    // Corners behind the light would give a near plane at or behind it.
    if (lightInside || near0 == far0 || !(near0 > 0.0f))
        near0 = far0 / 50.0f;
    // Two percent of room on each side keeps casters at the extreme corners from being clipped.
    // With a far depth of 10 and the light inside the box, the planes come to 10.2 and 0.196.
    camera.zFar = 1.02f * far0;
    camera.zNear = 0.98f * near0;
    camera.screenWidth = camera.screenHeight = int(m_resolution);
    const Matrix44f vp = product(camera.getProjectionMatrix(0), V);
    spotMap->matrix = product(shadowBiasMatrix(), vp);
    spotMap->zNear = camera.zNear;
    spotMap->zFar = camera.zFar;
    // The full width of the view at the near plane: at a distance of 1 and an angle of 90 degrees
    // it is 2. setUniforms passes on its reciprocal.
    spotMap->nearPlaneWidth = 2.0f * camera.zNear * std::tan(camera.horizontalFieldOfView / 2.0f);

    const std::array<float, 16> mvp = toArray(vp);
    const std::array<float, 4> centre{p[0], p[1], p[2], 1.0f};
    renderDepthPass(m_framebuffer, spotMap->texture, "Cannot bind shadow map to frame buffer", m_resolution,
                    draw, [this, mvp, centre](Material* material) -> GLSLShaderProgram& {
                        GLSLShaderProgram& program =
                            selectProgram(material, SpotLightType, m_depthFragmentShader, nullptr,
                                          "Link info for shader program for spot light shadows: ");
                        program.setUniform(program.uniformLocation("v4_center_of_proj"), centre);
                        program.setUniform(program.uniformLocation("m44_mvp"), mvp, true);
                        return program;
                    });
}

std::pair<std::string, std::string> BasicSpotLightShadowMapping::shaderCode(const std::vector<ShadowMap*>& maps)
{
    const char* name = "determineShadowSpot";
    if (maps.empty())
        return {name, stub(name)};
    const std::string n = std::to_string(maps.size());
    std::string text = "uniform sampler2DShadow shadowMapsSp[" + n + "];\n";
    text += "uniform mat4 m44MVPsShadowSp[" + n + "];\n";
    text += "uniform vec3 v3NearFarWNearShadowSp[" + n + "];\n";
    // The sampling disk widens with the light's size. With the point at distance 4 and the near
    // plane at 2, the blocker is assumed at 3, and the radius is a third of the light size.
    // Samples are spread in the surface's plane, then projected, and this perspective matrix does
    // need the division by w.
    text += std::string("float ") + name + kSignatureTail + "\n{\n" +
            "    if (iShadowIndex < 0)\n"
            "        return 1.0;\n"
            "    float dr = length(v3PosLight - vPosWorld);\n"
            "    // An assumed blocker half-way to the near plane.\n"
            "    float db = (dr + v3NearFarWNearShadowSp[iShadowIndex].x) * 0.5;\n"
            "    float wp = abs(dr - db) * fLightSize / db;\n"
            "    vec3 x;\n"
            "    vec3 y;\n"
            "    ONB(vNormalWorld, x, y);\n"
            "    float sum = 0.0;\n"
            "    for (int k = 0; k < 8; ++k) {\n"
            "        vec3 offset = fromSystem(x, y, vNormalWorld, vec3(poissonDisk8[k] * wp, f_shadow_map_bias));\n"
            "        vec4 q = m44MVPsShadowSp[iShadowIndex] * vec4(vPosWorld + offset, 1.0);\n"
            "        sum += texture(shadowMapsSp[iShadowIndex], q.xyz / q.w + vec3(0.0, 0.0, -0.001));\n"
            "    }\n"
            "    return min(1.0, sum / 8.0);\n"
            "}\n";
    return {name, text};
}

void BasicSpotLightShadowMapping::setUniforms(const std::vector<ShadowMap*>& maps, GLSLShaderProgram& program,
                                              int& nextTextureUnit)
{
    if (maps.empty())
        return;
    const std::vector<unsigned int> names = textureNames(maps);
    const int count = static_cast<int>(maps.size());
    program.bindTextureArray("shadowMapsSp", GL_TEXTURE_2D, GL_TEXTURE0 + unsigned(nextTextureUnit), names.data(),
                             count);
    nextTextureUnit += count;
    std::vector<std::array<float, 16>> matrices;
    std::vector<std::array<float, 3>> nearFar;
    for (const ShadowMap* map : maps) {
        const auto* spot = dynamic_cast<const SpotLightShadowMap*>(map);
        matrices.push_back(toArray(map ? map->matrix : Matrix44f::identity()));
        // A map that is null or not a spot map has width 0, for which 0 is sent instead of
        // dividing by it.
        const float width = spot ? spot->nearPlaneWidth : 0.0f;
        nearFar.push_back({map ? map->zNear : 0.0f, map ? map->zFar : 1.0f, width != 0.0f ? 1.0f / width : 0.0f});
    }
    program.setUniform(program.uniformLocation("m44MVPsShadowSp"), matrices.data(), count, true);
    program.setUniform(program.uniformLocation("v3NearFarWNearShadowSp"), nearFar.data(), count);
}

} // namespace LUMERIX::mview
