#pragma once
// An environment as the scene keeps it: the latitude-longitude image (z up,
// texel centres at theta = (j + 0.5) pi / H, phi = (i + 0.5) 2 pi / W) from
// which the cube map and its prefiltered levels are made. The GL cube map,
// the level images and the prefiltering join this class with the GL texture
// classes.

#include <LUMERIX/utils/Texture.h>

namespace LUMERIX::mview {

class CubeMapTexture {
public:
    // Gaussian width in degrees of level 0 of the diffuse kind.
    explicit CubeMapTexture(float initialGaussianAngle) : m_initialGaussianAngle(initialGaussianAngle) {}

    float initialGaussianAngle() const noexcept { return m_initialGaussianAngle; }

    // Keeps a copy of the image.
    void setLatLongImage(const utils::Texture<float>& image) { m_latLongImage = image; }
    const utils::Texture<float>& latLongImage() const noexcept { return m_latLongImage; }
    // Frees the image's data (all sizes 0).
    void releaseFaceData() noexcept { m_latLongImage.clear(); }
    bool hasData() const noexcept { return m_latLongImage.elementCount() != 0; }

private:
    utils::Texture<float> m_latLongImage;
    float m_initialGaussianAngle;
};

} // namespace LUMERIX::mview
