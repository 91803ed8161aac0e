// The legacy DFMF block, first part: its uniforms. Then LegacyDfmfPlain.glsl
// or LegacyDfmfSynthesis.glsl, then LegacyDfmfBtf.glsl.
#define USE_SPATIAL_MIPMAPPING
#define USE_TEXTURE_ARRAY
uniform int i_num_components;
uniform int i_num_comp_tiles_x;
uniform int i_num_comp_tiles_y;
uniform int i_pmap_resolution;
uniform int i_decorrelation;
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
#else
uniform sampler3D SpatialComponentsY;
#endif
