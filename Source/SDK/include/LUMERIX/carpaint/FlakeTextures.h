#pragma once
// The GPU form of a first-generation car paint's flake BTF: a patch atlas
// that holds every used flake patch once (with its mip levels), and a
// synthesis texture that tells, for every entry of every (view, light)
// synthesis map, which atlas tile to read (channel 0 its column, channel 1
// its row, one byte each). Both are built from a prepared BTF
// (CarPaintBTF::resynthesize, with mip levels when they are asked for).

#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>
#include <vector>

namespace LUMERIX::carpaint {

// The smallest candidate size (2^e and, unless powerOfTwoOnly, 1.25, 1.5
// and 1.75 times 2^e for e = 7 ... 13) whose tiles hold `count` tiles, each
// height paired with itself and the next three candidates (one with
// powerOfTwoOnly); (14336, 14336), or (8192, 8192) with powerOfTwoOnly, when
// none does. Tile extents of 0 raise "Flake atlas too large".
AtlasSize atlasSize(std::uint64_t count, std::uint64_t tileWidth, std::uint64_t tileHeight, bool powerOfTwoOnly);

// Fills `out` with the patch atlas: one image holding all mip levels (the
// first placed level on top, the smaller ones side by side in the strip of
// half its height below), or one image per level. Levels whose atlas would
// exceed sizeLimit (when not negative) are left out of the single atlas. A
// BTF without flakes gives one black 1 x 1 texture of 3 channels and no
// uniforms. Uniforms: single atlas "NUM_MIP_LEVELS", "btf_mip_offsets",
// "btf_patch_size", "btf_patchtex_size"; separate levels "btf_patchtex_size".
// Raises "Flake atlas too large" when the largest atlas cannot hold every
// tile, and an SDK error when mip levels are asked for but not prepared.
void buildPatchTextures(const CarPaintBTF& btf, std::vector<utils::Texture<half>>& out, float threshold,
                        bool mipmaps, bool flipRows, bool powerOfTwoOnly, bool singleAtlas, int sizeLimit,
                        decode::ShaderParameterMap& uniforms);

// Fills `out` with the synthesis texture (3 channels of bytes; one column of
// synthRows x synthColumns texels per map, maps side by side and then in
// further blocks of rows) and sets "btf_synthtex_size". A BTF without flakes
// gives one black 1 x 1 texture. Raises "Flake atlas too large" when the
// texture cannot hold every map or a tile column or row exceeds 255, the
// largest a byte addresses.
void buildSynthTexture(const CarPaintBTF& btf, utils::Texture<unsigned char>& out, float threshold, bool flipRows,
                       bool powerOfTwoOnly, decode::ShaderParameterMap& uniforms);

} // namespace LUMERIX::carpaint
