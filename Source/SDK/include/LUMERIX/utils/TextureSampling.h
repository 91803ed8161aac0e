#pragma once
// Reading float textures between texels and changing their resolution:
// bilinear sampling, the filter-pixel fetch with border modes and a small
// convolution on it, area-weighted (box) and bilinear resampling, resizing to a
// target size or a physical size, and 2 x 2 averaging of half textures.
//
// Coordinates are in texel units: texel x covers [x, x + 1), and a bilinear
// sample at integer coordinates reproduces a texel. Every operation that would
// have to divide by an extent of an empty texture raises the SDK error instead.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>

namespace LUMERIX::utils {

// Border-mode bits of filterPixel/convolvePixel, per axis. When several bits of
// one axis are set, zero wins, then clamp, then mirror, then wrap; with none the
// position is used unchanged. Mirror and wrap move a position by one period at
// most: p < 0 mirrors to -p and wraps to p + extent; p >= extent mirrors to
// 2 * extent - 1 - p and wraps to p - extent.
enum EFilterBorder : int {
    kBorderZeroX = 0x1,     // outside: the pixel is 0
    kBorderZeroY = 0x2,
    kBorderMirrorX = 0x4,
    kBorderMirrorY = 0x8,
    kBorderWrapX = 0x10,
    kBorderWrapY = 0x20,
    kBorderClampX = 0x40,
    kBorderClampY = 0x80,
};

// Writes min(n, channels) values: the bilinear blend of the four texels around
// (x, y) in slice z. With wrap an axis repeats; without, positions outside
// clamp to the edge texel. Raises the SDK error for an empty texture or a slice
// beyond the depth.
void sampleBilinear(const Texture<float>& texture, float x, float y, float* out, bool wrapX, bool wrapY,
                    std::size_t n, std::size_t z = 0);

// One channel of one texel after the border rules. Raises the SDK error "cannot
// evaluate filter pixel: current filter mode leads to out-of-image pixel
// access." when the position stays outside, and for a channel or slice that
// does not exist.
float filterPixel(const Texture<float>& texture, int x, int y, int z, int channel, int borderFlags);

// Sum over the kernel texels (j, i) of kernel channel 0 times filterPixel at
// (x - kernelWidth / 2 + j, y - kernelHeight / 2 + i).
float convolvePixel(const Texture<float>& texture, int x, int y, int z, int channel, const Texture<float>& kernel,
                    int borderFlags);

// Area-weighted resampling of every slice into target (resized to
// newWidth x newHeight x depth x channels). Each target texel is the mean of
// the source area its footprint covers.
void resampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& target);
// The same over a virtual source of virtualWidth x virtualHeight texels in
// which the source repeats (texel (X mod width, Y mod height)).
void resampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& target,
                 std::size_t virtualWidth, std::size_t virtualHeight);

// Bilinear resizing of the first slice (no wrap; sample positions start at the
// texel corners, without a half-texel shift).
void resizeBilinear(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight,
                    Texture<float>& target);

// Brings the source to newWidth x newHeight: a copy for the same size, box
// resampling along axes that shrink and bilinear resizing along axes that grow.
void resizeTo(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& target);

// Repeats or resamples a tiling texture whose physical size is
// sourceWidthMM x sourceHeightMM so that it covers wantedWidthMM x
// wantedHeightMM. The second form also brings the result to
// targetWidth x targetHeight texels.
void resampleToPhysicalSize(const Texture<float>& source, double sourceWidthMM, double sourceHeightMM,
                            double wantedWidthMM, double wantedHeightMM, Texture<float>& target);
void resampleToPhysicalSize(const Texture<float>& source, double sourceWidthMM, double sourceHeightMM,
                            double wantedWidthMM, double wantedHeightMM, Texture<float>& target,
                            std::size_t targetWidth, std::size_t targetHeight);

// target = 2 x 2 average of the first slice of source: (W / 2) x (H / 2) x 1 x C,
// an odd last column or row dropped; each of the four additions is rounded to
// half, as addScaled does.
void downsample2x(Texture<half>& target, const Texture<half>& source);

} // namespace LUMERIX::utils
