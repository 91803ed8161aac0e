#pragma once
// The abstract base of every surface appearance the engine draws: a display
// name, the physical size of one texture tile and its offset, colour look
// adjustments, the colour meta data with the matrices derived from it, a CPU
// preview renderer and the order of the GL life-cycle operations the scene
// calls (prePrepareGL, prepareGL, bind / release per object, unprepareGL).
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL deletes what prepareGL made; a GLSL material's
// destructor deletes the shader stages and programs it still owns.

#include <LUMERIX/mview/GeoDefs.h>

#include <LUMERIX/utils/DenseMatrixFwd.h>

#include <base/Matrix.h>

#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace LUMERIX::utils {
class ColorMetaData;
class ProgressListener;
template <typename T>
class Texture;
} // namespace LUMERIX::utils

namespace wvf::resource {
class ColorSpec;
} // namespace wvf::resource

namespace LUMERIX::mview {

class Camera;
class GLTexture;
class Scene;
class TriangleMeshObject;
struct RenderSettings;

class Material;

// Observer of a material's changes; the material does not own it.
class MaterialListener {
public:
    virtual ~MaterialListener() = default;
    virtual void materialChanged(Material& material) = 0;
    virtual void materialRenamed(Material& material, const std::wstring& oldName) = 0;
    virtual void materialSizeChanged(Material& material) = 0;
};

class Material : public GeoDefs {
public:
    using DenseMatrix = utils::DenseMatrix;

    Material();
    virtual ~Material();

