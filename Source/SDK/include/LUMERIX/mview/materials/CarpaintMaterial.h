#pragma once
// The material of a legacy car paint file ("CPAC"), class key "Carpaint": the
// legacy material's textures and program, plus, for the scene's
// spherical-harmonics lighting, a table of the paint's BRDF projected onto
// spherical harmonics for ten view elevations (width 10, one row per
// coefficient, one channel per BRDF colour channel), kept until the number of
// levels changes.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the table's texture is in glTextures and goes with unprepareGL.

#include <LUMERIX/mview/materials/LegacyMaterial.h>

#include <LUMERIX/utils/TextureFwd.h>

#include <memory>

namespace LUMERIX::mview {

class CarpaintMaterial : public LegacyMaterial {
public:
    CarpaintMaterial();
    ~CarpaintMaterial() override;

    static Material* create();
    // Shares the decoder and copies the table (not its GL texture).
    Material* clone() const override;
    // LegacyMaterial's loadFile, then prepares the flakes' light
    // interpolation of the paint.
    virtual void loadFile(const std::wstring& path);

    // With the settings' shOrder L > 0: the table for L levels (computed when
    // L changed) and its GL texture, then LegacyMaterial's preparation.
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // Fetches the decoder's uniform values again, LegacyMaterial's bind, then
    // the table as "brdf_SH_coeffs" when the program was assembled with SH
    // lighting.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    // Mode bit 0 set (the SH projection): the paint's clear-coat BRDF without
    // flakes, weight 1; else LegacyMaterial's evaluation.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;
    // NUM_LOBES, AREA_FORESHORTENING and NUM_SH_THETAS (the table's width)
    // before LegacyMaterial's text.
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    // Computes shTable for `levels` spherical-harmonics levels: column i the
    // coefficients at view elevation i x 9 degrees, over a 256 x 256 grid of
    // light directions. The ten elevations run through the SDK's parallel
    // loop (within the calling thread's ThreadBudget); the table does not
    // depend on the thread count. The calling thread reports the progress.
    void computeSHTable(int levels, utils::ProgressListener* progress);

    // Empty until the first computeSHTable.
    utils::Texture<float>& shTable() noexcept { return *m_shTable; }
    const utils::Texture<float>& shTable() const noexcept { return *m_shTable; }

    GLTexture shTableTexture;
    int shTableLevels = -1;

private:
    // The paint of the car paint decoder; "No carpaint decoder in carpaint
    // material class" for any other decoder.
    void requireCarpaintDecoder() const;

    // Never null. Held through a pointer so that this header need not define
    // the texture type.
    std::unique_ptr<utils::Texture<float>> m_shTable;
};

void registerCarpaintMaterial();

} // namespace LUMERIX::mview
