/*
 * Loads one material, renders a 4 by 4 preview of it and, if the load left a texture decoder, runs
 * prePrepareGL() against a fresh scene.
 */
#include <WvfMaterialProbe/LoadReads.h>

#include <LUMERIX/fitting/BrdfIntegralTables.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/Texture.h>

namespace wvf::probe {

void readLoad(LUMERIX::mview::WvfMaterial& material, const std::wstring& path, const std::string& materialName,
              int representation, bool gaussianHighGloss)
{
    // Works through its lifetime, so it needs a name: an unnamed temporary would end with this
    // statement, before the load below.
    const LUMERIX::fitting::gaussian::SkipIntegralValues noTableValues;
    material.load(path, materialName, representation, nullptr, gaussianHighGloss);
    LUMERIX::utils::Texture<float> image, alpha;
    image.resize(4, 4, 1, 3);
    alpha.resize(4, 4, 1, 1);
    material.renderPreview(image, alpha, 10.0f, 10.0f);
    if (material.textureDecoder) {
        LUMERIX::mview::Scene scene;
        LUMERIX::mview::RenderSettings settings;
        settings.environmentLighting = false;
        material.prePrepareGL(settings, scene, nullptr);
    }
}

} // namespace wvf::probe
