#line 1 2
// Clear-coated car paint: the coat's reflection of the environment, a
// multi-lobe Cook-Torrance BRDF below the coat tinted by the measured colour
// table, and the flake BTF synthesised from the patch atlas.
#define MIPMAP_PATCHES
#pragma optionNV(unroll none)

uniform sampler3D BRDFcolors;
uniform sampler2D BTFpatches;
uniform sampler2D BTFsynth;
uniform sampler2D BTFLightIndicesAndWeights;

uniform float IOR;
uniform float CT_diffuse;
#if NUM_LOBES > 0
uniform float CT_coeffs[NUM_LOBES];
uniform float CT_F0s[NUM_LOBES];
uniform float CT_spreads[NUM_LOBES];
#endif
uniform float btf_view_parab_dist;
uniform float btf_lightsigma_sqr;
uniform float clearcoat_scale;
uniform float flake_scale;
uniform float brdf_scale;
uniform int btf_num_light_dirs;
uniform int btf_num_view_dirs;
uniform int btf_flake_boost;
uniform ivec2 btf_patch_size;
uniform ivec2 btf_patchtex_size;
uniform ivec2 btf_synth_size;
uniform ivec2 btf_synthtex_size;
#ifdef AREA_FORESHORTENING
uniform float btf_view_polar_dist;
#endif

#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif

#ifdef NUM_SH_LEVELS
// The BRDF's spherical-harmonics coefficients over the view's polar angle.
uniform sampler2D brdf_SH_coeffs;
#ifndef NUM_SH_THETAS
#define NUM_SH_THETAS 32
#endif
#endif

