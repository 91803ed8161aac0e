#line 1 2
uniform sampler2D emit_texture;
uniform vec2 v_offset;
uniform float f_gamma;
uniform vec3 v_scale;
uniform vec3 albedo;
uniform vec3 specular;
uniform float roughness;

void main()
{
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    if (dot(n, v) < 0.0)
        n = -n;
    float g = getGlobalShadow(v_pos_world, n);
    vec3 emission = materialToRSpace(texture(emit_texture, texCoord.xy + v_offset).rgb);
    vec3 colour = g * pow(max(v_scale * emission, vec3(0.001)), vec3(1.0 / f_gamma));
    colour = vec3(isnan(colour.r) ? 0.0 : colour.r, isnan(colour.g) ? 0.0 : colour.g,
                  isnan(colour.b) ? 0.0 : colour.b);
#if NUM_POINT_LIGHTS_AMBIENT > 0
    for (int i = 0; i < NUM_POINT_LIGHTS_AMBIENT; ++i) {
        Light light = extractPointLightParams(i, n);
        float nl = dot(n, light.direction);
        if (nl > 0.0)
            colour += multMaterialLight(nl * albedo / M_PI, light.irradiance);
    }
#endif
    FragColor.rgb = colour;
    FragColor.a = 1.0;
}
