// What the SVBRDF texture decoder writes before its texts: one macro per
// parameter, reading the channels of the parameter texture's layers, and
// readBrdfParams, which reads those layers at a texture coordinate (one line:
// the program is version 4.00).
#define PARAM_DIFFUSEMODEL_NORMAL vec3(v4_layer0.x, v4_layer0.y, v4_layer0.z)
#define PARAM_DIFFUSEMODEL_COLOR vec3(v4_layer1.x, v4_layer1.y, v4_layer1.z)
#define PARAM_SPECULARMODEL_COLOR vec3(v4_layer2.x, v4_layer2.y, v4_layer2.z)
#define PARAM_SPECULARMODEL_LOBE vec2(v4_layer3.x, v4_layer3.y)
#define PARAM_SPECULARMODEL_FRESNEL (v4_layer3.z)
#define PARAM_SPECULARMODEL_ANISOROT vec2(v4_layer3.w, v4_layer4.x)
#define PARAM_TRANSPARENCY_ALPHA (v4_layer4.y)
#define readBrdfParams(UV) vec4 v4_layer0 = texture(svbrdfTex, vec3(UV, 0.0)); vec4 v4_layer1 = texture(svbrdfTex, vec3(UV, 1.0)); vec4 v4_layer2 = texture(svbrdfTex, vec3(UV, 2.0)); vec4 v4_layer3 = texture(svbrdfTex, vec3(UV, 3.0)); vec4 v4_layer4 = texture(svbrdfTex, vec3(UV, 4.0));
