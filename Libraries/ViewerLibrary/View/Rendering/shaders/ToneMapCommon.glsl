// What every tone-mapping method shares: the resolved input pixel, the
// exposure and colour matrix, and the blinking gamut and angle warnings.
// Behind "#version 150" and the sample-count and verification defines.
in vec2 texCoord;
out vec4 FragColor;

uniform mat3 tonemap_matrix;
uniform float tonemap_scale;
uniform ivec2 screen_size;

#ifdef NO_MULTISAMPLING
uniform sampler2D image;

ivec2 inputSize()
{
    return textureSize(image, 0);
}

vec4 inputAt(ivec2 pixel)
{
    return texelFetch(image, pixel, 0);
}

vec4 inputFn()
{
    return texture(image, texCoord);
}
#else
uniform sampler2DMS image;

ivec2 inputSize()
{
    return textureSize(image);
}

// The mean of the pixel's samples.
vec4 inputAt(ivec2 pixel)
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < NUM_MULTI_SAMPLES; ++i)
        sum += texelFetch(image, pixel, i);
    return sum / float(NUM_MULTI_SAMPLES);
}

vec4 inputFn()
{
    return inputAt(ivec2(vec2(inputSize()) * texCoord));
}
#endif

#if defined(GAMUT_VERIFICATION) || defined(ANGLE_VERIFICATION)
uniform vec3 oogColor;
uniform vec3 ooaColor;
uniform bool gamutWarningsEnabled;

// A clamped colour with a channel at exactly 0 or 1 was out of gamut.
vec3 gamutWarning(vec3 color)
{
#ifdef GAMUT_VERIFICATION
    if (gamutWarningsEnabled && (any(equal(color, vec3(0.0))) || any(equal(color, vec3(1.0)))))
        return mix(color, oogColor, oogColor.x);
#endif
    return color;
}

vec3 gamutWarning(vec3 color, bool oogHint, bool ooaHint)
{
#ifdef GAMUT_VERIFICATION
    if (oogHint && gamutWarningsEnabled)
        color = mix(color, oogColor, oogColor.x);
#endif
#ifdef ANGLE_VERIFICATION
    if (ooaHint && gamutWarningsEnabled)
        color = mix(color, ooaColor, ooaColor.y);
#endif
    return color;
}
#else
vec3 gamutWarning(vec3 color)
{
    return color;
}

vec3 gamutWarning(vec3 color, bool oogHint, bool ooaHint)
{
    return color;
}
#endif

vec3 finalColor(vec3 color)
{
    return gamutWarning(clamp(color, 0.0, 1.0));
}

vec3 finalColor(vec3 color, bool oogHint, bool ooaHint)
{
    return gamutWarning(clamp(color, 0.0, 1.0), oogHint, ooaHint);
}

// The exposed colour in the method's space (display RGB, or XYZ for the
// profile, encoding and characterisation methods).
vec3 exposed(vec4 pixel)
{
    return tonemap_scale * (pixel.xyz * tonemap_matrix);
}
