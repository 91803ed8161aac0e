
// The narrowest lobe a light of this angular size can show.
float CT_minSpread(float lightsize)
{
    float min_dist = cc_no_refraction != 0 ? 0.8 : 0.6;
    float Hz = cos(clamp(lightsize * 0.5, 0.0, M_PI_2 - 0.001));
    return sqrt(max(0.0, (Hz * Hz - 1.0) / (Hz * Hz * log(min_dist))));
}

// The lobe sum for two directions above the threshold.
float CT_lobes(vec3 wi, vec3 wo, float lightsize)
{
    float min_spread = CT_minSpread(lightsize);
    vec3 wh = normalize(wi + wo);
    float N_V = wo.z;
    float N_L = wi.z;
    float N_H = wh.z;
    float H_V = dot(wo, wh);
    float G = CT_G(N_H, N_V, N_L, H_V);
    float value = 0.0;
    for (int l = 0; l < NUM_LOBES; ++l)
        value += CT_coeffs[l] * CT_D(N_H, max(min_spread, CT_spreads[l])) * CT_F(H_V, CT_F0s[l]) * G / (M_PI * N_V);
    return value;
}

float CT(vec3 wi, vec3 wo, float lightsize)
{
    if (wo.z < CT_MIN_COSINE || wi.z < CT_MIN_COSINE)
        return 0.0;
    return CT_diffuse * wi.z * M_1_PI + CT_lobes(wi, wo, lightsize);
}

// The colour table at (theta-F, theta-I) of the half vector.
vec3 brdfColor(vec3 wi, vec3 wo)
{
    vec3 h = normalize(wi + wo);
    float thetaF = acos(clamp(h.z, -1.0, 1.0));
    float thetaI = acos(clamp(dot(h, wi), -1.0, 1.0));
    return texture(BRDFcolors, vec2(thetaF / M_PI_2, thetaI / M_PI_2)).xyz;
}

vec3 BRDF(vec3 wo, vec3 wi, float lightsize)
{
    return brdf_scale * CT(wi, wo, lightsize) * brdfColor(wi, wo);
}

// For area lights: the diffuse and the specular part, each weighted by the
// solid angle s, with their weights in w.
void BRDF_weighted(vec3 wo, vec3 wi, float lightsize, float s, out vec4 diffuseOut, out vec4 specularOut)
{
    diffuseOut = vec4(0.0);
    specularOut = vec4(0.0);
    if (wo.z < CT_MIN_COSINE || wi.z < CT_MIN_COSINE)
        return;
    vec3 c = brdfColor(wi, wo);
    float N_L = wi.z;
    float S = brdf_scale * CT_lobes(wi, wo, lightsize);
    diffuseOut = vec4(c * (brdf_scale * CT_diffuse * N_L * M_1_PI), N_L) * s;
    specularOut = vec4(c * S, S) * s;
}

// ---- Flakes ----------------------------------------------------------------------------

float boostFlake(float x)
{
    return x < 0.0 ? x : x + btf_flake_boost * x;
}

#ifndef NO_FLAKES
// Slice iF of row r at uv, 0 where the row has no such slice.
vec3 flakeSample(int r, int iF, vec2 uv, vec2 dx, vec2 dy)
{
    if (r < 0 || r >= max_thetaI || r + 1 >= THETA_FI_SLICE_LUT_SIZE || iF < 0)
        return vec3(0.0);
    int layer = thetaFI_sliceLUT[r] + iF;
    if (layer >= thetaFI_sliceLUT[r + 1])
        return vec3(0.0);
    return textureGrad(BTFflakes, vec3(uv, float(layer)), dx, dy).rgb;
}

vec2 rndOffset(int k)
{
    int i = k % RND_PAIRS;
    return vec2(rnd_numbers[2 * i], rnd_numbers[2 * i + 1]);
}
#endif

