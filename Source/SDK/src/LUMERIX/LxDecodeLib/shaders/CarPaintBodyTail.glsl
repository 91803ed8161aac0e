
// The narrowest lobe a light of this angular size can show.
float CT_minSpread(float lightsize)
{
    float Hz = cos(clamp(lightsize * 0.5, 0.0, M_PI_2 - 0.001));
    return sqrt((Hz * Hz - 1.0) / (Hz * Hz * log(0.6)));
}

// The lobe sum for two directions inside the coat.
float CT_lobes(vec3 wi, vec3 wo, float min_spread)
{
    float value = 0.0;
#if NUM_LOBES > 0
    vec3 wh = normalize(wi + wo);
    float N_V = wo.z;
    float N_L = wi.z;
    float N_H = wh.z;
    float H_V = dot(wo, wh);
    float G = CT_G(N_H, N_V, N_L, H_V);
    for (int l = 0; l < NUM_LOBES; ++l)
        value += CT_coeffs[l] * CT_D(N_H, max(min_spread, CT_spreads[l])) * CT_F(H_V, CT_F0s[l]) * G / (M_PI * N_V);
#endif
    return value;
}

float CT(vec3 wi, vec3 wo, float lightsize)
{
    if (wo.z < CT_MIN_COSINE || wi.z < CT_MIN_COSINE)
        return 0.0;
    return CT_diffuse * M_1_PI * wi.z + CT_lobes(wi, wo, CT_minSpread(lightsize));
}

// ---- Colour table -------------------------------------------------------------

// (theta_h, theta_d, phi_d) of a pair of directions, phi_d in [0, 2 pi).
vec3 WiWoToHalfDiff(vec3 wi, vec3 wo)
{
    vec3 h = normalize(wi + wo);
    vec3 u;
    vec3 v;
    alignedLocalSys(h, -vec3(0.0, 0.0, 1.0), u, v);
    vec3 d = toSystem(u, v, h, wi);
    float thetaH = acos(clamp(h.z, -1.0, 1.0));
    vec2 polar = cartesian2polar(d);
    if (polar.y < 0.0)
        polar.y += 2.0 * M_PI;
    return vec3(thetaH, polar.x, polar.y);
}

vec3 colorisotropic(vec3 wi, vec3 wo)
{
    vec3 a = WiWoToHalfDiff(wi, wo);
    return texture(BRDFcolors, vec3(a.x * 2.0 / M_PI, a.y * 2.0 / M_PI, a.z / (2.0 * M_PI))).xyz;
}

// ---- Flakes -------------------------------------------------------------------

// The weight of a view at fraction x of the way from it to its neighbour.
float interpw(float x)
{
    float y = (exp(-x * x / 2.0) - 0.606530659712633) / (1.0 - 0.606530659712633);
    return 1.0 - y * y * y * y;
}

float boostFlake(float f)
{
    return f < 0.0 ? f : f + 5.0 * f * f;
}

// Where in the patch atlas the flake texture of a view and a light sample
// lies at texture coordinate texc.
vec2 CalcPatchLookup(int iView, int iLight, vec2 texc)
{
#ifdef AREA_FORESHORTENING
    float costheta = cos(float(iView) * btf_view_polar_dist);
#else
    float costheta = 1.0;
#endif
    vec2 synthSize = vec2(btf_synth_size);
    vec2 s = texc * synthSize;
    vec2 cell = floor(s);
    vec2 inPatch = s - cell;
    int rows = int(costheta * synthSize.y);
    int px = int(mod(cell.x, synthSize.x));
    int py = int(mod(cell.y, synthSize.y));
    int iPatch = py * btf_synth_size.x + px;
    int n = btf_synth_size.x * rows;
    if (iPatch >= n)
        iPatch = n - 1;
    // Each cell shows its patch turned or mirrored.
    if (iPatch % 3 == 0)
        inPatch = inPatch.yx;
    if (iPatch % 2 == 0)
        inPatch.x = 1.0 - inPatch.x;
    if (iPatch % 4 == 0)
        inPatch.y = 1.0 - inPatch.y;
    int index = iView * btf_num_light_dirs + iLight;
    int iy = index / btf_synthtex_size.x;
    int ix = index - iy * btf_synthtex_size.x;
    vec2 position = vec2((float(ix) + 0.5) / float(btf_synthtex_size.x),
                         (float(iPatch + iy * btf_synth_size.x * btf_synth_size.y) + 0.5) / float(btf_synthtex_size.y));
    vec2 tile = floor(textureLod(BTFsynth, position, 0.0).xy * 255.0 + 0.5);
    vec2 patchScale = vec2(btf_patch_size) / vec2(btf_patchtex_size);
    vec2 base = vec2(ivec2(tile) * btf_patch_size) / vec2(btf_patchtex_size);
    return base + clamp(inPatch, 0.005, 0.995) * patchScale;
}

