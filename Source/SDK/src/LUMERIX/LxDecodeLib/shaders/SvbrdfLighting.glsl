#line 1 3
#ifndef SM_None
#define SM_None 0
#endif
#ifndef SHADOWMODEL
#define SHADOWMODEL SM_None
#endif

#ifdef CLEARCOAT_WVF_1_1
uniform sampler2DArray clearcoatTex;
#else
uniform float IOR = 1.0;
uniform float clearcoat_scale = 0.0;
#endif
uniform int cc_no_refraction = 0;
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif

#if defined(SSS_SIMPLE_V1) && NUM_QUAD_LIGHTS > 0
#error SSS not supported yet!
#endif

// One light (world direction towards it, irradiance for a surface facing it)
// through the coat onto the base layer.
vec3 shadeLight(Light light, viewdata vd, vec3 t, vec3 b, vec3 n, vec2 uv, float ior, float f_trans_out,
                inout vec3 subsurface)
{
    vec3 wi = vec3(dot(light.direction, t), dot(light.direction, b), dot(light.direction, n));
    vec3 wi_trans = wi;
    float f_trans_in = 1.0;
    if (ior != 1.0 && wi.z > 0.0) {
        float f_refl_in;
        wi_trans = refractionDirAndRefl(wi, 1.0, ior, f_refl_in);
        f_trans_in = (1.0 - f_refl_in) * wi.z / max(wi_trans.z, 1e-6);
    }
    vec3 result = vec3(0.0);
    if (wi_trans.z > 0.001) {
        lightdata ld;
        precalcLightData(wi_trans, ld);
        result = multMaterialLight(f_trans_in * f_trans_out * btf(vd, ld, uv), light.irradiance);
#ifdef SSS_SIMPLE_V1
        subsurface += wi.z * 0.02 * light.unshadowed_irradiance;
#endif
    }
    return result;
}

void shade_btf()
{
    FragColor.a = 1.0;
    vec2 uv = texCoord.xy;
    vec3 n = safeNormalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world);
    vec3 t = safeNormalize(v_tangent_world);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n));
    if (dot(v, n) <= 0.0) {
        t = -t;
        b = -b;
        n = -n;
    }
    vec3 wo = vec3(dot(v, t), dot(v, b), dot(v, n));
    vec3 sum = vec3(0.0);
    vec3 subsurface = vec3(0.0);

    // Clear coat: the view is refracted into the coat; what the coat
    // reflects comes from the environment.
    float f_trans_out = 1.0;
#ifdef CLEARCOAT_WVF_1_1
    vec4 ccLayer0 = texture(clearcoatTex, vec3(uv, 0.0));
    vec3 ccNormal = normalize(texture(clearcoatTex, vec3(uv, 1.0)).xyz);
    float ior = ccLayer0.w;
    vec3 ccScale = ccLayer0.xyz;
#else
    float ior = IOR;
    vec3 ccScale = vec3(clearcoat_scale);
    vec3 ccNormal = vec3(0.0, 0.0, 1.0);
#endif
    if (ior != 1.0) {
        vec3 ct = normalize(vec3(ccNormal.z, 0.0, -ccNormal.x));
        vec3 cb = normalize(cross(ccNormal, ct));
        vec3 woCoat = vec3(dot(wo, ct), dot(wo, cb), dot(wo, ccNormal));
        float f_refl_out;
        vec3 refracted = refractionDirAndRefl(woCoat, 1.0, ior, f_refl_out);
        f_trans_out = 1.0 - f_refl_out;
        if (cc_no_refraction == 0)
            wo = refracted.x * ct + refracted.y * cb + refracted.z * ccNormal;
#ifdef USE_CUBE_MAP
        vec3 ccNormalWorld = normalize(ccNormal.x * t + ccNormal.y * b + ccNormal.z * n);
        vec3 r = reflect(-v, ccNormalWorld);
        sum += texture(cubeMap, parallaxCorrectedReflexionVector(r)).rgb * f_refl_out * ccScale;
#endif
    }

    if (wo.z > 0.0) {
        viewdata vd;
        precalcViewData(wo, vd, uv);
#if defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_PREFILTERED_GAUSS_ENVMAPS)
        sum += f_trans_out * btf_prefiltered(vd, uv, n, t, b, v);
#endif
#if !(defined(USE_PREFILTERED_DIFFUSE_ENVMAP) && defined(USE_PREFILTERED_GAUSS_ENVMAPS) && SHADOWMODEL == SM_None)
#if NUM_POINT_LIGHTS > 0
        for (int i = 0; i < NUM_POINT_LIGHTS; ++i)
            sum += shadeLight(extractPointLightParams(i, n), vd, t, b, n, uv, ior, f_trans_out, subsurface);
#endif
#if NUM_SPOT_LIGHTS > 0
        for (int i = 0; i < NUM_SPOT_LIGHTS; ++i)
            sum += shadeLight(extractSpotLightParams(i, n), vd, t, b, n, uv, ior, f_trans_out, subsurface);
#endif
#if NUM_SURFEL_LIGHTS > 0
        for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i)
            sum += shadeLight(extractSurfelLightParams(i, n), vd, t, b, n, uv, ior, f_trans_out, subsurface);
#endif
#if NUM_DIR_LIGHTS > 0
        for (int i = 0; i < NUM_DIR_LIGHTS; ++i)
            sum += shadeLight(extractDirLightParams(i, n), vd, t, b, n, uv, ior, f_trans_out, subsurface);
#endif
#if NUM_QUAD_LIGHTS > 0
        // Quad lights: the four corners, each weighted by its share of the
        // quad's solid angle, scaled to the quad's irradiance.
        for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
            vec3 corners[4];
            for (int k = 0; k < 4; ++k)
                corners[k] = normalize(v_quadlight_vertices[4 * i + k] - v_pos_world);
            vec4 diffuseSum = vec4(0.0);
            vec4 specularSum = vec4(0.0);
            float weightSum = 0.0;
            for (int k = 0; k < 4; ++k) {
                float w = abs(hsSolidAngle(corners[(k + 3) % 4], corners[k], corners[(k + 1) % 4]));
                vec3 l = vec3(dot(corners[k], t), dot(corners[k], b), dot(corners[k], n));
                if (l.z <= 0.0)
                    continue;
                lightdata ld;
                precalcLightData(l, ld);
                vec4 d;
                vec4 s;
                brdf_weighted(vd, ld, uv, w, d, s);
                diffuseSum += d;
                specularSum += s;
                weightSum += w;
            }
            if (weightSum > 0.0) {
                vec3 irradiance = max(0.0, quadLightIrradianceFactor(i, v_pos_world, n)) * v_quadlight_radiances[i];
                vec3 factor = irradiance / max(diffuseSum.w, 1e-6);
                sum += multMaterialLight(f_trans_out * diffuseSum.xyz, factor);
                vec3 specularFactor = min(factor, vec3(1.0 / max(specularSum.w, 1e-6)));
                sum += multMaterialLight(f_trans_out * specularSum.xyz, specularFactor);
            }
        }
#endif
#endif
#ifdef HAS_ALPHA
        FragColor.a = clamp(vd.alpha, 0.0, 1.0);
#endif
    }

#ifdef SSS_SIMPLE_V1
    sum += max(vec3(0.1) - subsurface, vec3(0.0)) * extinctionLength * transmissionColor;
#endif
    FragColor.xyz = sum;
}
