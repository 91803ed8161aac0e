// shadertype=glsl
#line 3 2
uniform sampler2DArray svbrdfTex;
uniform vec2 textureSize;

void main()
{
    gl_FragColor = vec4(0.0);
#if defined(HAS_ALPHA) && defined(PARAM_TRANSPARENCY_ALPHA)
    readBrdfParams(texCoord.xy);
    if (PARAM_TRANSPARENCY_ALPHA < 0.1)
        discard;
#endif
}
