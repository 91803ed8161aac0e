// Method 6: a measured display characterisation: homogeneity correction per
// screen position, XYZ-to-RGB matrices and transfer curves per viewing
// angle, and per-channel output tables.
uniform sampler2DArray profile_LUTs;
uniform sampler2DArray gamma_parameters;
uniform sampler2DArray homogeneity;
uniform sampler2D homogeneityMaximum;
uniform sampler2DArray profile_matrix;
uniform vec2 v2_range_min;
uniform vec2 v2_range;
uniform vec3 screen_corner;
uniform vec3 screen_x;
uniform vec3 screen_y;
uniform vec3 viewer_pos;

float saturationOf(vec3 c)
{
    float hi = max(c.r, max(c.g, c.b));
    float lo = min(c.r, min(c.g, c.b));
    return clamp((hi - lo) / (abs(hi) + 1e-9), 0.0, 1.0);
}

// Layers floor(z) and ceil(z) of an array at `at`, component i, mixed by the fraction.
float layered(sampler2DArray table, vec2 at, float z, int i)
{
    float below = floor(z);
    float above = ceil(z);
    return mix(texture(table, vec3(at, below))[i], texture(table, vec3(at, above))[i], z - below);
}

void main()
{
    vec4 pixel = inputFn();
    vec3 xyz = exposed(pixel);
    bool outOfGamut = false;
    bool outOfAngle = false;

#ifdef USE_HOMOGENEITY_INTERPOLATION
    vec2 s = vec2(0.0, 1.0) + vec2(1.0, -1.0) * texCoord;
#else
    vec2 s = vec2(0.5, 0.5);
#endif
    xyz /= texture(homogeneityMaximum, s).xyz;
#ifdef GAMUT_VERIFICATION
    outOfGamut = outOfGamut || any(lessThan(xyz, vec3(0.0))) || any(greaterThan(xyz, vec3(1.0)));
#endif
    vec3 corrected;
    for (int i = 0; i < 3; ++i)
        corrected[i] = layered(homogeneity, s, clamp(xyz[i], 0.0, 1.0) * float(HOMOGENEITY_LUT_NORMALIZER), i);
    xyz = corrected;

#ifdef USE_ANGULAR_INTERPOLATION
    vec3 P = screen_corner + texCoord.x * screen_x + texCoord.y * screen_y;
    vec3 ex = normalize(screen_x);
    vec3 ey = normalize(screen_y);
    vec3 ez = normalize(cross(ex, ey));
    vec3 toViewer = normalize(viewer_pos - P);
    vec3 d = vec3(dot(toViewer, ex), dot(toViewer, ey), dot(toViewer, ez));
    vec2 q = d.xy / (1.0 + d.z);
    q = (q - v2_range_min) / v2_range;
#ifdef ANGLE_VERIFICATION
    outOfAngle = any(lessThan(q, vec2(0.0))) || any(greaterThan(q, vec2(1.0)));
#endif
    q = clamp(q, 0.0, 1.0);
    vec2 matrixAt = MATRIX_GRID_OFFSET + q * MATRIX_GRID_NORMALIZER;
    vec2 tableAt = PROFILE_GRID_OFFSET + q * PROFILE_GRID_NORMALIZER;
#else
    vec2 matrixAt = vec2(0.5, 0.5);
    vec2 tableAt = vec2(0.5, 0.5);
#endif

    mat4x3 M = mat4x3(texture(profile_matrix, vec3(matrixAt, 0.0)).xyz, texture(profile_matrix, vec3(matrixAt, 1.0)).xyz,
                      texture(profile_matrix, vec3(matrixAt, 2.0)).xyz, texture(profile_matrix, vec3(matrixAt, 3.0)).xyz);
    vec3 rgb = M * vec4(xyz, 1.0);

    vec3 gamma = texture(gamma_parameters, vec3(tableAt, 0.0)).xyz;
    vec3 scale = texture(gamma_parameters, vec3(tableAt, 1.0)).xyz;
    vec3 offset = texture(gamma_parameters, vec3(tableAt, 2.0)).xyz;
#ifdef SAT_DEPENDENT_GAMMA
    float sat = saturationOf(rgb);
    gamma = sat * gamma + (1.0 - sat) * texture(gamma_parameters, vec3(tableAt, 3.0)).xyz;
    scale = sat * scale + (1.0 - sat) * texture(gamma_parameters, vec3(tableAt, 4.0)).xyz;
    offset = sat * offset + (1.0 - sat) * texture(gamma_parameters, vec3(tableAt, 5.0)).xyz;
#endif
    rgb = rgb * scale + offset;
#ifdef GAMUT_VERIFICATION
    outOfGamut = outOfGamut || any(lessThan(rgb, vec3(0.0)));
#endif
    rgb = pow(max(rgb, vec3(0.0)), gamma);
#ifdef GAMUT_VERIFICATION
    outOfGamut = outOfGamut || any(greaterThan(rgb, vec3(1.0)));
#endif
    rgb = min(rgb, vec3(1.0));

    vec3 mapped;
    for (int i = 0; i < 3; ++i)
        mapped[i] = layered(profile_LUTs, tableAt, rgb[i] * PROFILE_LUT_NORMALIZER, i);
#ifdef SAT_DEPENDENT_LUT
    float tableSat = saturationOf(rgb);
    vec3 grey;
    for (int i = 0; i < 3; ++i)
        grey[i] = layered(profile_LUTs, tableAt, rgb[i] * PROFILE_LUT_NORMALIZER + LUT_SIZE, i);
    mapped = tableSat * mapped + (1.0 - tableSat) * grey;
#endif
    FragColor = vec4(finalColor(mapped, outOfGamut, outOfAngle), pixel.a);
}
