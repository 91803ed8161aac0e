layout(vertices = 3) out;

in vec3 vso_pos_world[];
in vec3 vso_normal_world[];
in vec3 vso_tangent_world[];
in vec3 vso_texcoord[];
in float vso_height[];

out vec3 tco_pos_world[];
out vec3 tco_normal_world[];
out vec3 tco_tangent_world[];
out vec3 tco_texcoord[];

uniform mat4 m44_mvp;
uniform ivec2 v2_screen_resolution;
uniform float f_tess_granularity;
uniform float f_tess_contour_factor;
uniform vec4 v4_center_of_proj;

void main()
{
    tco_pos_world[gl_InvocationID] = vso_pos_world[gl_InvocationID];
    tco_normal_world[gl_InvocationID] = vso_normal_world[gl_InvocationID];
    tco_tangent_world[gl_InvocationID] = vso_tangent_world[gl_InvocationID];
    tco_texcoord[gl_InvocationID] = vso_texcoord[gl_InvocationID];
    if (gl_InvocationID == 0) {
#ifdef POINT_LIGHT_SHADOW_PASS
        ivec3 levels = ivec3(3, 3, 3);
#else
        vec2 pixel[3];
        float contour[3];
        for (int k = 0; k < 3; ++k) {
            vec3 displaced = vso_pos_world[k] + vso_height[k] * vso_normal_world[k];
            vec4 p = m44_mvp * vec4(displaced, 1.0);
            pixel[k] = p.xy / p.w * 0.5 * vec2(v2_screen_resolution);
            vec3 toEye = normalize(v4_center_of_proj.xyz - vso_pos_world[k]);
            contour[k] = 1.0 - dot(vso_normal_world[k], toEye);
        }
        vec3 lengths = vec3(length(pixel[1] - pixel[2]), length(pixel[0] - pixel[2]), length(pixel[0] - pixel[1]));
        vec3 d = vec3(contour[1] + contour[2], contour[0] + contour[2], contour[0] + contour[1]) * 0.5;
        vec3 factors = vec3(1.0) + f_tess_contour_factor * d * d;
        vec3 wanted = min(ceil(factors * lengths / f_tess_granularity), ceil(lengths / 1.0));
        ivec3 levels = clamp(ivec3(wanted), ivec3(1), ivec3(6));
#endif
        gl_TessLevelInner[0] = float(max(levels.x, max(levels.y, levels.z)));
        gl_TessLevelOuter[0] = float(levels.x);
        gl_TessLevelOuter[1] = float(levels.y);
        gl_TessLevelOuter[2] = float(levels.z);
    }
}