vec3 flake_btf(vec3 wo, vec3 wi, vec2 wo_polar, int view1, float factor1, int view2, float factor2, vec2 texc,
               float lightsize, vec2 dx, vec2 dy)
{
#ifdef NO_FLAKES
    return vec3(0.0);
#else
    if (wi.z <= 0.0)
        return vec3(0.0);
    lightsize *= 0.8;
    float scale = exp(-lightsize * lightsize / (2.0 * btf_lightsigma_sqr));
    // The light in the view's azimuth frame.
    wi = rotate(wi, vec3(0.0, 0.0, 1.0), -wo_polar.y);
    vec2 p = PMap(wi);
    ivec3 index2 = ivec3(textureLod(BTFLightIndicesAndWeights, vec2(p.x, p.y * 0.5), 0.0).xyz);
    vec3 weight2 = textureLod(BTFLightIndicesAndWeights, vec2(p.x, p.y * 0.5 + 0.5), 0.0).xyz;
    ivec3 index1 = index2;
    vec3 weight1 = weight2;
    if (view1 == 0) {
        // The zenith view has no azimuth: its lights by polar distance alone.
        float d = length(p - vec2(0.5));
        index1 = ivec3(textureLod(BTFLightIndicesAndWeights, vec2(0.5 + d, 0.25), 0.0).xyz);
        weight1 = textureLod(BTFLightIndicesAndWeights, vec2(0.5 + d, 0.75), 0.0).xyz;
    }
    vec3 result = vec3(0.0);
    for (int l = 0; l < 3; ++l) {
        result += factor1 * weight1[l] * textureGrad(BTFpatches, CalcPatchLookup(view1, index1[l], texc), dx, dy).rgb;
        result += factor2 * weight2[l] * textureGrad(BTFpatches, CalcPatchLookup(view2, index2[l], texc), dx, dy).rgb;
    }
    if (btf_flake_boost != 0)
        result = vec3(boostFlake(result.x), boostFlake(result.y), boostFlake(result.z));
    return flake_scale * scale * result;
#endif
}

// ---- BRDF through the coat ----------------------------------------------------

vec3 BRDF(vec3 wo, vec3 wi, vec3 wo_trans, float lightsize)
{
    float reflectance;
    vec3 wi_trans = refractionDirAndRefl(wi, 1.0, IOR, reflectance);
    float value = CT(wi_trans, wo_trans, lightsize) * (1.0 - reflectance);
    return clamp(brdf_scale * value * wi.z / wi_trans.z, 0.0, 1000.0) * colorisotropic(wi, wo);
}

// For area lights: the diffuse and the specular part, each weighted by the
// solid angle a, with their weights in w.
void BRDF_weighted(vec3 wo, vec3 wi, vec3 wo_trans, float lightsize, float a, out vec4 diffuseOut,
                   out vec4 specularOut)
{
    diffuseOut = vec4(0.0);
    specularOut = vec4(0.0);
    float reflectance;
    vec3 wi_trans = refractionDirAndRefl(wi, 1.0, IOR, reflectance);
    float N_L = wi_trans.z;
    if (wo_trans.z < CT_MIN_COSINE || N_L < CT_MIN_COSINE)
        return;
    float diffuse = brdf_scale * CT_diffuse * M_1_PI * N_L;
    float specular = brdf_scale * CT_lobes(wi_trans, wo_trans, CT_minSpread(lightsize));
    vec3 c = colorisotropic(wi, wo) * (1.0 - reflectance) * wi.z / wi_trans.z;
    diffuseOut = vec4(c * diffuse, N_L) * a;
    specularOut = vec4(c * specular, specular) * a;
}

// One light of the point, spot, surfel or directional kinds.
vec3 shadeLight(Light light, vec3 t, vec3 b, vec3 n, vec3 wo, vec3 wo_trans, float trans_out, vec2 wo_polar,
                int view1, float factor1, int view2, float factor2, vec2 texc, vec2 dx, vec2 dy)
{
    vec3 wi = toSystem(t, b, n, light.direction);
    if (wi.z <= 0.001)
        return vec3(0.0);
    vec3 flakes = flake_btf(wo, wi, wo_polar, view1, factor1, view2, factor2, texc, light.size, dx, dy);
    return multMaterialLight(trans_out * BRDF(wo, wi, wo_trans, light.size) + flakes, light.irradiance);
}