// dx, dy: the screen-space derivatives of flakes_uv_scale * texc.
vec3 flake_btf(vec3 wo, vec3 wi, vec2 texc, float lightsize, vec2 dx, vec2 dy)
{
#ifdef NO_FLAKES
    return vec3(0.0);
#else
    lightsize *= 0.8;
    float lightFactor = exp(-lightsize * lightsize / (2.0 * btf_lightsigma_sqr));
    vec2 uv = flakes_uv_scale * texc;
    // Neighbouring tiles shifted or mirrored so that their seams do not line
    // up. The parity by bit, as % is undefined for negative operands.
    if ((int(floor(uv.y)) & 1) == 0)
        uv.x += 0.5;
    else if (int(abs(uv.x)) % 3 == 0)
        uv.y = 1.0 - uv.y;
    else
        uv.x = 1.0 - uv.x;

    vec3 h = normalize(wi + wo);
    float fF = float(num_thetaF) * acos(clamp(h.z, -1.0, 1.0)) / M_PI_2;
    float fI = float(num_thetaF) * acos(clamp(dot(h, wi), -1.0, 1.0)) / M_PI_2;
    int iF = int(floor(fF));
    int iI = int(floor(fI));
    float wF = fF - float(iF);
    float wI = fI - float(iI);

    vec2 uvLow = uv;
    vec2 uvHigh = uv;
    int rowLow = iI;
    int rowHigh = iI + 1;
    if (num_thetaI < num_thetaF) {
        // Steps between stored rows show the same flakes elsewhere.
        uvLow = ((iI & 1) == 1 ? uv.yx : uv) + rndOffset(iI);
        uvHigh = (((iI + 1) & 1) == 1 ? uv.yx : uv) + rndOffset(iI + 1);
        rowLow = int(floor(float(iI) * float(num_thetaI) / float(num_thetaF)));
        rowHigh = int(floor(float(iI + 1) * float(num_thetaI) / float(num_thetaF)));
    }
    vec3 low = (1.0 - wF) * flakeSample(rowLow, iF, uvLow, dx, dy) + wF * flakeSample(rowLow, iF + 1, uvLow, dx, dy);
    vec3 high =
        (1.0 - wF) * flakeSample(rowHigh, iF, uvHigh, dx, dy) + wF * flakeSample(rowHigh, iF + 1, uvHigh, dx, dy);
    vec3 value = (1.0 - wI) * low + wI * high;
    if (btf_flake_boost != 0.0) {
        vec3 r = flake_scale * value;
        return vec3(boostFlake(r.x), boostFlake(r.y), boostFlake(r.z)) * lightFactor;
    }
    return flake_scale * lightFactor * value;
#endif
}

// ---- Shading -----------------------------------------------------------------------------

// The light direction wi (in the frame t, b, n) bent into the coat: the
// direction below it and the share of the light the coat lets through,
// scaled to the bent direction's cosine. The coat's own frame is cc_t, cc_b,
// cc_n, expressed in t, b, n.
void shade_clearcoat(vec3 wi, float f_ior, vec3 cc_t, vec3 cc_b, vec3 cc_n, out vec3 wi_trans, out float f_trans_in)
{
    wi_trans = wi;
    f_trans_in = 1.0;
    if (f_ior == 1.0)
        return;
    float f_refl_in;
    vec3 bent = refractionDirAndRefl(toSystem(cc_t, cc_b, cc_n, wi), 1.0, f_ior, f_refl_in);
    if (cc_no_refraction == 0)
        wi_trans = fromSystem(cc_t, cc_b, cc_n, bent);
    f_trans_in = (1.0 - f_refl_in) * wi.z / wi_trans.z;
}

// One light of the point, spot, surfel or directional kinds.
vec3 shade(Light light, vec3 t, vec3 b, vec3 n, vec3 wo_trans, float f_trans_out, float f_ior, vec3 cc_t, vec3 cc_b,
           vec3 cc_n, vec2 dx, vec2 dy)
{
    vec3 wi = toSystem(t, b, n, light.direction);
    vec3 wi_trans;
    float f_trans_in;
    shade_clearcoat(wi, f_ior, cc_t, cc_b, cc_n, wi_trans, f_trans_in);
    if (wi_trans.z <= 0.001)
        return vec3(0.0);
    vec3 value = BRDF(wo_trans, wi_trans, light.size) + flake_btf(wo_trans, wi_trans, texCoord.xy, light.size, dx, dy);
    return multMaterialLight(f_trans_out * f_trans_in * value, light.irradiance);
}

