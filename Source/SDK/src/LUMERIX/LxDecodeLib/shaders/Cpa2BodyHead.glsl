#line 1 2
// shadertype=glsl
// Clear-coated car paint: a multi-lobe Cook-Torrance BRDF below the coat
// tinted by the measured colour table over (theta-F, theta-I), plus flakes
// looked up in a texture array of flake images indexed by the same angles.

#ifndef THETA_FI_SLICE_LUT_SIZE
#define THETA_FI_SLICE_LUT_SIZE 64
#endif
#define RND_PAIRS @RND_PAIRS@

// ---- BRDF ------------------------------------------------------------------------
uniform sampler2D BRDFcolors;
uniform float CT_diffuse;
uniform float CT_coeffs[NUM_LOBES];
uniform float CT_F0s[NUM_LOBES];
uniform float CT_spreads[NUM_LOBES];

// ---- Flakes ----------------------------------------------------------------------
uniform sampler2DArray BTFflakes;
uniform vec2 flakes_uv_scale;
uniform int num_thetaF;
uniform int num_thetaI;
uniform int max_thetaI;
// Entry r: the first layer of row r; entry r + 1 bounds the row's slices.
uniform int thetaFI_sliceLUT[THETA_FI_SLICE_LUT_SIZE];
uniform float btf_lightsigma_sqr;

// ---- Clear coat ------------------------------------------------------------------
#ifdef CLEARCOAT_WVF_NORMAL_ONLY
uniform sampler2D ClearcoatNormal;
uniform vec2 cc_uv_scale;
#endif
uniform float IOR;
uniform int cc_no_refraction = 0;

// ---- Editing ---------------------------------------------------------------------
uniform float btf_flake_boost;
uniform float clearcoat_scale;
uniform float flake_scale;
uniform float brdf_scale;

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

// Texture offsets of the theta-I steps, pair k at 2k and 2k + 1.
const float rnd_numbers[2 * RND_PAIRS] = float[2 * RND_PAIRS](@RND_NUMBERS@);