void shade_btf()
{
#include "shared/ShadeBtfViewFrame.glsl"
    float reflectance_out;
    vec3 wo_trans = refractionDirAndRefl(wo, 1.0, IOR, reflectance_out);
    float trans_out = 1.0 - reflectance_out;

    vec3 sum = vec3(0.0);
#ifdef USE_CUBE_MAP
    sum = multMaterialLight(clearcoat_scale * reflectance_out,
                            texture(cubeMap, parallaxCorrectedReflexionVector(reflect(-v, n))).rgb);
#endif
    if (wo.z <= 0.0) {
        FragColor.xyz = sum;
        return;
    }

    // The two measured views around this one.
    float f = distance(PMap(wo), vec2(0.5)) / btf_view_parab_dist;
    int view1 = int(f);
    int view2 = view1 + 1;
    float factor2 = fract(f);
    float factor1 = 1.0 - factor2;
    if (view1 >= btf_num_view_dirs) {
        view1 = btf_num_view_dirs - 1;
        view2 = view1;
        factor1 = 0.0;
        factor2 = 0.0;
    } else if (view2 >= btf_num_view_dirs) {
        view2 = view1;
        factor2 = 0.0;
    }
    factor1 = interpw(factor1);
    factor2 = interpw(factor2);
    vec2 wo_polar = cartesian2polar(wo);

    vec2 texc = texCoord.xy;
#ifdef NO_FLAKES
    vec2 dx = vec2(0.0);
    vec2 dy = vec2(0.0);
#else
    vec2 g = texc * vec2(btf_synth_size) * vec2(btf_patch_size) / vec2(btf_patchtex_size);
    vec2 dx = dFdx(g);
    vec2 dy = dFdy(g);
#endif

#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i)
        sum += shadeLight(extractPointLightParams(i, n), t, b, n, wo, wo_trans, trans_out, wo_polar, view1, factor1,
                          view2, factor2, texc, dx, dy);
#endif
#if NUM_SPOT_LIGHTS > 0
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i)
        sum += shadeLight(extractSpotLightParams(i, n), t, b, n, wo, wo_trans, trans_out, wo_polar, view1, factor1,
                          view2, factor2, texc, dx, dy);
#endif
#if NUM_SURFEL_LIGHTS > 0
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i)
        sum += shadeLight(extractSurfelLightParams(i, n), t, b, n, wo, wo_trans, trans_out, wo_polar, view1, factor1,
                          view2, factor2, texc, dx, dy);
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i)
        sum += shadeLight(extractDirLightParams(i, n), t, b, n, wo, wo_trans, trans_out, wo_polar, view1, factor1,
                          view2, factor2, texc, dx, dy);
#endif
#if NUM_QUAD_LIGHTS > 0
    // Quad lights: the corners weighted by their share of the solid angle,
    // the flakes once for the direction to the quad's centre.
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
        float e = quadLightIrradianceFactor(i, v_pos_world, n);
        if (e <= 0.0)
            continue;
        vec3 corners[4];
        vec3 centre = vec3(0.0);
        for (int j = 0; j < 4; ++j) {
            corners[j] = normalize(v_quadlight_vertices[4 * i + j] - v_pos_world);
            centre += v_quadlight_vertices[4 * i + j];
        }
        vec3 diffuse = vec3(0.0);
        vec3 specular = vec3(0.0);
        float S = 0.0;
        float W = 0.0;
        for (int j = 0; j < 4; ++j) {
            float a = hsSolidAngle(corners[(j + 3) & 3], corners[j], corners[(j + 1) & 3]);
            vec4 d;
            vec4 s;
            BRDF_weighted(wo, toSystem(t, b, n, corners[j]), wo_trans, f_quadlight_sizes[i], a, d, s);
            diffuse += d.xyz;
            W += d.w;
            specular += s.xyz;
            S += s.w;
        }
        if (W > 0.0) {
            float fd = e / W;
            float fs = fd * S <= 1.0 ? fd : 1.0 / S;
            vec3 toCentre = toSystem(t, b, n, normalize(0.25 * centre - v_pos_world));
            vec3 flakes = flake_btf(wo, toCentre, wo_polar, view1, factor1, view2, factor2, texc,
                                    f_quadlight_sizes[i], dx, dy);
            sum += multMaterialLight(trans_out * (fd * diffuse + fs * specular) + flakes, v_quadlight_radiances[i]);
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