    virtual const std::wstring& getName() const { return m_name; }
    // Nothing happens when the name is the current one; otherwise the
    // listeners hear of the old name.
    virtual void setName(const std::wstring& name);
    // A new material of the same class with a copy of this one (copyTo).
    virtual Material* clone() const = 0;
    // Width and height of one texture tile in millimetres.
    virtual std::array<float, 2> getPhysicalSize() const { return physicalSize; }
    // When false, getTextureMatrix mirrors the v axis.
    virtual bool keepsTextureOrientation() const { return false; }
    // A flat patch of width x height millimetres seen from straight above and
    // lit from a point above its centre; one evaluate per pixel, in row-major
    // order. `alpha` is written when it has data.
    virtual void renderPreview(utils::Texture<float>& image, utils::Texture<float>& alpha, float width,
                               float height);
    virtual bool isTransparent() const { return false; }
    virtual bool isOpaque() const { return !isTransparent(); }
    // Whether the material shows a material file's representation (its
    // previews keep that file's row order).
    virtual bool isWvfBased() const { return false; }
    virtual bool hasDisplacementMap() const { return false; }
    virtual float getDisplacementOffset() const { return 0.0f; }
    virtual bool displacementModifiesNormals() const { return true; }
    virtual bool usesTessellation() const { return false; }
    virtual bool usesGeometryShader() const { return false; }
    // Material colours to rendering-space RGB: inverse(renderingToXYZ) x
    // cameraToXYZ; the zero matrix when the rendering space is singular.
    virtual base::Matrix33f colorTransform(const RenderSettings& settings) const;
    // The meta data's matrices on the scene's wavelengths, computed once and
    // kept until setColorMetaData (whatever scene asks later).
    virtual const DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene);
    virtual const DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene);
    virtual const DenseMatrix& spectralMatrix(const Scene& scene);
    // The colour specification of the material's colours: from the meta data
    // (as reflectance, adapted to its spectra, fallback name "custom").
    virtual std::shared_ptr<const wvf::resource::ColorSpec> createColorTransform() const;
    // Copies the base fields into `target`; its texture set and listeners are
    // emptied.
    virtual void copyTo(Material& target) const;
    // The base block of scene files, version 4: name, default flag (a byte),
    // physical size, colour meta data block and texture offset. Versions 1 to
    // 4 are read; above 4 throws "Unsupported material version in file".
    virtual void writeBlock(std::ostream& out, utils::ProgressListener* progress) const;
    virtual void readBlock(std::istream& in, utils::ProgressListener* progress);
    virtual void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress);
    virtual void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) = 0;
    virtual void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit);
    virtual void release(TriangleMeshObject& object, Scene& scene);
    virtual void unprepareGL() = 0;
    // One value per colour channel into `value` and, when `alpha` is not null,
    // one coverage value. `value` holds `channels` floats, which is all a
    // material writes there, whatever its own channel count (a scene file
    // names that); channels the material lacks are 0. `view` and `light` are
    // unit directions in the local frame (normal +z); mode 0 from
    // renderPreview, 1 from computeSphericalHarmonics.
    virtual void evaluate(float* value, float* alpha, const float view[3], const float light[3],
                          const float uv[2], int mode, std::size_t channels) = 0;

    // Copies the meta data, keeps the mode, derives cameraToXYZ and empties the
    // three cached matrices.
    void setColorMetaData(const utils::ColorMetaData& metaData, int mode);
    const utils::ColorMetaData& colorMetaData() const noexcept;
    int colorMode() const noexcept { return m_colorMode; }
    const base::Matrix33f& cameraToXYZ() const noexcept { return m_cameraToXYZ; }

    // Every texture of glTextures, in set order: release (GL texture and CPU
    // copy) when releaseData, otherwise releaseGL only. Needs the context of
    // the textures current.
    void releaseGLTextures(bool releaseData);

    // Tell every listener, in list order.
    void notifyChanged();
    void notifyRenamed(const std::wstring& oldName);
    void notifySizeChanged();

    // Texture coordinates in millimetres to tile coordinates: rows
    // (1/w, 0, ox/w), (0, s/h, oy/h), (0, 0, 1), s = -1 unless the material
    // keeps the texture orientation.
    base::Matrix33f getTextureMatrix() const;

    // Spherical-harmonics coefficients (order^2 per channel) of the material
    // lit from every direction of the upper hemisphere, seen from `view`,
    // sampled on a thetaSteps x phiSteps latitude-longitude grid.
    void computeSphericalHarmonics(int order, const float view[3], std::vector<std::vector<float>>& out,
                                   std::size_t thetaSteps, std::size_t phiSteps, std::size_t channels);

    bool isDefault = false;
    std::array<float, 2> physicalSize{{100.0f, 100.0f}};
    std::array<float, 2> textureOffset{{0.0f, 0.0f}};
    std::array<float, 3> tweakColor{{1.0f, 1.0f, 1.0f}};
    float hueShift = 0.0f;   // degrees
    float contrastExponent = 1.0f;
    float contrastScale = 1.0f;
    // The GL textures that are members of the subclass (not owned); subclass
    // constructors insert theirs.
    std::set<GLTexture*> glTextures;
    // Not owned; a listener removes itself before it goes away.
    std::vector<MaterialListener*> listeners;

protected:
    // For materials whose colours come in a fixed space: the meta data and
    // the matrices cached from it stay as they are.
    void setCameraToXYZ(const base::Matrix33f& matrix) noexcept { m_cameraToXYZ = matrix; }
    // The three cached matrices, for materials whose colours are described
    // elsewhere than in the meta data; empty until computed.
    DenseMatrix& cachedColorSpaceMatrix() noexcept;
    DenseMatrix& cachedSystemResponse() noexcept;
    DenseMatrix& cachedSpectralMatrix() noexcept;

    std::wstring m_name;

private:
    // The meta data and the matrices cached from it (Material.cpp), kept out
    // of this header with the matrix library they need; copied with the
    // material.
    struct ColorData;
    class ColorDataCopy {
    public:
        ColorDataCopy();
        ColorDataCopy(const ColorDataCopy& other);
        ColorDataCopy& operator=(const ColorDataCopy& other);
        ~ColorDataCopy();
        ColorData* operator->() const noexcept { return m_data.get(); }

    private:
        std::unique_ptr<ColorData> m_data;
    };

    ColorDataCopy m_color;
    int m_colorMode = 0;
    base::Matrix33f m_cameraToXYZ;
};

} // namespace LUMERIX::mview