void shade_btf()
{
#include "shared/ShadeBtfViewFrame.glsl"
    vec3 wo_trans = wo;
    float f_refl_out = 0.0;
    float f_trans_out = 1.0;
    vec3 sum = vec3(0.0);
    float f_ior = IOR;
    // The coat's frame in (t, b, n): flat unless a normal map tilts it.
    vec3 cc_t = vec3(1.0, 0.0, 0.0);
    vec3 cc_b = vec3(0.0, 1.0, 0.0);
    vec3 cc_n = vec3(0.0, 0.0, 1.0);
#ifdef CLEARCOAT_WVF
    vec2 cc_uv = cc_uv_scale * texCoord.xy;
    cc_n = normalize(texture(ClearcoatNormal, cc_uv).xyz);
    alignedLocalSys(cc_n, vec3(1.0, 0.0, 0.0), cc_t, cc_b);
    vec3 cc_r = reflect(-v, fromSystem(t, b, n, cc_n));
    vec3 bentView = refractionDirAndRefl(toSystem(cc_t, cc_b, cc_n, wo), 1.0, f_ior, f_refl_out);
    f_trans_out = 1.0 - f_refl_out;
    if (cc_no_refraction == 0)
        wo_trans = fromSystem(cc_t, cc_b, cc_n, bentView);
#ifdef USE_CUBE_MAP
    sum += multMaterialLight(f_refl_out * clearcoat_scale, texture(cubeMap, parallaxCorrectedReflexionVector(cc_r)).rgb);
#endif
#else
    if (f_ior != 1.0) {
        vec3 bentView = refractionDirAndRefl(wo, 1.0, f_ior, f_refl_out);
        if (cc_no_refraction == 0)
            wo_trans = bentView;
    }
    f_trans_out = 1.0 - f_refl_out;
#ifdef USE_CUBE_MAP
    sum += multMaterialLight(f_refl_out, texture(cubeMap, parallaxCorrectedReflexionVector(reflect(-v, n))).rgb);
#endif
#endif
    if (wo.z <= 0.0) {
        FragColor.xyz = sum;
        return;
    }

    // Derivatives before any tiling shift, in uniform control flow.
    vec2 flakeUv = flakes_uv_scale * texCoord.xy;
    vec2 dx = dFdx(flakeUv);
    vec2 dy = dFdy(flakeUv);

#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i)
        sum += shade(extractPointLightParams(i, n), t, b, n, wo_trans, f_trans_out, f_ior, cc_t, cc_b, cc_n, dx, dy);
#endif
#if NUM_SPOT_LIGHTS > 0
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i)
        sum += shade(extractSpotLightParams(i, n), t, b, n, wo_trans, f_trans_out, f_ior, cc_t, cc_b, cc_n, dx, dy);
#endif
#if NUM_SURFEL_LIGHTS > 0
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i)
        sum += shade(extractSurfelLightParams(i, n), t, b, n, wo_trans, f_trans_out, f_ior, cc_t, cc_b, cc_n, dx, dy);
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i)
        sum += shade(extractDirLightParams(i, n), t, b, n, wo_trans, f_trans_out, f_ior, cc_t, cc_b, cc_n, dx, dy);
#endif
#if NUM_QUAD_LIGHTS > 0
    // Quad lights: the corners weighted by their share of the solid angle;
    // no flakes.
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
        float e = quadLightIrradianceFactor(i, v_pos_world, n);
        if (e <= 0.0)
            continue;
        vec3 corners[4];
        for (int j = 0; j < 4; ++j)
            corners[j] = normalize(v_quadlight_vertices[4 * i + j] - v_pos_world);
        vec3 diffuse = vec3(0.0);
        vec3 specular = vec3(0.0);
        float T = 0.0;
        float Wsum = 0.0;
        for (int j = 0; j < 4; ++j) {
            float s = hsSolidAngle(corners[(j + 3) & 3], corners[j], corners[(j + 1) & 3]);
            vec3 wi = toSystem(t, b, n, corners[j]);
            vec3 wi_trans;
            float f_trans_in;
            shade_clearcoat(wi, f_ior, cc_t, cc_b, cc_n, wi_trans, f_trans_in);
            vec4 d;
            vec4 sp;
            BRDF_weighted(wo_trans, wi_trans, f_quadlight_sizes[i], s, d, sp);
            d *= f_trans_in;
            sp *= f_trans_in;
            diffuse += d.xyz;
            Wsum += d.w;
            specular += sp.xyz;
            T += sp.w;
        }
        if (Wsum > 0.0) {
            float kd = e / Wsum;
            float ks = kd * T <= 1.0 ? kd : 1.0 / T;
            sum += multMaterialLight(f_trans_out * (kd * diffuse + ks * specular), v_quadlight_radiances[i]);
        }
    }
#endif
#ifdef NUM_SH_LEVELS
    if (brdf_scale > 0.0) {
        vec3 shT;
        vec3 shB;
        alignedLocalSys(n, -v, shT, shB);
        float tv = acos(clamp(wo.z, -1.0, 1.0)) / M_PI * 0.5 + 0.5 / float(NUM_SH_THETAS);
        vec3 coefficients[NUM_SH_COEFFS];
        for (int i = 0; i < NUM_SH_COEFFS; ++i)
            coefficients[i] = textureLod(brdf_SH_coeffs, vec2(tv, (0.5 + float(i)) / float(NUM_SH_COEFFS)), 0.0).xyz;
        sum += brdf_scale * evaluateSHLighting(coefficients, env_SH_coeffs, shT, shB, n);
    }
#endif
    FragColor.xyz = sum;
}
